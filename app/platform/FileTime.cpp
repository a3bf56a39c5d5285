#include "platform/FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

namespace sorv {

namespace {
constexpr int64_t kNanos = 1000000000;
}

int64_t ReadModificationTime(const QString& path) {
    if (path.isEmpty()) return UnknownFileTime;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return UnknownFileTime;
    const int64_t time = static_cast<int64_t>(st.st_mtim.tv_sec) * kNanos + st.st_mtim.tv_nsec;
    return time < 0 ? UnknownFileTime : time;
}

bool WriteModificationTime(const QString& path, int64_t time) {
    if (path.isEmpty() || time < 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time / kNanos);
    times[1].tv_nsec = static_cast<long>(time % kNanos);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

}  // namespace sorv
