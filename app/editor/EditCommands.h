#pragma once
// The editing commands of the main window without any widget: removing and reordering
// tracks, copying the first track's fields, numbering, the charset commands, the paste of
// many lines, the title from the file name and the batch rename. The window passes the
// rows selected in its grids (ascending) and shows the dialogs; each command stores
// through the tracks and ends, where it changes values, with a refresh of the grids and
// the modified mark of the logic it was given.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

#include "editor/ReadingCommands.h"

namespace sorv {

class MainWindowLogic;
class TTrackData;

// One pasted line cleaned of what lists copied from web pages carry: leading full-width
// spaces, blanks and control characters around it, the line number `n` in front (with a
// ":" and a "." after it) and the "\t試聴する" / "\tListen" links, pass after pass until a
// pass changes nothing.
QString TrimPastedLine(const QString& line, int n);
// Every line of `text` through TrimPastedLine (numbered from 1, blank lines counted), then
// blanks and control characters at both ends of the whole text removed.
QString TrimPastedText(const QString& text);
// White space and control characters at both ends removed.
QString TrimControls(const QString& text);
// The lines of a clipboard text (CR LF, LF or CR; a final line break ends the last line).
QStringList SplitLines(const QString& text);

// Re-encodes a track's texts into the charset `to` (csShiftJis, csUtf8, csWindows1252)
// and sets it (ConvertTrackToCharset): false, and the track unchanged, when that would
// lose or damage a character.
bool ConvertTrackCharset(TTrackData& track, int to);

// The title a file name gives: the "filename" value without folder part and extension.
QString TitleFromFileName(const QString& fileName);

class EditCommands {
public:
    explicit EditCommands(MainWindowLogic& logic) : logic_(logic) {}

    // miDeleteClick: the tracks of `rows` leave the list (the files stay).
    void RemoveTracks(const std::vector<int>& rows);
    // miUpClick / miDownClick: the tracks of `rows` move one place as a block; returns the
    // rows to select afterwards (`rows` itself when nothing moved).
    std::vector<int> MoveUp(const std::vector<int>& rows);
    std::vector<int> MoveDown(const std::vector<int>& rows);
    // miCopyArtistClick ... miCopyGenreClick; CopyAllFirst is miCopyEmAllClick.
    void CopyFirst(QByteArrayView field);
    void CopyAllFirst();
    // miTrackNoClick: track := position, two digits with the TrackTwoDigits setting.
    void NumberTracks();
    // miModeShiftJISClick / miModeUTF8Click: the stored bytes are read in another charset.
    void SetCharsetMode(const std::vector<int>& rows, int charset);
    // miConvToShiftJISClick / miConvToUTF8Click / miConvToWindows1252Click: every track
    // of `rows` that can be converted without loss is; returns the rows of those that
    // cannot (left unchanged), in ascending order.
    std::vector<int> ConvertCharset(const std::vector<int>& rows, int to);
    // The multi-track paste: line k into field `field` of row start + k while rows last.
    // Returns the number of cells stored (the window is marked modified when any).
    int PasteLines(const QStringList& lines, int startRow, const QString& field);
    // miCopyTitleClick.
    void CopyTitleFromFileName(const std::vector<int>& rows);
    // miNumFileNameClick. A numbered name that would not fit 255 bytes refuses the whole
    // command with a message: nothing is renamed and false is returned.
    bool NumberFileNames(const std::vector<int>& rows);
    // frmFileName's apply: names from the pattern (only for `headRows` when `onlySelected`),
    // the pattern kept as RenamePattern, the grids refreshed and the window marked modified.
    void Rename(const QString& pattern, bool onlySelected, const std::vector<int>& headRows);
    // The readings preview's apply: the plan's readings stored into the sort fields; when
    // any changed, the grids are refreshed and the window marked modified.
    StoredReadings ApplyReadings(const ReadingPlan& plan);

private:
    // The first track's fields into every other track, asking once about tracks whose
    // charset cannot hold them.
    void CopyFirstFields(std::initializer_list<QByteArrayView> fields);

    MainWindowLogic& logic_;
};

}  // namespace sorv
