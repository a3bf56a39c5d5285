/*
 * Implements the MP4 plug-in object that its static installer makes current, mapping between the
 * host's fixed-size records and TMP4Tag. GetTagFieldInfo describes fourteen fields from kFields
 * and hands the genre field the counted list built once in GenreData. GetTagInfo reads a file into
 * a local TMP4Tag and fills records by name, and SetTagInfo gathers the recognised names from the
 * host's records into a fresh TMP4Tag and writes it. Genre numbers are 1-based in the tag and
 * 0-based at the interface, so each direction shifts by one.
 */
#include "sorvPluginMain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Mp4Tag.h"
#include "sorvPluginUtils.h"

namespace sorv::plugin {

namespace {

const char* const kLibInfo[4] = {"1.0", "AAC/M4A", ".m4a,.mp4,.aac", "Sorvane developers"};

struct FieldDef {
    const char* name;
    const char* caption;  // code page 932
    int32_t type;
    bool editable;
    bool visible;
};

constexpr int kFieldCount = 14;
const FieldDef kFields[kFieldCount] = {
    {"title", "\x83\x5e\x83\x43\x83\x67\x83\x8b", tvText, true, true},                   // タイトル
    {"artist", "\x83\x41\x81\x5b\x83\x65\x83\x42\x83\x58\x83\x67", tvText, true, true},  // アーティスト
    {"album", "\x83\x41\x83\x8b\x83\x6f\x83\x80", tvText, true, true},                   // アルバム
    {"track", "\x83\x67\x83\x89\x83\x62\x83\x4e", tvText, true, true},                   // トラック
    {"disk", "\x83\x66\x83\x42\x83\x58\x83\x4e", tvInteger, true, true},                 // ディスク
    {"duration", "\x89\x89\x91\x74\x8e\x9e\x8a\xd4", tvFloat, false, false},             // 演奏時間
    {"genre", "\x83\x57\x83\x83\x83\x93\x83\x8b", tvListIndex, true, true},              // ジャンル
    {"year", "\x90\xbc\x97\xef", tvText, true, true},                                    // 西暦
    {"comment", "\x83\x52\x83\x81\x83\x93\x83\x67", tvText, true, true},                 // コメント
    {"tempo", "\x83\x65\x83\x93\x83\x7c", tvInteger, true, true},                        // テンポ
    {"length", "\x8e\x9e\x8a\xd4", tvText, false, true},                                 // 時間
    {"SampleRate", "\x83\x54\x83\x93\x83\x76\x83\x8b\x83\x8c\x81\x5b\x83\x67", tvText, false, true},  // サンプルレート
    {"channels", "\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x90\x94", tvInteger, false, true},  // チャンネル数
    {"codec", "\x83\x52\x81\x5b\x83\x66\x83\x62\x83\x4e", tvText, false, true},                // コーデック
};

constexpr int kGenreChoices = 147;

// A counted array owned by the plug-in for as long as the library is loaded.
struct GenreStorage {
    sorv_sdk::ArrayHeader header;
    const char* items[kGenreChoices];
};

struct Genres {
    // The count header and the items live together in one static object, so list, which points at
    // the first item, stays valid for as long as the library is loaded.
    alignas(8) GenreStorage storage{};
    TTagListData list = nullptr;
    Genres() {
        storage.header.RefCount = 1;
        storage.header.Count = kGenreChoices;
        for (int i = 0; i < kGenreChoices; ++i) storage.items[i] = sorv::mp4::Mp4GenreTable[i];
        list = storage.items;
    }
};

Genres& GenreData() {
    static Genres genres;
    return genres;
}

// A decimal integer, whole text, in 32 bits; anything else gives 0.
int32_t ParseInteger(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Empty text and a lone sign both give 0.
    if (i == text.size()) return 0;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        // The bound admits 2147483648 so that "-2147483648" can reach INT32_MIN; the same digits
        // without a sign get past this check and are turned into 0 below.
        if (v > int64_t(INT32_MAX) + 1) return 0;
    }
    v = negative ? -v : v;
    return (v > INT32_MAX || v < INT32_MIN) ? 0 : int32_t(v);
}

int32_t IntegerValue(const TTagInfoRec& r, int32_t type) {
    const TTagVariant v = ValueToVariant(r.Value, type);
    return std::holds_alternative<int32_t>(v) ? std::get<int32_t>(v) : 0;
}

struct InstallMain {
    InstallMain() {
        static TSorvPluginMain plugin;
        GenreData();
        // Assigned unconditionally, so whichever order the two installers run in, this object ends
        // up current.
        CurrentPlugin = &plugin;
    }
} installMain;

}  // namespace

TTagListData* GenreChoices() {
    return &GenreData().list;
}

int32_t TSorvPluginMain::Initialize(const HostServices* services) {
    TSorvPlugin::Initialize(services);
    // Without a lookup entry point no service is fetched, and the three members stay null or
    // zeroed.
    if (!GetService) return 0;
    AddinMenu = GetService("AddinMenu");
    GetTrackDataInfo = GetService("GetTrackDataInfo");
    if (GetTrackDataInfo) {
        std::array<void*, 10> table{};
        using Fill = int32_t(TAGEDITOR_CALL*)(void* table);
        // The service is called as a function that fills a table of ten pointers, and the filled
        // table is kept in TrackDataTable.
        reinterpret_cast<Fill>(GetTrackDataInfo)(table.data());
        TrackDataTable = table;
    }
    return 0;
}

int32_t TSorvPluginMain::GetLibInfo(int32_t index, char* buffer, int32_t maxLength) {
    if (index < 0 || index > 3) return TagResultNotOffered;
    // maxLength counts the terminator. For index 1 ("AAC/M4A") with maxLength 3, n is 2, the
    // buffer gets "AA" and a zero, and 2 is returned.
    if (!buffer || maxLength <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(std::strlen(kLibInfo[index]), std::size_t(maxLength) - 1);
    std::memcpy(buffer, kLibInfo[index], n);
    buffer[n] = '\0';
    return int32_t(n);
}

int32_t TSorvPluginMain::ShowConfig() {
    return TagResultNotOffered;
}

int32_t TSorvPluginMain::GetTagFieldInfo(TTagFieldList* fields, int32_t count) {
    if (!fields || !*fields) return 0;
    const int n = std::min(kFieldCount, count);
    for (int i = 0; i < n; ++i) {
        TTagFieldRec& f = (*fields)[i];
        std::memset(&f, 0, sizeof f);
        SetFixedText(f.Name, TagNameSize, kFields[i].name, std::strlen(kFields[i].name));
        SetFixedText(f.Caption, TagNameSize, kFields[i].caption, std::strlen(kFields[i].caption));
        f.ValueType = kFields[i].type;
        // True is passed as -1, with all bits set, and false as 0.
        f.Editable = kFields[i].editable ? -1 : 0;
        f.Visible = kFields[i].visible ? -1 : 0;
        // Only the list-index field, genre, carries the choices, and ExtraData then holds the
        // address of the list pointer, not the list itself.
        f.ExtraData = kFields[i].type == tvListIndex ? static_cast<void*>(GenreChoices()) : nullptr;
    }
    return n;
}

int32_t TSorvPluginMain::GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count) {
    if (!fileName || !values || !*values) return 0;
    sorv::mp4::TMP4Tag tag;
    if (!tag.ReadFromFile(Utf16ToUtf8(fileName))) return 0;
    const sorv::mp4::TMP4TagValues& v = tag.Values;

    // Whole seconds, halves to the even neighbour (the default rounding mode).
    double rounded = std::nearbyint(v.Duration);
    // NaN, negative and very large durations fail this test and show as zero length. For example,
    // 2.5 rounds to 2 and 3.5 to 4 before formatting.
    if (!(rounded >= 0.0 && rounded < 1e15)) rounded = 0.0;

    TTagInfoRec records[kFieldCount];
    PutStringRecord(records[0], "title", v.Title);
    PutStringRecord(records[1], "artist", v.Artist);
    PutStringRecord(records[2], "album", v.Album);
    PutStringRecord(records[3], "track", std::to_string(v.Track));
    PutStringRecord(records[4], "year", v.Year);
    // The tag stores genres 1-based and the list is indexed from 0, so GenreNumber 1 becomes index
    // 0 and a GenreNumber of 0 becomes -1.
    PutIntegerRecord(records[5], "genre", v.GenreNumber - 1);
    PutStringRecord(records[6], "comment", v.Comment);
    PutFloatRecord(records[7], "duration", v.Duration);
    PutIntegerRecord(records[8], "tempo", v.Tempo);
    PutStringRecord(records[9], "length", FormatPlayTime(static_cast<int64_t>(rounded)));
    PutIntegerRecord(records[10], "channels", v.Channels);
    PutStringRecord(records[11], "SampleRate", std::to_string(v.SampleRate) + " hz");
    PutStringRecord(records[12], "codec", v.Codec);
    PutIntegerRecord(records[13], "disk", v.Disk);

    // Never write past the host's array.
    const int n = std::min(kFieldCount, count);
    // Records go out in the order filled above, not kFields order, and a count below fourteen
    // keeps only the first ones.
    for (int i = 0; i < n; ++i) (*values)[i] = records[i];
    return n;
}

int32_t TSorvPluginMain::SetTagInfo(const char16_t* fileName, TTagInfo* values) {
    if (!fileName) return TagResultFailed;
    sorv::mp4::TMP4Tag tag;
    sorv::mp4::TMP4TagValues& v = tag.Values;
    // A null values pointer counts as no records, and the file is still written from a TMP4Tag
    // holding only its default values.
    const int32_t count = values ? CountedArrayLength(*values) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const TTagInfoRec& r = (*values)[i];
        // Names are matched on their FixedTextLength text. Unrecognised names, including read-only
        // ones such as duration or codec, fall through and are ignored.
        const std::string name(r.Name, FixedTextLength(r.Name, TagNameSize));
        // Track arrives as text and goes through ParseInteger, so non-numeric text stores 0. Genre
        // goes back from index to 1-based number through unsigned arithmetic, so an index of -1
        // stores 0 without signed overflow.
        if (name == "title")
            v.Title = GetStringValue(r);
        else if (name == "artist")
            v.Artist = GetStringValue(r);
        else if (name == "album")
            v.Album = GetStringValue(r);
        else if (name == "track")
            v.Track = ParseInteger(GetStringValue(r));
        else if (name == "year")
            v.Year = GetStringValue(r);
        else if (name == "comment")
            v.Comment = GetStringValue(r);
        else if (name == "genre")
            v.GenreNumber = int32_t(uint32_t(IntegerValue(r, tvListIndex)) + 1u);
        else if (name == "tempo")
            v.Tempo = IntegerValue(r, tvInteger);
        else if (name == "disk")
            v.Disk = IntegerValue(r, tvInteger);
    }
    // Succeeds only when the writer reports WriteResult::Ok; any other outcome maps to
    // TagResultFailed.
    return tag.WriteToFile(Utf16ToUtf8(fileName)) == sorv::mp4::WriteResult::Ok ? TagResultOk : TagResultFailed;
}

}  // namespace sorv::plugin
