/*
 * Renames that never replace an existing name, a check of whether a target name is taken, a
 * pre-check of what would stop a file from being rewritten, and FileState snapshots built from
 * stat. RenameNoReplace wraps the internal rename and notes both folders for the folder flush, but
 * only when the rename succeeded. SameFile, which compares device and inode, lets a rename that
 * only changes letter case on a case-insensitive file system pass where another name would count
 * as taken.
 */
#include "platform/FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/FolderSync.h"

namespace sorv {

namespace {

// lstat compares the links themselves rather than their targets. The same device and inode mean
// one file seen under two names.
bool SameFile(const QByteArray& a, const QByteArray& b) {
    struct stat sa {
    }, sb{};
    if (::lstat(a.constData(), &sa) != 0 || ::lstat(b.constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool DiffersInLetterCaseOnly(const QString& from, const QString& to) {
    // "/a/Song.mp3" against "/a/song.mp3" gives true. Identical paths give false.
    return from != to && from.compare(to, Qt::CaseInsensitive) == 0;
}

bool NameTaken(const QString& from, const QString& to) {
    const QByteArray dst = to.toUtf8();
    struct stat st {};
    if (dst.isEmpty() || ::lstat(dst.constData(), &st) != 0) return false;
    // Any entry at the target, including a dangling link, is taken, except the source itself under
    // a name that differs only in letter case.
    return !(DiffersInLetterCaseOnly(from, to) && SameFile(from.toUtf8(), dst));
}

namespace {

int RenameWithoutReplacing(const QString& from, const QString& to) {
    const QByteArray src = from.toUtf8();
    const QByteArray dst = to.toUtf8();
    if (src.isEmpty() || dst.isEmpty()) return ENOENT;
    int err = 0;
    // With RENAME_NOREPLACE the kernel refuses an existing target (EEXIST) in the same step as the
    // rename.
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) return 0;
    err = errno;
    // These errors mean the kernel or file system lacks the flag, so hard links are used instead.
    if (err == EINVAL || err == ENOSYS) {
        // File systems without RENAME_NOREPLACE: link() refuses an existing target too.
        if (::link(src.constData(), dst.constData()) == 0) {
            // After link() both names exist. Removing the source completes the move. If that
            // fails, the new name is removed again so only the source remains, and the unlink
            // error is returned.
            if (::unlink(src.constData()) == 0) return 0;
            err = errno;
            ::unlink(dst.constData());
            return err;
        }
        // A failed link keeps its own errno. EEXIST then goes through the letter-case check below,
        // and any other error is returned as it is.
        err = errno;
    }
    if (err == EEXIST) {
        // A case-only rename on a case-insensitive file system finds "itself" as the
        // target; replacing itself loses nothing. Another name of the same file (a hard
        // link) is a taken name: rename() would do nothing there and report success.
        if (DiffersInLetterCaseOnly(from, to) && SameFile(src, dst))
            return ::rename(src.constData(), dst.constData()) == 0 ? 0 : errno;
        return EEXIST;
    }
    return err;
}

}  // namespace

int RenameNoReplace(const QString& from, const QString& to) {
    const int err = RenameWithoutReplacing(from, to);
    if (err == 0) {
        NoteFileRenamedIn(from);
        NoteFileRenamedIn(to);
    }
    return err;
}

WriteObstacle FindWriteObstacle(const QString& path) {
    const QByteArray file = path.toUtf8();
    struct stat st {};
    // stat follows links, so a link to a regular file is checked as that file.
    if (file.isEmpty() || ::stat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return WriteObstacle::Missing;
    const qsizetype slash = path.lastIndexOf(u'/');
    // "song.mp3" gives ".", "/x" gives "/", and "/a/b.mp3" gives "/a".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash).toUtf8();

    struct statvfs fs {};
    const bool haveFs = ::statvfs(file.constData(), &fs) == 0;
    // The mount flag is checked before permissions, so a read-only mount is reported as such even
    // for root.
    if (haveFs && (fs.f_flag & ST_RDONLY)) return WriteObstacle::ReadOnlyFileSystem;
    if (::access(file.constData(), W_OK) != 0)
        return errno == EROFS ? WriteObstacle::ReadOnlyFileSystem : WriteObstacle::FileNotWritable;
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno == EROFS ? WriteObstacle::ReadOnlyFileSystem : WriteObstacle::FolderNotWritable;
    if (haveFs) {
        // Blocks an unprivileged writer may use; root may also use the reserve.
        const unsigned long long blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
        const unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_frsize) * blocks;
        // Example: f_frsize 4096 with 1000 usable blocks is 4,096,000 bytes, so a 5,000,000-byte
        // file gives NoSpace. The whole file size is compared because a copy may be written beside
        // it.
        if (freeBytes < static_cast<unsigned long long>(st.st_size)) return WriteObstacle::NoSpace;
    }
    return WriteObstacle::None;
}

FileState FileStateOf(const struct stat& st) {
    FileState state;
    state.valid = true;
    state.device = static_cast<uint64_t>(st.st_dev);
    state.inode = static_cast<uint64_t>(st.st_ino);
    state.size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds are combined: tv_sec 2 with tv_nsec 5 gives 2000000005.
    state.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.ctime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    state.links = static_cast<uint64_t>(st.st_nlink);
    return state;
}

FileState ReadFileState(const QString& path) {
    struct stat st {};
    const QByteArray file = path.toUtf8();
    // The default state has valid false and so compares equal to nothing, not even another
    // unreadable state.
    if (file.isEmpty() || ::stat(file.constData(), &st) != 0) return FileState{};
    return FileStateOf(st);
}

}  // namespace sorv
