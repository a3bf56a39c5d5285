#include "cli/CliSave.h"

#include <QTextStream>

#include "editor/TrackSave.h"

namespace sorv {

bool CliSaveTrack(TTrackData& track, const QString& shown, QTextStream& err) {
    const TrackSaveResult saved = SaveTrack(track, true, {});
    const auto line = [&](const QString& text) { err << "sorvane-cli: " << shown << ": " << text << "\n"; };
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
