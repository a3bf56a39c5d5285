#pragma once
// File names made from tag fields: the batch rename's pattern ("%a_%n"), its preview, and
// the sequence numbers put in front of file names. These only change each track's
// "filename" value; the files get their new names when the tags are saved.
//
// Names are built as Unicode from the values decoded by each track's charset, so a name
// keeps every character a UTF-8 file system can hold. Characters that a file name may not
// hold on the media music is copied to (kInvalidFileNameChars), control characters and a
// leading "." become "_"; a name longer than 255 UTF-8 bytes is cut before its extension.
#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

namespace sorv {

class TTrackData;
class TTrackDataList;

// The text a pattern key stands for in `track`: n track number (an integer other than -1
// as two digits at least), t title, r artist, a album, y year, c comment, g genre (a list
// index as its number). Any other key, and a field the track lacks, gives "".
QString RenameKeyValue(QChar key, const TTrackData& track);

// `text` cut to at most `maxBytes` UTF-8 bytes without splitting a character.
QString CutToUtf8Bytes(const QString& text, int maxBytes);

// `text` as a pattern puts it into a file name: the characters a file name may not hold
// (kInvalidFileNameChars) and control characters (C0, DEL, C1) become "_", and so does a
// "." that starts it (which would hide the file).
QString FileNameSafeText(QString text);

// The pattern with every "%k" replaced by RenameKeyValue (inserted text is not scanned
// again; a final "%" stays). Empty when any key gives an empty value. The forbidden
// characters and control characters of the result are replaced by "_", and so is a "."
// that starts it (which would hide the file).
QString ExpandRenamePattern(const QString& pattern, const TTrackData& track);

// The "filename" the pattern gives `track`: the expansion followed by the extension of its
// current "filename", cut before the extension to 255 UTF-8 bytes on a character boundary.
// Empty when the track keeps its name (the expansion is empty, or no room is left).
QString RenamedFileName(const QString& pattern, const TTrackData& track);

// Stores RenamedFileName as "filename" of every track (only of the rows in `rows` when
// `onlyRows`), marking those tracks modified. Returns the number of tracks given a name.
int ApplyRenamePattern(TTrackDataList& tracks, const QString& pattern, bool onlyRows, const std::vector<int>& rows);

// Puts "01", "02", ... in front of the "filename" of the tracks of `rows`, in the given
// order, without a separator (numbers already there are kept). When a numbered name would
// not fit 255 UTF-8 bytes, nothing is changed and that row is returned; otherwise -1.
int NumberFileNames(TTrackDataList& tracks, const std::vector<int>& rows);

// What a pattern would do to a track list, for the rename dialog's preview.
struct RenamePreviewRow {
    int row = -1;
    QString oldName, newName;
    bool collides = false;  // the new name is wanted twice, or held by a file that stays
};
struct RenamePreview {
    std::vector<RenamePreviewRow> changed;  // tracks whose name changes, in list order
    int unchanged = 0;                      // tracks the pattern leaves with their name
    int collisions = 0;
};

// Works out previews; the folders' listings are read once and kept for later previews.
class RenamePreviewer {
public:
    RenamePreview Preview(const TTrackDataList& tracks, const QString& pattern, bool onlyRows,
                          const std::vector<int>& rows);

private:
    const QSet<QString>& FolderNames(const QString& folder);
    QHash<QString, QSet<QString>> folders_;
};

}  // namespace sorv
