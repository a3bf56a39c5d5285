/*
 * Gives the MP4 walker and writer byte sources and sinks. MemorySource serves a buffer, and
 * FileSource serves a file through one cached block that grows only for large WillRead ranges.
 * MemorySink collects bytes, and FileSink appends to a descriptor, moving copies from a FileSource
 * through CopyFileRange. For a write in place, RegionSink records what the writer emits as regions
 * over the source, and PatchedSource lays those regions over the original so the result can be
 * read back before anything is written.
 */
#include "Mp4Io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileCopy.h"

namespace sorv::mp4 {

std::size_t MemorySource::ReadAt(uint64_t offset, void* buffer, std::size_t len) {
    if (offset >= size_) return 0;
    // Reads are clipped at the end of the data: with size 100, offset 90 and len 20, 10 bytes are
    // copied.
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(len, size_ - offset));
    if (n) std::memcpy(buffer, data_ + offset, n);
    return n;
}

// When fstat fails, Failed() is true and the size stays 0, so every ReadAt returns 0. A zero size
// also leaves 0.
FileSource::FileSource(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        failed_ = true;
    else if (st.st_size > 0)
        size_ = static_cast<uint64_t>(st.st_size);
}

// Reads exactly `len` bytes (the callers never ask past the end of the file); fewer only
// when the file shrank or a read failed.
std::size_t FileSource::Pread(uint64_t offset, uint8_t* out, std::size_t len) {
    std::size_t done = 0;
    while (done < len) {
        ++reads_;
        // EINTR is retried, and a return of 0 means the file ended early, so the count comes back
        // short without Failed() being set.
        const ssize_t r = ::pread(fd_, out + done, len - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            break;
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

// Loads [offset, offset + len) into the block, keeping what of it the block already holds.
void FileSource::Fill(uint64_t offset, std::size_t len) {
    // The part of the block that the new range starts with is kept, not read again.
    std::size_t have = 0, from = 0;
    // A block at 1000 holding 4096 bytes and a request at 3000 for 4096 give from = 2000 and have
    // = 2096. Those bytes move to the front, and only 2000 are read, at 5096.
    if (cacheLen_ && offset >= cacheOffset_ && offset - cacheOffset_ < cacheLen_) {
        from = static_cast<std::size_t>(offset - cacheOffset_);
        have = std::min(cacheLen_ - from, len);
    }
    // A larger buffer takes the kept bytes and replaces the block for good, so first_ is no longer
    // used once the heap holds it.
    if (capacity_ < len) {
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(len);
        if (have) std::memcpy(bigger.get(), cache_ + from, have);
        heap_ = std::move(bigger);
        cache_ = heap_.get();
        capacity_ = len;
    } else if (have && from) {
        std::memmove(cache_, cache_ + from, have);
    }
    cacheOffset_ = offset;
    // A short read leaves cacheLen_ below len, and Cached then refuses the missing tail.
    cacheLen_ = have + Pread(offset + have, cache_ + have, len - have);
}

void FileSource::WillRead(uint64_t offset, uint64_t len) {
    if (offset >= size_) return;
    len = std::min<uint64_t>(len, size_ - offset);
    // Ranges over kMaxWillRead, or ranges the block already holds, are left to normal reads.
    if (len > kMaxWillRead || Cached(offset, static_cast<std::size_t>(len))) return;
    Fill(offset, static_cast<std::size_t>(len));
}

std::size_t FileSource::ReadAt(uint64_t offset, void* buffer, std::size_t len) {
    if (offset >= size_ || len == 0) return 0;
    len = static_cast<std::size_t>(std::min<uint64_t>(len, size_ - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    if (!Cached(offset, len)) {
        // Reads of half a block or more bypass the block and leave it as it was. Smaller ones load
        // a whole block from offset, or less near the end of the file, and return what arrived.
        if (len >= kBlock / 2) return Pread(offset, out, len);
        Fill(offset, static_cast<std::size_t>(std::min<uint64_t>(kBlock, size_ - offset)));
        len = std::min(len, cacheLen_);
    }
    std::memcpy(out, cache_ + (offset - cacheOffset_), len);
    return len;
}

bool ByteSink::CopyFrom(ByteSource& source, uint64_t offset, uint64_t len) {
    // The buffer is at most 1 MiB. With len 0 the loop does not run and the copy succeeds.
    std::vector<uint8_t> buf(static_cast<std::size_t>(std::min<uint64_t>(len, 1 << 20)));
    while (len > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(len, buf.size()));
        if (source.ReadAt(offset, buf.data(), want) != want) return false;
        if (!Write(buf.data(), want)) return false;
        offset += want;
        len -= want;
    }
    return true;
}

bool MemorySink::Write(const void* data, std::size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + len);
    return true;
}

bool FileSink::Write(const void* data, std::size_t len) {
    return common::WriteAll(fd_, data, len);
}

bool FileSink::CopyFrom(ByteSource& source, uint64_t offset, uint64_t len) {
    // Only a FileSource has a descriptor to copy from. The bound check subtracts instead of
    // adding, so offset + len cannot overflow.
    auto* file = dynamic_cast<FileSource*>(&source);
    if (!file) return ByteSink::CopyFrom(source, offset, len);
    if (offset > file->Size() || len > file->Size() - offset) return false;
    return common::CopyFileRange(file->Fd(), off_t(offset), off_t(len), fd_);
}

std::size_t PatchedSource::ReadAt(uint64_t offset, void* buffer, std::size_t len) {
    const std::size_t n = base_.ReadAt(offset, buffer, len);
    auto* out = static_cast<uint8_t*>(buffer);
    for (const common::Region& r : regions_) {
        const uint64_t from = std::max<uint64_t>(r.offset, offset);
        // This overlaps each region with the n bytes the base returned. A region at 100 of 10
        // bytes and a read at 105 of 20 copy region bytes 5 to 9 into out[0..4].
        const uint64_t to = std::min<uint64_t>(r.offset + r.bytes.size(), offset + n);
        if (from < to) std::memcpy(out + (from - offset), r.bytes.data() + (from - r.offset), std::size_t(to - from));
    }
    return n;
}

bool RegionSink::Write(const void* data, std::size_t len) {
    const auto* p = static_cast<const char*>(data);
    // A write that continues the last region extends it, so consecutive writes form one region.
    if (!regions.empty() && regions.back().offset + regions.back().bytes.size() == pos_)
        regions.back().bytes.append(p, len);
    else
        regions.push_back({pos_, std::string(p, len)});
    pos_ += len;
    return true;
}

bool RegionSink::CopyFrom(ByteSource& source, uint64_t offset, uint64_t len) {
    // Copied bytes are not recorded, since they stay as the original holds them. A copy landing
    // elsewhere, or reaching past the source, marks the output as moved.
    if (offset != pos_ || offset > source.Size() || len > source.Size() - offset) moved_ = true;
    pos_ += len;
    return true;
}

}  // namespace sorv::mp4
