#include "platform/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/FileOps.h"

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

int CopyContents(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int err = WriteAll(out, buffer.data(), static_cast<size_t>(n))) return err;
    }
}

}  // namespace

int CopyFileExclusive(const QString& from, const QString& to) {
    const QByteArray src = from.toUtf8();
    const QByteArray dst = to.toUtf8();
    if (src.isEmpty() || dst.isEmpty()) return ENOENT;
    Fd in{::open(src.constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return errno;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EISDIR;
    Fd out{::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0) return errno;
    int err = CopyContents(in.fd, out.fd);
    if (!err) {
        // Owner first: changing it may clear the set-id bits that the mode sets again.
        if (::fchown(out.fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) err = errno;
    }
    if (!err && ::fchmod(out.fd, st.st_mode & 07777) != 0) err = errno;
    if (!err) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out.fd, times) != 0) err = errno;
    }
    if (!err && ::fsync(out.fd) != 0) err = errno;
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (!err && closed != 0) err = errno;
    if (err) ::unlink(dst.constData());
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
    return 0;
}

}  // namespace sorv
