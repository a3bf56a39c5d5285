// Pictures as the tag plug-ins hand them to the host and take them from it: one picture's
// type, MIME type, description and bytes; the changes a host stages for a file's next
// save; the pixel size read from a JPEG or PNG header; and the SDK records built from them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TagEditorLibConsts.h"

namespace sorv::common {

struct Picture {
    int32_t type = PictureFrontCover;
    std::string mime;
    std::string description;  // UTF-8
    std::string data;

    bool operator==(const Picture&) const = default;
};

struct PictureChange {
    int32_t action = PictureSet;
    int32_t type = PictureFrontCover;
    int32_t index = 0;
    std::string mime;
    std::string description;
    std::string data;
};

// Width and height from the header of a JPEG (its first frame header) or PNG (IHDR);
// nullopt for anything else or a header cut short.
std::optional<std::pair<int32_t, int32_t>> PicturePixelSize(const std::string& data);
// "image/jpeg" or "image/png" by the first bytes; "" for anything else.
std::string SniffPictureMime(const std::string& data);

// The SDK's description of a picture (the pixel size read from its header).
TPictureInfo MakePictureInfo(const Picture& picture);

// Reads the host's changes; false when one is malformed (an unknown action, a negative
// size, bytes missing). A picture over `bound` bytes sets `tooLarge`.
bool ReadPictureChanges(const TPictureChange* changes, int32_t count, int64_t bound, std::vector<PictureChange>& out,
                        bool& tooLarge);

// The list after the changes, applied in order (PictureRemove indexes count in the list
// as it was before any change).
std::vector<Picture> ApplyPictureChanges(const std::vector<Picture>& before, const std::vector<PictureChange>& changes);

// Whether a file read back holds `written`: the same pictures (type, description, bytes)
// in any order, as some formats keep them in an order of their own and no MIME type.
bool HoldsPictures(const std::vector<Picture>& readBack, const std::vector<Picture>& written);

// The changes staged for each file name until its next save.
class StagedPictures {
public:
    void Stage(const std::string& path, std::vector<PictureChange> changes);
    std::vector<PictureChange> For(const std::string& path) const;
    void Drop(const std::string& path);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<PictureChange>> staged_;
};

}  // namespace sorv::common
