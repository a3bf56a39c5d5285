/*
 * Builds reading proposals for the sort fields of chosen tracks and stores them back.
 * ProposeReadings stamps the plan with the list's generation and collects rows through
 * ProposeTrackReadings. Storable first shapes each reading into what the track's charset and
 * MaxTagTextBytes allow. StoreReadings refuses a plan whose generation no longer matches, then
 * stores row by row through StoreReading and gathers the tracks that changed.
 */
#include "editor/ReadingCommands.h"

#include <algorithm>

#include "data/FieldText.h"
#include "data/Tracks.h"
#include "readings/KanaText.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// `reading` as the track can store it: hiragana the charset lacks (ゔ ゕ ゖ in code page
// 932) in katakana, and cut to the bytes a value holds. Empty when the charset cannot hold
// it even so.
QString Storable(const QString& reading, int charset) {
    // For a UTF-8 charset only the length is checked; a longer reading is cut with CutText on its
    // UTF-8 bytes.
    if (IsUtf8Charset(charset)) {
        const QByteArray bytes = reading.toUtf8();
        if (bytes.size() <= MaxTagTextBytes) return reading;
        return QString::fromUtf8(CutText(bytes, MaxTagTextBytes, true));
    }
    QString text = reading;
    // Only hiragana that the charset lacks are swapped, one at a time, for katakana; if the text
    // still cannot be held, the empty result makes the caller drop the row.
    if (!CharsetCanHold(charset, text)) {
        for (QChar& c : text) {
            if (IsHiragana(c.unicode()) && !CharsetCanHold(charset, QString(c))) c = HiraganaToKatakana(QString(c))[0];
        }
        if (!CharsetCanHold(charset, text)) return {};
    }
    // The byte limit is checked in the track's own encoding, so the cut is made on those bytes and
    // then converted back to text.
    const QByteArray bytes = TextToTrackBytes(text, charset);
    if (bytes.size() <= MaxTagTextBytes) return text;
    return TrackBytesToText(CutTrackText(bytes, MaxTagTextBytes, charset), charset);
}

bool CanEdit(const TTrackData& track, QByteArrayView field) {
    const int f = track.FindField(field);
    return f >= 0 && track.Field(f).Editable != 0 && IsTextType(track.Field(f).ValueType) &&
           track.Field(f).ValueType != tvRefer;
}

}  // namespace

void ProposeTrackReadings(ReadingEngine& engine, const TTrackData& track, int row, const ReadingOptions& options,
                          std::vector<ReadingRow>& rows) {
    const int charset = track.GetCharset();
    for (const ReadingField& f : kReadingFields) {
        // Sort fields that are not editable text or are tvRefer are passed over, and so are
        // formats without the source field.
        if (!CanEdit(track, f.sort) || track.FindField(f.source) < 0) continue;
        const QString text = FieldText(track, f.source);
        if (text.trimmed().isEmpty()) continue;
        const QString current = FieldText(track, f.sort);
        if (!current.isEmpty() && !options.overwrite) continue;
        const Reading reading = engine.Read(text, options.script);
        if (reading.text == text) continue;
        const QString stored = Storable(reading.text, charset);
        if (stored.isEmpty() || stored == current) continue;
        rows.push_back(
            ReadingRow{row, f.sort.toByteArray(), f.source.toByteArray(), text, current, stored, reading.complete});
    }
}

ProposeResult ProposeReadings(ReadingEngine& engine, const TTrackDataList& tracks, const std::vector<int>& trackRows,
                              const ReadingOptions& options, ReadingPlan& plan, const ReadingProgress& progress) {
    plan.generation = tracks.Generation();
    plan.rows.clear();
    if (!engine.Load()) return ProposeResult::NoEngine;
    const int total = static_cast<int>(trackRows.size());
    for (int done = 0; done < total; ++done) {
        // Progress is reported and cancelling is checked every 256 tracks, starting at 0: for 600
        // tracks at 0, 256 and 512, then once more as (600, 600). A cancel clears the rows
        // collected so far.
        if (progress && done % 256 == 0 && !progress(done, total)) {
            plan.rows.clear();
            return ProposeResult::Cancelled;
        }
        const int row = trackRows[static_cast<size_t>(done)];
        if (row < 0 || row >= tracks.Count()) continue;
        ProposeTrackReadings(engine, tracks.Item(row), row, options, plan.rows);
    }
    if (progress) progress(total, total);
    return ProposeResult::Done;
}

bool StoreReading(TTrackData& track, const ReadingRow& row) {
    // A field that already holds the reading counts as stored without writing anything.
    if (FieldText(track, row.field) == row.reading) return true;
    return StoreFieldText(track, row.field, row.reading, StoreRules{-1, true}) == StoreResult::Stored;
}

StoredReadings StoreReadings(TTrackDataList& tracks, const ReadingPlan& plan) {
    StoredReadings result;
    if (plan.generation != tracks.Generation()) {
        result.stale = true;
        return result;
    }
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const ReadingRow& row = plan.rows[i];
        if (row.track < 0 || row.track >= tracks.Count()) continue;
        TTrackData& track = tracks.Item(row.track);
        // The change is read before storing, so an equal reading counts as stored but neither
        // marks the track modified nor lists it.
        const bool changes = FieldText(track, row.field) != row.reading;
        if (!StoreReading(track, row)) {
            result.refusedRows.push_back(static_cast<int>(i));
        } else if (changes) {
            track.SetModified(true);
            result.changedTracks.push_back(row.track);
        }
    }
    // A track with several changed sort fields is pushed once per field; sort and unique leave
    // each row once, ascending.
    std::sort(result.changedTracks.begin(), result.changedTracks.end());
    result.changedTracks.erase(std::unique(result.changedTracks.begin(), result.changedTracks.end()),
                               result.changedTracks.end());
    return result;
}

}  // namespace sorv
