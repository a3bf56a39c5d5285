// ID3v1: the fixed fields at the end of a file, 8-bit bytes (code page 932 or
// Windows-1252) cut at their sizes, the genre as a number of the list.
#include <taglib/id3v1tag.h>

#include <algorithm>

#include "Genres.h"
#include "LegacyText.h"
#include "PluginText.h"
#include "TagEditorLibConsts.h"
#include "TagKinds.h"

namespace sorv::tagformats {

using namespace TagLib;

namespace {

// ID3v1 texts stay bytes (one character per byte, without the spaces that pad them); the
// plug-in decides their encoding.
class RawId3v1Handler final : public ID3v1::StringHandler {
public:
    // Cuts the field at its first zero byte and drops the trailing spaces, then keeps each byte as
    // one Latin-1 character, so Bytes() later returns exactly the file's bytes (e.g. "Song  "
    // becomes "Song").
    String parse(const ByteVector& data) const override {
        ByteVector v = CutAtNul(data);
        unsigned int n = v.size();
        while (n > 0 && v[n - 1] == ' ') --n;
        return String(v.mid(0, n), String::Latin1);
    }
    // The reverse of parse: each character goes back out as its one byte, which is how WriteText's
    // already-encoded bytes reach the file.
    ByteVector render(const String& s) const override { return s.data(String::Latin1); }
};

// A case-insensitive position in GenreList; WriteText treats a negative result as no match.
int GenreIndex(const std::string& name) {
    return common::FindIgnoringCase(GenreList, GenreCount, name);
}

}  // namespace

void InstallId3v1StringHandler() {
    // The handler is static because TagLib keeps its address for every later tag; the lambda sets
    // it only on the first call.
    static RawId3v1Handler handler;
    static const bool installed = [] {
        ID3v1::Tag::setStringHandler(&handler);
        return true;
    }();
    (void)installed;
}

std::optional<Found> ReadText(const ID3v1::Tag& tag, TextField f) {
    std::string bytes;
    switch (f) {
        case fTitle:
            bytes = Bytes(tag.title());
            break;
        case fArtist:
            bytes = Bytes(tag.artist());
            break;
        case fAlbum:
            bytes = Bytes(tag.album());
            break;
        case fComment:
            bytes = Bytes(tag.comment());
            break;
        case fYear:
            // A year or track of zero means the tag has none, so it reads as absent.
            bytes = tag.year() ? std::to_string(tag.year()) : "";
            break;
        case fTrack:
            bytes = tag.track() ? std::to_string(tag.track()) : "";
            break;
        case fGenre: {
            const unsigned g = tag.genreNumber();
            // A genre number past the list, such as 255, gives no text.
            if (g < unsigned(GenreCount)) bytes = GenreList[g];
            break;
        }
        default:
            break;
    }
    if (bytes.empty()) return std::nullopt;
    // Marked 8-bit even for digits and list names; LegacyText decides the encoding from all texts
    // together.
    return Found{bytes, true};
}

bool WriteText(ID3v1::Tag& tag, TextField f, const std::string& text, Legacy form) {
    // Encoded once; room() gives how many bytes fit, using CutCp932 for code page 932 texts
    // instead of a plain byte count.
    const std::string bytes = EncodeLegacy(text, form);
    const auto room = [&](const std::string& b, std::size_t n) {
        return form == Legacy::Cp932 ? common::CutCp932(b, n) : std::min(n, b.size());
    };
    auto cut = [&](std::size_t n) { return FromBytes(bytes.substr(0, room(bytes, n))); };
    bool touched = true;
    switch (f) {
        case fTitle:
            tag.setTitle(cut(30));
            break;
        case fArtist:
            tag.setArtist(cut(30));
            break;
        case fAlbum:
            tag.setAlbum(cut(30));
            break;
        case fComment:
            tag.setComment(cut(tag.track() ? 28 : 30));
            break;
        case fYear:
            // Only the first four characters count, clamped to 0..9999: "2001-05" becomes 2001.
            tag.setYear(unsigned(std::clamp(LeadingNumber(text.substr(0, 4)), 0, 9999)));
            break;
        case fTrack: {
            const int32_t n = LeadingNumber(text);
            // A number outside 1..255 stores 0, meaning no track; "300" becomes 0.
            tag.setTrack(n > 0 && n < 256 ? unsigned(n) : 0);
            // A track number takes the comment's last two bytes (ID3v1.1).
            const std::string c = Bytes(tag.comment());
            if (tag.track()) tag.setComment(FromBytes(c.substr(0, room(c, 28))));
            break;
        }
        case fGenre: {
            const int g = GenreIndex(text);
            // 255 is ID3v1's genre number for none.
            tag.setGenreNumber(g >= 0 ? unsigned(g) : 255u);
            break;
        }
        default:
            // Fields ID3v1 has no room for leave the tag unchanged and return false.
            touched = false;
            break;
    }
    return touched;
}

}  // namespace sorv::tagformats
