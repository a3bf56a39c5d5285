/*
 * Converts between code page 932 bytes and UTF-8 through iconv, using one per-thread descriptor
 * for each direction, and handles whatever iconv refuses one unit at a time. Cp932ToUtf8 maps a
 * refused byte through ExtraByteToUnicode or to U+FFFD, and Utf8ToCp932 maps a refused character
 * through UnicodeToExtraByte or to '?'. Pure ASCII text is returned unchanged without touching
 * iconv. When iconv_open fails, each direction passes ASCII through and replaces everything else.
 */
#include "Cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "PluginText.h"

namespace sorv::tagformats {

namespace {

// One conversion descriptor per direction and thread, opened on first use.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1, so that value marks a descriptor that must be
    // neither used nor closed.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

using common::AppendUtf8;
using common::DecodeUtf8;
using common::IsAscii;
using common::IsCp932Lead;

// The five single bytes Windows' code page 932 maps and glibc's does not.
char32_t ExtraByteToUnicode(uint8_t b) {
    switch (b) {
        case 0x80:
            return 0x0080;
        case 0xA0:
            return 0xF8F0;
        case 0xFD:
            return 0xF8F1;
        case 0xFE:
            return 0xF8F2;
        case 0xFF:
            return 0xF8F3;
        default:
            return 0;
    }
}

int UnicodeToExtraByte(char32_t c) {
    switch (c) {
        case 0x0080:
            return 0x80;
        case 0xF8F0:
            return 0xA0;
        case 0xF8F1:
            return 0xFD;
        case 0xF8F2:
            return 0xFE;
        case 0xF8F3:
            return 0xFF;
        default:
            return -1;
    }
}

}  // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    if (IsAscii(bytes)) return std::string(bytes);
    thread_local Converter conv("UTF-8", "CP932");
    if (!conv.ok()) {
        for (char ch : bytes) AppendUtf8(out, static_cast<uint8_t>(ch) < 0x80 ? char32_t(uint8_t(ch)) : 0xFFFD);
        return out;
    }
    ::iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    std::size_t pos = 0;
    char buffer[512];
    while (pos < bytes.size()) {
        char* in = const_cast<char*>(bytes.data() + pos);
        std::size_t inLeft = bytes.size() - pos;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = ::iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
        // errno is read at once, before append can change it.
        const int err = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        pos = static_cast<std::size_t>(in - bytes.data());
        if (r != static_cast<std::size_t>(-1)) break;
        // E2BIG only means the 512-byte buffer filled, so the loop resumes from pos with an empty
        // buffer.
        if (err == E2BIG) continue;
        // EILSEQ or EINVAL: one byte the table refuses.
        const uint8_t b = static_cast<uint8_t>(bytes[pos]);
        const char32_t extra = ExtraByteToUnicode(b);
        AppendUtf8(out, extra ? extra : char32_t(0xFFFD));
        // A lead byte whose trail byte is refused takes the trail with it unless the
        // trail is a character of its own (ASCII).
        if (!extra && IsCp932Lead(b) && pos + 1 < bytes.size() && static_cast<uint8_t>(bytes[pos + 1]) >= 0x80) ++pos;
        ++pos;
        ::iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string Utf8ToCp932(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    thread_local Converter conv("CP932", "UTF-8");
    std::size_t pos = 0;
    char buffer[512];
    while (pos < utf8.size()) {
        if (conv.ok()) {
            char* in = const_cast<char*>(utf8.data() + pos);
            std::size_t inLeft = utf8.size() - pos;
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t r = ::iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
            const int err = errno;
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            pos = static_cast<std::size_t>(in - utf8.data());
            if (r != static_cast<std::size_t>(-1)) break;
            if (err == E2BIG) continue;
            ::iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        }
        char32_t c = 0;
        // After a refusal, or always when the descriptor failed, one UTF-8 character is decoded
        // and emitted by itself; for instance U+F8F0 becomes the byte 0xA0, and the next pass
        // hands the rest back to iconv.
        const std::size_t len = DecodeUtf8(utf8.substr(pos), c);
        const int extra = UnicodeToExtraByte(c);
        if (extra >= 0)
            out += char(extra);
        else if (!conv.ok() && c < 0x80)
            out += char(c);
        else
            out += '?';
        pos += len;
    }
    return out;
}

}  // namespace sorv::tagformats
