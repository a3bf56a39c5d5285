// Byte sources and sinks for the MP4 reader and writer. The walker and the writer core
// see only these interfaces, so the plug-in backs them with files and the fuzz targets
// and tests with memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InPlaceJournal.h"

namespace sorv::mp4 {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads up to `len` bytes at `offset`; returns the number of bytes read (fewer at the
    // end of the data, 0 past it or on a read error).
    virtual std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t len) = 0;
    // True once a read has failed for a reason other than the end of the data.
    virtual bool Failed() const { return false; }
    // Says that [offset, offset + len) is about to be read in small pieces, so a source
    // that reads in blocks may fetch it at once.
    virtual void WillRead(uint64_t /*offset*/, uint64_t /*len*/) {}
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t len) override;

private:
    const uint8_t* data_;
    std::size_t size_;
};

// A file read with pread through one cached block, so a walk over atom headers that lie
// close together costs few system calls and never loads the whole file. The first read
// is small (a typical ftyp and movie fit it); later reads fetch only what lies beyond the
// block, never past the end of the file.
class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd);
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}  // the size known already
    FileSource(const FileSource&) = delete;                      // the block may point into the source itself
    FileSource& operator=(const FileSource&) = delete;
    uint64_t Size() const override { return size_; }
    std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t len) override;
    bool Failed() const override { return failed_; }
    void WillRead(uint64_t offset, uint64_t len) override;
    int Fd() const { return fd_; }
    // pread calls made so far (for benchmarks and tests).
    unsigned Reads() const { return reads_; }

    static constexpr std::size_t kBlock = 4 * 1024;
    static constexpr std::size_t kMaxWillRead = 1 << 20;

private:
    bool Cached(uint64_t offset, std::size_t len) const {
        return offset >= cacheOffset_ && offset - cacheOffset_ <= cacheLen_ &&
               len <= cacheLen_ - (offset - cacheOffset_);
    }
    void Fill(uint64_t offset, std::size_t len);
    std::size_t Pread(uint64_t offset, uint8_t* out, std::size_t len);

    int fd_;
    uint64_t size_ = 0;
    bool failed_ = false;
    unsigned reads_ = 0;
    // The block lives in the source itself until a larger range needs the heap; neither is
    // zeroed: only the bytes read are used.
    uint8_t first_[kBlock];
    std::unique_ptr<uint8_t[]> heap_;
    uint8_t* cache_ = first_;
    std::size_t capacity_ = kBlock;
    uint64_t cacheOffset_ = 0;
    std::size_t cacheLen_ = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void* data, std::size_t len) = 0;
    // Appends `len` bytes of `source` starting at `offset`.
    virtual bool CopyFrom(ByteSource& source, uint64_t offset, uint64_t len);
};

class MemorySink final : public ByteSink {
public:
    bool Write(const void* data, std::size_t len) override;
    std::vector<uint8_t> bytes;
};

// Appends to a file descriptor. Copies from a FileSource go through copy_file_range, so
// the kernel moves the unchanged media data (sharing extents where the file system can).
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool Write(const void* data, std::size_t len) override;
    bool CopyFrom(ByteSource& source, uint64_t offset, uint64_t len) override;

private:
    int fd_;
};

// `base` with `regions` (sorted, apart) laid over it.
class PatchedSource final : public ByteSource {
public:
    PatchedSource(ByteSource& base, const std::vector<common::Region>& regions) : base_(base), regions_(regions) {}
    uint64_t Size() const override { return base_.Size(); }
    std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t len) override;
    bool Failed() const override { return base_.Failed(); }
    void WillRead(uint64_t offset, uint64_t len) override { base_.WillRead(offset, len); }

private:
    ByteSource& base_;
    const std::vector<common::Region>& regions_;
};

// Takes what the writer writes as regions over its source, for a write in place: the
// ranges it copies from the source are not copied, only checked to land where they lie.
class RegionSink final : public ByteSink {
public:
    bool Write(const void* data, std::size_t len) override;
    bool CopyFrom(ByteSource& source, uint64_t offset, uint64_t len) override;
    // Whether the written content is the source's with `regions` laid over it: it has the
    // source's size and every copied range stayed in its place.
    bool InPlace(const ByteSource& source) const { return !moved_ && pos_ == source.Size(); }
    std::vector<common::Region> regions;

private:
    uint64_t pos_ = 0;
    bool moved_ = false;
};

}  // namespace sorv::mp4
