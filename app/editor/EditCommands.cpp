/*
 * Carries out list and tag edit commands on the track list held by MainWindowLogic, plus helpers
 * that clean pasted text and file names. Row lists go through Sorted first. Commands that write
 * text into several tracks share one order: a CharsetPass notes every intended write, Resolve asks
 * once through AskConvert about tracks whose charset cannot hold the text, and only Allowed rows
 * are written. After that the grid is refreshed, the list is marked modified and skipped tracks
 * are reported.
 */
#include "editor/EditCommands.h"

#include <algorithm>

#include "config/ConfigData.h"
#include "core/Session.h"
#include "data/FieldText.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "editor/MainWindowLogic.h"
#include "editor/RenamePattern.h"
#include "platform/MessageService.h"
#include "platform/PathParts.h"

namespace sorv {

namespace {

// Strips from both ends every code unit at or below U+0020, which covers spaces, tabs, CR and LF;
// an all-blank string gives "".
QString TrimBlanks(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && s.at(begin).unicode() <= u' ') ++begin;
    while (end > begin && s.at(end - 1).unicode() <= u' ') --end;
    return s.mid(begin, end - begin);
}

// Sorts, drops duplicates and drops rows outside 0..count-1: {3, -1, 1, 3, 9} with count 5 gives
// {1, 3}.
std::vector<int> Sorted(std::vector<int> rows, int count) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int r) { return r < 0 || r >= count; }), rows.end());
    return rows;
}

}  // namespace

// Repeats the cleanup until a pass changes nothing, so stacked prefixes come off together. With n
// = 2, "2.  Song\tListen" loses "2", ".", and "\tListen" in pass one, its spaces in pass two, and
// pass three returns "Song".
QString TrimPastedLine(const QString& line, int n) {
    const QString number = QString::number(n);
    QString s = line;
    for (;;) {
        const QString start = s;
        // Only the leading run of U+3000 becomes plain spaces, which TrimBlanks can then remove.
        for (qsizetype i = 0; i < s.size() && s.at(i) == QChar(0x3000); ++i) s[i] = u' ';
        s = TrimBlanks(s);
        if (s.startsWith(number)) s.remove(0, number.size());
        if (s.startsWith(u':')) s.remove(0, 1);
        if (s.startsWith(u'.')) s.remove(0, 1);
        s.remove(QStringLiteral("\t試聴する"));
        s.remove(QStringLiteral("\tListen"));
        if (s == start) return s;
    }
}

QString TrimControls(const QString& text) {
    return TrimBlanks(text);
}

// CR, LF and CR LF each end a line, and a final break adds no empty line, so "a\r\n\nb\n" gives
// "a", "", "b".
QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') continue;
        lines.append(text.mid(begin, i - begin));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        begin = i + 1;
    }
    if (begin < text.size()) lines.append(text.mid(begin));
    return lines;
}

QString TrimPastedText(const QString& text) {
    QStringList lines = SplitLines(text);
    // Lines are numbered from 1, so line k may lose a leading "k"; the trim after joining removes
    // blank lines at either end.
    for (qsizetype i = 0; i < lines.size(); ++i) lines[i] = TrimPastedLine(lines[i], static_cast<int>(i + 1));
    return TrimBlanks(lines.join(QLatin1Char('\n')));
}

bool ConvertTrackCharset(TTrackData& track, int to) {
    return ConvertTrackToCharset(track, to);
}

QString TitleFromFileName(const QString& fileName) {
    // Only "/" parts folders: a ":" is an ordinary character of a name here.
    QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    // Only the last dot counts, and a name with no slash or no dot stays whole: "/m/a.b.mp3" gives
    // "a.b".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    return name;
}

void EditCommands::RemoveTracks(const std::vector<int>& rows) {
    const std::vector<int> sorted = Sorted(rows, logic_.Tracks().Count());
    // Removing from the highest row down keeps the rows still to be removed at their indices.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) logic_.RemoveTrack(*it);
    logic_.RefreshGrid();
}

std::vector<int> EditCommands::MoveUp(const std::vector<int>& rows) {
    TTrackDataList& tracks = logic_.Tracks();
    const std::vector<int> sorted = Sorted(rows, tracks.Count());
    // When row 0 is among the rows, nothing moves and the filtered rows come back unchanged.
    // Otherwise each row goes to i-1 in ascending order, so {2,3} returns {1,2}.
    if (sorted.empty() || tracks.Count() < 2 || sorted.front() == 0) return sorted;
    std::vector<int> moved;
    for (int i : sorted) {
        tracks.MoveTrack(i, i - 1);
        moved.push_back(i - 1);
    }
    logic_.RefreshGrid();
    return moved;
}

std::vector<int> EditCommands::MoveDown(const std::vector<int>& rows) {
    TTrackDataList& tracks = logic_.Tracks();
    const std::vector<int> sorted = Sorted(rows, tracks.Count());
    // Mirror of MoveUp: the last row blocks the move, rows are moved from the bottom up, and
    // inserting at the front keeps the result ascending, so {1,2} among four tracks gives {2,3}.
    if (sorted.empty() || tracks.Count() < 2 || sorted.back() == tracks.Count() - 1) return sorted;
    std::vector<int> moved;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        tracks.MoveTrack(*it, *it + 1);
        moved.insert(moved.begin(), *it + 1);
    }
    logic_.RefreshGrid();
    return moved;
}

void EditCommands::CopyFirst(QByteArrayView field) {
    CopyFirstFields({field});
}

void EditCommands::CopyAllFirst() {
    CopyFirstFields({"artist", "album", "year", "comment", "genre"});
}

void EditCommands::CopyFirstFields(std::initializer_list<QByteArrayView> fields) {
    TTrackDataList& tracks = logic_.Tracks();
    // With no tracks nothing happens. Row 0 is the source and is never written, so with a single
    // track only the refresh, the modified flag and the report happen.
    if (tracks.Count() == 0) return;
    CharsetPass pass(tracks);
    for (QByteArrayView field : fields) {
        const QString text = FieldText(tracks.Item(0), field);
        for (int r = 1; r < tracks.Count(); ++r) pass.Note(r, field, text);
    }
    pass.Resolve(logic_.AskConvert());
    for (QByteArrayView field : fields) {
        const QString text = FieldText(tracks.Item(0), field);
        for (int r = 1; r < tracks.Count(); ++r)
            if (pass.Allowed(r)) tracks.Item(r).SetValue(field, text);
    }
    logic_.RefreshGrid();
    logic_.SetModified(true);
    logic_.ReportSkipped(pass);
}

void EditCommands::NumberTracks() {
    TTrackDataList& tracks = logic_.Tracks();
    tracks.NumberTracks();
    if (logic_.CurrentSession().Settings().TrackTwoDigits) tracks.FormatTrackNumbers();
    logic_.RefreshGrid();
    logic_.SetModified(true);
}

void EditCommands::SetCharsetMode(const std::vector<int>& rows, int charset) {
    TTrackDataList& tracks = logic_.Tracks();
    const std::vector<int> sorted = Sorted(rows, tracks.Count());
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) tracks.Item(*it).SetCharset(charset);
    logic_.RefreshGrid();
}

std::vector<int> EditCommands::ConvertCharset(const std::vector<int>& rows, int to) {
    TTrackDataList& tracks = logic_.Tracks();
    const std::vector<int> sorted = Sorted(rows, tracks.Count());
    std::vector<int> refused;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        if (!ConvertTrackCharset(tracks.Item(*it), to)) refused.insert(refused.begin(), *it);
    logic_.RefreshGrid();
    return refused;
}

// Line k goes to row startRow + k and stops at the last track or line, whichever comes first: five
// lines at row 8 of 10 tracks write rows 8 and 9. A negative row or empty field returns 0 before
// any charset question.
int EditCommands::PasteLines(const QStringList& lines, int startRow, const QString& field) {
    const TTrackDataList& tracks = logic_.Tracks();
    if (startRow < 0 || field.isEmpty()) return 0;
    CharsetPass pass(logic_.Tracks());
    for (int r = startRow; r < tracks.Count() && r - startRow < lines.size(); ++r)
        pass.Note(r, field.toUtf8(), lines[r - startRow]);
    pass.Resolve(logic_.AskConvert());
    int written = 0;
    for (int r = startRow; r < tracks.Count() && r - startRow < lines.size(); ++r) {
        if (!pass.Allowed(r)) continue;
        logic_.StoreCellEdit(r, field, lines[r - startRow], nullptr);
        ++written;
    }
    logic_.RefreshGrid();
    if (written > 0) logic_.SetModified(true);
    logic_.ReportSkipped(pass);
    return written;
}

void EditCommands::CopyTitleFromFileName(const std::vector<int>& rows) {
    TTrackDataList& tracks = logic_.Tracks();
    const std::vector<int> sorted = Sorted(rows, tracks.Count());
    CharsetPass pass(tracks);
    // The title comes from the filename field with its extension dropped; each written track is
    // marked modified as well as the list.
    for (int r : sorted) pass.Note(r, "title", TitleFromFileName(FieldText(tracks.Item(r), "filename")));
    pass.Resolve(logic_.AskConvert());
    for (int r : sorted) {
        if (!pass.Allowed(r)) continue;
        TTrackData& track = tracks.Item(r);
        StoreFieldText(track, "title", TitleFromFileName(FieldText(track, "filename")));
        track.SetModified(true);
    }
    logic_.SetModified(true);
    logic_.RefreshGrid();
    logic_.ReportSkipped(pass);
}

bool EditCommands::NumberFileNames(const std::vector<int>& rows) {
    TTrackDataList& tracks = logic_.Tracks();
    const int tooLong = sorv::NumberFileNames(tracks, Sorted(rows, tracks.Count()));
    // A non-negative result is the row of a track whose numbered name would pass 255 bytes. The
    // message then shows that track's folder and filename field, and the method returns false with
    // no refresh.
    if (tooLong >= 0) {
        const TTrackData& track = tracks.Item(tooLong);
        Messages().Show(
            QStringLiteral("連番を付けるとファイル名が255バイトを超えるため、連番を付けませんでした。\r\n") +
                FolderPart(track.FileName()) + FieldText(track, "filename"),
            kErrorCaption, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    logic_.SetModified(true);
    logic_.RefreshGrid();
    return true;
}

void EditCommands::Rename(const QString& pattern, bool onlySelected, const std::vector<int>& headRows) {
    ApplyRenamePattern(logic_.Tracks(), pattern, onlySelected, headRows);
    logic_.CurrentSession().Settings().RenamePattern = pattern;
    logic_.RefreshGrid();
    logic_.SetModified(true);
}

StoredReadings EditCommands::ApplyReadings(const ReadingPlan& plan) {
    CharsetPass pass(logic_.Tracks());
    // A plan built for another generation of the track list notes none of its rows.
    if (plan.generation == logic_.Tracks().Generation())
        for (const ReadingRow& row : plan.rows) pass.Note(row.track, row.field, row.reading);
    pass.Resolve(logic_.AskConvert());
    // Tracks left out keep all their fields: their rows count as refused.
    ReadingPlan kept = plan;
    kept.rows.clear();
    std::vector<int> from, left;  // plan row of each kept row; plan rows left out
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        if (pass.Allowed(plan.rows[i].track)) {
            kept.rows.push_back(plan.rows[i]);
            from.push_back(static_cast<int>(i));
        } else {
            left.push_back(static_cast<int>(i));
        }
    }
    StoredReadings stored = StoreReadings(logic_.Tracks(), kept);
    // StoreReadings gives refused rows as indices into kept.rows, and from maps them back to plan
    // rows. With plan rows 0,1,2 and row 1's track not allowed: kept = {0,2}, from = {0,2}, left =
    // {1}, so a refused kept row 1 becomes plan row 2, and the result is {1,2}.
    for (int& r : stored.refusedRows) r = from[static_cast<size_t>(r)];
    stored.refusedRows.insert(stored.refusedRows.end(), left.begin(), left.end());
    std::sort(stored.refusedRows.begin(), stored.refusedRows.end());
    // Only a real change marks the list modified and refreshes it; the skipped report is made
    // either way.
    if (!stored.changedTracks.empty()) {
        logic_.SetModified(true);
        logic_.RefreshGrid();
    }
    logic_.ReportSkipped(pass);
    return stored;
}

}  // namespace sorv
