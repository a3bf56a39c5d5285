// The field mapping table, and the rules every kind of tag shares for numbers and genres.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "TagEditorLibConsts.h"
#include "TagKinds.h"

namespace sorv::tagformats {

// Indexed by TextField, like the Keys table below, so the two lists must keep the same order.
const char* const TextFieldNames[kTextFieldCount] = {
    "title",    "artist",    "album",      "albumartist", "track",           "year",        "genre", "comment",
    "composer", "titlesort", "artistsort", "albumsort",   "albumartistsort", "composersort"};

// Looks up a field's row by its enum value. A nullptr or an empty name in a column means that tag
// kind has no key for the field.
const FieldKeys& Keys(TextField f) {
    static const FieldKeys keys[kTextFieldCount] = {
        {"TIT2", {"TITLE"}, {"Title"}, "INAM", ""},
        {"TPE1", {"ARTIST"}, {"Artist"}, "IART", ""},
        {"TALB", {"ALBUM"}, {"Album"}, "IPRD", "WM/AlbumTitle"},
        {"TPE2", {"ALBUMARTIST", "ALBUM ARTIST"}, {"Album Artist", "AlbumArtist"}, nullptr, "WM/AlbumArtist"},
        {"TRCK", {"TRACKNUMBER"}, {"Track"}, "ITRK", "WM/TrackNumber"},
        {"TDRC", {"DATE", "YEAR"}, {"Year", "Date"}, "ICRD", "WM/Year"},
        {"TCON", {"GENRE"}, {"Genre"}, "IGNR", "WM/Genre"},
        {"COMM", {"COMMENT", "DESCRIPTION"}, {"Comment"}, "ICMT", ""},
        {"TCOM", {"COMPOSER"}, {"Composer"}, nullptr, "WM/Composer"},
        // The sort fields: ID3v2.4's frames and iTunes' TSO2 and TSOC (ID3v2.3 tags carry
        // them too), the common Vorbis and APE names, the ASF attributes.
        {"TSOT", {"TITLESORT"}, {"TITLESORT"}, nullptr, "WM/TitleSortOrder"},
        {"TSOP", {"ARTISTSORT"}, {"ARTISTSORT"}, nullptr, "WM/ArtistSortOrder"},
        {"TSOA", {"ALBUMSORT"}, {"ALBUMSORT"}, nullptr, "WM/AlbumSortOrder"},
        {"TSO2", {"ALBUMARTISTSORT"}, {"ALBUMARTISTSORT"}, nullptr, "WM/AlbumArtistSortOrder"},
        {"TSOC", {"COMPOSERSORT"}, {"COMPOSERSORT"}, nullptr, "WM/ComposerSortOrder"},
    };
    return keys[f];
}

// Only disc numbers keep a "/total" part when rewritten (keepsTotal); tempo values are written
// bare.
const NumberKeys kDiskKeys{"TPOS", "DISCNUMBER", "Disc", "WM/PartOfSet", true};
const NumberKeys kTempoKeys{"TBPM", "BPM", "BPM", "WM/BeatsPerMinute", false};

// Example: value 3 with old "2/12" gives "3/12" under kDiskKeys but "3" under kTempoKeys. Value 0
// gives empty text, which clears the field whatever old held.
std::string NumberText(int32_t value, const NumberKeys& keys, const std::string& old) {
    if (value == 0) return std::string();
    const auto slash = old.find('/');
    const std::string total = keys.keepsTotal && slash != std::string::npos ? old.substr(slash) : std::string();
    return std::to_string(value) + total;
}

// Reads the number at the start and ignores the rest: "7/12" gives 7, and "120.6" rounds to 121.
// No number, NaN, infinity or a value outside int32 all give 0, the same as "0" does.
int32_t LeadingNumber(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ') ++p;
    char* end = nullptr;
    const double d = std::strtod(p, &end);
    if (end == p || !std::isfinite(d) || d < INT32_MIN || d > INT32_MAX) return 0;
    return static_cast<int32_t>(std::lround(d));
}

std::string Join(const TagLib::StringList& list) {
    std::string out;
    for (auto it = list.begin(); it != list.end(); ++it) {
        // The separator goes only between items, so an empty list yields an empty string.
        if (it != list.begin()) out += kMultiSeparator;
        out += Utf8(*it);
    }
    return out;
}

std::string GenreDisplay(const std::string& text) {
    // "(17)", "(17)Rock", "17"
    std::string t = text;
    // "(17)Rock" returns "Rock". "(17)" goes on to the number lookup as "17". "(abc)" falls
    // through and comes back unchanged.
    if (t.size() > 2 && t[0] == '(') {
        const auto close = t.find(')');
        if (close != std::string::npos) {
            const std::string inner = t.substr(1, close - 1);
            const std::string rest = t.substr(close + 1);
            if (!rest.empty()) return rest;
            t = inner;
        }
    }
    // Only 1–3 digit numbers below GenreCount are mapped to a name. Anything else returns the
    // input as it was.
    if (!t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int n = std::atoi(t.c_str());
        if (n < GenreCount) return GenreList[n];
    }
    return text;
}

}  // namespace sorv::tagformats
