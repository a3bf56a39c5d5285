#pragma once
// A file's last-modification time, read with stat and restored with utimensat.
// Times are nanoseconds since the Unix epoch; -1 stands for "unknown".
#include <QString>
#include <cstdint>

namespace sorv {

inline constexpr int64_t UnknownFileTime = -1;

// Modification time of the file at `path`, or UnknownFileTime when it cannot be read.
// Only read access to the folder is needed: a read-only file still answers.
int64_t ReadModificationTime(const QString& path);

// Sets the modification time (access time unchanged). False when the file cannot be
// changed or `time` is negative.
bool WriteModificationTime(const QString& path, int64_t time);

}  // namespace sorv
