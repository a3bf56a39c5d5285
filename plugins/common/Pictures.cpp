/*
 * Builds the host's TPictureInfo from picture bytes, with the type sniffed from the signature and
 * the pixel size read from the PNG IHDR or the first JPEG frame header. It also checks the host's
 * change records into PictureChange values, applies them to a picture list, and compares a list
 * read back with the one written. StagedPictures keeps pending changes per path behind one mutex.
 */
#include "Pictures.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "PluginText.h"

namespace sorv::common {

namespace {

// Big-endian; the caller must ensure that at + 1 lies inside `d`.
uint32_t Big16(const std::string& d, std::size_t at) {
    return (uint32_t(uint8_t(d[at])) << 8) | uint8_t(d[at + 1]);
}
uint32_t Big32(const std::string& d, std::size_t at) {
    return (Big16(d, at) << 16) | Big16(d, at + 2);
}

void CopyText(char* to, std::size_t room, const std::string& text, bool utf8) {
    // Using room - 1 leaves space for the terminating NUL. UTF-8 text is cut by CutUtf8 instead of
    // a plain byte count.
    const std::size_t n = utf8 ? CutUtf8(text, room - 1) : std::min(text.size(), room - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

}  // namespace

std::string SniffPictureMime(const std::string& data) {
    // Only JPEG and PNG are recognised; anything else gets an empty type.
    if (data.size() >= 3 && data.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
    if (data.size() >= 8 && data.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return "image/png";
    return {};
}

std::optional<std::pair<int32_t, int32_t>> PicturePixelSize(const std::string& d) {
    const std::string mime = SniffPictureMime(d);
    if (mime == "image/png") {
        // Signature, then the IHDR chunk: length, "IHDR", width, height.
        if (d.size() < 24 || d.compare(12, 4, "IHDR") != 0) return std::nullopt;
        const uint32_t w = Big32(d, 16), h = Big32(d, 20);
        // Zero is rejected, and so is anything above INT32_MAX, so the casts below keep the value.
        if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
        return std::make_pair(int32_t(w), int32_t(h));
    }
    if (mime != "image/jpeg") return std::nullopt;
    // Scanning starts after the SOI marker; each step needs 4 bytes, the marker plus its length.
    std::size_t at = 2;
    while (at + 4 <= d.size()) {
        if (uint8_t(d[at]) != 0xFF) return std::nullopt;
        const uint8_t marker = uint8_t(d[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // SOI, TEM and RST0–RST7 stand alone and have no length field.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
        // The length counts its own two bytes but not the marker. For example, a segment at 2 with
        // length 16 moves `at` to 20.
        const uint32_t length = Big16(d, at + 2);
        if (length < 2) return std::nullopt;
        // SOF markers C0–CF, except C4, C8 and CC.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > d.size() || length < 7) return std::nullopt;
            // The frame header is length (2), precision (1), height (2), width (2), so the height
            // is at at + 5 and the width at at + 7.
            const uint32_t h = Big16(d, at + 5), w = Big16(d, at + 7);
            if (w == 0 || h == 0) return std::nullopt;
            return std::make_pair(int32_t(w), int32_t(h));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

TPictureInfo MakePictureInfo(const Picture& picture) {
    TPictureInfo info{};
    info.Size = sizeof(TPictureInfo);
    info.Type = picture.type;
    info.ByteSize = static_cast<int64_t>(picture.data.size());
    // Width and Height stay zero when the size cannot be read.
    if (const auto size = PicturePixelSize(picture.data)) {
        info.Width = size->first;
        info.Height = size->second;
    }
    CopyText(info.MimeType, sizeof info.MimeType, picture.mime, false);
    CopyText(info.Description, sizeof info.Description, picture.description, true);
    return info;
}

bool ReadPictureChanges(const TPictureChange* changes, int32_t count, int64_t bound, std::vector<PictureChange>& out,
                        bool& tooLarge) {
    tooLarge = false;
    out.clear();
    // A positive count with a null array is rejected.
    if (count < 0 || (count > 0 && !changes)) return false;
    for (int32_t i = 0; i < count; ++i) {
        const TPictureChange& c = changes[i];
        // A host with an older, shorter record than ours is not one this plug-in knows.
        if (c.Size < sizeof(TPictureChange)) return false;
        PictureChange change;
        change.action = c.Action;
        switch (c.Action) {
            case PictureSet:
                if (c.DataSize <= 0 || !c.Data) return false;
                // `tooLarge` separates an oversized picture from a malformed record.
                if (c.DataSize > bound) {
                    tooLarge = true;
                    return false;
                }
                change.type = c.Type;
                change.data.assign(static_cast<const char*>(c.Data), static_cast<std::size_t>(c.DataSize));
                change.mime = c.MimeType ? c.MimeType : "";
                // With no type given it is sniffed, and it stays empty for data that is neither
                // JPEG nor PNG.
                if (change.mime.empty()) change.mime = SniffPictureMime(change.data);
                change.description = c.Description ? c.Description : "";
                if (change.type < 0 || change.type > 255 || !IsValidUtf8(change.description)) return false;
                break;
            case PictureRemove:
                if (c.Index < 0) return false;
                change.index = c.Index;
                break;
            case PictureRemoveAll:
                break;
            default:
                return false;
        }
        out.push_back(std::move(change));
    }
    return true;
}

std::vector<Picture> ApplyPictureChanges(const std::vector<Picture>& before,
                                         const std::vector<PictureChange>& changes) {
    // Removals by index first mark the pictures of the old list, so that the indexes
    // the host saw stay valid whatever comes before them.
    std::vector<bool> removed(before.size(), false);
    for (const PictureChange& c : changes) {
        // Indexes past the old list are ignored. Because every Set is applied after all removals,
        // a Set listed before a RemoveAll still survives.
        if (c.action == PictureRemove && static_cast<std::size_t>(c.index) < before.size()) removed[c.index] = true;
        if (c.action == PictureRemoveAll) std::fill(removed.begin(), removed.end(), true);
    }
    std::vector<Picture> after;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!removed[i]) after.push_back(before[i]);
    for (const PictureChange& c : changes) {
        if (c.action != PictureSet) continue;
        Picture p{c.type, c.mime, c.description, c.data};
        // A Set replaces the first picture of its type in place and drops any later ones of that
        // type.
        const auto same = std::find_if(after.begin(), after.end(), [&](const Picture& q) { return q.type == c.type; });
        if (same != after.end()) {
            *same = std::move(p);
            // Only one picture of a type stays.
            after.erase(std::remove_if(same + 1, after.end(), [&](const Picture& q) { return q.type == c.type; }),
                        after.end());
        } else if (c.type == PictureFrontCover) {
            after.insert(after.begin(), std::move(p));  // the front cover first
        } else {
            after.push_back(std::move(p));
        }
    }
    return after;
}

bool HoldsPictures(const std::vector<Picture>& readBack, const std::vector<Picture>& written) {
    if (readBack.size() != written.size()) return false;
    // The MIME type is not part of the key, and both lists are compared as sorted multisets, so
    // order does not matter.
    const auto key = [](const Picture& p) { return std::tie(p.type, p.description, p.data); };
    std::vector<const Picture*> a, b;
    for (const Picture& p : readBack) a.push_back(&p);
    for (const Picture& p : written) b.push_back(&p);
    const auto less = [&](const Picture* x, const Picture* y) { return key(*x) < key(*y); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (key(*a[i]) != key(*b[i])) return false;
    return true;
}

void StagedPictures::Stage(const std::string& path, std::vector<PictureChange> changes) {
    std::lock_guard lock(mutex_);
    // An empty change list removes the entry, so For then returns nothing.
    if (changes.empty())
        staged_.erase(path);
    else
        staged_[path] = std::move(changes);
}

std::vector<PictureChange> StagedPictures::For(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = staged_.find(path);
    // Returns a copy, so the caller can use it after the lock is released.
    return it == staged_.end() ? std::vector<PictureChange>{} : it->second;
}

void StagedPictures::Drop(const std::string& path) {
    std::lock_guard lock(mutex_);
    staged_.erase(path);
}

}  // namespace sorv::common
