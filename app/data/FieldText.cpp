/*
 * Converts between a track's stored values and the texts shown or typed, choosing per descriptor
 * type how a value is read and stored. Reads by name go through FieldText, which finds the
 * descriptor and record and hands them to FieldTextAt. StoreFieldText checks the descriptor and
 * dispatches on its type, sending list-index fields to StoreListIndex. CellFits and CharsetCanHold
 * let callers test a text before storing it, and RunReferCallback lets a plug-in fill a refer
 * field.
 */
#include "data/FieldText.h"

#include <cstring>

#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// Linear, case-insensitive search; the first equal choice wins, so with duplicate choices the
// lower index is stored.
int ChoiceIndex(const QStringList& choices, const QString& text) {
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].compare(text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

StoreResult StoreListIndex(TTrackData& track, QByteArrayView name, const TTagFieldRec& field, const QString& text,
                           const StoreRules& rules) {
    const QStringList choices = FieldChoices(field);
    // Surrounding blanks are ignored: " Red " matches the choice "red".
    const int choice = ChoiceIndex(choices, text.trimmed());
    if (choice >= 0) {
        track.SetNumber(name, int32_t{choice});
        return StoreResult::Stored;
    }
    // A list-index reader (a list column, the track's own form) writes the index itself.
    const bool indexWriter = rules.writerType < 0 || rules.writerType == tvListIndex;
    if (indexWriter) {
        bool ok = false;
        const int32_t index = TagValueToInt(TagValue(text), &ok);
        // Without strict rules any text is stored as its number (0 when it does not read as one).
        // Strict rules want an index inside the choices, or any non-negative index when the field
        // lists none.
        if (!rules.strict || (ok && index >= 0 && (choices.isEmpty() || index < choices.size()))) {
            track.SetNumber(name, index);
            return StoreResult::Stored;
        }
    }
    // Reached by a writer of another type or by a refused strict index: a blank text clears the
    // choice instead of failing.
    if (text.trimmed().isEmpty()) {
        track.SetNumber(name, int32_t{-1});  // no choice
        return StoreResult::Stored;
    }
    return StoreResult::NotAChoice;
}

}  // namespace

QStringList FieldChoices(const TTagFieldRec& field) {
    // Other types return an empty list without reading ExtraData.
    if (field.ValueType != tvListIndex && field.ValueType != tvListText) return {};
    return ToStringList(static_cast<const TTagListData*>(field.ExtraData));
}

QString FieldText(const TTrackData& track, QByteArrayView name, int readerType) {
    if (name.isEmpty()) return {};
    const int f = track.FindField(name);
    if (f < 0) return {};
    const int record = track.FindValue(name);
    // The charset is looked up only for a text that needs it.
    const bool decode = record >= 0 && IsTextType(track.Field(f).ValueType) && name != kFileNameField;
    return FieldTextAt(track, f, record, decode ? track.GetCharset() : -1, readerType);
}

QString FieldCaption(const TTrackData& track, QByteArrayView name) {
    const QString fallback = QString::fromUtf8(name);
    const int f = track.FindField(name);
    if (f < 0) return fallback;
    const char* caption = track.Field(f).Caption;
    // Caption is a fixed buffer that may lack a NUL, so its length is bounded by TagNameSize.
    const QByteArray bytes(caption, static_cast<qsizetype>(qstrnlen(caption, TagNameSize)));
    return bytes.isEmpty() ? fallback : AnsiToUtf16(bytes);
}

QString FieldTextAt(const TTrackData& track, int field, int record, int charset, int readerType) {
    if (field < 0) return {};
    const TTagFieldRec& descriptor = track.Field(field);
    if (QByteArrayView(descriptor.Name) == kFileNameField) {
        if (record < 0) return {};
        const std::string_view bytes = track.Values().Bytes(record);
        // Utf8ToUtf16 ends the text at its first NUL.
        return Utf8ToUtf16(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    const TagValue value = track.ValueAt(field, record, charset);
    // A reader of another type sees the choice text: index 2 of the choices a, b, c reads as "c".
    // A negative index reads as empty, and an index past the list falls through to its decimal
    // text. A list-index reader, or the track's own type (-1), gets the decimal index.
    if (readerType >= 0 && readerType != tvListIndex && descriptor.ValueType == tvListIndex) {
        const int32_t index = TagValueToInt(value);
        if (index < 0) return {};
        const QStringList choices = FieldChoices(descriptor);
        if (index < choices.size()) return choices[index];
    }
    return TagValueToText(value);
}

bool CharsetCanHold(int charset, const QString& text) {
    return CharsetHolds(charset, text);
}

StoreResult StoreFieldText(TTrackData& track, QByteArrayView name, const QString& text, const StoreRules& rules) {
    const int f = track.FindField(name);
    if (f < 0) return StoreResult::NoField;
    const TTagFieldRec& field = track.Field(f);
    // Refer fields are refused before the strict check, so lenient stores never write them either.
    if (field.ValueType == tvRefer) return StoreResult::ReferField;
    if (rules.strict && field.Editable == 0) return StoreResult::ReadOnly;
    // "filename" skips the charset test and every type check below.
    if (name == kFileNameField) {
        track.SetFileNameText(text);
        return StoreResult::Stored;
    }
    // The descriptor's type decides once how the text is stored.
    switch (field.ValueType) {
        case tvListIndex:
            return StoreListIndex(track, name, field, text, rules);
        case tvInteger: {
            bool ok = false;
            const int32_t number = TagValueToInt(TagValue(text), &ok);
            // Lenient rules store 0 for a text that does not read as a number.
            if (rules.strict && !ok) return StoreResult::NotANumber;
            track.SetNumber(name, number);
            return StoreResult::Stored;
        }
        case tvFloat: {
            bool ok = false;
            const double number = TagValueToDouble(TagValue(text), &ok);
            if (rules.strict && !ok) return StoreResult::NotANumber;
            track.SetFraction(name, number);
            return StoreResult::Stored;
        }
        default:
            break;
    }
    if (!IsTextType(field.ValueType)) {
        track.SetValue(name, TagValue(text));  // an unknown type code: a record, no conversion
        return StoreResult::Stored;
    }
    // Only strict stores refuse a text the charset cannot hold; lenient stores write it anyway.
    if (rules.strict && !CharsetCanHold(track.GetCharset(), text)) return StoreResult::NotInCharset;
    track.SetText(name, TagValue(text));
    return StoreResult::Stored;
}

bool CellFits(const TTrackData& track, QByteArrayView name, const QString& text) {
    const int f = track.FindField(name);
    if (name.isEmpty() || f < 0) return true;
    // "filename" counts UTF-8 bytes: "é" takes 2, so 128 of them (256 bytes) would not fit in 255.
    if (name == kFileNameField) return Utf16ToUtf8(text).size() <= MaxTagTextBytes;
    if (!IsTextType(track.Field(f).ValueType)) return true;
    // Other texts are counted in the track's charset, so one text may fit a Shift-JIS track and
    // not a UTF-8 track.
    return TagValueToBytes(TagValue(text), track.GetCharset()).size() <= MaxTagTextBytes;
}

bool RunReferCallback(TTrackData& track, int row, QByteArrayView name) {
    const int f = track.FindField(name);
    if (f < 0) return false;
    const TTagFieldRec& field = track.Field(f);
    if (field.ValueType != tvRefer || !field.ExtraData) return false;
    // The plug-in changes the record in place; a track without one gets a fresh record.
    TTagInfoRec rec;
    if (!track.GetValueRec(name, rec))
        SetFixedText(rec.Name, TagNameSize, name.data(), static_cast<size_t>(name.size()));
    const auto callback = reinterpret_cast<TReferCallback>(field.ExtraData);
    // A nonzero answer leaves the track untouched.
    if (callback(row, &rec) != 0) return false;
    // The whole fixed-size value buffer is copied back as raw bytes.
    track.SetRawBytes(name, rec.Value, static_cast<int>(TagValueSize));
    return true;
}

}  // namespace sorv
