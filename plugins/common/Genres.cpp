/*
 * Linear lookup of a name among choice names. Only ASCII A–Z are folded to lower case; all other
 * bytes must match exactly.
 */
#include "Genres.h"

#include <algorithm>

namespace sorv::common {

int FindIgnoringCase(const char* const* names, int count, std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (int i = 0; i < count; ++i) {
        const std::string_view choice = names[i];
        // The lengths are compared first, so std::equal never reads past `name`.
        if (choice.size() == name.size() && std::equal(choice.begin(), choice.end(), name.begin(),
                                                       [&](char a, char b) { return lower(a) == lower(b); }))
            return i;
    }
    return -1;
}

}  // namespace sorv::common
