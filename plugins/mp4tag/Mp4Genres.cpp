/*
 * Converts between "gnre" numbers and the names the genre field offers, using only the first 147
 * entries of the plug-in's table.
 */
#include "Mp4Genres.h"

#include "Genres.h"

namespace sorv::mp4 {

std::string LookupGenreName(int32_t number) {
    if (number >= 1 && number <= kGenreChoiceCount) return Mp4GenreTable[number - 1];
    return "unknown";
}

int32_t GenreNumberOf(const std::string& name) {
    return common::FindIgnoringCase(Mp4GenreTable.data(), kGenreChoiceCount, name) + 1;
}

}  // namespace sorv::mp4
