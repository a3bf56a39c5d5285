/*
 * Keeps the field descriptors and value records of each loaded music file, and the list of such
 * tracks. A track's descriptors are the plug-in's shared table followed, once AddHostFields has
 * run, by the host table. Its values live in a TrackValueList that packs names and stored bytes
 * into one buffer behind 12-byte index entries. Loading clears the track, reads records through
 * the plug-in, compacts them into the list and adds the host "filename" record. Each store into a
 * described field first saves the loaded bytes in loaded_, which IsEdited compares against, and
 * saving rebuilds full records, writes them through the same plug-in and resets that bookkeeping.
 */
#include "data/Tracks.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "data/FieldText.h"
#include "platform/FileTime.h"
#include "text/Charset.h"

namespace sorv {

namespace {

constexpr QByteArrayView kCharset = "charset";
constexpr QByteArrayView kTrack = "track";

// `caption` is in code page 932, as descriptors hold it.
TTagFieldRec MakeField(const char* name, const QByteArray& caption, int32_t type, bool editable, bool visible,
                       void* extra) {
    TTagFieldRec rec;
    // Zeroing the whole record first leaves every field not set below, and any padding, at zero.
    std::memset(&rec, 0, sizeof rec);
    SetFixedText(rec.Name, TagNameSize, name, std::strlen(name));
    SetFixedText(rec.Caption, TagNameSize, caption.constData(), static_cast<size_t>(caption.size()));
    rec.ValueType = type;
    // True is stored as -1 (all bits set) and false as 0; IsEdited only tests Editable for
    // non-zero.
    rec.Editable = editable ? -1 : 0;
    rec.Visible = visible ? -1 : 0;
    rec.ExtraData = extra;
    return rec;
}

TTagFieldRec MakeField(const char* name, const QString& caption, int32_t type, bool editable, bool visible,
                       void* extra) {
    // Converts the caption to the code page 932 bytes the other overload takes.
    return MakeField(name, Utf16ToAnsi(caption), type, editable, visible, extra);
}

// A choice list in the counted-array layout, in static storage.
template <int32_t N>
struct StaticList {
    // The header must lie directly before items, which the static_assert in MakeStaticList checks,
    // so a pointer to items is a counted array with its header just in front.
    sorv_sdk::ArrayHeader header;
    const char* items[N];
};

template <int32_t N>
TTagListData* MakeStaticList(StaticList<N>& storage, TTagListData& variable, const char* const (&source)[N]) {
    static_assert(offsetof(StaticList<N>, items) == sizeof(sorv_sdk::ArrayHeader));
    storage.header.RefCount = -1;  // never freed
    storage.header.Count = N;
    for (int32_t i = 0; i < N; ++i) storage.items[i] = source[i];
    variable = storage.items;
    return &variable;
}

// Stored bytes without trailing zeros: the 256-byte Value is these bytes zero-padded.
std::string_view Compact(const void* bytes, size_t length) {
    // Drops only trailing zeros; zeros inside the value stay. Example: a 256-byte Value holding
    // "abc" steps down by whole words from 256 to 8, where the word holding "abc" is non-zero, and
    // then byte by byte to 3. An all-zero Value gives length 0.
    const auto* p = static_cast<const char*>(bytes);
    // Values are short and records long: the zero tail goes eight bytes at a time.
    for (uint64_t word = 0; length >= sizeof word; length -= sizeof word) {
        // memcpy reads the word without needing the address to be aligned.
        std::memcpy(&word, p + length - sizeof word, sizeof word);
        if (word != 0) break;
    }
    while (length > 0 && p[length - 1] == 0) --length;
    return {p, length};
}

QByteArray UpToNul(std::string_view bytes) {
    // Without a NUL the whole view is taken.
    const size_t nul = bytes.find('\0');
    return QByteArray(bytes.data(), static_cast<qsizetype>(nul == std::string_view::npos ? bytes.size() : nul));
}

}  // namespace

bool IsTextType(int32_t type) {
    return type == tvText || type == tvListText || type == tvMemo || type == tvRefer;
}

const FieldTable& DefaultFieldList() {
    // Built once on the first call. The genre and charset descriptors carry the counted choice
    // lists as ExtraData, and these calls build those lists if they are not built yet.
    static const FieldTable list = {
        MakeField("title", QStringLiteral("タイトル"), tvText, true, true, nullptr),
        MakeField("artist", QStringLiteral("アーティスト"), tvText, true, true, nullptr),
        MakeField("album", QStringLiteral("アルバム"), tvText, true, true, nullptr),
        MakeField("track", QStringLiteral("トラック"), tvText, true, true, nullptr),
        MakeField("duration", QStringLiteral("演奏時間"), tvFloat, false, false, nullptr),
        MakeField("genre", QStringLiteral("ジャンル"), tvListText, true, true, GenreListData()),
        MakeField("comment", QStringLiteral("コメント"), tvText, true, true, nullptr),
        MakeField("year", QStringLiteral("西暦"), tvText, true, true, nullptr),
        MakeField("charset", QStringLiteral("文字エンコード"), tvListIndex, false, true, CharsetListData()),
        MakeField("length", QStringLiteral("演奏時間"), tvText, false, true, nullptr),
        MakeField("bitrate", QStringLiteral("ビットレート"), tvText, false, true, nullptr),
    };
    return list;
}

const FieldTable& HostFieldList() {
    // FieldCount adds the size of this list once a track's hostFields_ is set, so its three
    // entries are the last descriptors of every loaded track.
    static const FieldTable list = {
        MakeField("index", QByteArrayLiteral("idx"), tvInteger, false, false, nullptr),
        // "ファイル名", written in code page 932 here: every read builds this list, and the
        // command line would otherwise load a converter for this caption alone.
        MakeField("filename", QByteArrayLiteral("\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc"), tvText, true, false,
                  nullptr),
        MakeField("charset", QByteArray(), tvListIndex, false, true, nullptr),
    };
    return list;
}

TTagListData* GenreListData() {
    // Function-local statics: the storage outlives every caller and MakeStaticList runs only on
    // the first call, so every caller gets the same address.
    static StaticList<GenreCount> storage;
    static TTagListData variable = nullptr;
    static TTagListData* address = MakeStaticList(storage, variable, GenreList);
    return address;
}

TTagListData* CharsetListData() {
    static StaticList<CharsetCount> storage;
    static TTagListData variable = nullptr;
    static TTagListData* address = MakeStaticList(storage, variable, CharsetList);
    return address;
}

// ---------------------------------------------------------------------------
// TTrackData
// ---------------------------------------------------------------------------

int TTrackData::FieldCount() const {
    // Zero before a successful load, since pluginFields_ is null and hostFields_ false then.
    const int plugin = pluginFields_ ? static_cast<int>(pluginFields_->size()) : 0;
    return plugin + (hostFields_ ? static_cast<int>(HostFieldList().size()) : 0);
}

const TTagFieldRec& TTrackData::Field(int index) const {
    const int plugin = pluginFields_ ? static_cast<int>(pluginFields_->size()) : 0;
    // Indices below the plug-in count pick the plug-in table and the rest index the host table.
    // For example, with 20 plug-in fields, index 21 is the host "filename". at() throws
    // std::out_of_range past the host table.
    if (index < plugin) return (*pluginFields_)[static_cast<size_t>(index)];
    return HostFieldList().at(static_cast<size_t>(index - plugin));
}

int TTrackData::FindField(QByteArrayView name) const {
    // The name ends where the record's text does: compared in place, without measuring it.
    if (name.size() >= static_cast<qsizetype>(TagNameSize) || name.contains('\0')) return -1;
    const auto size = static_cast<std::size_t>(name.size());
    const int count = FieldCount();
    // The first match wins, so a plug-in descriptor named like a host one (for example "charset")
    // hides the host descriptor from every lookup by name.
    for (int i = 0; i < count; ++i) {
        const char* n = Field(i).Name;
        // Checking n[size] first matches only names of exactly that length. For example, "art"
        // against "artist" fails on n[3] == 'i' without calling memcmp. size is below TagNameSize,
        // so the read stays inside Name.
        if (n[size] == '\0' && std::memcmp(n, name.data(), size) == 0) return i;
    }
    return -1;
}

int TTrackData::CopyFields(TTagFieldRec* dest, int maxCount) const {
    // A negative maxCount copies nothing; dest must have room for the returned count.
    const int n = std::min(FieldCount(), std::max(maxCount, 0));
    for (int i = 0; i < n; ++i) dest[i] = Field(i);
    return n;
}

// ---------------------------------------------------------------------------
// TrackValueList
// ---------------------------------------------------------------------------

int TrackValueList::Find(QByteArrayView name) const {
    // Linear scan; lengths are compared first, so memcmp runs only on names of equal length.
    // Stored names are cut to 255 bytes, so a longer name never matches.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.nameLength == name.size() && std::memcmp(data_.data() + e.name, name.data(), e.nameLength) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void TrackValueList::Clear() {
    entries_.clear();
    data_.clear();
    // An empty buffer has no left-behind bytes.
    unused_ = 0;
}

void TrackValueList::Reserve(int records, size_t bytes) {
    // A negative record count reserves nothing.
    entries_.reserve(static_cast<size_t>(std::max(records, 0)));
    data_.reserve(bytes);
}

int TrackValueList::Append(std::string_view name, std::string_view bytes, bool truncated) {
    // The cuts match the entry widths: nameLength is 8 bits (up to 255) and bytesLength is 16
    // bits, which holds 256.
    name = name.substr(0, 255);
    bytes = bytes.substr(0, TagValueSize);
    // Either text may lie in data_ itself, which the appends below may move.
    const std::string copy = IsInside(name) || IsInside(bytes) ? std::string(name).append(bytes) : std::string();
    if (!copy.empty()) {
        name = std::string_view(copy).substr(0, name.size());
        bytes = std::string_view(copy).substr(name.size());
    }
    Entry e{};
    // Entries hold offsets, not pointers, so they stay valid when data_ reallocates or Pack
    // rebuilds it.
    e.name = static_cast<uint32_t>(data_.size());
    e.nameLength = static_cast<uint8_t>(name.size());
    data_.append(name);
    e.bytes = static_cast<uint32_t>(data_.size());
    e.bytesLength = static_cast<uint16_t>(bytes.size());
    data_.append(bytes);
    e.truncated = truncated;
    entries_.push_back(e);
    // The new record is always last.
    return Count() - 1;
}

void TrackValueList::SetBytes(int i, std::string_view bytes) {
    bytes = bytes.substr(0, TagValueSize);
    // Same aliasing guard as Append: the growing branch appends to data_, which may move the bytes
    // being copied.
    const std::string copy = IsInside(bytes) ? std::string(bytes) : std::string();
    if (!copy.empty()) bytes = copy;
    Entry& e = entries_[static_cast<size_t>(i)];
    e.truncated = false;
    // A value no longer than the old one is written over the old slot. For example, 4 bytes over
    // 10 leave a 6-byte tail counted in unused_. A longer value leaves the whole old slot behind
    // and goes to the end.
    if (bytes.size() <= e.bytesLength) {
        // Fits where the old bytes were (overlap is fine: memmove).
        std::memmove(data_.data() + e.bytes, bytes.data(), bytes.size());
        unused_ += e.bytesLength - bytes.size();
    } else {
        unused_ += e.bytesLength;
        e.bytes = static_cast<uint32_t>(data_.size());
        data_.append(bytes);
    }
    // The length changes only after both branches, because the in-place branch needs the old
    // length to count the freed tail. For example, 800 unused bytes of 1500 trigger Pack, while
    // 400 of 700 do not, since 400 is not above 512.
    e.bytesLength = static_cast<uint16_t>(bytes.size());
    // Values typed into a cell are stored at every key: left-behind bytes are dropped
    // once they make up half the buffer.
    if (unused_ > 512 && unused_ > data_.size() / 2) Pack();
}

bool TrackValueList::IsInside(std::string_view text) const {
    // Empty views never count as inside, and only the start of the view is tested.
    return !text.empty() && text.data() >= data_.data() && text.data() < data_.data() + data_.size();
}

void TrackValueList::Pack() {
    // Rebuilds the buffer in entry order, each name followed by its bytes, and moves the offsets
    // to match. Views taken earlier from Name or Bytes point into the old buffer and must not be
    // used after a SetBytes that packs.
    std::string packed;
    // Live bytes are the buffer size less unused_, since unused_ counts every byte left behind by
    // SetBytes.
    packed.reserve(data_.size() - unused_);
    for (Entry& e : entries_) {
        const uint32_t name = static_cast<uint32_t>(packed.size());
        packed.append(data_, e.name, e.nameLength);
        const uint32_t bytes = static_cast<uint32_t>(packed.size());
        packed.append(data_, e.bytes, e.bytesLength);
        e.name = name;
        e.bytes = bytes;
    }
    data_ = std::move(packed);
    unused_ = 0;
}

// ---------------------------------------------------------------------------
// TTrackData values
// ---------------------------------------------------------------------------

int TTrackData::FindValue(QByteArrayView name) const {
    return values_.Find(name);
}

bool TTrackData::GetValueRec(QByteArrayView name, TTagInfoRec& rec) const {
    // Zeroed first, so Name and Value come back zero-padded and a miss yields an all-zero record.
    std::memset(&rec, 0, sizeof rec);
    const int i = FindValue(name);
    if (i < 0) return false;
    const std::string_view n = values_.Name(i), bytes = values_.Bytes(i);
    std::memcpy(rec.Name, n.data(), std::min(n.size(), TagNameSize));
    std::memcpy(rec.Value, bytes.data(), std::min(bytes.size(), TagValueSize));
    return true;
}

QByteArray TTrackData::RawText(QByteArrayView name) const {
    const int i = FindValue(name);
    return i < 0 ? QByteArray() : UpToNul(values_.Bytes(i));
}

QString TTrackData::FileNameText() const {
    // "filename" is stored as UTF-8, so it is decoded as such whatever the track's charset.
    return Utf8ToUtf16(RawText(kFileNameField));
}

void TTrackData::SetFileNameText(const QString& name) {
    SetRawText(kFileNameField, Utf16ToUtf8(name));
}

TagInfoArray TTrackData::MakeTagInfo() const {
    TagInfoArray array(static_cast<int32_t>(values_.Count()));
    for (int i = 0; i < values_.Count(); ++i) {
        TTagInfoRec& rec = array[static_cast<int32_t>(i)];
        const std::string_view n = values_.Name(i), bytes = values_.Bytes(i);
        // Names are cut to TagMaxNameLength, and the IsEdited lookup below uses the same cut name.
        std::memcpy(rec.Name, n.data(), std::min(n.size(), TagMaxNameLength));
        std::memcpy(rec.Value, bytes.data(), std::min(bytes.size(), TagValueSize));
        // The plug-in's truncation mark never goes back; the host says what it edited.
        const QByteArrayView name(n.data(), static_cast<qsizetype>(std::min(n.size(), TagMaxNameLength)));
        SetTagFlags(rec, IsEdited(name) ? TagFlagEdited : TagFlagUnedited);
    }
    return array;
}

int TTrackData::LoadedIndex(QByteArrayView name) const {
    // loaded_ holds only values edited since the load, so a linear scan is used.
    for (size_t i = 0; i < loaded_.size(); ++i)
        if (QByteArrayView(loaded_[i].first.data(), static_cast<qsizetype>(loaded_[i].first.size())) == name)
            return static_cast<int>(i);
    return -1;
}

void TTrackData::RememberLoaded(QByteArrayView name) {
    // Only the first edit is remembered, so storing the original bytes back makes IsEdited false
    // again. It must run before the record changes; a value without a record is remembered as
    // empty.
    if (LoadedIndex(name) >= 0) return;
    const int i = FindValue(name);
    loaded_.emplace_back(std::string(name.data(), static_cast<size_t>(name.size())),
                         i < 0 ? std::string() : std::string(values_.Bytes(i)));
}

QByteArray TTrackData::LoadedBytes(QByteArrayView name) const {
    const int l = LoadedIndex(name);
    // A value never edited still holds the bytes read at the load.
    if (l >= 0) return QByteArray::fromStdString(loaded_[static_cast<size_t>(l)].second);
    const int i = FindValue(name);
    if (i < 0) return {};
    const std::string_view bytes = values_.Bytes(i);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

int TTrackData::LoadedCharset() const {
    const int l = LoadedIndex(kCharset);
    // An unedited charset is the current one.
    if (l < 0) return GetCharset();
    // A missing record and charset 0 both read as Shift-JIS.
    const std::string& bytes = loaded_[static_cast<size_t>(l)].second;
    int32_t n = 0;
    // Copies up to four bytes into a zeroed integer, so a remembered empty value reads as 0.
    std::memcpy(&n, bytes.data(), std::min(bytes.size(), sizeof n));
    return n;
}

bool TTrackData::CharsetEdited() const {
    const int l = LoadedIndex(kCharset);
    if (l < 0) return false;
    const int i = FindValue(kCharset);
    // A missing record compares as empty, so deleting a record that was empty at the load is no
    // change.
    return (i < 0 ? std::string_view() : values_.Bytes(i)) != loaded_[static_cast<size_t>(l)].second;
}

bool TTrackData::IsEdited(QByteArrayView name) const {
    const int f = FindField(name);
    // With host fields added they are the last descriptors. For example, 20 plug-in fields plus 3
    // host fields puts indices 20 to 22 here. An unknown name (f == -1) is not counted as a host
    // field.
    const bool hostField = f >= FieldCount() - (hostFields_ ? static_cast<int>(HostFieldList().size()) : 0);
    // After MarkAllEdited every editable plug-in field counts as edited, even when its bytes are
    // unchanged.
    if (rewriteAll_ && f >= 0 && !hostField && Field(f).Editable != 0) return true;
    const int l = LoadedIndex(name);
    if (l >= 0) {
        const int i = FindValue(name);
        if ((i < 0 ? std::string_view() : values_.Bytes(i)) != loaded_[static_cast<size_t>(l)].second) return true;
    }
    // The bytes of a text may read differently once the charset changed.
    if (f < 0 || hostField || !IsTextType(Field(f).ValueType) || !CharsetEdited()) return false;
    const QByteArray text = RawText(name);
    // Decodes the same bytes under both charsets. For example, pure ASCII bytes decode alike in
    // code page 932 and UTF-8, so such a text stays unedited.
    return TrackBytesToText(text, LoadedCharset()) != TrackBytesToText(text, GetCharset());
}

QByteArrayList TTrackData::EditedFields() const {
    QByteArrayList names;
    const int plugin = pluginFields_ ? static_cast<int>(pluginFields_->size()) : 0;
    for (int f = 0; f < plugin; ++f) {
        const char* n = Field(f).Name;
        // FindField(name) == f skips a later descriptor repeating an earlier name, so each name is
        // listed once.
        const QByteArrayView name(n, static_cast<qsizetype>(FixedTextLength(n, TagMaxNameLength)));
        if (FindField(name) == f && IsEdited(name)) names << name.toByteArray();
    }
    return names;
}

void TTrackData::ForgetEdit(QByteArrayView name) {
    const int l = LoadedIndex(name);
    // The next store remembers the bytes as they are then as the loaded ones.
    if (l >= 0) loaded_.erase(loaded_.begin() + l);
}

int TTrackData::ValueFor(QByteArrayView name, bool create) {
    const int i = FindValue(name);
    if (i >= 0) return i;
    // Only names with a descriptor get a record; RememberLoaded runs first and records that the
    // value was empty at the load.
    if (!create || FindField(name) < 0) return -1;
    RememberLoaded(name);
    return values_.Append(std::string_view(name.data(), static_cast<size_t>(name.size())), {}, false);
}

void TTrackData::StoreBytes(QByteArrayView name, const char* bytes, size_t length) {
    // Set before any lookup, so even a name without a descriptor marks the track modified.
    modified_ = true;
    // The bytes may be the track's own (copied from another record): the list copies
    // them before it moves anything.
    const std::string_view value = Compact(bytes, std::min(length, TagValueSize));
    // The loaded bytes are saved before the record changes. A name without a descriptor only
    // updates a record it already has (one read from the file), and never gets a new one.
    if (FindField(name) >= 0) RememberLoaded(name);
    const int i = FindValue(name);
    if (i >= 0)
        values_.SetBytes(i, value);
    else if (FindField(name) >= 0)
        values_.Append(std::string_view(name.data(), static_cast<size_t>(name.size())), value, false);
}

bool TTrackData::IsTruncated(QByteArrayView name) const {
    const int i = FindValue(name);
    return i >= 0 && values_.Truncated(i);
}

TagValue TTrackData::GetValue(QByteArrayView name) const {
    const int f = FindField(name);
    if (f < 0) return TagNull{};
    const int i = FindValue(name);
    // The charset is looked up only for a text that needs it.
    const bool decode = i >= 0 && IsTextType(Field(f).ValueType) && name != kFileNameField;
    return ValueAt(f, i, decode ? GetCharset() : -1);
}

TagValue TTrackData::ValueAt(int field, int record, int charset) const {
    const TTagFieldRec& descriptor = Field(field);
    const int32_t type = descriptor.ValueType;
    if (record < 0) {
        // A descriptor without a record reads as -1 for numbers, empty bytes for texts and
        // unassigned for other types.
        if (type == tvInteger || type == tvFloat || type == tvListIndex) return int32_t{-1};
        if (IsTextType(type)) return QByteArray();
        return std::monostate{};
    }
    const std::string_view bytes = values_.Bytes(record);
    if (IsTextType(type)) {
        // The text ends at its first NUL, as ValueToVariant reads it (the stored bytes
        // have no zero tail to go past).
        const QByteArray text = UpToNul(bytes);
        // Any other charset returns the raw bytes for the caller to decode.
        if (QByteArrayView(descriptor.Name) != kFileNameField) {
            if (IsUtf8Charset(charset)) return Utf8ToUtf16(text);
            if (IsWindows1252Charset(charset)) return Cp1252ToUtf16(text);
        }
        return text;
    }
    // The zero-padded buffer restores the Value that Compact trimmed, so ValueToVariant reads its
    // full width. For example, the stored byte 0x05 becomes 05 00 00 00 again.
    uint8_t raw[TagValueSize] = {};
    std::memcpy(raw, bytes.data(), std::min(bytes.size(), TagValueSize));
    TTagVariant v = ValueToVariant(raw, type);
    if (const auto* n = std::get_if<int32_t>(&v)) return *n;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::monostate{};
}

void TTrackData::SetValue(QByteArrayView name, const TagValue& value) {
    // Set before the lookup, so an unknown name still marks the track modified without storing
    // anything.
    modified_ = true;
    const int f = FindField(name);
    if (f < 0) return;
    const int32_t type = Field(f).ValueType;
    // Dispatches on the descriptor's type code; numbers are stored in binary.
    if (type == tvInteger || type == tvListIndex)
        SetNumber(name, TagValueToInt(value));
    else if (type == tvFloat)
        SetFraction(name, TagValueToDouble(value));
    else if (IsTextType(type))
        SetText(name, value);
    else
        ValueFor(name, true);  // a field of an unknown type code gets a record but no conversion
}

void TTrackData::SetNumber(QByteArrayView name, int32_t number) {
    StoreBytes(name, reinterpret_cast<const char*>(&number), sizeof number);
}

void TTrackData::SetFraction(QByteArrayView name, double number) {
    StoreBytes(name, reinterpret_cast<const char*>(&number), sizeof number);
}

void TTrackData::SetText(QByteArrayView name, const TagValue& text) {
    QByteArray bytes;
    // The charset is passed to CutTrackText so the cut never splits a character; "filename" is
    // always cut as UTF-8.
    int charset = csUtf8;
    if (name == kFileNameField) {
        // The file name is UTF-8 whatever the track's charset.
        bytes =
            std::holds_alternative<QByteArray>(text) ? std::get<QByteArray>(text) : Utf16ToUtf8(TagValueToText(text));
    } else {
        charset = GetCharset();
        bytes = TagValueToBytes(text, charset);
    }
    // Everything from the first NUL on is dropped before the cut.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    bytes = CutTrackText(bytes, MaxTagTextBytes, charset);
    StoreBytes(name, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TTrackData::SetRawBytes(QByteArrayView name, const void* bytes, int length) {
    // A negative length stores an empty value.
    StoreBytes(name, static_cast<const char*>(bytes), static_cast<size_t>(std::max(length, 0)));
}

void TTrackData::SetRawText(QByteArrayView name, const QByteArray& text) {
    const qsizetype nul = text.indexOf('\0');
    // The text ends at its first NUL. For example, a 300-byte text without a NUL is cut to
    // MaxTagTextBytes.
    const qsizetype length = std::min<qsizetype>(nul < 0 ? text.size() : nul, MaxTagTextBytes);
    StoreBytes(name, text.constData(), static_cast<size_t>(length));
}

int TTrackData::GetCharset() const {
    const int i = FindValue(kCharset);
    // A record without a descriptor, or no record, reads as csNone.
    if (i < 0) return csNone;
    const int f = FindField(kCharset);
    if (f < 0) return csNone;
    const std::string_view bytes = values_.Bytes(i);
    const int32_t type = Field(f).ValueType;
    // Integer types hold the number in binary, read back from up to four bytes. Other types are
    // parsed as decimal text with spaces trimmed, so " 2 " gives 2, and a non-number gives csNone.
    if (type == tvInteger || type == tvListIndex) {
        int32_t n = 0;
        std::memcpy(&n, bytes.data(), std::min(bytes.size(), sizeof n));
        return n;
    }
    bool ok = false;
    const int n = UpToNul(bytes).trimmed().toInt(&ok);
    return ok ? n : csNone;
}

void TTrackData::SetCharset(int code) {
    // SetValue stores the code in the form the "charset" descriptor's type needs.
    SetValue(kCharset, int32_t{code});
}

int TTrackData::LoadFromFile(const TTagEditorList& plugins, const QString& path) {
    // The file's state is taken before the tags are read.
    return LoadFromFile(plugins, path, ReadFileState(path));
}

int TTrackData::LoadFromFile(const TTagEditorList& plugins, const QString& path, const FileState& state) {
    if (const TTagEditor* plugin = plugins.PluginForFile(path)) return LoadFromFile(*plugin, path, state);
    // Still runs with a null plug-in so the track is cleared, then reports failure.
    LoadFromFile(nullptr, path, state);
    return TagResultFailed;
}

int TTrackData::LoadFromFile(const TTagEditor& plugin, const QString& path, const FileState& state) {
    return LoadFromFile(&plugin, path, state);
}

int TTrackData::LoadFromFile(const TTagEditor* plugin, const QString& path, const FileState& state) {
    // Clears the fields, values and edit bookkeeping first, so a failed load leaves a track with
    // no descriptors and no values.
    fileName_.clear();
    plugin_ = nullptr;
    pluginFields_.reset();
    hostFields_ = false;
    values_.Clear();
    loaded_.clear();
    rewriteAll_ = false;
    fileDate_ = state.valid && state.mtime >= 0 ? state.mtime : UnknownFileTime;
    loadState_ = state;
    modified_ = false;

    // "filename" holds at most 255 bytes; a longer name would be cut and the file renamed
    // on save, so such a file is refused.
    if (!plugin || path.mid(path.lastIndexOf(u'/') + 1).toUtf8().size() > MaxTagTextBytes) return TagResultFailed;
    TagInfoArray read;
    // plugin_ and the descriptors are kept only after a read that returns more than zero.
    if (plugin->ReadTags(path, read) <= 0) return TagResultFailed;
    plugin_ = plugin;
    pluginFields_ = plugin->SharedFieldList();
    // The name ends before the flag byte, which says whether the value was cut.
    const auto nameOf = [](const TTagInfoRec& rec) {
        return std::string_view(rec.Name, FixedTextLength(rec.Name, TagFlagsOffset));
    };
    size_t total = 0;
    // The total is exactly what the Append loop below adds for the plug-in's records.
    for (const TTagInfoRec& rec : read) total += nameOf(rec).size() + Compact(rec.Value, TagValueSize).size();
    // Room for the host's own records too ("filename" with the file's name, "charset").
    values_.Reserve(read.size() + 2, total + 32 + static_cast<size_t>(path.size()));
    for (const TTagInfoRec& rec : read)
        values_.Append(nameOf(rec), Compact(rec.Value, TagValueSize), (GetTagFlags(rec) & TagFlagTruncated) != 0);
    fileName_ = path;
    // AddHostFields stores "filename" through StoreBytes, which remembers it as edited and sets
    // modified_. Clearing both afterwards makes the fresh track unedited.
    AddHostFields();
    loaded_.clear();
    modified_ = false;
    return TagResultOk;
}

void TTrackData::AddPictureEdit(TPictureEdit edit) {
    pictureEdits_.push_back(std::move(edit));
    modified_ = true;
}

int TTrackData::SaveToFile(bool keepDate, const FileState* expected) {
    // Built before staging, from the values and edit state as they are now.
    const TagInfoArray values = MakeTagInfo();
    // The picture changes go to the plug-in just before the write that takes them along.
    if (plugin_ && !pictureEdits_.empty()) {
        // A failed staging returns before the write, leaving modified_, the picture changes and
        // the edit state as they were.
        const int staged = StagePictureEdits(*plugin_, fileName_, pictureEdits_);
        if (staged != TagResultOk) return staged;
    }
    // Writes under fileName_, the path as it is now.
    const int result = plugin_ ? plugin_->WriteTags(fileName_, values.data(), expected) : TagResultNoPlugin;
    // A write that failed leaves nothing staged behind for another save of the file.
    if (plugin_ && !pictureEdits_.empty() && result != TagResultOk) StagePictureEdits(*plugin_, fileName_, {});
    // Cleared on failure too, as the header promises.
    modified_ = false;
    // A failed write changed nothing, so the date is left alone: the file may be another
    // program's work by now.
    if (result != TagResultOk) return result;
    if (keepDate && fileDate_ >= 0) WriteModificationTime(fileName_, fileDate_);
    // Taken again after the write, so a later save's `expected` state matches the file as just
    // written.
    loadState_ = ReadFileState(fileName_);
    loaded_.clear();
    rewriteAll_ = false;
    pictureEdits_.clear();
    return result;
}

void TTrackData::AddHostFields() {
    hostFields_ = true;
    const qsizetype slash = fileName_.lastIndexOf(u'/');
    // lastIndexOf gives -1 without a slash, so the whole name is taken. hostFields_ is set above
    // first because StoreBytes stores only names FindField knows, and "filename" is a host
    // descriptor.
    QByteArray name = fileName_.mid(slash + 1).toUtf8();
    name.append('\0');
    SetRawBytes(kFileNameField, name.constData(), static_cast<int>(std::min<qsizetype>(name.size(), TagValueSize)));
}

void TTrackData::InitFields(std::shared_ptr<const FieldTable> pluginFields, const QString& path) {
    // Unlike a load, this keeps no file date or load state; only the fields, the values, the edits
    // and the picture changes are reset.
    values_.Clear();
    loaded_.clear();
    rewriteAll_ = false;
    pictureEdits_.clear();
    plugin_ = nullptr;
    pluginFields_ = std::move(pluginFields);
    fileName_ = path;
    AddHostFields();
    loaded_.clear();
    modified_ = false;
}

// ---------------------------------------------------------------------------
// TTrackDataList
// ---------------------------------------------------------------------------

TTrackData& TTrackDataList::AddTrack() {
    // Every add, delete, clear or move bumps the generation so stale row numbers can be detected.
    ++generation_;
    tracks_.push_back(std::make_unique<TTrackData>());
    return *tracks_.back();
}

void TTrackDataList::DeleteTrack(int index) {
    ++generation_;
    tracks_.erase(tracks_.begin() + index);
}

void TTrackDataList::ClearTracks() {
    ++generation_;
    while (!tracks_.empty()) tracks_.pop_back();
}

void TTrackDataList::MoveTrack(int from, int to) {
    if (from == to) return;
    ++generation_;
    // at() throws for a bad `from` before anything changes. `to` is clamped after the erase, so
    // with 5 tracks, moving track 0 to 9 puts it last, at index 4.
    auto track = std::move(tracks_.at(static_cast<size_t>(from)));
    tracks_.erase(tracks_.begin() + from);
    tracks_.insert(tracks_.begin() + std::clamp(to, 0, Count()), std::move(track));
}

void TTrackDataList::CopyFirstToAll(QByteArrayView name) {
    if (tracks_.empty()) return;
    // Read once from the first track as text; each other track stores it through SetValue, typed
    // by its own descriptor.
    const QString text = FieldText(*tracks_.front(), name);
    for (size_t i = 1; i < tracks_.size(); ++i) tracks_[i]->SetValue(name, text);
}

void TTrackDataList::NumberTracks() {
    // Numbers start at 1 in list order; SetValue converts them to each track's field type.
    for (size_t i = 0; i < tracks_.size(); ++i) tracks_[i]->SetValue(kTrack, static_cast<int32_t>(i + 1));
}

void TTrackDataList::FormatTrackNumbers() {
    for (auto& track : tracks_) {
        bool ok = false;
        // Only a whole "track" value reading as a decimal integer of 0 or more is changed, so
        // "3/12" stays as it is.
        const int n = TagValueToText(track->GetValue(kTrack)).toInt(&ok, 10);
        // "%.2d" pads to two digits: 3 becomes "03", while 12 and 123 keep their digits.
        if (ok && n >= 0) track->SetValue(kTrack, QString::asprintf("%.2d", n));
    }
}

void TTrackDataList::SetCharsetAll(int code) {
    for (auto& track : tracks_) track->SetCharset(code);
}

void TTrackDataList::ClearModified() {
    for (auto& track : tracks_) track->SetModified(false);
}

}  // namespace sorv
