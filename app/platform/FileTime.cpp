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

FileDatePrefetch::FileDatePrefetch(QStringList paths) : paths_(std::move(paths)) {
    // Below this a thread costs more than it saves.
    constexpr qsizetype kMinFiles = 64;
    if (paths_.size() < kMinFiles || std::thread::hardware_concurrency() < 2) return;
    const auto n = static_cast<size_t>(paths_.size());
    dates_ = std::make_unique<std::atomic<int64_t>[]>(n);
    for (size_t i = 0; i < n; ++i) dates_[i].store(kPending, std::memory_order_relaxed);
    reader_ = std::thread([this, n] {
        for (size_t i = 0; i < n && !stop_.load(std::memory_order_relaxed); ++i) {
            // One the caller has read itself (it got ahead) is skipped.
            if (dates_[i].load(std::memory_order_acquire) != kPending) continue;
            int64_t pending = kPending;
            dates_[i].compare_exchange_strong(pending, ReadModificationTime(paths_[static_cast<qsizetype>(i)]),
                                              std::memory_order_acq_rel);
        }
    });
}

FileDatePrefetch::~FileDatePrefetch() {
    stop_.store(true, std::memory_order_relaxed);
    if (reader_.joinable()) reader_.join();
}

int64_t FileDatePrefetch::Date(int index) const {
    if (index < 0 || index >= paths_.size()) return UnknownFileTime;
    if (!dates_) return ReadModificationTime(paths_[index]);
    std::atomic<int64_t>& slot = dates_[static_cast<size_t>(index)];
    int64_t date = slot.load(std::memory_order_acquire);
    if (date != kPending) return date;
    // The reader is behind: read it here, and let the reader skip it.
    const int64_t mine = ReadModificationTime(paths_[index]);
    return slot.compare_exchange_strong(date, mine, std::memory_order_acq_rel) ? mine : date;
}

}  // namespace sorv
