// The exports of a tag plug-in: the six of the SDK and SetTagInfoEx. Each plug-in
// compiles this file in (a static library would not do: nothing inside the plug-in calls
// the exports, so the linker would leave them out).
#include <algorithm>
#include <cstring>
#include <vector>

#include "InPlaceJournal.h"
#include "PluginRecords.h"
#include "PluginText.h"
#include "TagPlugin.h"

namespace {

using sorv::common::TagPlugin;

// No exception crosses the C boundary: a fault while a file is read or written is a
// failed read or write (`onFault`), anything else is "not offered".
template <typename F>
int32_t Guarded(int32_t onFault, F&& call) noexcept {
    // The plug-in is fetched inside the try, so a throw while getting it also turns into `onFault`
    // instead of escaping the noexcept function.
    try {
        return call(sorv::common::ThisPlugin());
    } catch (...) {
        return onFault;
    }
}

}  // namespace

// A null `services` is accepted and skipped, and the call still reports 0.
TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL Initialize(const HostServices* services) {
    return Guarded(TagResultNotOffered, [&](TagPlugin& p) {
        if (services) p.Initialize(*services);
        return 0;
    });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetLibInfo(int32_t index, char* buffer, int32_t maxLength) {
    return Guarded(TagResultNotOffered, [&](TagPlugin& p) {
        // An index outside the plug-in's list of library-info strings answers "not offered".
        // Otherwise the result is the byte count CopyLibInfo copied, which is 0 when there is no
        // buffer.
        if (index < 0 || index >= int32_t(p.LibInfo().size())) return int32_t(TagResultNotOffered);
        return sorv::common::CopyLibInfo(p.LibInfo()[std::size_t(index)], buffer, maxLength);
    });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL ShowConfig() {
    return Guarded(TagResultNotOffered, [](TagPlugin& p) { return p.ShowConfig(); });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count) {
    return Guarded(TagResultFailed, [&](TagPlugin& p) {
        // A missing name, array or first record, or a count of 0 or less, reads nothing and
        // reports 0 records, before any file is touched.
        if (!fileName || !values || !*values || count <= 0) return 0;
        const std::string path = sorv::common::Utf16ToUtf8(fileName);
        // A save that died while writing tags in place in this folder is finished first.
        const std::size_t slash = path.rfind('/');
        // The folder is the part before the last slash: "/a.mp3" gives "/", "/m/a.mp3" gives "/m".
        // A bare name with no slash has no folder to recover.
        if (slash != std::string::npos) sorv::common::RecoverJournal(slash == 0 ? "/" : path.substr(0, slash));
        return p.GetTags(path, *values, count);
    });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL SetTagInfo(const char16_t* fileName, TTagInfo* values) {
    // Without a save context there is no expected file state, so the file is not checked against
    // what the host last saw.
    return SetTagInfoEx(fileName, values, nullptr);
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL SetTagInfoEx(const char16_t* fileName, TTagInfo* values,
                                                     const TSaveContext* context) {
    return Guarded(TagResultFailed, [&](TagPlugin& p) {
        if (!fileName) return int32_t(TagResultFailed);
        const TTagInfoRec* records = values ? *values : nullptr;
        sorv::common::ExpectedState expected;
        // ExpectedStateOf refuses a null context, one whose Size is smaller than TSaveContext, or
        // one without the SaveContextFileState flag. In those cases SetTags gets a null expected
        // state.
        const bool check = sorv::common::ExpectedStateOf(context, expected);
        return p.SetTags(sorv::common::Utf16ToUtf8(fileName), records, CountedArrayLength(records),
                         check ? &expected : nullptr);
    });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetTagFieldInfo(TTagFieldList* fields, int32_t count) {
    return Guarded(TagResultNotOffered, [&](TagPlugin& p) {
        if (!fields || !*fields) return 0;
        // A negative count is passed on as 0.
        return p.GetFields(*fields, std::max(count, 0));
    });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetPictureList(const char16_t* fileName, TPictureInfo* infos,
                                                       int32_t capacity) {
    return Guarded(TagResultFailed, [&](TagPlugin& p) {
        // A capacity of 0 with a null array is allowed. It only asks how many pictures there are.
        if (!fileName || capacity < 0 || (capacity > 0 && !infos)) return int32_t(TagResultFailed);
        std::vector<sorv::common::Picture> pictures;
        const int32_t result = p.ListPictures(sorv::common::Utf16ToUtf8(fileName), pictures);
        if (result != TagResultOk) return result;
        const std::size_t shown = std::min(pictures.size(), std::size_t(capacity));
        for (std::size_t i = 0; i < shown; ++i) infos[i] = sorv::common::MakePictureInfo(pictures[i]);
        // The result is the full count, not the count filled in. With 3 pictures and a capacity of
        // 2, two infos are written and 3 is returned, so the host can call again with more room.
        return int32_t(pictures.size());
    });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL GetPictureData(const char16_t* fileName, int32_t index, void* buffer,
                                                       int64_t capacity, int64_t* size) {
    // Each call lists the file's pictures afresh, so the index counts in the file as it is now.
    return Guarded(TagResultFailed, [&](TagPlugin& p) {
        if (!fileName || !size || index < 0 || capacity < 0 || (capacity > 0 && !buffer))
            return int32_t(TagResultFailed);
        std::vector<sorv::common::Picture> pictures;
        const int32_t result = p.ListPictures(sorv::common::Utf16ToUtf8(fileName), pictures);
        if (result != TagResultOk) return result;
        if (std::size_t(index) >= pictures.size()) return int32_t(TagResultNoSuchPicture);
        const std::string& data = pictures[std::size_t(index)].data;
        *size = int64_t(data.size());
        // `*size` is set before the room check, so a too-small buffer still tells the host how
        // much it needs. For a 1000-byte picture and a capacity of 500, the result is
        // BufferTooSmall with `*size` = 1000.
        if (capacity < *size) return int32_t(TagResultBufferTooSmall);
        // An empty picture copies nothing, so a null buffer with capacity 0 is never written to.
        if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
        return int32_t(TagResultOk);
    });
}

TAGEDITOR_EXPORT int32_t TAGEDITOR_CALL StagePictures(const char16_t* fileName, const TPictureChange* changes,
                                                      int32_t count) {
    return Guarded(TagResultFailed, [&](TagPlugin& p) {
        if (!fileName) return int32_t(TagResultFailed);
        const std::string path = sorv::common::Utf16ToUtf8(fileName);
        // A count of 0 clears whatever was staged for the file, whatever `changes` points to.
        if (count == 0) {
            p.Staged().Drop(path);
            return int32_t(TagResultOk);
        }
        std::vector<sorv::common::PictureChange> read;
        bool tooLarge = false;
        if (!sorv::common::ReadPictureChanges(changes, count, p.PictureBound(), read, tooLarge))
            return tooLarge ? int32_t(TagResultPictureTooLarge) : int32_t(TagResultFailed);
        std::vector<sorv::common::Picture> now;
        const int32_t result = p.ListPictures(path, now);
        // The file's pictures must be listable before anything is staged. If they are not, nothing
        // is stored and the listing's result is returned.
        if (result != TagResultOk) return result;
        p.Staged().Stage(path, std::move(read));
        return int32_t(TagResultOk);
    });
}
