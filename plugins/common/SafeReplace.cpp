#include "SafeReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace sorv::common {

namespace {

constexpr const char* kMarker = ".sorvane-";
constexpr std::size_t kRandomChars = 6;  // the XXXXXX of mkostemp: letters and digits
constexpr std::size_t kNameMax = 255;    // bytes in one file name on the usual file systems
constexpr int kCreateAttempts = 16;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file, not changed since `a` was taken.
bool Unchanged(const struct stat& a, const struct stat& b) {
    return SameInode(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The temporary of one save: created exclusively, locked, removed unless it took the
// original's name. The lock is held until the object dies, so no other save takes the
// file for a leftover while this one works on it.
class Temporary {
public:
    ~Temporary() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    bool Create(const std::string& folder, const std::string& name) {
        const std::string base = folder + "/" + TemporaryPrefix(name);
        for (int i = 0; i < kCreateAttempts; ++i) {
            std::string templ = base + std::string(kRandomChars, 'X');
            const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
            if (fd < 0) return false;
            fd_.Reset(fd);
            // Between creating and locking, another save's clean-up may have taken the
            // fresh file for a leftover and removed it; then start again with a new name.
            struct stat mine {
            }, named{};
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 && ::lstat(templ.c_str(), &named) == 0 &&
                SameInode(mine, named)) {
                path_ = templ;
                return true;
            }
            fd_.Close();
        }
        return false;
    }

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    void Keep() { path_.clear(); }

private:
    Fd fd_;
    std::string path_;
};

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const auto slash = path.rfind('/');
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// Makes the rename itself durable. A failure here cannot be undone and leaves the new
// file in place, which is what the caller asked for, so it is not reported.
void SyncFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
}

}  // namespace

const char* Describe(ReplaceResult r) {
    switch (r) {
        case ReplaceResult::Ok:
            return "replaced";
        case ReplaceResult::CannotOpen:
            return "cannot open the file";
        case ReplaceResult::NotRegular:
            return "not a regular file";
        case ReplaceResult::NotWritable:
            return "no permission to write the file";
        case ReplaceResult::Refused:
            return "the file's content cannot be rewritten";
        case ReplaceResult::CannotCreate:
            return "cannot create a temporary file beside the file";
        case ReplaceResult::WriteFailed:
            return "writing the temporary file failed";
        case ReplaceResult::CheckFailed:
            return "the new file did not read back as written";
        case ReplaceResult::ChangedMeanwhile:
            return "the file was changed by another program during the save";
        case ReplaceResult::RenameFailed:
            return "cannot give the new file the original's name";
    }
    return "unknown result";
}

std::string TemporaryPrefix(const std::string& fileName) {
    const std::size_t room = kNameMax - 1 - std::strlen(kMarker) - kRandomChars;
    std::size_t len = fileName.size();
    if (len > room) {
        len = room;
        // Never cut inside a UTF-8 sequence: back up over continuation bytes.
        while (len > 0 && (static_cast<unsigned char>(fileName[len]) & 0xC0) == 0x80) --len;
    }
    return "." + fileName.substr(0, len) + kMarker;
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder, const std::string& fileName) {
    std::vector<std::string> removed;
    const std::string prefix = TemporaryPrefix(fileName);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return removed;
    const int dfd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::size_t len = std::strlen(e->d_name);
        if (len != prefix.size() + kRandomChars || std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        if (!std::all_of(e->d_name + prefix.size(), e->d_name + len,
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        Fd fd(::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.ok()) continue;
        struct stat locked {
        }, named{};
        if (::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) continue;
        // A save that is alive holds the lock; only a dead one's leftover is free.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(locked, named)) continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0) removed.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return removed;
}

ReplaceResult ReplaceFile(const std::string& given, const ReplaceSteps& steps) {
    // Write through a symbolic link to the file it names, so the link stays a link.
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved) return ReplaceResult::CannotOpen;
    const std::string path(resolved);
    std::free(resolved);

    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is then refused.
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.ok()) return ReplaceResult::CannotOpen;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return ReplaceResult::CannotOpen;
    if (!S_ISREG(st.st_mode)) return ReplaceResult::NotRegular;
    // The rename would succeed on a read-only file in a writable folder; refuse it as a
    // write into the file itself would be refused.
    if (::access(path.c_str(), W_OK) != 0) return ReplaceResult::NotWritable;
    if (steps.prepare && !steps.prepare(in.get())) return ReplaceResult::Refused;

    std::string folder, name;
    SplitPath(path, folder, name);
    RemoveStaleTemporaries(folder, name);

    Temporary temp;
    if (!temp.Create(folder, name)) return ReplaceResult::CannotCreate;
    if (!steps.write || !steps.write(in.get(), temp.fd())) return ReplaceResult::WriteFailed;

    // The copy gets the original's owner (where allowed) and permissions. Only the group
    // may fail to carry over for an ordinary user; that is no reason to give up.
    if (::fchown(temp.fd(), st.st_uid, st.st_gid) != 0) {
    }
    if (::fchmod(temp.fd(), st.st_mode & 07777) != 0) return ReplaceResult::WriteFailed;
    // The copy's data is on disk before the rename.
    if (::fsync(temp.fd()) != 0) return ReplaceResult::WriteFailed;
    if (steps.check && !steps.check(temp.fd())) return ReplaceResult::CheckFailed;

    // Someone else changed the file meanwhile: do not replace their work.
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || !Unchanged(st, now)) return ReplaceResult::ChangedMeanwhile;
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return ReplaceResult::RenameFailed;
    temp.Keep();
    SyncFolder(folder);
    return ReplaceResult::Ok;
}

}  // namespace sorv::common
