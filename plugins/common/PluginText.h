// Texts the tag plug-ins hand to and take from the host: UTF-16 file names as the file
// system's UTF-8, UTF-8 encoding and checks, cutting a text to a record's room on a
// character boundary, play times.
//
// Standard C++ and the SDK header only, so that every tag plug-in (and its fuzz targets)
// can link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorv::common {

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t c);

// The UTF-8 sequence at the start of `s` (not empty): its length and code point. A
// malformed start (overlong, surrogate, cut short) gives length 1 and U+FFFD.
std::size_t DecodeUtf8(std::string_view s, char32_t& c);
// True when `bytes` is well-formed UTF-8 (strict: no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);
bool IsAscii(std::string_view bytes);

// A lead byte of a two-byte code page 932 (Shift-JIS) character: 0x81-0x9F, 0xE0-0xFC.
inline bool IsCp932Lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// The length of the longest prefix of at most `maxBytes` that does not end inside a
// character, of code page 932 and of UTF-8 bytes.
std::size_t CutCp932(std::string_view bytes, std::size_t maxBytes);
std::size_t CutUtf8(std::string_view bytes, std::size_t maxBytes);

// A host file name (UTF-16, zero-terminated) as the file system's bytes (UTF-8); unpaired
// surrogates become U+FFFD. Null gives "".
std::string Utf16ToUtf8(const char16_t* text);

// "%d:%2.2d" of the whole minutes and the remaining seconds, both as absolute values.
std::string FormatPlayTime(int64_t seconds);
// The "length" text of a duration in seconds: whole seconds, halves to the even
// neighbour (the default rounding mode), as FormatPlayTime; "0:00" for a duration that is
// negative, not a number or out of range.
std::string FormatLength(double seconds);

}  // namespace sorv::common
