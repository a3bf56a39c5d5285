/*
 * Loads the files a command names into one track list and saves one edited track, turning each
 * outcome into a line on `err`. CliLoadTracks stops at the first unreadable file; CliSaveTrack
 * says why a save was refused, or that hard links kept the old tags, and returns whether the file
 * was written.
 */
#include "cli/CliSave.h"

#include <QFileInfo>
#include <QTextStream>

#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "editor/TrackSave.h"

namespace sorv {

bool CliLoadTracks(const TTagEditorList& plugins, const QStringList& files, TTrackDataList& tracks, QTextStream& err) {
    for (const QString& file : files) {
        const QFileInfo info(file);
        TTrackData& track = tracks.AddTrack();
        // Anything that is not a regular file (a folder, a missing path) is refused before any
        // plug-in is asked. The track has already been added, so the list still holds it after a
        // failure.
        if (!info.isFile() || track.LoadFromFile(plugins, info.absoluteFilePath()) != 0) {
            err << "sorvane-cli: " << file << ": cannot read its tags\n";
            return false;
        }
        DetectTrackCharset(track);
    }
    return true;
}

bool CliSaveTrack(TTrackData& track, const QString& shown, QTextStream& err) {
    const TrackSaveResult saved = SaveTrack(track, true, {});
    const auto line = [&](const QString& text) { err << "sorvane-cli: " << shown << ": " << text << "\n"; };
    // A write that left other hard links behind still counts as success; only the note is printed.
    if (saved.Written()) {
        if (saved.otherLinks > 0)
            line(QStringLiteral("written as a new file: its %1 other name(s) (hard links) keep the old tags")
                     .arg(saved.otherLinks));
        return true;
    }
    if (saved.problem == SaveProblem::Conflict)
        line(ConflictEnglish(saved.conflicts));
    else if (saved.problem == SaveProblem::Unknown)
        line(QStringLiteral("writing failed (plug-in result %1)").arg(saved.code));
    else
        line(QStringLiteral("not written: ") + SaveProblemEnglish(saved.problem));
    return false;
}

}  // namespace sorv
