#include "data/TrackCharset.h"

#include <QSet>

#include "data/Tracks.h"

namespace sorv {

namespace {

// Rewrites every stored text value except "filename" through `convert`, once per name. A
// value whose bytes `valid` refuses (not text of the charset it is read from) is left as it
// is: converting it could only turn it into replacement characters.
template <typename Valid, typename Convert>
void ConvertTexts(TTrackData& track, bool toUtf8, Valid valid, Convert convert) {
    QSet<QByteArray> done;
    for (int i = 0; i < track.FieldCount(); ++i) {
        const TTagFieldRec& field = track.Field(i);
        const QByteArray name(field.Name, static_cast<qsizetype>(FixedTextLength(field.Name, TagNameSize)));
        if (!IsTextType(field.ValueType) || name == "filename" || done.contains(name)) continue;
        done.insert(name);
        if (track.FindValue(name) < 0) continue;
        const QByteArray bytes = track.RawText(name);
        if (!valid(bytes)) continue;
        track.SetRawText(name, CutText(convert(bytes), MaxTagTextBytes, toUtf8));
    }
}

}  // namespace

void DetectTrackCharset(TTrackData& track) {
    if (track.GetCharset() != csNone) return;
    const bool utf8 =
        IsUtf8(track.RawText("title")) && IsUtf8(track.RawText("artist")) && IsUtf8(track.RawText("album"));
    // What was read is unchanged: the guess alone gives the file nothing to save, and
    // it is how the texts were read, not an edit of them.
    const bool modified = track.Modified();
    const bool edited = track.IsEdited("charset");
    track.SetCharset(utf8 ? csUtf8 : csShiftJis);
    track.SetModified(modified);
    if (!edited) track.ForgetEdit("charset");
}

void ConvertTrackToShiftJis(TTrackData& track) {
    ConvertTexts(
        track, false, [](const QByteArray& bytes) { return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes; },
        [](const QByteArray& bytes) { return Utf16ToAnsi(Utf8ToUtf16(bytes)); });
    track.SetCharset(csShiftJis);
}

void ConvertTrackToUtf8(TTrackData& track) {
    ConvertTexts(
        track, true, [](const QByteArray& bytes) { return Utf16ToAnsi(AnsiToUtf16(bytes)) == bytes; },
        [](const QByteArray& bytes) { return Utf16ToUtf8(AnsiToUtf16(bytes)); });
    track.SetCharset(csUtf8);
}

}  // namespace sorv
