#pragma once
// A file's last-modification time, read with stat and restored with utimensat.
// Times are nanoseconds since the Unix epoch; -1 stands for "unknown".
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/FileOps.h"

namespace sorv {

inline constexpr int64_t UnknownFileTime = -1;

// Modification time of the file at `path`, or UnknownFileTime when it cannot be read.
// Only read access to the folder is needed: a read-only file still answers.
int64_t ReadModificationTime(const QString& path);

// Sets the modification time (access time unchanged). False when the file cannot be
// changed or `time` is negative.
bool WriteModificationTime(const QString& path, int64_t time);

// The states (FileState: identity, size, times) of many files, read ahead on a second
// thread while the caller works through the files in order (reading their tags, say), so
// that the stat of one file overlaps the work on another. State(i) answers
// ReadFileState(paths[i]), Date(i) its modification time (ReadModificationTime); when the
// reader is not that far yet, the caller reads it itself. The thread stops when the object
// goes (it is joined there). Few files, or a machine with one processor, get no thread.
class FileDatePrefetch {
public:
    explicit FileDatePrefetch(QStringList paths);
    ~FileDatePrefetch();
    FileDatePrefetch(const FileDatePrefetch&) = delete;
    FileDatePrefetch& operator=(const FileDatePrefetch&) = delete;

    FileState State(int index) const;
    int64_t Date(int index) const;

private:
    enum : uint8_t { kPending, kTaken, kDone };
    const QStringList paths_;
    // slot i is written by whoever moved its mark from kPending to kTaken, and read only
    // once the mark says kDone.
    std::unique_ptr<FileState[]> states_;
    std::unique_ptr<std::atomic<uint8_t>[]> marks_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace sorv
