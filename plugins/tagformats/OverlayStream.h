// A TagLib stream over an open file that never writes to it: every change TagLib makes
// (writes, inserts, removals, truncation) is kept as a list of pieces, each either a
// range of the file or bytes in memory. Writing the result out copies the file's ranges
// through the kernel and the changed bytes from memory, so a tag that grows in front of
// the audio costs one copy of the file, not a copy and then a move of everything behind
// the tag.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InPlaceJournal.h"

namespace sorv::tagformats {

class OverlayStream final : public TagLib::IOStream {
public:
    // `fd` stays the caller's and must outlive the stream; `size` is the file's length.
    OverlayStream(int fd, uint64_t size, std::string name);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

    // Whether anything differs from the file.
    bool Changed() const { return changed_; }
    // Bytes the changes hold in memory.
    uint64_t MemoryBytes() const { return memory_; }
    // False once a read of the file failed: what TagLib saw is then incomplete.
    bool Healthy() const { return healthy_; }
    // Appends the stream's whole content to `out`. False on any failure.
    bool WriteTo(int out) const;
    // The stream's content as new bytes over the file where they lie, when it has the
    // file's length and every range of the file is still where it was in the file. False
    // when something moved.
    bool InPlaceRegions(std::vector<common::Region>& regions) const;

private:
    struct Piece {
        uint64_t length = 0;
        int64_t fileOffset = -1;  // a range of the file, or -1: bytes of `buffers_`
        std::size_t buffer = 0;
        uint64_t bufferOffset = 0;
    };

    // A piece boundary at `pos` (<= size_); returns the index of the piece starting there.
    std::size_t SplitAt(uint64_t pos);
    // Replaces `removed` bytes at `start` by `data`; a gap past the end reads as zeros.
    void Replace(uint64_t start, uint64_t removed, const char* data, std::size_t size);
    bool ReadFile(uint64_t offset, char* out, std::size_t size);

    int fd_;
    std::string name_;
    uint64_t size_;
    uint64_t fileSize_;  // the file's own length
    std::vector<Piece> pieces_;
    std::vector<std::string> buffers_;
    uint64_t pos_ = 0;
    uint64_t memory_ = 0;
    bool changed_ = false;
    bool healthy_ = true;
    // The last block read from the file: TagLib reads headers a few bytes at a time.
    std::string cache_;
    uint64_t cacheOffset_ = 0;
};

}  // namespace sorv::tagformats
