/*
 * Copies a byte range with copy_file_range, reading from explicit offsets and writing at out's
 * current position. It falls back for good to pread and write through a 1 MiB buffer when the
 * kernel call is unsupported for this pair of descriptors.
 */
#include "FileCopy.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace sorv::tagformats {

bool CopyFileData(int in, int out, off_t size) {
    off_t done = 0;
    bool kernel = true;
    std::vector<char> buffer;
    while (done < size) {
        if (kernel) {
            loff_t inOff = done;
            const ssize_t n = ::copy_file_range(in, &inOff, out, nullptr, static_cast<size_t>(size - done), 0);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n == 0) return false;  // the file shrank meanwhile
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            kernel = false;
            buffer.resize(1 << 20);
        }
        const ssize_t n = ::pread(in, buffer.data(), buffer.size(), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // write may accept fewer bytes than asked, so the remainder is retried until the whole
        // chunk is written.
        for (ssize_t w = 0; w < n;) {
            const ssize_t m = ::write(out, buffer.data() + w, static_cast<size_t>(n - w));
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) return false;
            w += m;
        }
        done += n;
    }
    return true;
}

}  // namespace sorv::tagformats
