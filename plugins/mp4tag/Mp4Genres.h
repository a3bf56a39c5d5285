// The plug-in's genre table: the ID3v1 list with the Winamp extensions, numbered as the
// "gnre" item counts (1 for the first name).
#pragma once

#include <cstdint>
#include <string>

namespace sorv::mp4 {

inline constexpr int kGenreTableSize = 148;
extern const char* const Mp4GenreTable[kGenreTableSize];

// The names the "genre" field offers: the first 147 of the table ("Blues" to "JPop").
inline constexpr int kGenreChoiceCount = 147;

// For 1 to 147 the name at index number-1 of the table, else "unknown".
std::string LookupGenreName(int32_t number);

// The "gnre" number (1 to 147) of a name the "genre" field offers, compared without
// regard to ASCII case; 0 for any other text.
int32_t GenreNumberOf(const std::string& name);

}  // namespace sorv::mp4
