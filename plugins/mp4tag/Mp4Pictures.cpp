/*
 * Reads and builds the covr item of an MP4 tag list. ReadCovr reads each covr item the walk
 * recorded and splits it into its data atoms, one picture per atom. CovrItem packs pictures into a
 * single covr item, choosing each atom's type from the picture's MIME type. AsCovr gives a picture
 * list the types and MIME types a later read of that item returns.
 */
#include "Mp4Pictures.h"

#include "Mp4Tag.h"

namespace sorv::mp4 {

namespace {

constexpr uint32_t kJpegType = 13, kPngType = 14, kBmpType = 27;
// A covr item larger than this is not read: no picture a tag holds comes near it.
constexpr uint64_t kMaxCovrBytes = uint64_t{256} << 20;

// A type outside the three known ones takes its MIME type from the picture bytes themselves.
std::string MimeOf(uint32_t type, const std::string& data) {
    switch (type) {
        case kJpegType:
            return "image/jpeg";
        case kPngType:
            return "image/png";
        case kBmpType:
            return "image/bmp";
        default:
            return common::SniffPictureMime(data);
    }
}

}  // namespace

std::vector<common::Picture> ReadCovr(ByteSource& source, const TFileInfo& info) {
    std::vector<common::Picture> out;
    for (const TIlstItem& item : info.Items) {
        // Items under 8 bytes have no full header, and the size cap bounds the buffer allocated
        // below.
        if (item.Name != kCovr || item.Size < 8 || item.Size > kMaxCovrBytes) continue;
        Bytes bytes(static_cast<std::size_t>(item.Size));
        if (source.ReadAt(item.Offset, bytes.data(), bytes.size()) != bytes.size()) continue;
        // The item's header, then data atoms: size, "data", type (with its version byte),
        // locale, the picture.
        std::size_t at = 8;
        while (at + 16 <= bytes.size()) {
            const uint32_t size = ReadU32BE(bytes.data(), at);
            // A data atom smaller than its own 16-byte header, or one running past the item, ends
            // this item's parsing. Pictures found before it are kept.
            if (size < 16 || size > bytes.size() - at) break;
            if (ToFourCC(bytes.data() + at + 4) == kData) {
                // The mask drops the version byte and leaves the 24-bit type. For example, a
                // 100-byte atom gives 84 picture bytes.
                const uint32_t type = ReadU32BE(bytes.data(), at + 8) & 0xFFFFFF;
                std::string data(reinterpret_cast<const char*>(bytes.data()) + at + 16, size - 16);
                common::Picture p;
                p.type = out.empty() ? PictureFrontCover : PictureOther;
                p.mime = MimeOf(type, data);
                p.data = std::move(data);
                out.push_back(std::move(p));
            }
            at += size;
        }
    }
    return out;
}

Bytes CovrItem(const std::vector<common::Picture>& pictures) {
    if (pictures.empty()) return {};
    Bytes body;
    for (const common::Picture& p : pictures) {
        const uint32_t type = p.mime == "image/png" ? kPngType : p.mime == "image/bmp" ? kBmpType : kJpegType;
        PutU32(body, static_cast<uint32_t>(16 + p.data.size()));
        PutName(body, kData);
        PutU32(body, type);
        PutU32(body, 0);
        body.insert(body.end(), p.data.begin(), p.data.end());
    }
    Bytes item;
    PutU32(item, static_cast<uint32_t>(8 + body.size()));
    PutName(item, kCovr);
    Append(item, body);
    return item;
}

std::vector<common::Picture> AsCovr(std::vector<common::Picture> pictures) {
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        pictures[i].type = i == 0 ? PictureFrontCover : PictureOther;
        pictures[i].description.clear();
        if (pictures[i].mime != "image/png" && pictures[i].mime != "image/bmp") pictures[i].mime = "image/jpeg";
    }
    return pictures;
}

}  // namespace sorv::mp4
