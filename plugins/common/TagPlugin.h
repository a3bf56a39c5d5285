// The frame every tag plug-in is built on. The exports of the SDK are written once,
// in PluginExports.cpp, which each plug-in compiles in: they check the host's arguments,
// turn the file name into UTF-8, keep every exception inside the library and answer with
// the SDK's result codes. The work itself is the plug-in's TagPlugin object's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Pictures.h"
#include "PluginExports.h"
#include "SafeReplace.h"
#include "TagEditorLibConsts.h"

namespace sorv::common {

class TagPlugin {
public:
    // GetLibInfo's texts, by the SDK's index: version, description, extensions
    // (".a,.b"), author.
    using LibInfoTexts = std::array<const char*, 4>;

    explicit TagPlugin(const LibInfoTexts& info) : info_(info) {}
    virtual ~TagPlugin() = default;
    TagPlugin(const TagPlugin&) = delete;
    TagPlugin& operator=(const TagPlugin&) = delete;

    const LibInfoTexts& LibInfo() const { return info_; }

    // The host's services, given when the host loads the library. The base keeps nothing.
    virtual void Initialize(const HostServices& /*services*/) {}
    // The plug-in's settings window; the base has none.
    virtual int32_t ShowConfig() { return TagResultNotOffered; }
    // Writes the field descriptors into `fields`, which has room for `count` (0 or more);
    // returns how many it wrote.
    virtual int32_t GetFields(TTagFieldRec* fields, int32_t count) = 0;
    // Reads the file at `path` (UTF-8) into `records`, which has room for `count` (1 or
    // more); returns how many it wrote, 0 when the file cannot be read.
    virtual int32_t GetTags(const std::string& path, TTagInfoRec* records, int32_t count) = 0;
    // Writes the `count` records (null when there are none) into the file at `path`,
    // only while the file is in the `expected` state when one is given (SetTagInfoEx).
    // Records flagged TagFlagUnedited leave their field as the file holds it now. Returns
    // TagResultOk, or the SDK's code for why the file was left as it was.
    virtual int32_t SetTags(const std::string& path, const TTagInfoRec* records, int32_t count,
                            const ExpectedState* expected) = 0;

    // The pictures of the file at `path`, in the order it holds them: TagResultOk, or
    // TagResultNoPictures for a format without pictures (the base: every format), or a
    // failed read. A plug-in that lists pictures writes Staged().For(path) in SetTags and
    // drops them once the file is written.
    virtual int32_t ListPictures(const std::string& /*path*/, std::vector<Picture>& /*out*/) {
        return TagResultNoPictures;
    }
    // The largest picture a save takes, in bytes.
    virtual int64_t PictureBound() const { return PictureMinBound; }
    StagedPictures& Staged() { return staged_; }

private:
    LibInfoTexts info_;
    StagedPictures staged_;
};

// The plug-in object of this library, defined once by each plug-in. The exports take no
// context argument, so the C interface forces this one object to be reachable from them
// without one; it lives from its first use until the library is unloaded.
TagPlugin& ThisPlugin();

}  // namespace sorv::common
