// The metadata items of the tag list, described once. The reader fills the values from
// this table, the writer builds and replaces items from it, and the plug-in's field
// mapping finds the item behind a host field in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Mp4Bytes.h"
#include "Pictures.h"
#include "PluginRecords.h"
#include "PluginText.h"

namespace sorv::mp4 {

// The values of one file. Texts hold the file's bytes unchanged (no change of character
// set), at most kTextCapacity bytes.
struct TMP4TagValues {
    std::string Artist;  // "\xA9ART"
    std::string Album;   // "\xA9alb"
    std::string Title;   // "\xA9nam"
    // The genre as the "genre" field shows it: the "\xA9gen" text when there is one,
    // else the list name of the "gnre" number, else empty. A save compares and writes it.
    std::string Genre;
    std::string GenreName;  // LookupGenreName(GenreNumber), 32
    int32_t GenreNumber = 0;
    std::string GenreText;  // "\xA9gen"
    std::string Year;       // "\xA9day"
    std::string Comment;    // "\xA9cmt"
    std::string Tool;       // "\xA9too"
    std::string Composer;   // "\xA9wrt"
    // The sort fields: the readings of title, artist, album, album artist and composer.
    std::string TitleSort;        // "sonm"
    std::string ArtistSort;       // "soar"
    std::string AlbumSort;        // "soal"
    std::string AlbumArtistSort;  // "soaa"
    std::string ComposerSort;     // "soco"
    int32_t Track = 0;            // trkn, 16-bit
    int32_t TrackCount = 0;
    int32_t Compilation = 0;
    int32_t Tempo = 0;
    int32_t Disk = 0;  // disk, 16-bit
    int32_t DiskCount = 0;
    int32_t Channels = 0;
    int32_t SampleRate = 0;
    std::string Codec;  // 64
    double Duration = 0.0;
    // Bit (1 << Field) is set when the file holds more of that field's text than the
    // value carries: a longer text, or bytes after a zero byte.
    uint32_t Cut = 0;
    // Set for a write: the pictures that take the place of the covr items (none removes
    // them). Unset, the covr items stay byte for byte.
    std::optional<std::vector<common::Picture>> Covr;
};

// The bytes a host value record carries before its terminating zero.
using common::kTextCapacity;

// Whether `text` reads as UTF-8, allowing an incomplete last sequence (the text may be
// the first bytes of a longer one).
inline bool ReadsAsUtf8(const std::string& text) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    bool utf8 = true;
    for (std::size_t i = 0; i < text.size() && utf8;) {
        const uint8_t b = byte(i);
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        utf8 = n > 0 && (b < 0x80 || b >= 0xC2);
        for (std::size_t k = 1; utf8 && k < n && i + k < text.size(); ++k) utf8 = (byte(i + k) & 0xC0) == 0x80;
        i += n ? n : 1;
    }
    return utf8;
}

// The first bytes of `text` that fit `capacity`, ending on a whole character: UTF-8 when
// the bytes read as UTF-8, otherwise Shift-JIS.
inline std::string CutText(const std::string& text, std::size_t capacity) {
    if (text.size() <= capacity) return text;
    return text.substr(0, ReadsAsUtf8(text) ? common::CutUtf8(text, capacity) : common::CutCp932(text, capacity));
}

// What a host value record carries of an item's text: the bytes before the first zero
// byte, cut to the capacity on a character boundary. `raw` holds the first bytes of the
// text (at least kTextCapacity + 3 of them when there are that many), `length` is the
// text's whole length. `cut` says whether the file holds more than the result.
inline std::string HandedOutText(const std::string& raw, uint64_t length, bool& cut) {
    const std::size_t nul = raw.find('\0');
    std::string v = raw.substr(0, nul);
    cut = false;
    if (nul != std::string::npos) cut = length > raw.size() || raw.find_first_not_of('\0', nul) != std::string::npos;
    if (v.size() > kTextCapacity) {
        v = CutText(v, kTextCapacity);
        cut = true;
    }
    return v;
}

// How an item's value is laid out.
enum class ItemKind : uint8_t {
    Text,      // the text bytes
    Genre,     // 16-bit number of the genre table, counting from 1
    Pair,      // two zero bytes, a 16-bit number, a 16-bit total (and two zero bytes for trkn)
    Number16,  // a 16-bit number
    Byte,      // one byte
};

// The tag fields a save decides, in the order new items are appended to the list.
enum class Field : int8_t {
    None = -1,
    Title,
    Artist,
    Album,
    Genre,
    Track,
    Disk,
    Year,
    Tempo,
    Comment,
    TitleSort,
    ArtistSort,
    AlbumSort,
    AlbumArtistSort,
    ComposerSort,
    Count
};
inline constexpr int kFieldCount = static_cast<int>(Field::Count);

struct ItemDef {
    FourCC name;
    Field field;  // the field whose edits replace this item; None: always carried over
    ItemKind kind;
    uint32_t typeFlags;                // of the data atom the writer makes (1 text, 0 implicit, 21 integer)
    uint32_t valueSize;                // value bytes the writer makes; 0 for texts (their length)
    std::string TMP4TagValues::*text;  // Text
    int32_t TMP4TagValues::*number;    // Genre, Pair, Number16, Byte
    int32_t TMP4TagValues::*total;     // Pair
};

// The first item of a field is the one a changed value is written as.
inline constexpr ItemDef kItems[] = {
    {{'\xA9', 'n', 'a', 'm'}, Field::Title, ItemKind::Text, 1, 0, &TMP4TagValues::Title, nullptr, nullptr},
    {{'\xA9', 'A', 'R', 'T'}, Field::Artist, ItemKind::Text, 1, 0, &TMP4TagValues::Artist, nullptr, nullptr},
    {{'\xA9', 'a', 'l', 'b'}, Field::Album, ItemKind::Text, 1, 0, &TMP4TagValues::Album, nullptr, nullptr},
    {{'g', 'n', 'r', 'e'}, Field::Genre, ItemKind::Genre, 0, 2, nullptr, &TMP4TagValues::GenreNumber, nullptr},
    {{'\xA9', 'g', 'e', 'n'}, Field::Genre, ItemKind::Text, 1, 0, &TMP4TagValues::GenreText, nullptr, nullptr},
    {{'t', 'r', 'k', 'n'},
     Field::Track,
     ItemKind::Pair,
     0,
     8,
     nullptr,
     &TMP4TagValues::Track,
     &TMP4TagValues::TrackCount},
    {{'d', 'i', 's', 'k'}, Field::Disk, ItemKind::Pair, 0, 6, nullptr, &TMP4TagValues::Disk, &TMP4TagValues::DiskCount},
    {{'\xA9', 'd', 'a', 'y'}, Field::Year, ItemKind::Text, 1, 0, &TMP4TagValues::Year, nullptr, nullptr},
    {{'t', 'm', 'p', 'o'}, Field::Tempo, ItemKind::Number16, 21, 2, nullptr, &TMP4TagValues::Tempo, nullptr},
    {{'\xA9', 'c', 'm', 't'}, Field::Comment, ItemKind::Text, 1, 0, &TMP4TagValues::Comment, nullptr, nullptr},
    {{'\xA9', 't', 'o', 'o'}, Field::None, ItemKind::Text, 1, 0, &TMP4TagValues::Tool, nullptr, nullptr},
    {{'\xA9', 'w', 'r', 't'}, Field::None, ItemKind::Text, 1, 0, &TMP4TagValues::Composer, nullptr, nullptr},
    {{'c', 'p', 'i', 'l'}, Field::None, ItemKind::Byte, 21, 1, nullptr, &TMP4TagValues::Compilation, nullptr},
    {{'s', 'o', 'n', 'm'}, Field::TitleSort, ItemKind::Text, 1, 0, &TMP4TagValues::TitleSort, nullptr, nullptr},
    {{'s', 'o', 'a', 'r'}, Field::ArtistSort, ItemKind::Text, 1, 0, &TMP4TagValues::ArtistSort, nullptr, nullptr},
    {{'s', 'o', 'a', 'l'}, Field::AlbumSort, ItemKind::Text, 1, 0, &TMP4TagValues::AlbumSort, nullptr, nullptr},
    {{'s', 'o', 'a', 'a'},
     Field::AlbumArtistSort,
     ItemKind::Text,
     1,
     0,
     &TMP4TagValues::AlbumArtistSort,
     nullptr,
     nullptr},
    {{'s', 'o', 'c', 'o'}, Field::ComposerSort, ItemKind::Text, 1, 0, &TMP4TagValues::ComposerSort, nullptr, nullptr},
};

// The table entry of an item name, or null for items this plug-in does not read.
inline const ItemDef* FindItem(const FourCC& name) {
    for (const ItemDef& d : kItems)
        if (d.name == name) return &d;
    return nullptr;
}

// Where the value of each field lives, in Field order: a text or a number.
struct FieldValue {
    std::string TMP4TagValues::*text;
    int32_t TMP4TagValues::*number;
};
inline constexpr FieldValue kFieldValues[kFieldCount] = {
    {&TMP4TagValues::Title, nullptr},
    {&TMP4TagValues::Artist, nullptr},
    {&TMP4TagValues::Album, nullptr},
    {&TMP4TagValues::Genre, nullptr},
    {nullptr, &TMP4TagValues::Track},
    {nullptr, &TMP4TagValues::Disk},
    {&TMP4TagValues::Year, nullptr},
    {nullptr, &TMP4TagValues::Tempo},
    {&TMP4TagValues::Comment, nullptr},
    {&TMP4TagValues::TitleSort, nullptr},
    {&TMP4TagValues::ArtistSort, nullptr},
    {&TMP4TagValues::AlbumSort, nullptr},
    {&TMP4TagValues::AlbumArtistSort, nullptr},
    {&TMP4TagValues::ComposerSort, nullptr},
};
inline const FieldValue& ValueOf(Field field) {
    return kFieldValues[static_cast<int>(field)];
}

// The item a changed value of `field` is written as (for the genre: as a list number;
// the writer writes any other genre text as "\xA9gen").
inline const ItemDef& PrimaryItem(Field field) {
    for (const ItemDef& d : kItems)
        if (d.field == field) return d;
    return kItems[0];  // not reached: every field has an item
}

}  // namespace sorv::mp4
