#include "data/TrackCharset.h"

#include <QSet>
#include <utility>
#include <vector>

#include "data/Tracks.h"

namespace sorv {

namespace {

// How a charset code stores text: UTF-8 (1 and 2 alike), Windows-1252, or code page 932
// (0 and none).
int StorageOf(int charset) {
    if (IsUtf8Charset(charset)) return csUtf8;
    if (IsWindows1252Charset(charset)) return csWindows1252;
    return csShiftJis;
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

bool ConvertTrackToCharset(TTrackData& track, int to) {
    const int from = StorageOf(track.GetCharset());
    to = StorageOf(to);
    if (from == to) return true;
    // Every value is converted first; the track changes only when all of them can be.
    std::vector<std::pair<QByteArray, QByteArray>> converted;
    QSet<QByteArray> done;
    for (int i = 0; i < track.FieldCount(); ++i) {
        const TTagFieldRec& field = track.Field(i);
        const QByteArray name(field.Name, static_cast<qsizetype>(FixedTextLength(field.Name, TagNameSize)));
        if (!IsTextType(field.ValueType) || name == "filename" || done.contains(name)) continue;
        done.insert(name);
        if (track.FindValue(name) < 0) continue;
        const QByteArray bytes = track.RawText(name);
        const QString text = TrackBytesToText(bytes, from);
        if (TextToTrackBytes(text, from) != bytes) return false;  // not text of its charset
        if (!CharsetHolds(to, text)) return false;
        const QByteArray out = TextToTrackBytes(text, to);
        if (out.size() > MaxTagTextBytes) return false;
        converted.emplace_back(name, out);
    }
    for (const auto& [name, bytes] : converted) track.SetRawText(name, bytes);
    track.SetCharset(to);
    return true;
}

}  // namespace sorv
