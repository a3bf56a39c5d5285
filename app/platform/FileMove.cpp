#include "platform/FileMove.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "SafeReplace.h"
#include "platform/FileOps.h"
#include "platform/FolderSync.h"
#include "platform/TestPause.h"

namespace sorv {

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

int WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Copies everything `in` holds into `out`, stopping at PausePoint "move-copy" after each
// block for the crash tests.
int CopyContents(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (int block = 0;; ++block) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int err = WriteAll(out, buffer.data(), static_cast<size_t>(n))) return err;
        PausePoint("move-copy", block);
    }
}

// The copy's owner (where allowed), permissions and times from `st`, then its data on disk.
int FinishCopy(int out, const struct stat& st) {
    // Owner first: changing it may clear the set-id bits that the mode sets again.
    if (::fchown(out, st.st_uid, st.st_gid) != 0 && errno != EPERM) return errno;
    if (::fchmod(out, st.st_mode & 07777) != 0) return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) return errno;
    if (::fsync(out) != 0) return errno;
    return 0;
}

int OpenSource(const QByteArray& src, Fd& in, struct stat& st) {
    in.fd = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return errno;
    if (::fstat(in.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EISDIR;
    return 0;
}

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// A hidden temporary beside `to`, named as the save's temporaries of `to` are (so a folder
// load removes it once it is left over), created exclusively and locked for as long as
// `out` is open. Its path goes into `temp`.
int CreateTemporaryBeside(const QByteArray& to, Fd& out, QByteArray& temp) {
    const QByteArray folder = FolderOf(to);
    const qsizetype slash = to.lastIndexOf('/');
    const std::string prefix = common::TemporaryPrefix(to.mid(slash + 1).toStdString());
    for (int i = 0; i < 16; ++i) {
        const std::string number = std::to_string(i);
        const QByteArray candidate =
            folder + '/' + QByteArray::fromStdString(prefix + std::string(6 - number.size(), '0') + number);
        const int fd = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        struct stat mine {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
            ::lstat(candidate.constData(), &named) == 0 && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
            out.fd = fd;
            temp = candidate;
            return 0;
        }
        ::close(fd);
    }
    return EEXIST;
}

}  // namespace

int CopyFileExclusive(const QString& from, const QString& to) {
    const QByteArray src = from.toUtf8();
    const QByteArray dst = to.toUtf8();
    if (src.isEmpty() || dst.isEmpty()) return ENOENT;
    Fd in;
    struct stat st {};
    if (const int err = OpenSource(src, in, st)) return err;
    // A name that is taken is refused before anything is copied.
    struct stat existing {};
    if (::lstat(dst.constData(), &existing) == 0) return EEXIST;
    // The copy is made under a hidden temporary name and takes the wanted name only when
    // it is whole and on the disk: a copy killed half way never shows as a shorter file
    // under the wanted name.
    Fd out;
    QByteArray temp;
    if (const int err = CreateTemporaryBeside(dst, out, temp)) return err;
    int err = CopyContents(in.fd, out.fd);
    if (!err) err = FinishCopy(out.fd, st);
    if (!err) {
        // link() never replaces what is there; where the file system has no links, a
        // rename that does not replace either.
        if (::link(temp.constData(), dst.constData()) == 0) {
            ::unlink(temp.constData());
        } else {
            err = errno;
            if (err != EEXIST) err = RenameNoReplace(QString::fromUtf8(temp), to);
        }
        if (!err) {
            const int dir = ::open(FolderOf(dst).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
    }
    if (err) ::unlink(temp.constData());
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (!err && closed != 0) err = errno;
    return err;
}

int MoveFileNoReplace(const QString& from, const QString& to) {
    const int err = RenameNoReplace(from, to);
    if (err != EXDEV) return err;
    if (const int copied = CopyFileExclusive(from, to)) return copied;
    if (::unlink(from.toUtf8().constData()) != 0) {
        const int unlinkErr = errno;
        ::unlink(to.toUtf8().constData());
        return unlinkErr;
    }
    NoteFileRenamedIn(from);
    return 0;
}

}  // namespace sorv
