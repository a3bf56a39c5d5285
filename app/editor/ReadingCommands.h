#pragma once
// Readings for the sort fields of tracks, without any widget: the rows a preview shows
// (track, field, text, proposed reading), which the user may edit, and the one command
// that stores them. The window's dialog and the command line's `readings` both work on
// these rows.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "data/Tracks.h"
#include "readings/ReadingEngine.h"

namespace sorv {

struct ReadingOptions {
    KanaScript script = KanaScript::Katakana;
    // Also propose for sort fields that hold a value already (by default only empty ones).
    bool overwrite = false;
};

struct ReadingRow {
    int track = -1;        // the track's row in the list
    QByteArray field;      // the sort field, "titlesort" ...
    QByteArray source;     // the field read, "title" ...
    QString text;          // the source's text
    QString current;       // what the sort field holds now
    QString reading;       // the proposed reading, as it would be stored; editable
    bool complete = true;  // false: some kanji had no reading and were kept as they are
};

// The proposal for one track (in row `row`), appended to `rows`. A row is made for each
// sort field the track's format has (editable) whose source holds text, when the sort
// field is empty or `overwrite` is on, and the reading differs from both the text (a
// reading that would equal its text is left out) and what the field holds. The reading is
// cut to what the field takes in the track's charset; a hiragana the charset cannot hold
// is proposed in katakana.
void ProposeTrackReadings(ReadingEngine& engine, const TTrackData& track, int row, const ReadingOptions& options,
                          std::vector<ReadingRow>& rows);

// What a preview works on: the rows for some tracks of a list, and the list's generation
// they were made for.
struct ReadingPlan {
    uint64_t generation = 0;
    std::vector<ReadingRow> rows;
};

// Progress of a long proposal: tracks done and their total; returning false cancels.
using ReadingProgress = std::function<bool(int done, int total)>;

enum class ProposeResult { Done, NoEngine, Cancelled };

// The plan for the tracks in `trackRows` (in their order). NoEngine when MeCab or its
// dictionary cannot be loaded (the engine's ErrorText() says why); Cancelled when
// `progress` asked to stop. Either way `plan` then holds no rows.
ProposeResult ProposeReadings(ReadingEngine& engine, const TTrackDataList& tracks, const std::vector<int>& trackRows,
                              const ReadingOptions& options, ReadingPlan& plan, const ReadingProgress& progress = {});

// Stores one row's reading into its sort field. False when the track's charset cannot
// hold it (nothing is stored then); a reading equal to what the field holds stores
// nothing and counts as done.
bool StoreReading(TTrackData& track, const ReadingRow& row);

struct StoredReadings {
    std::vector<int> changedTracks;  // rows of the tracks whose fields changed, ascending
    std::vector<int> refusedRows;    // indexes into the plan's rows the charset refused
    bool stale = false;              // the list changed since the plan: nothing stored
};

// Stores every row of `plan` into `tracks`; the changed tracks are marked modified.
StoredReadings StoreReadings(TTrackDataList& tracks, const ReadingPlan& plan);

}  // namespace sorv
