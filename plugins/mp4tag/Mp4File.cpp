// File-level reading, and writing through the shared safe replace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Mp4Tag.h"
#include "SafeReplace.h"

namespace sorv::mp4 {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

// O_NONBLOCK: opening a FIFO must not wait for a writer; it is then refused as not a
// regular file.
bool TMP4Tag::ReadFromFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FileSource source(fd.get(), static_cast<uint64_t>(st.st_size));
    return ReadFrom(source);
}

WriteResult TMP4Tag::WriteToFile(const std::string& path) {
    WriteResult result = WriteResult::Ok;
    std::unique_ptr<FileSource> source;
    TFileInfo info;

    common::ReplaceSteps steps;
    steps.prepare = [&](int in) {
        source = std::make_unique<FileSource>(in);
        if (!WalkFile(*source, info))
            result = WriteResult::ReadError;
        else if (info.MoovCount == 0)
            result = WriteResult::NoMovie;
        else if (info.Damaged || info.MoovCount > 1)
            result = WriteResult::Damaged;
        return result == WriteResult::Ok;
    };
    steps.write = [&](int, int out) {
        FileSink sink(out);
        result = WriteTags(*source, info, Values, sink);
        if (result == WriteResult::Ok && source->Failed()) result = WriteResult::ReadError;
        return result == WriteResult::Ok;
    };
    // Read the new file back before it replaces anything.
    steps.check = [&](int out) {
        FileSource check(out);
        TFileInfo reread;
        if (!WalkFile(check, reread) || reread.Damaged || reread.MoovCount != 1 ||
            !SameEditedFields(reread.Tag, ExpectedAfterWrite(info.Tag, Values)))
            result = WriteResult::VerifyFailed;
        return result == WriteResult::Ok;
    };

    switch (common::ReplaceFile(path, steps)) {
        case common::ReplaceResult::Ok:
            return WriteResult::Ok;
        case common::ReplaceResult::CannotOpen:
        case common::ReplaceResult::NotRegular:
            return WriteResult::ReadError;
        case common::ReplaceResult::Refused:
        case common::ReplaceResult::WriteFailed:
        case common::ReplaceResult::CheckFailed:
            return result != WriteResult::Ok ? result : WriteResult::WriteError;
        default:
            return WriteResult::WriteError;
    }
}

}  // namespace sorv::mp4
