// Code page 932 (Shift-JIS as Windows maps it) to and from UTF-8, for the texts that
// files store as 8-bit bytes (ID3v1, ID3v2 Latin-1 frames, RIFF INFO).
//
// glibc's CP932 table refuses five single bytes that Windows maps: 0x80 -> U+0080,
// 0xA0 -> U+F8F0 and 0xFD, 0xFE, 0xFF -> U+F8F1..U+F8F3. They are mapped here in both
// directions, so such bytes survive a round trip.
#pragma once

#include <string>
#include <string_view>

namespace sorv::tagformats {

// Bytes that are no code page 932 character become U+FFFD.
std::string Cp932ToUtf8(std::string_view bytes);
// Characters code page 932 cannot hold become '?'; malformed UTF-8 bytes likewise.
std::string Utf8ToCp932(std::string_view utf8);

}  // namespace sorv::tagformats
