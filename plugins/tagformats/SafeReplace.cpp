/*
 * Copies a regular file into a locked temporary in its own directory and hands the copy's
 * descriptor to the edit callback. It then carries over owner and mode, syncs the copy and renames
 * it over the original. The rename happens only if the original's device, inode, size and
 * modification time match those seen when it was opened. The Fd holder and the unlink guard close
 * the descriptors and remove the temporary on every early return.
 */
#include "SafeReplace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace sorv::tagformats {

namespace {

// Owns one descriptor and closes it on destruction; Close reports whether close succeeded and does
// nothing once closed.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Compares identity together with size and modification time to the nanosecond.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Tries copy_file_range first, with the output at its own file position. On errors saying the
// kernel cannot copy between these files, it switches for good to 1 MiB pread/write rounds from
// the offset already reached. Either way, input that ends before `size` fails.
bool CopyAll(int in, int out, off_t size) {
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

}  // namespace

bool ReplaceWithEditedCopy(const std::string& given, const std::function<bool(int fd)>& edit) {
    // Write through a symbolic link to the file it names, so the link stays a link.
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved) return false;
    const std::string path(resolved);
    std::free(resolved);

    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.ok()) return false;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::access(path.c_str(), W_OK) != 0) return false;

    // realpath gives an absolute path, so a slash is found and `dir` ends with it.
    const auto slash = path.rfind('/');
    const std::string dir = path.substr(0, slash + 1);
    const std::string base = path.substr(slash + 1);
    std::string temp = dir + "." + base + ".sorvane-XXXXXX";
    // mkstemp rewrites the six X's in place, so `temp` then holds the name that unlink and rename
    // use.
    Fd out(::mkstemp(temp.data()));
    if (!out.ok()) return false;
    struct Remove {
        std::string* path;
        ~Remove() {
            if (path) ::unlink(path->c_str());
        }
    } remove{&temp};
    ::fcntl(out.get(), F_SETFD, FD_CLOEXEC);
    if (::flock(out.get(), LOCK_EX | LOCK_NB) != 0) return false;

    if (!CopyAll(in.get(), out.get(), st.st_size)) return false;
    if (!edit(out.get())) return false;

    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
        // An ordinary user may not give the copy another group; the permissions still carry over.
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return false;
    if (::fsync(out.get()) != 0) return false;

    // Someone else changed the file meanwhile: do not replace their work.
    struct stat now {};
    // The name is checked against what the open descriptor saw, just before the rename.
    if (::stat(path.c_str(), &now) != 0 || !SameFile(st, now)) return false;
    if (::rename(temp.c_str(), path.c_str()) != 0) return false;
    // Disarms the guard, since the temporary's name no longer exists after the rename.
    remove.path = nullptr;
    return true;
}

}  // namespace sorv::tagformats
