#pragma once
// File-system operations of the editor that need more care than QFile offers.
#include <sys/stat.h>

#include <QString>
#include <cstdint>

namespace sorv {

// Renames `from` to `to` without ever replacing an existing `to` (POSIX rename() would
// silently replace it). A rename to the same file under another letter case, on a file
// system that ignores case, is allowed. Returns 0 on success, otherwise an errno value
// (EEXIST when the target is taken, also by another hard link of the same file).
// Both folders are noted for the running command's flush (platform/FolderSync.h).
int RenameNoReplace(const QString& from, const QString& to);

// Whether two paths differ in letter case alone.
bool DiffersInLetterCaseOnly(const QString& from, const QString& to);

// Whether renaming `from` to `to` would meet an existing name: anything at `to` (also a
// dangling link or another hard link of the same file) other than `from` itself under a
// name that differs in letter case alone.
bool NameTaken(const QString& from, const QString& to);

}  // namespace sorv

namespace sorv {

// What stands in the way of rewriting a file, as far as the host can tell before a
// plug-in tries: the plug-in may write in place or through a copy beside the file, so
// both the file and its folder are checked, and room for a whole copy.
enum class WriteObstacle {
    None,
    Missing,             // no such file (or the path is not a regular file)
    ReadOnlyFileSystem,  // the file system is mounted read-only
    FileNotWritable,     // no write permission on the file
    FolderNotWritable,   // no permission to create files in its folder
    NoSpace,             // less free space than a copy of the file needs
};
WriteObstacle FindWriteObstacle(const QString& path);

// Identity, size, modification and change time of a file, to tell whether it changed
// between two moments. The change time moves with every write and cannot be set back,
// so a file rewritten in place whose modification time was restored differs too. An
// unreadable path gives a state that equals no other.
struct FileState {
    bool valid = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, mtime = 0, ctime = 0;  // times in ns since the epoch
    uint64_t links = 0;                      // names of the file (hard links); not compared
    bool operator==(const FileState& other) const {
        return valid && other.valid && device == other.device && inode == other.inode && size == other.size &&
               mtime == other.mtime && ctime == other.ctime;
    }
    bool SameFile(const FileState& other) const {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
};
FileState ReadFileState(const QString& path);
// The state a stat() of the file answered.
FileState FileStateOf(const struct stat& st);

}  // namespace sorv
