#pragma once
// Moving a file to another path without ever replacing what is there, also across file
// systems.
#include <QString>

namespace sorv {

// Moves `from` to `to`. Within one file system this is RenameNoReplace. Across file systems
// the file is copied to `to` (created exclusively, so an existing file is never replaced),
// flushed to the disk, given the source's permissions, owner and times, and only then is
// the source removed; on any failure the partial copy is removed and the source stays.
// Returns 0 on success, otherwise an errno value (EEXIST when `to` is taken).
int MoveFileNoReplace(const QString& from, const QString& to);

// The copy half of MoveFileNoReplace on its own (for files that cannot be renamed across
// file systems): 0, or an errno value with nothing left at `to`.
int CopyFileExclusive(const QString& from, const QString& to);

}  // namespace sorv
