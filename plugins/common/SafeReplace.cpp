#include "SafeReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "UniqueFd.h"

namespace sorv::common {

namespace {

constexpr const char* kMarker = ".sorvane-";
constexpr std::size_t kSuffixChars = 6;  // the temporary's number, "000000" to "000015"
constexpr int kCandidates = 16;          // saves of one file that may run at the same time
constexpr std::size_t kNameMax = 255;    // bytes in one file name on the usual file systems
constexpr int kLockWaitMs = 10000;       // how long a save waits for another save of the file

using Fd = UniqueFd;

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int64_t Nanoseconds(const timespec& t) {
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The same file, not changed since `a` was taken.
bool Unchanged(const struct stat& a, const struct stat& b) {
    return SameInode(a, b) && a.st_size == b.st_size && Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim) &&
           Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

bool Matches(const ExpectedState& e, const struct stat& st) {
    return e.device == uint64_t(st.st_dev) && e.inode == uint64_t(st.st_ino) && e.size == int64_t(st.st_size) &&
           e.modifiedNs == Nanoseconds(st.st_mtim) && e.changedNs == Nanoseconds(st.st_ctim);
}

bool IsNoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Takes the exclusive lock of the open original, waiting a while for another save of it
// to finish.
bool LockWithin(int fd, int milliseconds) {
    for (int waited = 0;; waited += 5) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (waited >= milliseconds) return false;
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

std::string Candidate(const std::string& prefix, int i) {
    std::string n = std::to_string(i);
    return prefix + std::string(kSuffixChars - n.size(), '0') + n;
}

// Removes the temporary `name` in the folder `dfd` if it is a regular file whose lock is
// free: a save that is alive holds the lock, only a dead one's leftover is free.
bool RemoveIfStale(int dfd, const std::string& name) {
    Fd fd(::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) return false;
    struct stat locked {
    }, named{};
    if (::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    if (::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(locked, named)) return false;
    return ::unlinkat(dfd, name.c_str(), 0) == 0;
}

// The temporary of one save: created exclusively under the first free candidate name,
// locked, removed unless it took the original's name. The lock is held until the object
// dies, so no other save takes the file for a leftover while this one works on it.
class Temporary {
public:
    ~Temporary() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    bool Create(int dfd, const std::string& folder, const std::string& name) {
        const std::string prefix = TemporaryPrefix(name);
        for (int i = 0; i < kCandidates; ++i) {
            const std::string candidate = Candidate(prefix, i);
            const int fd = ::openat(dfd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;  // another save's, or not a file at all
                return false;
            }
            fd_.Reset(fd);
            // Between creating and locking, another save's clean-up may have taken the
            // fresh file for a leftover and removed it; then the next name is tried.
            struct stat mine {
            }, named{};
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
                ::fstatat(dfd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(mine, named)) {
                path_ = folder + "/" + candidate;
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
        case ReplaceResult::NoSpace:
            return "the disk is full";
    }
    return "unknown result";
}

bool ExpectedStateOf(const TSaveContext* context, ExpectedState& state) {
    if (!context || context->Size < sizeof(TSaveContext) || !(context->Flags & SaveContextFileState)) return false;
    state = {context->Device, context->Inode, context->FileSize, context->ModifiedNs, context->ChangedNs};
    return true;
}

int32_t ResultCode(ReplaceResult r) {
    switch (r) {
        case ReplaceResult::Ok:
            return TagResultOk;
        case ReplaceResult::ChangedMeanwhile:
            return TagResultChangedMeanwhile;
        case ReplaceResult::CheckFailed:
            return TagResultNotVerified;
        case ReplaceResult::NoSpace:
            return TagResultNoSpace;
        default:
            return TagResultFailed;
    }
}

std::string TemporaryPrefix(const std::string& fileName) {
    const std::size_t room = kNameMax - 1 - std::strlen(kMarker) - kSuffixChars;
    std::size_t len = fileName.size();
    if (len > room) {
        len = room;
        // Never cut inside a UTF-8 sequence: back up over continuation bytes.
        while (len > 0 && (static_cast<unsigned char>(fileName[len]) & 0xC0) == 0x80) --len;
    }
    std::string prefix = ".";
    prefix.append(fileName, 0, len).append(kMarker);
    return prefix;
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder, const std::string& fileName) {
    std::vector<std::string> removed;
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return removed;
    const std::string prefix = TemporaryPrefix(fileName);
    for (int i = 0; i < kCandidates; ++i) {
        const std::string name = Candidate(prefix, i);
        if (RemoveIfStale(dir.get(), name)) removed.push_back(name);
    }
    return removed;
}

std::vector<std::string> RemoveOrphanedTemporaries(const std::string& folder) {
    std::vector<std::string> removed;
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return removed;
    const int listed = ::dup(dir.get());
    DIR* d = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!d) {
        if (listed >= 0) ::close(listed);
        return removed;
    }
    const std::size_t marker = std::strlen(kMarker);
    std::vector<std::string> temporaries;
    std::set<std::string> prefixes;  // the temporary prefix of every other name there
    while (const dirent* e = ::readdir(d)) {
        const std::string name(e->d_name);
        if (name == "." || name == "..") continue;
        const bool temporary = name.size() > 1 + marker + kSuffixChars && name[0] == '.' &&
                               name.compare(name.size() - kSuffixChars - marker, marker, kMarker) == 0 &&
                               name.find_first_not_of("0123456789", name.size() - kSuffixChars) == std::string::npos;
        if (temporary)
            temporaries.push_back(name);
        else
            prefixes.insert(TemporaryPrefix(name));
    }
    ::closedir(d);
    for (const std::string& name : temporaries) {
        if (prefixes.count(name.substr(0, name.size() - kSuffixChars))) continue;
        if (RemoveIfStale(dir.get(), name)) removed.push_back(name);
    }
    return removed;
}

ReplaceResult ReplaceFile(const std::string& given, const ReplaceSteps& steps, const ExpectedState* expected,
                          bool* inPlace) {
    if (inPlace) *inPlace = false;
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
    // Another save of the file finishes first; it may have replaced the file meanwhile.
    // The lock goes with the descriptor, after the rename.
    if (!LockWithin(in.get(), kLockWaitMs)) return ReplaceResult::ChangedMeanwhile;
    struct stat named {};
    if (::fstat(in.get(), &st) != 0 || ::stat(path.c_str(), &named) != 0 || !SameInode(st, named))
        return ReplaceResult::ChangedMeanwhile;
    if (expected && !Matches(*expected, st)) return ReplaceResult::ChangedMeanwhile;
    std::string folder, name;
    SplitPath(path, folder, name);
    // A save that died while writing in place here is finished first.
    RecoverJournal(folder);
    if (::fstat(in.get(), &st) != 0) return ReplaceResult::CannotOpen;
    if (expected && !Matches(*expected, st)) return ReplaceResult::ChangedMeanwhile;
    if (steps.prepare && !steps.prepare(in.get())) return ReplaceResult::Refused;

    std::vector<Region> regions;
    // A file whose changes do not read back as meant in place is rewritten through the
    // temporary instead, which is checked in its turn.
    if (steps.regions && steps.checkRegions && st.st_nlink == 1 && steps.regions(in.get(), regions) &&
        steps.checkRegions(in.get(), regions)) {
        // The lock is the read-only descriptor's; the writes go through a second one of
        // the same file.
        Fd out(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        struct stat now {};
        if (!out.ok() || ::fstat(out.get(), &now) != 0 || !Unchanged(st, now)) return ReplaceResult::ChangedMeanwhile;
        InPlaceBatch batch(folder);
        if (!batch.Add(name, out.get(), st, regions)) return ReplaceResult::WriteFailed;
        errno = 0;
        switch (batch.Commit()) {
            case InPlaceBatch::Result::Ok:
                if (inPlace) *inPlace = true;
                return ReplaceResult::Ok;
            case InPlaceBatch::Result::JournalFailed:
                return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::CannotCreate;
            case InPlaceBatch::Result::WriteFailed:
                return ReplaceResult::WriteFailed;
        }
    }

    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return ReplaceResult::CannotCreate;
    const std::string prefix = TemporaryPrefix(name);
    for (int i = 0; i < kCandidates; ++i) RemoveIfStale(dir.get(), Candidate(prefix, i));

    Temporary temp;
    errno = 0;
    if (!temp.Create(dir.get(), folder, name))
        return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::CannotCreate;
    errno = 0;
    if (!steps.write || !steps.write(in.get(), temp.fd()))
        return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::WriteFailed;

    // The copy gets the original's owner (where allowed) and permissions. Only the group
    // may fail to carry over for an ordinary user; that is no reason to give up.
    if (::fchown(temp.fd(), st.st_uid, st.st_gid) != 0) {
    }
    if (::fchmod(temp.fd(), st.st_mode & 07777) != 0) return ReplaceResult::WriteFailed;
    // The copy's data is on disk before the rename.
    if (::fsync(temp.fd()) != 0) return IsNoSpace(errno) ? ReplaceResult::NoSpace : ReplaceResult::WriteFailed;
    if (steps.check && !steps.check(temp.fd())) return ReplaceResult::CheckFailed;

    // Someone else changed the file meanwhile: do not replace their work.
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || !Unchanged(st, now)) return ReplaceResult::ChangedMeanwhile;
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return ReplaceResult::RenameFailed;
    // The folder is not flushed: until the file system commits the rename on its own
    // (seconds later), a crash leaves the old file whole, never a mix of the two.
    temp.Keep();
    return ReplaceResult::Ok;
}

}  // namespace sorv::common
