#include "platform/FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sorv {

namespace {

bool SameFile(const QByteArray& a, const QByteArray& b) {
    struct stat sa {
    }, sb{};
    if (::lstat(a.constData(), &sa) != 0 || ::lstat(b.constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool DiffersInLetterCaseOnly(const QString& from, const QString& to) {
    return from != to && from.compare(to, Qt::CaseInsensitive) == 0;
}

int RenameNoReplace(const QString& from, const QString& to) {
    const QByteArray src = from.toUtf8();
    const QByteArray dst = to.toUtf8();
    if (src.isEmpty() || dst.isEmpty()) return ENOENT;
    int err = 0;
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) return 0;
    err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without RENAME_NOREPLACE: link() refuses an existing target too.
        if (::link(src.constData(), dst.constData()) == 0) {
            if (::unlink(src.constData()) == 0) return 0;
            err = errno;
            ::unlink(dst.constData());
            return err;
        }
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

}  // namespace sorv
