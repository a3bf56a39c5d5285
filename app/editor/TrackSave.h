#pragma once
// Writing one track's tags, with the host's checks around the plug-in's write. Every
// command that saves goes through here: the window's save, and the command line's set,
// rename and cddb apply.
//
// Only the values edited since the load are written (the records say which, see
// TTrackData::MakeTagInfo). A file that another program changed since the load is read
// again first: a field edited here that was changed there too is a conflict, which the
// caller decides (overwrite, reload the track from the file, or leave the file alone);
// every other change of the other program stays in the file. A plug-in that can check the
// file's state (SetTagInfoEx) writes only while the file is still the one looked at, so
// a change that comes in between is looked at again instead of being overwritten.
#include <TagEditorLibConsts.h>

#include <QByteArrayList>
#include <QString>
#include <cstdint>
#include <functional>

namespace sorv {

class TTrackData;

// Why a track's tags were not written.
enum class SaveProblem {
    None,
    // What the host sees of the file and its folder.
    Missing,
    ReadOnlyFileSystem,
    FileNotWritable,
    FolderNotWritable,
    NoSpace,
    // Another program changed the file while it was being written.
    ChangedMeanwhile,
    // Another program changed fields since the load that were edited here too.
    Conflict,
    // What the plug-in says (its SetTagInfo result codes).
    UnreadableTag,
    UnkeptContent,
    DuplicateTags,
    DamagedAudio,
    NotVerified,
    NoPlugin,
    Unknown,
};

enum class ConflictChoice {
    Overwrite,  // write the values edited here over the other program's
    Reload,     // drop the edits of this track and read its file again
    Keep,       // write nothing; the track keeps its edits
};

// Asked when fields edited here were changed in the file too since the load.
using ConflictHandler = std::function<ConflictChoice(const TTrackData& track, const QByteArrayList& fields)>;

struct TrackSaveResult {
    int code = TagResultOk;  // the plug-in's result; 0 also when there was nothing to write
    SaveProblem problem = SaveProblem::None;
    QByteArrayList conflicts;  // the fields edited here and changed in the file (Conflict, Reload)
    bool reloaded = false;     // the user chose Reload: the track holds the file's values now
    // Written as a new file while the old one had other names (hard links): that many
    // names still show the old content.
    uint64_t otherLinks = 0;
    bool Written() const { return code == TagResultOk && problem == SaveProblem::None && !reloaded; }
};

// Writes the edited values of `track` (see the header comment); restores the file's
// modification time when `keepDate`. A track with nothing edited is not written. A file
// that changed since the load gets its values read again after the write, so the track
// shows what the file holds.
TrackSaveResult SaveTrack(TTrackData& track, bool keepDate, const ConflictHandler& onConflict);

// One sentence naming the problem, for the window's message boxes (empty for None and
// Unknown) and for the command line's lines on stderr.
QString SaveProblemText(SaveProblem problem);
QString SaveProblemEnglish(SaveProblem problem);
// The window's and the command line's text for a conflict over `fields` (the window's
// names the fields by their captions).
QString ConflictQuestion(const TTrackData& track, const QByteArrayList& fields);
QString ConflictEnglish(const QByteArrayList& fields);

}  // namespace sorv
