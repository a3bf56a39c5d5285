// The 8-bit texts of a file (ID3v1, ID3v2 Latin-1 frames, RIFF INFO) carry no mark of
// their encoding. Japanese files made on Windows hold code page 932 bytes there,
// European ones Windows-1252 (a superset of Latin-1), and some taggers put UTF-8 bytes
// into frames marked Latin-1. DetectLegacy decides among the three from all the 8-bit
// texts of one file together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorv::tagformats {

enum class Legacy {
    None,    // no 8-bit text with bytes of 0x80 and above
    Cp932,   // code page 932 (Shift-JIS as Windows maps it)
    Cp1252,  // Windows-1252
    Utf8,    // UTF-8 bytes in a field marked Latin-1
};

// The encoding of `texts` (each one field's bytes; ASCII-only texts add nothing). The
// evidence of all of them is weighed together: a short field alone is too little.
Legacy DetectLegacy(const std::vector<std::string>& texts);

// Windows-1252 to and from UTF-8. The five bytes Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same value, as Windows
// maps them, so every byte survives a round trip.
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters Windows-1252 cannot hold become '?'; FitsCp1252 says whether there are any.
std::string Utf8ToCp1252(std::string_view utf8);
bool FitsCp1252(std::string_view utf8);
// Whether code page 932 holds every character of the text.
bool FitsCp932(std::string_view utf8);

// The text of 8-bit bytes of the encoding, and back ('?' for what it cannot hold; Utf8
// and None pass the text through).
std::string DecodeLegacy(std::string_view bytes, Legacy encoding);
std::string EncodeLegacy(std::string_view utf8, Legacy encoding);
// Whether `encoding` holds every character of the text (always, for Utf8 and None).
bool FitsLegacy(std::string_view utf8, Legacy encoding);

}  // namespace sorv::tagformats
