#pragma once
// A file's last-modification time, read with stat and restored with utimensat.
// Times are nanoseconds since the Unix epoch; -1 stands for "unknown".
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace sorv {

inline constexpr int64_t UnknownFileTime = -1;

// Modification time of the file at `path`, or UnknownFileTime when it cannot be read.
// Only read access to the folder is needed: a read-only file still answers.
int64_t ReadModificationTime(const QString& path);

// Sets the modification time (access time unchanged). False when the file cannot be
// changed or `time` is negative.
bool WriteModificationTime(const QString& path, int64_t time);

// The modification times of many files, read ahead on a second thread while the caller
// works through the files in order (reading their tags, say), so that the stat of one
// file overlaps the work on another. Date(i) answers ReadModificationTime(paths[i]); when
// the reader is not that far yet, the caller reads it itself. The thread stops when the
// object goes (it is joined there). Few files, or a machine with one processor, get no
// thread.
class FileDatePrefetch {
public:
    explicit FileDatePrefetch(QStringList paths);
    ~FileDatePrefetch();
    FileDatePrefetch(const FileDatePrefetch&) = delete;
    FileDatePrefetch& operator=(const FileDatePrefetch&) = delete;

    int64_t Date(int index) const;

private:
    static constexpr int64_t kPending = INT64_MIN;
    const QStringList paths_;
    std::unique_ptr<std::atomic<int64_t>[]> dates_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace sorv
