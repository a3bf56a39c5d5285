// Copying file data between descriptors, through the kernel where it can (sharing
// extents on file systems that reflink).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace sorv::common {

// Appends the `length` bytes of `in` that start at `from` to `out` (at its current
// offset). False on any failure or when `in` ends early.
bool CopyFileRange(int in, off_t from, off_t length, int out);

// Appends the first `size` bytes of `in` to `out`.
inline bool CopyFileData(int in, int out, off_t size) {
    return CopyFileRange(in, 0, size, out);
}

// Appends `size` bytes of `data` to `out`. False on any failure.
bool WriteAll(int out, const void* data, std::size_t size);

}  // namespace sorv::common
