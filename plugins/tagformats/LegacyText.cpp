#include "LegacyText.h"

#include <uchardet.h>

#include <cstdint>
#include <memory>

#include "Cp932.h"
#include "PluginText.h"

namespace sorv::tagformats {

using common::AppendUtf8;
using common::DecodeUtf8;
using common::IsAscii;
using common::IsCp932Lead;
using common::IsValidUtf8;

namespace {

// Windows-1252 0x80-0x9F; the five undefined bytes map to the controls of their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool Cp1252Undefined(uint8_t b) {
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

char32_t Cp1252Char(uint8_t b) {
    return b >= 0x80 && b < 0xA0 ? char32_t(kCp1252High[b - 0x80]) : char32_t(b);
}

int Cp1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

bool AsciiLetter(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// A Windows-1252 byte that is a letter (accented Latin, Š, Œ, Ž and their kin; not ƒ,
// the florin sign, which is also the lead byte of every katakana).
bool Cp1252Letter(uint8_t b) {
    switch (b) {
        case 0x8A:
        case 0x8C:
        case 0x8E:
        case 0x9A:
        case 0x9C:
        case 0x9E:
        case 0x9F:
            return true;
        default:
            return b >= 0xC0 && b != 0xD7 && b != 0xF7;
    }
}

// How much a text looks like Windows-1252 prose: accented letters inside Latin words,
// typographic signs between plain characters.
double Cp1252Evidence(std::string_view s) {
    double score = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) continue;
        const uint8_t prev = i > 0 ? static_cast<uint8_t>(s[i - 1]) : ' ';
        const uint8_t next = i + 1 < s.size() ? static_cast<uint8_t>(s[i + 1]) : ' ';
        if (Cp1252Letter(b)) {
            // Š, Œ, Ž and the like are rarer than accented vowels, and their bytes lead
            // most kanji.
            if (AsciiLetter(prev) || AsciiLetter(next)) score += b >= 0xC0 ? 1 : 0.5;
        } else if (prev < 0x80 && next < 0x80) {
            score += 0.5;
        }
    }
    return score;
}

bool PrivateUse(char32_t c) {
    return c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF);
}

// How much a text looks like Japanese in code page 932, or -1 when it is not valid code
// page 932 (bytes no character, or characters of the user-defined area). Kana, common
// kanji (JIS level 1) and full-width forms count alone; rarer kanji and half-width kana
// only next to another such character: a lone one between Latin letters is an accented
// letter read wrongly.
double Cp932Evidence(std::string_view s) {
    double score = 0;
    std::size_t i = 0;
    std::vector<int> kinds;  // per character: 0 ASCII, 1 strong, 2 weak
    while (i < s.size()) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            kinds.push_back(0);
            ++i;
            continue;
        }
        // Half-width kana, and the single bytes Windows maps to U+0080 and the private
        // use characters U+F8F0-U+F8F3.
        if ((b >= 0xA0 && b <= 0xDF) || b == 0x80 || b >= 0xFD) {
            kinds.push_back(2);
            ++i;
            continue;
        }
        if (!IsCp932Lead(b) || i + 1 >= s.size()) return -1;
        const std::string one = Cp932ToUtf8(s.substr(i, 2));
        char32_t c = 0;
        if (DecodeUtf8(one, c) != one.size() || PrivateUse(c)) return -1;
        const uint8_t t = static_cast<uint8_t>(s[i + 1]);
        const unsigned code = unsigned(b) << 8 | t;
        const bool strong = (b >= 0x81 && b <= 0x83) || (code >= 0x889F && code <= 0x9872);
        kinds.push_back(strong ? 1 : 2);
        i += 2;
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        if (kinds[k] == 1) {
            score += 1;
        } else if (kinds[k] == 2) {
            const bool neighbour = (k > 0 && kinds[k - 1] != 0) || (k + 1 < kinds.size() && kinds[k + 1] != 0);
            if (neighbour) score += 1;
        }
    }
    return score;
}

struct ChardetDeleter {
    void operator()(uchardet* u) const { uchardet_delete(u); }
};

// uchardet's answer for all the texts together.
std::string Chardet(const std::vector<std::string>& texts) {
    const std::unique_ptr<uchardet, ChardetDeleter> u(uchardet_new());
    if (!u) return {};
    for (const std::string& t : texts) {
        uchardet_handle_data(u.get(), t.data(), t.size());
        uchardet_handle_data(u.get(), "\n", 1);
    }
    uchardet_data_end(u.get());
    const char* name = uchardet_get_charset(u.get());
    return name ? name : "";
}

}  // namespace

Legacy DetectLegacy(const std::vector<std::string>& all) {
    std::vector<std::string> texts;
    for (const std::string& t : all)
        if (!IsAscii(t)) texts.push_back(t);
    if (texts.empty()) return Legacy::None;

    bool utf8 = true, undefined1252 = false;
    double japanese = 0, european = 0;
    for (const std::string& t : texts) {
        utf8 = utf8 && IsValidUtf8(t);
        for (char ch : t) undefined1252 = undefined1252 || Cp1252Undefined(static_cast<uint8_t>(ch));
        const double j = Cp932Evidence(t);
        japanese = japanese < 0 || j < 0 ? -1 : japanese + j;
        european += Cp1252Evidence(t);
    }
    // Multi-byte UTF-8 sequences are too regular to arise by chance in either code page.
    if (utf8) return Legacy::Utf8;
    if (japanese < 0) return Legacy::Cp1252;
    if (undefined1252) return Legacy::Cp932;
    // uchardet needs more text than a tag usually holds to see a single-byte charset, but
    // when it names Shift-JIS it is right; below that the shape of the bytes decides.
    const std::string named = Chardet(texts);
    if (named == "SHIFT_JIS" || named == "CP932" || named == "WINDOWS-31J") return Legacy::Cp932;
    return japanese > european ? Legacy::Cp932 : Legacy::Cp1252;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) AppendUtf8(out, Cp1252Char(static_cast<uint8_t>(ch)));
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        const std::size_t len = DecodeUtf8(utf8.substr(pos), c);
        const int b = Cp1252Byte(c);
        out += b >= 0 ? char(b) : '?';
        pos += len;
    }
    return out;
}

bool FitsCp1252(std::string_view utf8) {
    if (!IsValidUtf8(utf8)) return false;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        pos += DecodeUtf8(utf8.substr(pos), c);
        if (Cp1252Byte(c) < 0) return false;
    }
    return true;
}

bool FitsCp932(std::string_view utf8) {
    return IsAscii(utf8) || (IsValidUtf8(utf8) && Cp932ToUtf8(Utf8ToCp932(utf8)) == utf8);
}

std::string DecodeLegacy(std::string_view bytes, Legacy encoding) {
    switch (encoding) {
        case Legacy::Cp932:
            return Cp932ToUtf8(bytes);
        case Legacy::Cp1252:
            return Cp1252ToUtf8(bytes);
        default:
            return std::string(bytes);
    }
}

std::string EncodeLegacy(std::string_view utf8, Legacy encoding) {
    switch (encoding) {
        case Legacy::Cp932:
            return Utf8ToCp932(utf8);
        case Legacy::Cp1252:
            return Utf8ToCp1252(utf8);
        default:
            return std::string(utf8);
    }
}

bool FitsLegacy(std::string_view utf8, Legacy encoding) {
    switch (encoding) {
        case Legacy::Cp932:
            return FitsCp932(utf8);
        case Legacy::Cp1252:
            return FitsCp1252(utf8);
        default:
            return true;
    }
}

}  // namespace sorv::tagformats
