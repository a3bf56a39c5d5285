// The plug-in's genre table: the SDK's list (ID3v1 with the Winamp extensions) with the
// spellings this plug-in has always shown for seven of its names, numbered as the "gnre"
// item counts (1 for the first name).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "TagEditorLibConsts.h"

namespace sorv::mp4 {

inline constexpr int kGenreTableSize = GenreCount;
inline constexpr std::array<const char*, kGenreTableSize> Mp4GenreTable = [] {
    std::array<const char*, kGenreTableSize> table{};
    for (int i = 0; i < kGenreTableSize; ++i) table[i] = GenreList[i];
    table[81] = "Folk/Rock";
    table[84] = "Fast-Fusion";
    table[128] = "Club House";
    table[133] = "NegerPunk";
    table[136] = "Christian Gangsta";
    table[140] = "Contemporary C";
    table[147] = "SynthPop";
    return table;
}();

// The names the "genre" field offers: the first 147 of the table ("Blues" to "JPop").
inline constexpr int kGenreChoiceCount = 147;

// For 1 to 147 the name at index number-1 of the table, else "unknown".
std::string LookupGenreName(int32_t number);

// The "gnre" number (1 to 147) of a name the "genre" field offers, compared without
// regard to ASCII case; 0 for any other text.
int32_t GenreNumberOf(const std::string& name);

}  // namespace sorv::mp4
