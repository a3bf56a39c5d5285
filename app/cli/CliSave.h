#pragma once
// The save of one file as every command of sorvane-cli does it.
#include <QString>
#include <QStringList>

class QTextStream;

namespace sorv {

class TTagEditorList;
class TTrackData;
class TTrackDataList;

// Writes the edited values of `track` through SaveTrack (the file's date kept). A field
// that another program changed since the read and that was edited here too is never
// overwritten: the file is refused. Reports on `err` ("sorvane-cli: SHOWN: ...") why a
// file was not written, or that other names of it (hard links) keep the old content.
// False when the file was not written.
// Loads the files, in the order given, as the track list, each with its charset told;
// false after naming on `err` the first file whose tags cannot be read.
bool CliLoadTracks(const TTagEditorList& plugins, const QStringList& files, TTrackDataList& tracks, QTextStream& err);

bool CliSaveTrack(TTrackData& track, const QString& shown, QTextStream& err);

}  // namespace sorv
