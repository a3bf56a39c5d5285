#include "text/Charset.h"

#include <errno.h>
#include <iconv.h>

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <vector>

namespace sorv {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* kUtf16Name = "UTF-16LE";
#else
constexpr const char* kUtf16Name = "UTF-16BE";
#endif

// One iconv descriptor per direction and thread, opened on first use.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

Converter& DecoderCp932() {
    thread_local Converter c(kUtf16Name, "CP932");
    return c;
}

Converter& EncoderCp932() {
    thread_local Converter c("CP932", kUtf16Name);
    return c;
}

QByteArray UpToNul(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

QString UpToNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

// Single bytes that Windows' code page 932 maps but glibc's CP932 refuses: 0x80 and
// 0xA0 and the three bytes 0xFD-0xFF, which Windows takes to U+0080 and to the private
// use characters U+F8F0-U+F8F3. Both directions go through this table around iconv.
struct ExtraSingleByte {
    unsigned char byte;
    char16_t unit;
};
constexpr ExtraSingleByte kExtraSingleBytes[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};

char16_t ExtraUnitOf(unsigned char byte) {
    for (const auto& e : kExtraSingleBytes)
        if (e.byte == byte) return e.unit;
    return 0;
}

unsigned char ExtraByteOf(char16_t unit) {
    for (const auto& e : kExtraSingleBytes)
        if (e.unit == unit) return e.byte;
    return 0;
}

}  // namespace

QByteArray Utf16ToUtf8(const QString& text) {
    return UpToNul(text).toUtf8();
}

bool IsAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString Utf8ToUtf16(const QByteArray& bytes) {
    return QString::fromUtf8(UpToNul(bytes));
}

QString AnsiToUtf16(const QByteArray& input) {
    const QByteArray bytes = UpToNul(input);
    if (bytes.isEmpty()) return {};
    // Code page 932 is ASCII below 0x80: plain texts (extensions, versions, numbers) need
    // no converter, and a run that meets no other text never loads one.
    if (IsAscii(bytes)) return QString::fromLatin1(bytes);
    Converter& conv = DecoderCp932();
    if (!conv.ok()) return QString::fromLatin1(bytes);
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);

    // Code page 932 gives at most one UTF-16 unit per byte; twice that leaves room.
    std::vector<char16_t> out(2 * static_cast<size_t>(bytes.size()) + 4);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(char16_t);
    while (inLeft > 0) {
        if (iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG || outLeft < sizeof(char16_t)) break;  // cannot happen: see the size above
        // A byte that is no character (EILSEQ), or a lead byte cut by the end (EINVAL).
        const char16_t extra = ExtraUnitOf(static_cast<unsigned char>(*in));
        const char16_t unit = extra != 0 ? extra : kReplacement;
        std::memcpy(outPtr, &unit, sizeof unit);
        outPtr += sizeof(char16_t);
        outLeft -= sizeof(char16_t);
        if (errno != EILSEQ && extra == 0) break;
        ++in;
        --inLeft;
    }
    const size_t units = (reinterpret_cast<char16_t*>(outPtr) - out.data());
    return QString(reinterpret_cast<const QChar*>(out.data()), static_cast<qsizetype>(units));
}

QByteArray Utf16ToAnsi(const QString& input) {
    const QString text = UpToNul(input);
    if (text.isEmpty()) return {};
    Converter& conv = EncoderCp932();
    if (!conv.ok()) return text.toLatin1();
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);

    // At most two bytes per UTF-16 unit.
    QByteArray out(text.size() * 2 + 2, Qt::Uninitialized);
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
    size_t inLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (outLeft < 1) break;
        char16_t unit;
        std::memcpy(&unit, in, sizeof unit);
        const unsigned char extra = ExtraByteOf(unit);
        *outPtr++ = extra != 0 ? static_cast<char>(extra) : '?';
        --outLeft;
        if (errno != EILSEQ) break;  // a high surrogate cut by the end
        // Skip the whole character: a surrogate pair counts as one.
        size_t skip = sizeof(char16_t);
        if (QChar::isHighSurrogate(unit) && inLeft >= 2 * sizeof(char16_t)) {
            char16_t next;
            std::memcpy(&next, in + sizeof(char16_t), sizeof next);
            if (QChar::isLowSurrogate(next)) skip = 2 * sizeof(char16_t);
        }
        in += skip;
        inLeft -= skip;
    }
    out.truncate(outPtr - out.data());
    return out;
}

bool IsUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size && p[i] != 0) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            i += 1;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            i += 4;
        } else {
            return false;  // 0x80-0xBF or 0xF8-0xFF where a sequence starts
        }
    }
    return true;
}

}  // namespace sorv

namespace sorv {

QByteArray CutText(const QByteArray& bytes, int maxBytes, bool utf8) {
    if (maxBytes <= 0) return {};
    if (bytes.size() <= maxBytes) return bytes;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype cut = 0;
    if (utf8) {
        cut = maxBytes;
        while (cut > 0 && (p[cut] & 0xC0) == 0x80) --cut;
    } else {
        for (qsizetype i = 0; i < bytes.size();) {
            const bool lead = (p[i] >= 0x81 && p[i] <= 0x9F) || (p[i] >= 0xE0 && p[i] <= 0xFC);
            const qsizetype next = i + (lead ? 2 : 1);
            if (next > maxBytes) break;
            cut = i = next;
        }
    }
    return bytes.left(cut);
}

}  // namespace sorv

namespace sorv {

namespace {

// Windows-1252 0x80-0x9F; the undefined bytes map to the controls of their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

QString Cp1252ToUtf16(const QByteArray& input) {
    const QByteArray bytes = UpToNul(input);
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

QByteArray Utf16ToCp1252(const QString& input) {
    const QString text = UpToNul(input);
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        const auto* hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), u);
        out += hit != std::end(kCp1252High) ? static_cast<char>(0x80 + (hit - std::begin(kCp1252High))) : '?';
        // A surrogate pair is one character.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    }
    return out;
}

QString TrackBytesToText(const QByteArray& bytes, int charset) {
    if (IsUtf8Charset(charset)) return Utf8ToUtf16(bytes);
    if (IsWindows1252Charset(charset)) return Cp1252ToUtf16(bytes);
    return AnsiToUtf16(bytes);
}

QByteArray TextToTrackBytes(const QString& text, int charset) {
    if (IsUtf8Charset(charset)) return Utf16ToUtf8(text);
    if (IsWindows1252Charset(charset)) return Utf16ToCp1252(text);
    return Utf16ToAnsi(text);
}

bool CharsetHolds(int charset, const QString& input) {
    const QString text = UpToNul(input);
    if (IsUtf8Charset(charset)) return true;
    return TrackBytesToText(TextToTrackBytes(text, charset), charset) == text;
}

QByteArray CutTrackText(const QByteArray& bytes, int maxBytes, int charset) {
    if (IsWindows1252Charset(charset)) return bytes.left(std::max(maxBytes, 0));
    return CutText(bytes, maxBytes, IsUtf8Charset(charset));
}

}  // namespace sorv
