/*
 * Converts and checks the texts passed between host and plug-in: UTF-8 encoding and strict
 * decoding, cutting text to a byte limit without splitting a Shift-JIS or UTF-8 character, turning
 * UTF-16 file names into UTF-8, and formatting play times. IsValidUtf8 walks a text with
 * DecodeUtf8, and Utf16ToUtf8 builds its output with AppendUtf8. FormatLength rounds a duration
 * and then formats it with FormatPlayTime.
 */
#include "PluginText.h"

#include <charconv>
#include <cmath>

namespace sorv::common {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // For example, U+00E9 becomes 0xC3 0xA9: 0xE9 >> 6 is 3, and 0xE9 & 0x3F is 0x29.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::size_t DecodeUtf8(std::string_view s, char32_t& c) {
    const auto b = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t lead = b(0);
    std::size_t len = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, c = lead & 0x07, min = 0x10000;
    } else {
        c = 0xFFFD;
        return 1;
    }
    if (s.size() < len) {
        c = 0xFFFD;
        return 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            c = 0xFFFD;
            return 1;
        }
        c = (c << 6) | (b(i) & 0x3F);
    }
    // The minimum catches overlong three- and four-byte forms: E0 80 80 decodes to 0, which is
    // below 0x800. ED A0 80 decodes to the surrogate D800 and is also rejected.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
        return 1;
    }
    return len;
}

bool IsAscii(std::string_view bytes) {
    for (char ch : bytes)
        if (static_cast<uint8_t>(ch) >= 0x80) return false;
    return true;
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t c = 0;
        const std::size_t len = DecodeUtf8(bytes.substr(pos), c);
        // U+FFFD only marks a fault when the bytes are not themselves EF BF BD, so a replacement
        // character that is really in the text passes.
        if (c == 0xFFFD && !(len == 3 && bytes.substr(pos, 3) == "\xEF\xBF\xBD")) return false;
        pos += len;
    }
    return true;
}

std::size_t CutCp932(std::string_view bytes, std::size_t maxBytes) {
    if (bytes.size() <= maxBytes) return bytes.size();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // A lead byte at the very end counts as one byte. For "a" followed by a two-byte character
        // and maxBytes 2, the pair would reach byte 3, so the cut is 1.
        const std::size_t len = IsCp932Lead(static_cast<uint8_t>(bytes[pos])) && pos + 1 < bytes.size() ? 2 : 1;
        if (pos + len > maxBytes) break;
        pos += len;
    }
    return pos;
}

std::size_t CutUtf8(std::string_view bytes, std::size_t maxBytes) {
    if (bytes.size() <= maxBytes) return bytes.size();
    std::size_t pos = maxBytes;
    while (pos > 0 && (static_cast<uint8_t>(bytes[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

std::string Utf16ToUtf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        // The second unit is read only after a high surrogate. A terminating zero fails the range
        // test, so the loop never reads past the end. For example, D83D DE00 becomes 0x10000 +
        // 0xF400 + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string FormatPlayTime(int64_t seconds) {
    // The magnitude is negated as an unsigned value, so even the most negative int64 gets its
    // absolute value without overflow.
    const unsigned long long total =
        seconds < 0 ? 0ull - static_cast<unsigned long long>(seconds) : static_cast<unsigned long long>(seconds);
    // Minutes, then seconds in two digits: "3:07" (every read makes one, so no printf).
    char buf[32];
    // Three bytes are held back for the colon and the two second digits. For 187, this writes "3",
    // then ":07".
    char* end = std::to_chars(buf, buf + sizeof buf - 3, total / 60).ptr;
    const unsigned rest = static_cast<unsigned>(total % 60);
    *end++ = ':';
    *end++ = static_cast<char>('0' + rest / 10);
    *end++ = static_cast<char>('0' + rest % 10);
    return std::string(buf, end);
}

std::string FormatLength(double seconds) {
    double rounded = std::nearbyint(seconds);
    // A NaN fails both comparisons and becomes 0. The upper bound keeps the cast to int64 in
    // range.
    if (!(rounded >= 0.0 && rounded < 1e15)) rounded = 0.0;
    return FormatPlayTime(static_cast<int64_t>(rounded));
}

}  // namespace sorv::common
