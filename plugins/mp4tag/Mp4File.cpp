// File-level reading and the safe replace of a file by its rewritten copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Mp4Tag.h"

namespace sorv::mp4 {

namespace {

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

// Removes the temporary file unless the replace went through.
class TempFile {
public:
    ~TempFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
    std::string path;
};

// "song.m4a" -> "song.bak", "song.1.bak", "song.2.bak", ...: the first name that does not
// exist yet, created exclusively so that no other file is ever overwritten.
int CreateTemporary(const std::string& path, std::string& tempPath) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const std::string stem =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) ? path.substr(0, dot) : path;
    for (int i = 0; i < 1000; ++i) {
        tempPath = stem;
        if (i > 0) tempPath.append(".").append(std::to_string(i));
        tempPath.append(".bak");
        const int fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    tempPath.clear();
    return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

// O_NONBLOCK: opening a FIFO must not wait for a writer; it is then refused as not a
// regular file.
bool TMP4Tag::ReadFromFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FileSource source(fd.get());
    return ReadFrom(source);
}

WriteResult TMP4Tag::WriteToFile(const std::string& given) {
    // Write through a symbolic link to the file it names, so the link stays a link.
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved) return WriteResult::ReadError;
    const std::string path(resolved);
    ::free(resolved);

    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.ok()) return WriteResult::ReadError;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return WriteResult::ReadError;
    // The replace would succeed on a read-only file in a writable folder; refuse it as a
    // write into the file itself would be refused.
    if (::access(path.c_str(), W_OK) != 0) return WriteResult::WriteError;

    FileSource source(in.get());
    TFileInfo info;
    if (!WalkFile(source, info)) return WriteResult::ReadError;
    if (info.MoovCount == 0) return WriteResult::NoMovie;
    if (info.Damaged || info.MoovCount > 1) return WriteResult::Damaged;

    TempFile temp;
    Fd out(CreateTemporary(path, temp.path));
    if (!out.ok()) return WriteResult::WriteError;

    FileSink sink(out.get());
    const WriteResult built = WriteTags(source, info, Values, sink);
    if (built != WriteResult::Ok) return built;
    if (source.Failed()) return WriteResult::ReadError;

    // The copy gets the original's owner (where allowed) and permissions.
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
        // Only the owner's group may fail to carry over for an ordinary user; keep going.
    }
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return WriteResult::WriteError;
    if (::fsync(out.get()) != 0) return WriteResult::WriteError;

    // Read the new file back before it replaces anything.
    {
        FileSource check(out.get());
        TFileInfo reread;
        if (!WalkFile(check, reread) || reread.Damaged || reread.MoovCount != 1 ||
            !SameEditedFields(reread.Tag, ExpectedAfterWrite(Values)))
            return WriteResult::VerifyFailed;
    }

    // Someone else changed the file meanwhile: do not replace their work.
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || !SameFile(st, now)) return WriteResult::WriteError;

    if (!out.Close()) return WriteResult::WriteError;
    // The copy's data is on disk before the rename, so after a crash the name holds
    // either the old file or the new one, each whole.
    if (::rename(temp.path.c_str(), path.c_str()) != 0) return WriteResult::WriteError;
    temp.path.clear();
    return WriteResult::Ok;
}

}  // namespace sorv::mp4
