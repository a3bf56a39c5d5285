/*
 * Implements the tag plug-in for MP4 audio files on top of TMP4Tag. Each host field in kFields is
 * tied either to a tag Field or to a read-only stream property. GetTags reads a file and fills the
 * records in kRecordOrder. SetTags turns the host's records into values plus a kept-field mask,
 * attaches the pictures staged for the path and writes. Records and TMP4TagValues are converted
 * through the Field-indexed value table, so a number can travel as text ("track") or as an integer
 * ("disk").
 */
#include "Mp4Plugin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "Mp4Io.h"
#include "Mp4Pictures.h"
#include "Mp4Tag.h"
#include "PluginRecords.h"
#include "PluginText.h"
#include "UniqueFd.h"

namespace sorv::mp4 {

namespace {

const common::TagPlugin::LibInfoTexts kLibInfo = {"1.0", "AAC/M4A", ".m4a,.mp4,.aac,.m4b,.m4r,.m4v",
                                                  "Sorvane developers"};

// Fields tied to None are stream properties that SetTags skips.
struct FieldDef : common::FieldDef {
    Field item;  // the tag field behind it (its items in kItems), or None
};

// Equals the number of entries in kFields and in kRecordOrder, and GetFields and GetTags index
// both up to it.
constexpr int kHostFieldCount = 19;
const FieldDef kFields[kHostFieldCount] = {
    {{"title", tvText, true, true}, Field::Title},
    {{"artist", tvText, true, true}, Field::Artist},
    {{"album", tvText, true, true}, Field::Album},
    {{"track", tvText, true, true}, Field::Track},
    {{"disk", tvInteger, true, true}, Field::Disk},
    {{"duration", tvFloat, false, false}, Field::None},
    {{"genre", tvListText, true, true}, Field::Genre},
    {{"year", tvText, true, true}, Field::Year},
    {{"comment", tvText, true, true}, Field::Comment},
    {{"tempo", tvInteger, true, true}, Field::Tempo},
    {{"length", tvText, false, true}, Field::None},
    {{"SampleRate", tvText, false, true}, Field::None},
    {{"channels", tvInteger, false, true}, Field::None},
    {{"codec", tvText, false, true}, Field::None},
    {{"titlesort", tvText, true, true}, Field::TitleSort},
    {{"artistsort", tvText, true, true}, Field::ArtistSort},
    {{"albumsort", tvText, true, true}, Field::AlbumSort},
    {{"albumartistsort", tvText, true, true}, Field::AlbumArtistSort},
    {{"composersort", tvText, true, true}, Field::ComposerSort},
};

// A decimal integer, whole text, in 32 bits; anything else gives 0.
int32_t ParseInteger(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    // A lone sign leaves no digits and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        // This stops the int64 value from growing without bound. INT32_MAX + 1 is still allowed,
        // so "-2147483648" reaches INT32_MIN, while "2147483648" fails the range check below and
        // gives 0.
        if (v > int64_t(INT32_MAX) + 1) return 0;
    }
    v = negative ? -v : v;
    return (v > INT32_MAX || v < INT32_MIN) ? 0 : int32_t(v);
}

const FieldDef* FindField(const std::string& name) {
    for (const FieldDef& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

// The record of a field backed by tag items, in the field's value type.
void PutItemRecord(TTagInfoRec& r, const FieldDef& f, const TMP4TagValues& v) {
    // Texts go out unchanged. A number goes out as decimal text when the host field is text (track
    // 7 gives "7"), and as an integer otherwise.
    const FieldValue& value = ValueOf(f.item);
    if (value.text)
        common::PutTextRecord(r, f.name, v.*value.text);
    else if (f.type == tvText)
        common::PutTextRecord(r, f.name, std::to_string(v.*value.number));
    else
        common::PutIntegerRecord(r, f.name, v.*value.number);
}

// The host's record of such a field into the values.
void TakeItemRecord(const TTagInfoRec& r, const FieldDef& f, TMP4TagValues& v) {
    const FieldValue& value = ValueOf(f.item);
    if (value.text)
        v.*value.text = common::TextValue(r);
    else if (f.type == tvText) {
        // A track number may come with its total ("3/12"), as other programs write it;
        // reading that as no number would delete the item. The total is no host field:
        // the file's own total stays.
        const std::string text = common::TextValue(r);
        const std::size_t slash = text.find('/');
        // This accepts "3/12" and "3/". "/12" and "0/12" fall through to the whole-text parse and
        // give 0.
        if (f.item == Field::Track && slash != std::string::npos && slash > 0 &&
            ParseInteger(text.substr(0, slash)) > 0 &&
            (slash + 1 == text.size() || ParseInteger(text.substr(slash + 1)) > 0)) {
            v.Track = ParseInteger(text.substr(0, slash));
            return;
        }
        v.*value.number = ParseInteger(text);  // "" or any other text gives 0
    } else
        v.*value.number = common::IntegerValue(r);
}

// The order of GetTagInfo's records; the host matches them to fields by name.
const char* const kRecordOrder[kHostFieldCount] = {
    "title",     "artist",     "album",     "track",           "year",        "genre", "comment",
    "duration",  "tempo",      "length",    "channels",        "SampleRate",  "codec", "disk",
    "titlesort", "artistsort", "albumsort", "albumartistsort", "composersort"};

// The field of each record, in that order (looked up once).
const std::array<const FieldDef*, kHostFieldCount>& RecordFields() {
    // The table is built once, on first use. Every name in kRecordOrder is present in kFields, so
    // no entry is null, and GetTags dereferences the entries directly.
    static const std::array<const FieldDef*, kHostFieldCount> fields = [] {
        std::array<const FieldDef*, kHostFieldCount> a{};
        for (int i = 0; i < kHostFieldCount; ++i) a[static_cast<std::size_t>(i)] = FindField(kRecordOrder[i]);
        return a;
    }();
    return fields;
}

}  // namespace

// The genre choice list is built over the plug-in's genre table.
Mp4Plugin::Mp4Plugin() : TagPlugin(kLibInfo), genres_(Mp4GenreTable.data()) {}

void Mp4Plugin::Initialize(const HostServices& services) {
    RegisterService = services.RegisterService;
    GetService = services.GetService;
    if (!GetService) return;
    AddinMenu = GetService("AddinMenu");
    GetTrackDataInfo = GetService("GetTrackDataInfo");
    if (GetTrackDataInfo) {
        // The service is called as a function that fills a ten-slot table, and the table is kept
        // as filled.
        std::array<void*, 10> table{};
        using Fill = int32_t(TAGEDITOR_CALL*)(void* table);
        reinterpret_cast<Fill>(GetTrackDataInfo)(table.data());
        TrackDataTable = table;
    }
}

int32_t Mp4Plugin::GetFields(TTagFieldRec* fields, int32_t count) {
    // Descriptors go out in kFields order, up to the host's count. Only the list-text genre field
    // carries the choice list.
    const int n = std::min(kHostFieldCount, count);
    for (int i = 0; i < n; ++i) {
        common::PutFieldDescriptor(fields[i], kFields[i],
                                   kFields[i].type == tvListText ? static_cast<void*>(genres_.Data()) : nullptr);
    }
    return n;
}

int32_t Mp4Plugin::GetTags(const std::string& path, TTagInfoRec* records, int32_t count) {
    // The walk cache is passed so that a save following this read can use its walk.
    TMP4Tag tag(&walks_);
    if (!tag.ReadFromFile(path)) return 0;
    const TMP4TagValues& v = tag.Values;

    // Never write past the host's array.
    const int n = std::min(kHostFieldCount, count);
    for (int i = 0; i < n; ++i) {
        const FieldDef& f = *RecordFields()[static_cast<std::size_t>(i)];
        if (f.item != Field::None) {
            PutItemRecord(records[i], f, v);
            if ((f.type == tvText || f.type == tvListText) && (v.Cut & (1u << int(f.item))))
                SetTagFlags(records[i], TagFlagTruncated);
        } else if (std::strcmp(f.name, "duration") == 0)
            common::PutFloatRecord(records[i], f.name, v.Duration);
        else if (std::strcmp(f.name, "length") == 0)
            common::PutTextRecord(records[i], f.name, common::FormatLength(v.Duration));
        else if (std::strcmp(f.name, "channels") == 0)
            common::PutIntegerRecord(records[i], f.name, v.Channels);
        else if (std::strcmp(f.name, "SampleRate") == 0)
            common::PutTextRecord(records[i], f.name, std::to_string(v.SampleRate) + " hz");
        else
            common::PutTextRecord(records[i], f.name, v.Codec);
    }
    return n;
}

int32_t Mp4Plugin::SetTags(const std::string& path, const TTagInfoRec* records, int32_t count,
                           const common::ExpectedState* expected) {
    TMP4Tag tag(&walks_);
    TMP4TagValues& v = tag.Values;
    for (int32_t i = 0; i < count; ++i) {
        const TTagInfoRec& r = records[i];
        // Names are compared exactly, case included; a later record of a name wins. A
        // value the host did not edit leaves the field as the file holds it at the write.
        const FieldDef* f = FindField(common::RecordName(r));
        // Unknown names, read-only fields and stream properties are skipped without an error.
        if (!f || !f->editable || f->item == Field::None) continue;
        const uint32_t bit = 1u << int(f->item);
        // An unedited record sets the field's kept bit, and an edited one clears the bit and takes
        // the value. When a name repeats, the last record decides both.
        if (GetTagFlags(r) & TagFlagUnedited) {
            tag.Kept |= bit;
        } else {
            tag.Kept &= ~bit;
            TakeItemRecord(r, *f, v);
        }
    }
    // Staged pictures are dropped only after a successful write, so a refused or failed save
    // leaves them for the next attempt.
    tag.PictureChanges = Staged().For(path);
    switch (tag.WriteToFile(path, expected)) {
        case WriteResult::Ok:
            Staged().Drop(path);
            return TagResultOk;
        case WriteResult::ChangedMeanwhile:
            return TagResultChangedMeanwhile;
        case WriteResult::VerifyFailed:
            return TagResultNotVerified;
        case WriteResult::NoSpace:
            return TagResultNoSpace;
        default:
            return TagResultFailed;
    }
}

int32_t Mp4Plugin::ListPictures(const std::string& path, std::vector<common::Picture>& out) {
    common::UniqueFd fd;
    struct stat st {};
    if (!common::OpenRegularFile(path, fd, st)) return TagResultFailed;
    FileSource source(fd.get(), static_cast<uint64_t>(st.st_size));
    TFileInfo info;
    // A file without a movie atom fails here, since no tag list is read from it.
    if (!WalkFile(source, info) || info.MoovCount == 0) return TagResultFailed;
    out = ReadCovr(source, info);
    return TagResultOk;
}

}  // namespace sorv::mp4

// A function-local static, constructed on the first call and shared by every later one.
sorv::common::TagPlugin& sorv::common::ThisPlugin() {
    // The one plug-in object the exports reach (see TagPlugin.h).
    static mp4::Mp4Plugin plugin;
    return plugin;
}
