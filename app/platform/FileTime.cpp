/*
 * Reads and sets modification times in nanoseconds. FileDatePrefetch fills FileState slots on a
 * reader thread. Each slot carries an atomic mark that moves from pending to taken to done, so the
 * reader and the caller never both write the same slot.
 */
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
    // A time before the epoch is negative and would collide with UnknownFileTime, so it is
    // reported as unknown.
    return time < 0 ? UnknownFileTime : time;
}

bool WriteModificationTime(const QString& path, int64_t time) {
    if (path.isEmpty() || time < 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; tv_sec is ignored then.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time / kNanos);
    // Example: 1500000000123 ns splits into 1500 s and 123 ns.
    times[1].tv_nsec = static_cast<long>(time % kNanos);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

FileDatePrefetch::FileDatePrefetch(QStringList paths) : paths_(std::move(paths)) {
    // Below this a thread costs more than it saves.
    constexpr qsizetype kMinFiles = 64;
    // Without a thread marks_ stays null, and State reads each file directly.
    if (paths_.size() < kMinFiles || std::thread::hardware_concurrency() < 2) return;
    const auto n = static_cast<size_t>(paths_.size());
    states_ = std::make_unique<FileState[]>(n);
    marks_ = std::make_unique<std::atomic<uint8_t>[]>(n);
    for (size_t i = 0; i < n; ++i) marks_[i].store(kPending, std::memory_order_relaxed);
    reader_ = std::thread([this, n] {
        for (size_t i = 0; i < n && !stop_.load(std::memory_order_relaxed); ++i) {
            // One the caller has taken (it got ahead) is skipped.
            uint8_t pending = kPending;
            // The compare-exchange lets only one of the reader and the caller claim a pending
            // slot.
            if (!marks_[i].compare_exchange_strong(pending, kTaken, std::memory_order_acq_rel)) continue;
            states_[i] = ReadFileState(paths_[static_cast<qsizetype>(i)]);
            // The release store pairs with the acquire load in State, so a caller that sees kDone
            // also sees states_[i].
            marks_[i].store(kDone, std::memory_order_release);
        }
    });
}

FileDatePrefetch::~FileDatePrefetch() {
    // stop_ is checked between files, so the join waits at most for the file being read.
    stop_.store(true, std::memory_order_relaxed);
    if (reader_.joinable()) reader_.join();
}

FileState FileDatePrefetch::State(int index) const {
    if (index < 0 || index >= paths_.size()) return FileState{};
    if (!marks_) return ReadFileState(paths_[index]);
    std::atomic<uint8_t>& mark = marks_[static_cast<size_t>(index)];
    uint8_t seen = mark.load(std::memory_order_acquire);
    if (seen == kDone) return states_[static_cast<size_t>(index)];
    // The reader is behind (or at this very file): read it here; a pending slot is taken
    // so that the reader skips it.
    if (seen == kPending) mark.compare_exchange_strong(seen, kTaken, std::memory_order_acq_rel);
    return ReadFileState(paths_[index]);
}

int64_t FileDatePrefetch::Date(int index) const {
    const FileState state = State(index);
    // An invalid state, or a time before the epoch, gives UnknownFileTime.
    return state.valid && state.mtime >= 0 ? state.mtime : UnknownFileTime;
}

}  // namespace sorv
