// File-level reading, and writing through the shared safe replace; the walk cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Mp4Pictures.h"
#include "Mp4Tag.h"
#include "Mp4WalkCache.h"
#include "SafeReplace.h"
#include "UniqueFd.h"

namespace sorv::mp4 {

using Fd = common::UniqueFd;

// The key holds device, inode, size and both nanosecond times, so a cached walk matches only the
// same file unchanged since it was walked.
WalkCache::FileKey::FileKey(const struct stat& st)
    : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim) {}

bool WalkCache::FileKey::operator==(const FileKey& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

// An entry with the same key is replaced. When kEntries are held, the front (oldest) entry is
// dropped first.
void WalkCache::Put(const struct stat& st, TFileInfo info) {
    const FileKey key(st);
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = Find(key); it != entries_.end()) entries_.erase(it);
    if (entries_.size() == kEntries) entries_.pop_front();
    entries_.emplace_back(key, std::move(info));
}

// The walk is moved out and its entry removed, so each cached walk serves at most one save.
bool WalkCache::Take(const struct stat& st, TFileInfo& info) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = Find(FileKey(st));
    if (it == entries_.end()) return false;
    info = std::move(it->second);
    entries_.erase(it);
    return true;
}

WalkCache::Entries::iterator WalkCache::Find(const FileKey& key) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
}

// Values takes the tag even when the walk fails, but only a successful walk is cached, under the
// stat taken at open.
bool TMP4Tag::ReadFromFile(const std::string& path) {
    Fd fd;
    struct stat st {};
    if (!common::OpenRegularFile(path, fd, st)) return false;
    FileSource source(fd.get(), static_cast<uint64_t>(st.st_size));
    TFileInfo info;
    const bool ok = WalkFile(source, info);
    Values = info.Tag;
    if (ok && walks_) walks_->Put(st, std::move(info));
    return ok;
}

// The steps share source, info and result by reference. prepare fills source and info for the
// later steps, and result keeps the specific cause that the mapping at the end reports.
WriteResult TMP4Tag::WriteToFile(const std::string& path, const common::ExpectedState* expected) {
    WriteResult result = WriteResult::Ok;
    std::unique_ptr<FileSource> source;
    TFileInfo info;

    common::ReplaceSteps steps;
    steps.prepare = [&](int in) {
        struct stat st {};
        if (::fstat(in, &st) != 0) return false;
        // source reads through the descriptor that ReplaceFile opened, and it outlives prepare
        // because write, regions and checkRegions read through it.
        source = std::make_unique<FileSource>(in, static_cast<uint64_t>(st.st_size));
        // A walk that ReadFromFile cached is taken while the stat still matches; otherwise the
        // file is walked now.
        if (!(walks_ && walks_->Take(st, info)) && !WalkFile(*source, info))
            result = WriteResult::ReadError;
        else if (info.MoovCount == 0)
            result = WriteResult::NoMovie;
        else if (info.Damaged || info.MoovCount > 1)
            result = WriteResult::Damaged;
        // The fields not to change take what the file holds now.
        for (int f = 0; f < kFieldCount; ++f) {
            // Bit f of Kept marks field f as unedited. Kept = 0b101 copies fields 0 and 2 from the
            // file through the text or number member pointer.
            if (!(Kept & (1u << f))) continue;
            const FieldValue& value = ValueOf(Field(f));
            if (value.text)
                Values.*value.text = info.Tag.*value.text;
            else
                Values.*value.number = info.Tag.*value.number;
        }
        // The pictures after the changes, unless they come out as the file holds them.
        Values.Covr.reset();
        // Pictures are read only when changes are pending. If applying them returns the same list,
        // Covr stays empty, as for a save without picture changes.
        if (result == WriteResult::Ok && !PictureChanges.empty()) {
            const std::vector<common::Picture> now = ReadCovr(*source, info);
            std::vector<common::Picture> wanted = AsCovr(common::ApplyPictureChanges(now, PictureChanges));
            if (wanted != now) Values.Covr = std::move(wanted);
        }
        // A false return makes ReplaceFile answer Refused, with the cause in result.
        return result == WriteResult::Ok;
    };
    steps.write = [&](int, int out) {
        FileSink sink(out);
        result = WriteTags(*source, info, Values, sink);
        // A failed read may show only in source->Failed(), so it is checked after the writer
        // succeeds.
        if (result == WriteResult::Ok && source->Failed()) result = WriteResult::ReadError;
        return result == WriteResult::Ok;
    };
    // The new file, whole or as the regions laid over the original, is read back before it
    // replaces anything.
    const auto readsBack = [&](ByteSource& check) {
        TFileInfo reread;
        if (!WalkFile(check, reread) || reread.Damaged || reread.MoovCount != 1 ||
            !SameEditedFields(reread.Tag, ExpectedAfterWrite(info.Tag, Values)) ||
            (Values.Covr && ReadCovr(check, reread) != *Values.Covr))
            result = WriteResult::VerifyFailed;
        return result == WriteResult::Ok;
    };
    steps.check = [&](int out) {
        // This constructor takes the size from fstat of the finished temporary.
        FileSource check(out);
        return readsBack(check);
    };

    // The new movie has the old one's size (the tag fits the room its padding left, or
    // shrank into more padding): the changed bytes are written into the file itself.
    steps.regions = [&](int, std::vector<common::Region>& regions) {
        RegionSink sink;
        // The regions are handed over only when the output keeps the original's size and every
        // copy stayed in place. A false return leaves result untouched, so the temporary is
        // written instead.
        if (WriteTags(*source, info, Values, sink) != WriteResult::Ok || source->Failed() || !sink.InPlace(*source))
            return false;
        regions = std::move(sink.regions);
        return true;
    };
    steps.checkRegions = [&](int, const std::vector<common::Region>& regions) {
        // The check reads the original through the regions, as the file will be once they are
        // written.
        PatchedSource check(*source, regions);
        return readsBack(check);
    };

    switch (common::ReplaceFile(path, steps, expected)) {
        case common::ReplaceResult::Ok:
            return WriteResult::Ok;
        case common::ReplaceResult::ChangedMeanwhile:
            return WriteResult::ChangedMeanwhile;
        case common::ReplaceResult::NoSpace:
            return WriteResult::NoSpace;
        case common::ReplaceResult::CannotOpen:
        case common::ReplaceResult::NotRegular:
            return WriteResult::ReadError;
        case common::ReplaceResult::Refused:
        case common::ReplaceResult::WriteFailed:
        case common::ReplaceResult::CheckFailed:
            // A step may have stored a specific cause. A flush that fails after a good write
            // leaves result at Ok and gives WriteError.
            return result != WriteResult::Ok ? result : WriteResult::WriteError;
        default:
            return WriteResult::WriteError;
    }
}

}  // namespace sorv::mp4
