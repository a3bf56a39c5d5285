// The walks of the files the plug-in read last. A save that follows the read of its file
// (the command line's set, a save right after a load) takes the walk from here instead of
// walking the file again; the new file is still walked for the read-back check.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "Mp4Tag.h"

namespace sorv::mp4 {

class WalkCache {
public:
    // Keeps the walk of the file `st` describes; the oldest of kEntries walks goes.
    void Put(const struct stat& st, TFileInfo info);
    // Hands out and forgets the walk of the file `st` describes, if that file has not
    // changed since; false when there is none.
    bool Take(const struct stat& st, TFileInfo& info);

private:
    // What says a file is the one a walk was made of: the same inode, size, modification
    // and change time. The change time moves with every write and cannot be set back, so a
    // file rewritten in place whose modification time was restored does not pass either.
    struct FileKey {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{}, ctime{};
        explicit FileKey(const struct stat& st);
        bool operator==(const FileKey& o) const;
    };

    using Entries = std::deque<std::pair<FileKey, TFileInfo>>;
    Entries::iterator Find(const FileKey& key);  // with the mutex held

    static constexpr std::size_t kEntries = 4;
    std::mutex mutex_;  // a host may read and save from several threads
    Entries entries_;
};

}  // namespace sorv::mp4
