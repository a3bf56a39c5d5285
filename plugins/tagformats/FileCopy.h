// Copying a whole file between descriptors, through the kernel where it can (sharing
// extents on file systems that reflink).
#pragma once

#include <sys/types.h>

namespace sorv::tagformats {

// Appends the first `size` bytes of `in` to `out`. False on any failure or short file.
bool CopyFileData(int in, int out, off_t size);

}  // namespace sorv::tagformats
