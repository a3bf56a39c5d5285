// The kinds of tag a file may hold, as the core (TagFile.cpp) sees them, each read and
// written in a file of its own:
//
//   ID3v2         TagId3v2.cpp
//   Xiph comment  TagXiph.cpp
//   APE           TagApe.cpp
//   RIFF INFO     TagRiffInfo.cpp
//   ASF           TagAsf.cpp
//   ID3v1         TagId3v1.cpp
//
// Every kind answers the same calls: ReadText gives a text field's value as the tag holds
// it (nullopt when it holds none), WriteText puts a new text into the tag (an empty text
// removes the field) and says whether it changed the tag; kinds with number fields add
// ReadNumber and WriteNumber. They all look fields up in the one table of where each field
// lives in each kind of tag (TagFields.cpp).
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>
#include <taglib/tstringlist.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TagFormats.h"

namespace TagLib {
class File;
namespace APE {
class Tag;
}
namespace ASF {
class Tag;
}
namespace ID3v1 {
class Tag;
}
namespace ID3v2 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
namespace RIFF::Info {
class Tag;
}
}  // namespace TagLib

namespace sorv::tagformats {

// ---------------------------------------------------------------------------
// The field mapping table
// ---------------------------------------------------------------------------

// Where a text field lives in each kind of tag (null: that kind has no such field). A
// field with several names is read under the first that holds a value and written under
// the one the tag already uses (else the first); the others are removed.
struct FieldKeys {
    const char* id3v2;
    std::vector<const char*> xiph;
    std::vector<const char*> ape;
    const char* info;
    const char* asf;  // "" for the fixed ASF fields title/artist/comment
};
const FieldKeys& Keys(TextField f);

// Where a number field lives; ID3v1 and RIFF INFO have none.
struct NumberKeys {
    const char* id3v2;
    const char* xiph;
    const char* ape;
    const char* asf;
    bool keepsTotal;  // a written number keeps the "/total" the old text had
};
extern const NumberKeys kDiskKeys;
extern const NumberKeys kTempoKeys;

// The text a number field is written as: "" for 0, else the number, with the total of
// `old` when the field keeps it.
std::string NumberText(int32_t value, const NumberKeys& keys, const std::string& old);
// The leading decimal number of a text ("3/12" -> 3, "999.000000" -> 999); 0 if none.
int32_t LeadingNumber(const std::string& text);

// ---------------------------------------------------------------------------
// Values as the tags hold them
// ---------------------------------------------------------------------------

// A value as found in one tag: Unicode text, or 8-bit bytes.
struct Found {
    std::string text;  // UTF-8 (for 8-bit values: the bytes themselves until decoded)
    bool eightBit = false;
};

// Separator of several values of one field (repeated frames, fields or items, or
// NUL-separated values) when they are shown as one text.
inline constexpr const char* kMultiSeparator = "; ";

inline std::string Utf8(const TagLib::String& s) {
    return s.to8Bit(true);
}
inline TagLib::String FromUtf8(const std::string& s) {
    return TagLib::String(s, TagLib::String::UTF8);
}
// A string whose characters are bytes (how TagLib holds Latin-1 texts).
inline std::string Bytes(const TagLib::String& s) {
    const TagLib::ByteVector v = s.data(TagLib::String::Latin1);
    return std::string(v.data(), v.size());
}
inline TagLib::String FromBytes(const std::string& bytes) {
    return TagLib::String(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())),
                          TagLib::String::Latin1);
}
// ASCII letters in upper case (tag keys compared without regard to case).
inline std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}
// The values as one text, kMultiSeparator between them.
std::string Join(const TagLib::StringList& list);
// The bytes before the first zero byte.
inline TagLib::ByteVector CutAtNul(const TagLib::ByteVector& data) {
    const int nul = data.find('\0');
    return nul < 0 ? data : data.mid(0, static_cast<unsigned int>(nul));
}

// ---------------------------------------------------------------------------
// The kinds
// ---------------------------------------------------------------------------

// ID3v2 (TagId3v2.cpp). A text is written as code page 932 bytes in a Latin-1 frame when
// `form` is Cp932; as Latin-1 when `form` is Cp1252 and Latin-1 holds it; else Unicode
// (Latin-1 for ASCII where the frame had it). `wide` writes UTF-16 whatever the text.
std::optional<Found> ReadText(const TagLib::ID3v2::Tag& tag, TextField f);
std::optional<std::string> ReadNumber(const TagLib::ID3v2::Tag& tag, const NumberKeys& k);
bool WriteText(TagLib::ID3v2::Tag& tag, TextField f, const std::string& text, Legacy form, bool wide = false);
bool WriteNumber(TagLib::ID3v2::Tag& tag, const NumberKeys& k, int32_t value);
// Writes the frames of `f` again with the same text (`text`, UTF-8) in the other form,
// Latin-1 frames read as `eight`; false when nothing changed (no such frame, or a text
// that is the same in both forms).
bool ReformText(TagLib::ID3v2::Tag& tag, TextField f, const std::string& text, Legacy form, Legacy eight);
// What writing back the tag that starts at `location` of `file` would lose, read from the
// tag's bytes.
struct Id3v2Check {
    // TagLib took in every frame: writing back a tag it did not read whole would lose
    // what it left out.
    bool whole = true;
    // No frame is encrypted or grouped: TagLib writes frames back with their flags
    // cleared, so encrypted data would then read as plain text.
    bool keepsFrames = true;
    // Another ID3v2 tag follows right behind: TagLib blanks it when it writes the first.
    bool secondTag = false;
};
Id3v2Check CheckId3v2(TagLib::File& file, const TagLib::ID3v2::Tag& tag, long location);
// The frames of the ID3v2.3 tag at `location` of `file` as the file holds them (header
// and body), by frame ID; empty for another version or a tag with unsynchronisation or
// an extended header.
using RawFrames = std::map<std::string, std::vector<TagLib::ByteVector>>;
RawFrames ReadRawFrames(TagLib::File& file, long location);
// TagLib writes ID3v2.3 date and genre frames anew (as TDRC and TCON it converted them
// from), with an encoding of its choosing. After a save, puts the frames of `ids` back as
// `original` held them, when none of them carries frame flags; the tag keeps its size when
// its padding has room.
void RestoreRawFrames(TagLib::File& file, long location, const RawFrames& original,
                      const std::vector<std::string>& ids);
// Carries the frames of an ID3v2.2 tag over to the version written (`version`, 3 or 4);
// false when a frame would be lost.
bool KeepOldFrames(TagLib::ID3v2::Tag& tag, int version);

// Xiph comments (TagXiph.cpp). Texts are UTF-8 whatever `form` says.
std::optional<Found> ReadText(const TagLib::Ogg::XiphComment& tag, TextField f);
std::optional<std::string> ReadNumber(const TagLib::Ogg::XiphComment& tag, const NumberKeys& k);
bool WriteText(TagLib::Ogg::XiphComment& tag, TextField f, const std::string& text, Legacy form);
bool WriteNumber(TagLib::Ogg::XiphComment& tag, const NumberKeys& k, int32_t value);

// APE (TagApe.cpp). Texts are Unicode whatever `form` says.
std::optional<Found> ReadText(const TagLib::APE::Tag& tag, TextField f);
std::optional<std::string> ReadNumber(const TagLib::APE::Tag& tag, const NumberKeys& k);
bool WriteText(TagLib::APE::Tag& tag, TextField f, const std::string& text, Legacy form);
bool WriteNumber(TagLib::APE::Tag& tag, const NumberKeys& k, int32_t value);
// Whether TagLib holds every item the tag's footer counts; writing back a tag it did not
// read whole would lose what it left out.
bool ReadWhole(const TagLib::APE::Tag& tag);

// RIFF INFO (TagRiffInfo.cpp): texts only, UTF-8 unless `form` is a legacy charset.
std::optional<Found> ReadText(const TagLib::RIFF::Info::Tag& tag, TextField f);
bool WriteText(TagLib::RIFF::Info::Tag& tag, TextField f, const std::string& text, Legacy form);
// TagLib's handler that keeps INFO texts as their bytes (once per process).
void InstallInfoStringHandler();

// ASF (TagAsf.cpp). Texts are Unicode whatever `form` says.
std::optional<Found> ReadText(const TagLib::ASF::Tag& tag, TextField f);
std::optional<std::string> ReadNumber(const TagLib::ASF::Tag& tag, const NumberKeys& k);
bool WriteText(TagLib::ASF::Tag& tag, TextField f, const std::string& text, Legacy form);
bool WriteNumber(TagLib::ASF::Tag& tag, const NumberKeys& k, int32_t value);

// ID3v1 (TagId3v1.cpp): texts only, 8-bit bytes of `form` (Cp932 or Cp1252; what it
// cannot hold becomes '?': ID3v1 is the short copy beside a full tag).
std::optional<Found> ReadText(const TagLib::ID3v1::Tag& tag, TextField f);
bool WriteText(TagLib::ID3v1::Tag& tag, TextField f, const std::string& text, Legacy form);
// TagLib's handler that keeps ID3v1 texts as their bytes (once per process).
void InstallId3v1StringHandler();

}  // namespace sorv::tagformats
