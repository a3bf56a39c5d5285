#pragma once
// The save of one file as every command of sorvane-cli does it.
#include <QString>

class QTextStream;

namespace sorv {

class TTrackData;

// Writes the edited values of `track` through SaveTrack (the file's date kept). A field
// that another program changed since the read and that was edited here too is never
// overwritten: the file is refused. Reports on `err` ("sorvane-cli: SHOWN: ...") why a
// file was not written, or that other names of it (hard links) keep the old content.
// False when the file was not written.
bool CliSaveTrack(TTrackData& track, const QString& shown, QTextStream& err);

}  // namespace sorv
