#pragma once
// File-system operations of the editor that need more care than QFile offers.
#include <QString>

namespace sorv {

// Renames `from` to `to` without ever replacing an existing `to` (POSIX rename() would
// silently replace it). A rename to the same file under another letter case, on a file
// system that ignores case, is allowed. Returns 0 on success, otherwise an errno value
// (EEXIST when the target is taken, also by another hard link of the same file).
int RenameNoReplace(const QString& from, const QString& to);

// Whether two paths differ in letter case alone.
bool DiffersInLetterCaseOnly(const QString& from, const QString& to);

}  // namespace sorv
