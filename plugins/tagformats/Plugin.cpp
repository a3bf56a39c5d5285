// The six exports of the tag plug-in. No exception leaves them: a fault inside a file
// operation is a failed read or write, anything else "not offered".
#include "Plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "FileCopy.h"
#include "SafeReplace.h"
#include "TagMapping.h"

namespace sorv::tagformats {

namespace {

const char* const kLibInfo[4] = {
    "1.0",
    "MP3/FLAC/Ogg/WAV/AIFF/APE/WavPack/Musepack/TTA/WMA",
    ".mp3,.mp2,.flac,.ogg,.oga,.opus,.spx,.wav,.aif,.aiff,.ape,.wv,.mpc,.tta,.wma",
    "Sorvane developers (with TagLib 1.13)",
};

// TagLib's diagnostics go nowhere: the host has no console to show them on.
class Silent final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

struct Setup {
    Setup() {
        static Silent silent;
        TagLib::setDebugListener(&silent);
        InstallRawStringHandlers();
    }
} setup;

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

// Reads the values of the file open at `fd` (a regular file). False when TagLib does
// not take it as a file of that kind.
bool ReadFd(int fd, Kind kind, FileValues& out) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    ::lseek(own, 0, SEEK_SET);
    TagLib::FileStream stream(own, true);  // closes `own`
    if (!stream.isOpen()) return false;
    const std::unique_ptr<TagFile> file = TagFile::Open(&stream, kind);
    if (!file) return false;
    out = file->Read();
    return true;
}

// O_NONBLOCK: opening a FIFO must not wait for a writer; it is then refused as not a
// regular file.
bool ReadPath(const std::string& path, Kind& kind, FileValues& out) {
    kind = KindOfPath(path);
    if (kind == Kind::None) return false;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ReadFd(fd.get(), kind, out);
}

}  // namespace

std::string Utf16ToUtf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int32_t PluginGetLibInfo(int32_t index, char* buffer, int32_t maxLength) {
    if (index < 0 || index > 3) return TagResultNotOffered;
    if (!buffer || maxLength <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(std::strlen(kLibInfo[index]), std::size_t(maxLength) - 1);
    std::memcpy(buffer, kLibInfo[index], n);
    buffer[n] = '\0';
    return int32_t(n);
}

int32_t PluginGetTagFieldInfo(TTagFieldList* fields, int32_t count) {
    if (!fields || !*fields) return 0;
    return FillFieldDescriptors(*fields, count);
}

int32_t PluginGetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count) {
    if (!fileName || !values || !*values || count <= 0) return 0;
    Kind kind;
    FileValues v;
    if (!ReadPath(Utf16ToUtf8(fileName), kind, v)) return 0;
    const std::vector<TTagInfoRec> records = MakeRecords(v);
    const int n = std::min<int>(static_cast<int>(records.size()), count);
    for (int i = 0; i < n; ++i) (*values)[i] = records[static_cast<std::size_t>(i)];
    return n;
}

int32_t PluginSetTagInfo(const char16_t* fileName, TTagInfo* values) {
    if (!fileName) return TagResultFailed;
    const std::string path = Utf16ToUtf8(fileName);
    Kind kind;
    FileValues before;
    if (!ReadPath(path, kind, before)) return TagResultFailed;
    if (::access(path.c_str(), W_OK) != 0) return TagResultFailed;
    const int32_t count = values ? CountedArrayLength(*values) : 0;
    const Edit edit = MakeEdit(before, count > 0 ? *values : nullptr, count);
    if (!edit.Any()) return TagResultOk;  // nothing to write: the file stays as it is

    // TagLib edits a copy of the file in place; the copy replaces the original only after
    // it reads back with the values written.
    sorv::common::ReplaceSteps steps;
    steps.write = [&](int source, int temp) {
        struct stat st {};
        if (::fstat(source, &st) != 0 || !CopyFileData(source, temp, st.st_size)) return false;
        const int own = ::fcntl(temp, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return false;
        ::lseek(own, 0, SEEK_SET);              // the copy left the offset at the end
        TagLib::FileStream stream(own, false);  // closes `own`
        if (!stream.isOpen() || stream.readOnly()) return false;
        const std::unique_ptr<TagFile> file = TagFile::Open(&stream, kind);
        if (!file) return false;
        // The copy must read as the original did, or the edit was decided on other values.
        if (!ReadsAsWritten(before, Edit{}, file->Read())) return false;
        return file->Apply(edit) && file->Save();
    };
    steps.check = [&](int temp) {
        FileValues after;
        return ReadFd(temp, kind, after) && ReadsAsWritten(before, edit, after);
    };
    const bool ok = sorv::common::ReplaceFile(path, steps) == sorv::common::ReplaceResult::Ok;
    return ok ? TagResultOk : TagResultFailed;
}

}  // namespace sorv::tagformats

using namespace sorv::tagformats;

namespace {

template <typename F>
int32_t Guard(int32_t onFault, F&& call) {
    try {
        return call();
    } catch (...) {
        return onFault;
    }
}

}  // namespace

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL Initialize(const HostServices*) {
    return 0;
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetLibInfo(int32_t index, char* buffer, int32_t maxLength) {
    return Guard(TagResultNotOffered, [&] { return PluginGetLibInfo(index, buffer, maxLength); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL ShowConfig() {
    return TagResultNotOffered;
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count) {
    return Guard(TagResultFailed, [&] { return PluginGetTagInfo(fileName, values, count); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL SetTagInfo(const char16_t* fileName, TTagInfo* values) {
    return Guard(TagResultFailed, [&] { return PluginSetTagInfo(fileName, values); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagFieldInfo(TTagFieldList* fields, int32_t count) {
    return Guard(TagResultNotOffered, [&] { return PluginGetTagFieldInfo(fields, count); });
}
