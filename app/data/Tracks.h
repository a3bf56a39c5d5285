#pragma once
// Tracks: one TTrackData per listed music file, its values typed by its field
// descriptors, and the track list (owned by the session, core/Session.h).
//
// Fields of a track are its plug-in's descriptors (shared with the plug-in, never
// changed) followed by the three host fields "index", "filename", "charset". Values are
// kept compactly as name + stored bytes (trailing zero bytes dropped); the full
// 512-byte TTagInfoRec can be rebuilt at any time (GetValueRec, MakeTagInfo).
#include <TagEditorLibConsts.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/TagValue.h"
#include "host/CountedArray.h"
#include "host/PluginPictures.h"
#include "host/TagEditorLib.h"
#include "platform/FileOps.h"

namespace sorv {

// The host field holding the file's name: UTF-8 whatever the track's charset.
inline constexpr QByteArrayView kFileNameField = "filename";

// Each sort field (the reading of a text, "titlesort" ...) and the field it reads.
struct ReadingField {
    QByteArrayView sort;
    QByteArrayView source;
};
inline constexpr ReadingField kReadingFields[] = {
    {"titlesort", "title"},       {"artistsort", "artist"}, {"albumsort", "album"}, {"albumartistsort", "albumartist"},
    {"composersort", "composer"},
};

// Whether values of a descriptor of `type` are texts (tvText, tvListText, tvMemo, tvRefer).
bool IsTextType(int32_t type);

// The 11 descriptors of the general tab ("title" ... "bitrate").
const FieldTable& DefaultFieldList();
// The three host descriptors appended to every loaded track: "index", "filename", "charset".
const FieldTable& HostFieldList();
// GenreList and CharsetList as TTagListData variables (counted arrays), for ExtraData.
TTagListData* GenreListData();
TTagListData* CharsetListData();

// The value records of one track: each record's name and its Value bytes without the
// zero tail. A list keeps every track of a folder, so the records are packed: names and
// bytes share one buffer, and each record has a 12-byte entry into it.
class TrackValueList {
public:
    int Count() const { return static_cast<int>(entries_.size()); }
    std::string_view Name(int i) const {
        const Entry& e = entries_[static_cast<size_t>(i)];
        return {data_.data() + e.name, e.nameLength};
    }
    // At most 256 bytes.
    std::string_view Bytes(int i) const {
        const Entry& e = entries_[static_cast<size_t>(i)];
        return {data_.data() + e.bytes, e.bytesLength};
    }
    // The plug-in handed out only the start of a longer text (TagFlagTruncated); any
    // store into the value clears it.
    bool Truncated(int i) const { return entries_[static_cast<size_t>(i)].truncated; }
    // The first record named exactly `name`, -1 when none is.
    int Find(QByteArrayView name) const;

    void Clear();
    void Reserve(int records, size_t bytes);
    // Adds a record (a name is cut to 255 bytes, bytes to 256); returns its index.
    int Append(std::string_view name, std::string_view bytes, bool truncated);
    // Replaces the bytes of record `i` (cut to 256) and clears its truncated mark.
    void SetBytes(int i, std::string_view bytes);

private:
    struct Entry {
        uint32_t name;
        uint32_t bytes;
        uint16_t bytesLength;
        uint8_t nameLength;
        bool truncated;
    };
    static_assert(sizeof(Entry) == 12);
    bool IsInside(std::string_view text) const;
    void Pack();

    std::vector<Entry> entries_;
    std::string data_;
    size_t unused_ = 0;  // bytes of data_ left behind by replaced values
};

class TTrackData {
public:
    TTrackData() = default;
    TTrackData(const TTrackData&) = delete;
    TTrackData& operator=(const TTrackData&) = delete;

    const QString& FileName() const { return fileName_; }
    // The path after a rename (saving, file moves); the file itself is not touched.
    void SetFileName(const QString& path) { fileName_ = path; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    // Modification time taken at load (ns since the epoch), -1 when unknown.
    int64_t FileDate() const { return fileDate_; }
    void SetFileDate(int64_t time) { fileDate_ = time; }
    // The file's state taken before its tags were read (or after the last successful
    // save); not valid when unknown. A file whose state differs now was changed since.
    const FileState& LoadState() const { return loadState_; }
    // After a rename of the file by the save itself (which moves its change time).
    void SetLoadState(const FileState& state) { loadState_ = state; }

    // Descriptors: the plug-in's then the host fields (none before a successful load).
    int FieldCount() const;
    const TTagFieldRec& Field(int index) const;
    // Index of the first descriptor named exactly `name`, -1 if none.
    int FindField(QByteArrayView name) const;
    // Copies at most `maxCount` descriptors into `dest`; returns the number copied.
    int CopyFields(TTagFieldRec* dest, int maxCount) const;

    const TrackValueList& Values() const { return values_; }
    // Index of the first value record named exactly `name`, -1 if none.
    int FindValue(QByteArrayView name) const;
    // Fills `rec` with the record of `name` (Name and zero-padded Value); false and a
    // zeroed record when there is none.
    bool GetValueRec(QByteArrayView name, TTagInfoRec& rec) const;
    // Whether the value of `name` is the cut start of a longer text in the file.
    bool IsTruncated(QByteArrayView name) const;
    // The stored bytes of `name` up to the first NUL (empty when not stored).
    QByteArray RawText(QByteArrayView name) const;
    // The "filename" value (the name the file gets on save) as text: UTF-8 whatever the
    // track's charset.
    QString FileNameText() const;
    // Stores `name` as the "filename" value (UTF-8, up to its first NUL, at most 255 bytes).
    void SetFileNameText(const QString& name);
    // All value records as a host-owned TTagInfo array (for WriteTags), each flagged
    // TagFlagEdited or TagFlagUnedited (IsEdited).
    TagInfoArray MakeTagInfo() const;

    // Typed read: TagNull without a descriptor; -1 / "" / unassigned for a descriptor
    // without a record (by type); otherwise int32, double, or text (QString decoded from
    // UTF-8 when the charset is 1 or 2 and the name is not "filename", else QByteArray).
    TagValue GetValue(QByteArrayView name) const;
    // The same typed read by position: descriptor `field` with value record `record` (-1:
    // none), texts decoded from UTF-8 when `charset` is 1 or 2 ("filename" never is). For
    // callers that walk every field and take the charset once.
    TagValue ValueAt(int field, int record, int charset) const;
    // Typed write by the descriptor's type: numbers parsed from the value's text form
    // (0 when it is none; doubles with "."); text as UTF-8 when the charset is 1 or 2,
    // else as code page 932 (a QByteArray counts as code page 932 text), "filename"
    // always as UTF-8 (a QByteArray as it is); cut to 255 bytes without splitting a
    // character. Marks the track modified even when nothing is stored.
    void SetValue(QByteArrayView name, const TagValue& value);
    // SetValue's three kinds, for callers that have told the descriptor's type already:
    // a whole number (tvInteger, tvListIndex), a fraction (tvFloat), a text (the text
    // types; encoded and cut as SetValue does). Each marks the track modified.
    void SetNumber(QByteArrayView name, int32_t number);
    void SetFraction(QByteArrayView name, double number);
    void SetText(QByteArrayView name, const TagValue& text);
    // Stores bytes as they are (at most 256). Needs a descriptor; marks modified.
    void SetRawBytes(QByteArrayView name, const void* bytes, int length);
    // Stores text up to its first NUL, cut to 255 bytes, and its NUL. Marks modified.
    void SetRawText(QByteArrayView name, const QByteArray& text);

    // "charset" as an integer, -1 when absent.
    int GetCharset() const;
    void SetCharset(int code);

    // Edits since the load (or the last successful save). A value counts as edited when
    // its bytes differ from the ones read (a missing record reads as empty), when it is a
    // text whose bytes read differently since the charset was changed, or after
    // MarkAllEdited. Storing the value it had before undoes the edit.
    bool IsEdited(QByteArrayView name) const;
    // The names of the edited values of the plug-in's fields (host fields left out).
    QByteArrayList EditedFields() const;
    // The value `name` had at the load: its stored bytes (empty when it had no record).
    QByteArray LoadedBytes(QByteArrayView name) const;
    // The charset at the load (-1 when none was known).
    int LoadedCharset() const;
    // Every value of an editable field of the plug-in counts as edited until the next
    // successful save ("rewrite the tags").
    void MarkAllEdited() { rewriteAll_ = true; }
    // The value of `name` as it is now counts as the one read (a guess made at the load).
    void ForgetEdit(QByteArrayView name);

    // Reads the file through the plug-in of `plugins` that serves it: 0, or -100 (nothing
    // kept) when none serves it or the read fails. Takes the file's state (and its
    // modification time) first. Modified ends false, no value is edited.
    int LoadFromFile(const TTagEditorList& plugins, const QString& path);
    // The same with the state already known (one stat of the file serves both the
    // caller's check and the state), taken before this call.
    int LoadFromFile(const TTagEditorList& plugins, const QString& path, const FileState& state);
    // The same through a plug-in already chosen for the file (by its extension).
    int LoadFromFile(const TTagEditor& plugin, const QString& path, const FileState& state);
    // The plug-in that read the track (null for a track built by InitFields).
    const TTagEditor* Plugin() const { return plugin_; }
    // The plug-in's descriptors the track shares (null before a load); tracks with the same
    // table and field count have the same fields.
    const FieldTable* PluginFieldTable() const { return pluginFields_.get(); }
    // Writes the values through the plug-in that read the track, whatever the file's name
    // is now (its result, 0 = success; -2 without one), each record flagged edited or not
    // (MakeTagInfo); with `expected`, only while the file still has that state (a plug-in
    // that cannot check writes anyway). After a successful write the modification time is
    // restored when `keepDate` and it is known, the file's state is taken again and no
    // value counts as edited any more. Modified ends false.
    int SaveToFile(bool keepDate, const FileState* expected = nullptr);
    // Picture changes for the next save, which the plug-in writes with the values (in the
    // order they were made); a successful save or a new read drops them.
    const std::vector<TPictureEdit>& PictureEdits() const { return pictureEdits_; }
    void AddPictureEdit(TPictureEdit edit);
    void ClearPictureEdits() { pictureEdits_.clear(); }
    // Appends the host descriptors and stores "filename" (UTF-8 of the last path part).
    void AddHostFields();
    // Makes the track look freshly loaded from `path` with the given plug-in descriptors
    // and no values (host fields added, not modified): for tests and tools that build
    // tracks without a plug-in.
    void InitFields(std::shared_ptr<const FieldTable> pluginFields, const QString& path);

private:
    int LoadFromFile(const TTagEditor* plugin, const QString& path, const FileState& state);
    // Remembers what `name` holds before its first edit.
    void RememberLoaded(QByteArrayView name);
    int LoadedIndex(QByteArrayView name) const;
    bool CharsetEdited() const;
    // The record of `name`, added (empty) when `create` and a descriptor has the name;
    // -1 when there is none.
    int ValueFor(QByteArrayView name, bool create);
    void StoreBytes(QByteArrayView name, const char* bytes, size_t length);

    QString fileName_;
    const TTagEditor* plugin_ = nullptr;
    std::shared_ptr<const FieldTable> pluginFields_;
    bool hostFields_ = false;
    bool modified_ = false;
    std::vector<TPictureEdit> pictureEdits_;
    bool rewriteAll_ = false;
    int64_t fileDate_ = -1;
    FileState loadState_;
    TrackValueList values_;
    // The bytes each edited value had at the load (few: only the values edited since).
    std::vector<std::pair<std::string, std::string>> loaded_;
};

class TTrackDataList {
public:
    TTrackDataList() = default;
    TTrackDataList(const TTrackDataList&) = delete;
    TTrackDataList& operator=(const TTrackDataList&) = delete;

    TTrackData& AddTrack();
    void DeleteTrack(int index);
    void ClearTracks();
    int Count() const { return static_cast<int>(tracks_.size()); }
    TTrackData& Item(int index) const { return *tracks_.at(static_cast<size_t>(index)); }
    // Moves the track at `from` to position `to` (for the move commands).
    void MoveTrack(int from, int to);

    void CopyFirstToAll(QByteArrayView name);
    void NumberTracks();
    void FormatTrackNumbers();
    void SetCharsetAll(int code);
    void ClearModified();
    // Ascending by CompareTracks on `name`; tracks with equal keys by CompareFileNames.
    void SortTracks(QByteArrayView name);

    // Changes whenever tracks are added, removed or reordered (not when values change):
    // whoever keeps row numbers can tell whether they still name the same tracks.
    uint64_t Generation() const { return generation_; }

private:
    std::vector<std::unique_ptr<TTrackData>> tracks_;
    uint64_t generation_ = 0;
};

// Order of two tracks by field `name`, typed by a's descriptor (b's when a has none,
// text when neither has one): negative, 0 or positive. A field that has a sort field
// (kReadingFields) orders a track by its reading when it holds one, else by its text;
// katakana and hiragana order alike.
int CompareTracks(const TTrackData& a, const TTrackData& b, QByteArrayView name);
// Order of two tracks by "filename" in natural order ("2" before "10"; letter case
// ignored), then by the whole path.
int CompareFileNames(const TTrackData& a, const TTrackData& b);

// The number of "track" (the part before a "/"), -1 when the track has none that reads
// as an integer >= 0.
int TrackNumberOf(const TTrackData& track);
// The rows of `tracks` in the order of the disc they make: by track number when every
// track has one and no two share it, otherwise by CompareFileNames; the list's own order
// (a sort by some column, moves) does not matter.
std::vector<int> DiscOrder(const TTrackDataList& tracks);

}  // namespace sorv
