/*
 * Copies a byte range from one descriptor to another, first through copy_file_range and, when the
 * kernel cannot do it for this pair of descriptors, through pread into a 1 MiB buffer and
 * WriteAll. Both paths retry on EINTR, and both fail when the source ends before `length` bytes.
 */
#include "FileCopy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace sorv::common {

bool WriteAll(int out, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t m = ::write(out, p, size);
        if (m < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop can never spin without progress.
        if (m <= 0) return false;
        p += m;
        size -= static_cast<std::size_t>(m);
    }
    return true;
}

bool CopyFileRange(int in, off_t from, off_t length, int out) {
    if (from < 0 || length < 0) return false;
    off_t done = 0;
    bool kernel = true;
    std::vector<char> buffer;
    while (done < length) {
        if (kernel) {
            loff_t inOff = from + done;
            // The output offset is null, so `out`'s own offset advances and the data is appended
            // there. The input offset is passed explicitly, so `in`'s file offset is left alone.
            const ssize_t n = ::copy_file_range(in, &inOff, out, nullptr, static_cast<size_t>(length - done), 0);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n == 0) return false;  // the file ends early (it shrank meanwhile)
            if (errno == EINTR) continue;
            // Only these errors mean the kernel path is unavailable; any other error fails the
            // copy. Once the loop switches to the buffer, it stays there for the rest of the
            // range.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            kernel = false;
            buffer.resize(1 << 20);
        }
        // For example, 2.5 MiB left after the switch gives reads of 1 MiB, 1 MiB and 0.5 MiB.
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(length - done, off_t(buffer.size())));
        const ssize_t n = ::pread(in, buffer.data(), want, from + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
        done += n;
    }
    return true;
}

}  // namespace sorv::common
