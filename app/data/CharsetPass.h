#pragma once
// One command's texts against the charsets of the tracks they go into. A track whose
// charset (Shift-JIS or Windows-1252) cannot hold a text the command stores would keep
// "?" in its place; the command notes every text first, the window asks once whether
// to convert those tracks to UTF-8 (losslessly; a track that cannot be converted is
// left out), and the command then stores only into the tracks that may take the texts.
#include <QString>
#include <QStringList>
#include <functional>
#include <set>

namespace sorv {

class TTrackData;
class TTrackDataList;

// Asked once per command with the file names of the tracks that cannot hold their new
// texts: true converts them to UTF-8, false leaves them unchanged.
using ConvertQuestion = std::function<bool(const QStringList& fileNames)>;

// The window's question and status line texts.
QString ConvertQuestionText(const QStringList& fileNames);
QString SkippedTracksText(const QStringList& fileNames);

class CharsetPass {
public:
    explicit CharsetPass(TTrackDataList& tracks) : tracks_(tracks) {}

    // Notes that the command stores `text` into field `name` of the track in row `row`.
    // Only texts count: numbers, list indexes and "filename" hold any text.
    void Note(int row, QByteArrayView name, const QString& text);
    // Whether a noted text does not fit its track's charset.
    bool AnyMisfit() const { return !misfits_.empty(); }
    // Asks `ask` once when any track cannot hold its texts: Yes converts those tracks to
    // UTF-8, No (or a track whose conversion would lose a character) leaves them out.
    void Resolve(const ConvertQuestion& ask);
    // Whether the command may store into row `row` (after Resolve).
    bool Allowed(int row) const { return skipped_.count(row) == 0; }
    // The rows left out, and their file names (without folder), ascending.
    const std::set<int>& Skipped() const { return skipped_; }
    QStringList SkippedNames() const;

private:
    TTrackDataList& tracks_;
    std::set<int> misfits_;
    std::set<int> skipped_;
};

// Whether storing `text` into field `name` of `track` keeps every character.
bool TrackHoldsText(const TTrackData& track, QByteArrayView name, const QString& text);

}  // namespace sorv
