#include "Plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "OverlayStream.h"
#include "PluginText.h"
#include "SafeReplace.h"
#include "TagMapping.h"
#include "TagPictures.h"
#include "UniqueFd.h"

namespace sorv::tagformats {

namespace {

const common::TagPlugin::LibInfoTexts kLibInfo = {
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

using Fd = common::UniqueFd;

// Reads the values of the file open at `fd` (a regular file). False when TagLib does
// not take it as a file of that kind.
// Reads the file open as `source` as it would be with `regions` written over it.
bool ReadPatched(int source, const std::string& path, Kind kind, const std::vector<common::Region>& regions,
                 FileValues& out, std::optional<std::vector<common::Picture>>* pictures = nullptr) {
    struct stat st {};
    if (::fstat(source, &st) != 0) return false;
    OverlayStream stream(source, static_cast<uint64_t>(st.st_size), path);
    for (const common::Region& r : regions) {
        stream.seek(static_cast<long>(r.offset));
        stream.writeBlock(TagLib::ByteVector(r.bytes.data(), static_cast<unsigned>(r.bytes.size())));
    }
    const std::unique_ptr<TagFile> file = TagFile::Open(&stream, kind);
    if (!file || !stream.Healthy()) return false;
    out = file->Read();
    if (pictures) *pictures = file->Pictures();
    return stream.Healthy();
}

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

// The pictures of the file open at `fd`; nullopt when TagLib does not take it.
std::optional<std::vector<common::Picture>> PicturesOf(int fd, Kind kind) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return std::nullopt;
    ::lseek(own, 0, SEEK_SET);
    TagLib::FileStream stream(own, true);  // closes `own`
    if (!stream.isOpen()) return std::nullopt;
    const std::unique_ptr<TagFile> file = TagFile::Open(&stream, kind);
    if (!file) return std::nullopt;
    return file->Pictures();
}

bool ReadPath(const std::string& path, Kind& kind, FileValues& out) {
    kind = KindOfPath(path);
    if (kind == Kind::None) return false;
    Fd fd;
    struct stat st {};
    return common::OpenRegularFile(path, fd, st) && ReadFd(fd.get(), kind, out);
}

}  // namespace

TagFormatsPlugin::TagFormatsPlugin() : TagPlugin(kLibInfo) {}

int32_t TagFormatsPlugin::GetFields(TTagFieldRec* fields, int32_t count) {
    return FillFieldDescriptors(fields, count);
}

int32_t TagFormatsPlugin::GetTags(const std::string& path, TTagInfoRec* records, int32_t count) {
    Kind kind;
    FileValues v;
    if (!ReadPath(path, kind, v)) return 0;
    const std::vector<TTagInfoRec> made = MakeRecords(v);
    const int n = std::min<int>(static_cast<int>(made.size()), count);
    for (int i = 0; i < n; ++i) records[i] = made[static_cast<std::size_t>(i)];
    return n;
}

int32_t TagFormatsPlugin::SetTags(const std::string& path, const TTagInfoRec* records, int32_t count,
                                  const common::ExpectedState* expected) {
    const Kind kind = KindOfPath(path);
    if (kind == Kind::None) return TagResultFailed;

    // TagLib reads the original once and saves into an overlay of it: the changed bytes
    // stay in memory, and the new file is the original's ranges copied through the kernel
    // with those bytes between them. It replaces the original only after it reads back
    // with the values written.
    std::unique_ptr<OverlayStream> stream;  // outlives `file`, which reads through it
    std::unique_ptr<TagFile> file;
    FileValues before;
    Edit edit;
    bool nothingToWrite = false;
    int32_t refused = TagResultFailed;  // why the prepare step declined
    const std::vector<common::PictureChange> staged = Staged().For(path);
    std::optional<std::vector<common::Picture>> wantPictures;
    sorv::common::ReplaceSteps steps;
    steps.prepare = [&](int source) {
        struct stat st {};
        if (::fstat(source, &st) != 0) return false;
        stream = std::make_unique<OverlayStream>(source, static_cast<uint64_t>(st.st_size), path);
        file = TagFile::Open(stream.get(), kind);
        if (!file || !stream->Healthy()) return false;
        // The edit is made against the file as it is now, under the save's lock: a field
        // the host did not edit keeps what another program may have written since.
        before = file->Read();
        edit = MakeEdit(before, records, count);
        // Pictures staged for this file go into the same save; a list that comes out as
        // the file holds it already changes nothing.
        std::optional<std::vector<common::Picture>> pictures;
        if (!staged.empty()) {
            const std::optional<std::vector<common::Picture>> now = file->Pictures();
            if (now) {
                pictures = common::ApplyPictureChanges(*now, staged);
                if (*pictures == *now) pictures.reset();
            }
        }
        if (!edit.Any() && !pictures) {
            nothingToWrite = true;  // the file stays as it is
            return false;
        }
        if (!file->Apply(edit)) return false;
        if (pictures && !file->SetPictures(*pictures)) return false;
        wantPictures = pictures;
        refused = file->Save();
        return refused == TagResultOk && stream->Healthy();
    };
    steps.write = [&](int, int temp) { return stream->WriteTo(temp); };
    steps.check = [&](int temp) {
        FileValues after;
        if (!ReadFd(temp, kind, after) || !ReadsAsWritten(before, edit, after)) return false;
        if (!wantPictures) return true;
        const std::optional<std::vector<common::Picture>> pictures = PicturesOf(temp, kind);
        return pictures && common::HoldsPictures(*pictures, *wantPictures);
    };
    // When TagLib kept the tag's size (it fills the room the old tag and its padding
    // left), the changed bytes are written into the file itself.
    steps.regions = [&](int, std::vector<common::Region>& regions) { return stream->InPlaceRegions(regions); };
    steps.checkRegions = [&](int source, const std::vector<common::Region>& regions) {
        FileValues after;
        std::optional<std::vector<common::Picture>> pictures;
        if (!ReadPatched(source, path, kind, regions, after, &pictures) || !ReadsAsWritten(before, edit, after))
            return false;
        return !wantPictures || (pictures && common::HoldsPictures(*pictures, *wantPictures));
    };
    const sorv::common::ReplaceResult result = sorv::common::ReplaceFile(path, steps, expected);
    if (result == sorv::common::ReplaceResult::Refused) {
        if (nothingToWrite) {
            Staged().Drop(path);
            return TagResultOk;
        }
        return refused != TagResultOk ? refused : TagResultFailed;
    }
    const int32_t code = sorv::common::ResultCode(result);
    if (code == TagResultOk) Staged().Drop(path);
    return code;
}

int32_t TagFormatsPlugin::ListPictures(const std::string& path, std::vector<common::Picture>& out) {
    const Kind kind = KindOfPath(path);
    if (kind == Kind::None || PictureHomeOf(kind, false) == PictureHome::None) return TagResultNoPictures;
    Fd fd;
    struct stat st {};
    if (!common::OpenRegularFile(path, fd, st)) return TagResultFailed;
    std::optional<std::vector<common::Picture>> pictures = PicturesOf(fd.get(), kind);
    if (!pictures) return TagResultFailed;
    out = std::move(*pictures);
    return TagResultOk;
}

}  // namespace sorv::tagformats

sorv::common::TagPlugin& sorv::common::ThisPlugin() {
    // The one plug-in object the exports reach (see TagPlugin.h).
    static tagformats::TagFormatsPlugin plugin;
    return plugin;
}
