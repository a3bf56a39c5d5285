// ID3v1: the fixed fields at the end of a file, code page 932 bytes cut at their sizes
// whatever the track's charset, the genre as a number of the list.
#include <taglib/id3v1tag.h>

#include <algorithm>

#include "Cp932.h"
#include "Genres.h"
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
    String parse(const ByteVector& data) const override {
        ByteVector v = CutAtNul(data);
        unsigned int n = v.size();
        while (n > 0 && v[n - 1] == ' ') --n;
        return String(v.mid(0, n), String::Latin1);
    }
    ByteVector render(const String& s) const override { return s.data(String::Latin1); }
};

int GenreIndex(const std::string& name) {
    return common::FindIgnoringCase(GenreList, GenreCount, name);
}

}  // namespace

void InstallId3v1StringHandler() {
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
            bytes = tag.year() ? std::to_string(tag.year()) : "";
            break;
        case fTrack:
            bytes = tag.track() ? std::to_string(tag.track()) : "";
            break;
        case fGenre: {
            const unsigned g = tag.genreNumber();
            if (g < unsigned(GenreCount)) bytes = GenreList[g];
            break;
        }
        default:
            break;
    }
    if (bytes.empty()) return std::nullopt;
    return Found{bytes, true};
}

bool WriteText(ID3v1::Tag& tag, TextField f, const std::string& text, bool /*cp932*/) {
    const std::string bytes = Utf8ToCp932(text);
    auto cut = [&](std::size_t n) { return FromBytes(bytes.substr(0, common::CutCp932(bytes, n))); };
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
            tag.setYear(unsigned(std::clamp(LeadingNumber(text.substr(0, 4)), 0, 9999)));
            break;
        case fTrack: {
            const int32_t n = LeadingNumber(text);
            tag.setTrack(n > 0 && n < 256 ? unsigned(n) : 0);
            // A track number takes the comment's last two bytes (ID3v1.1).
            const std::string c = Bytes(tag.comment());
            if (tag.track()) tag.setComment(FromBytes(c.substr(0, common::CutCp932(c, 28))));
            break;
        }
        case fGenre: {
            const int g = GenreIndex(text);
            tag.setGenreNumber(g >= 0 ? unsigned(g) : 255u);
            break;
        }
        default:
            touched = false;
            break;
    }
    return touched;
}

}  // namespace sorv::tagformats
