/*
 * Keeps a piece table over a file descriptor that is only ever read. Reads walk the piece list and
 * take each range either from the file, through a one-block cache, or from a memory buffer. Every
 * write, insert, removal or truncation goes through Replace, which splits pieces at both ends of
 * the changed range, drops the pieces between and inserts one piece for the new bytes. WriteTo
 * streams the pieces into another descriptor, and InPlaceRegions turns them into patches when
 * every file piece still sits at its own offset. Buffers are only appended, so a piece's buffer
 * index stays valid.
 */
#include "OverlayStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "FileCopy.h"

namespace sorv::tagformats {

namespace {
// Reads smaller than this fill the cache with a whole block; reads of at least this size bypass
// it.
constexpr std::size_t kCacheBlock = 64 * 1024;
}

OverlayStream::OverlayStream(int fd, uint64_t size, std::string name)
    : fd_(fd), name_(std::move(name)), size_(size), fileSize_(size) {
    // A non-empty file starts as one piece covering all of it from file offset 0; an empty file
    // starts with no pieces.
    if (size > 0) pieces_.push_back(Piece{size, 0, 0, 0});
}

TagLib::FileName OverlayStream::name() const {
    return name_.c_str();
}

// Copies from the cache while the offset lies inside it and reads the file otherwise. False when
// the file ends or errors before `size` bytes. Example: with bytes 0 to 65535 cached, 10 bytes at
// 65530 take 6 from the cache, then the last 4 refill the cache from 65536.
bool OverlayStream::ReadFile(uint64_t offset, char* out, std::size_t size) {
    while (size > 0) {
        if (offset >= cacheOffset_ && offset < cacheOffset_ + cache_.size()) {
            const std::size_t n = std::min<uint64_t>(size, cacheOffset_ + cache_.size() - offset);
            std::memcpy(out, cache_.data() + (offset - cacheOffset_), n);
            out += n, offset += n, size -= n;
            continue;
        }
        if (size >= kCacheBlock) {  // large reads go straight to the caller
            const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            out += n, offset += static_cast<uint64_t>(n), size -= static_cast<std::size_t>(n);
            continue;
        }
        // A small read outside the cache refills it starting at `offset`, and the next pass copies
        // from it; a short read near the file's end leaves only what was read.
        cache_.resize(kCacheBlock);
        cacheOffset_ = offset;
        ssize_t n;
        do {
            n = ::pread(fd_, cache_.data(), kCacheBlock, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        cache_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (n <= 0) return false;
    }
    return true;
}

// Clamps the length to what lies past pos_, then walks the pieces, adding up their starts and
// skipping those that end before the current position. On a failed file read it returns the bytes
// gathered so far, advances pos_ by them and marks the stream unhealthy.
TagLib::ByteVector OverlayStream::readBlock(unsigned long length) {
    const uint64_t size = size_;
    if (pos_ >= size || length == 0) return TagLib::ByteVector();
    // Example: size_ 100, pos_ 90, length 50 gives want 10.
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(length, size - pos_));
    TagLib::ByteVector out(static_cast<unsigned>(want), '\0');
    char* dst = out.data();
    uint64_t start = 0;  // of the current piece
    std::size_t done = 0;
    for (const Piece& p : pieces_) {
        if (done == want) break;
        const uint64_t at = pos_ + done;
        if (at >= start + p.length) {
            start += p.length;
            continue;
        }
        const uint64_t inPiece = at - start;
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(p.length - inPiece, want - done));
        if (p.fileOffset >= 0) {
            if (!ReadFile(static_cast<uint64_t>(p.fileOffset) + inPiece, dst + done, n)) {
                healthy_ = false;
                out.resize(static_cast<unsigned>(done));
                pos_ += done;
                return out;
            }
        } else {
            std::memcpy(dst + done, buffers_[p.buffer].data() + p.bufferOffset + inPiece, n);
        }
        done += n;
        start += p.length;
    }
    pos_ += done;
    return out;
}

// Example: pieces of 10 and 20 bytes, pos 15. The second piece becomes 5 bytes, and a 15-byte tail
// with its offset advanced by 5 is inserted and returned as index 2. A pos on an existing boundary
// returns that piece's index unsplit, and pos == size_ returns pieces_.size().
std::size_t OverlayStream::SplitAt(uint64_t pos) {
    uint64_t start = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (pos == start) return i;
        Piece& p = pieces_[i];
        if (pos < start + p.length) {
            const uint64_t head = pos - start;
            Piece tail = p;
            tail.length = p.length - head;
            if (tail.fileOffset >= 0)
                tail.fileOffset += static_cast<int64_t>(head);
            else
                tail.bufferOffset += head;
            p.length = head;
            pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            return i + 1;
        }
        start += p.length;
    }
    return pieces_.size();
}

void OverlayStream::Replace(uint64_t start, uint64_t removed, const char* data, std::size_t size) {
    const uint64_t total = size_;
    std::string bytes;
    // The zeros are put in front of `data`, so the gap becomes part of the same new buffer.
    if (start > total) {  // a write past the end: the gap reads as zeros
        bytes.assign(static_cast<std::size_t>(start - total), '\0');
        start = total;
    }
    removed = std::min(removed, total - start);
    bytes.append(data, size);
    if (removed == 0 && bytes.empty()) return;
    changed_ = true;
    // The second split rescans the list, so its index accounts for any piece the first split
    // inserted.
    const std::size_t first = SplitAt(start);
    const std::size_t last = SplitAt(start + removed);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(last));
    size_ = size_ - removed + bytes.size();
    if (bytes.empty()) return;
    // Counts every appended buffer, including bytes later removed, since buffers are never freed.
    memory_ += bytes.size();
    buffers_.push_back(std::move(bytes));
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                   Piece{buffers_.back().size(), -1, buffers_.size() - 1, 0});
}

// Overwrites what lies at pos_ and extends the stream by any remainder.
void OverlayStream::writeBlock(const TagLib::ByteVector& data) {
    const uint64_t size = size_;
    const uint64_t over = pos_ < size ? std::min<uint64_t>(data.size(), size - pos_) : 0;
    Replace(pos_, over, data.data(), data.size());
    pos_ += data.size();
}

void OverlayStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    Replace(start, replace, data.data(), data.size());
    pos_ = start + data.size();
}

// A start at or past the end removes nothing but still moves the position.
void OverlayStream::removeBlock(unsigned long start, unsigned long length) {
    if (start < size_) Replace(start, length, nullptr, 0);
    pos_ = start;
}

void OverlayStream::seek(long offset, Position p) {
    int64_t base = 0;
    if (p == Current) base = static_cast<int64_t>(pos_);
    if (p == End) base = static_cast<int64_t>(size_);
    const int64_t to = base + offset;
    // Positions past the end are allowed; readBlock returns nothing there, and a write there
    // zero-fills the gap.
    pos_ = to < 0 ? 0 : static_cast<uint64_t>(to);
}

long OverlayStream::tell() const {
    // TagLib's interface takes long, so positions beyond LONG_MAX are clamped.
    return static_cast<long>(std::min<uint64_t>(pos_, LONG_MAX));
}

long OverlayStream::length() {
    return static_cast<long>(std::min<uint64_t>(size_, LONG_MAX));
}

void OverlayStream::truncate(long length) {
    const uint64_t to = length < 0 ? 0 : static_cast<uint64_t>(length);
    const uint64_t size = size_;
    if (to < size)
        Replace(to, size - to, nullptr, 0);
    else if (to > size)
        Replace(to, 0, nullptr, 0);
}

// Pieces go out in order, file ranges through CopyFileRange and memory pieces through WriteAll.
// The first failure stops the loop, leaving `out` partly written.
bool OverlayStream::WriteTo(int out) const {
    for (const Piece& p : pieces_) {
        const bool ok = p.fileOffset >= 0 ? common::CopyFileRange(fd_, static_cast<off_t>(p.fileOffset),
                                                                  static_cast<off_t>(p.length), out)
                                          : common::WriteAll(out, buffers_[p.buffer].data() + p.bufferOffset, p.length);
        if (!ok) return false;
    }
    return true;
}

// File pieces must lie at their own offsets. Memory pieces that follow each other merge into one
// region. The final length must equal fileSize_, so the stream has neither grown nor shrunk.
bool OverlayStream::InPlaceRegions(std::vector<common::Region>& regions) const {
    regions.clear();
    uint64_t pos = 0;
    for (const Piece& p : pieces_) {
        if (p.fileOffset >= 0) {
            if (uint64_t(p.fileOffset) != pos) return false;
        } else if (!regions.empty() && regions.back().offset + regions.back().bytes.size() == pos) {
            regions.back().bytes.append(buffers_[p.buffer], p.bufferOffset, p.length);
        } else {
            regions.push_back({pos, buffers_[p.buffer].substr(p.bufferOffset, p.length)});
        }
        pos += p.length;
    }
    return pos == fileSize_;
}

}  // namespace sorv::tagformats
