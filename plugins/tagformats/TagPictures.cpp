/*
 * Reads and replaces embedded pictures in each tag format TagLib exposes, converting between
 * TagLib's per-format picture objects and common::Picture (type, MIME type, description, data).
 * PictureHomeOf picks one home per file kind. ReadPictures and WritePictures then switch on that
 * home and use only the matching pointer in PictureTags, doing nothing when it is null; the FLAC
 * home instead needs tags.file to be a FLAC::File. Writing removes every picture already in the
 * home before adding the given ones, so callers must pass the complete list.
 */
#include "TagPictures.h"

#include <taglib/apetag.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <utility>

#include "TagKinds.h"

namespace sorv::tagformats {

using namespace TagLib;

namespace {

// The APE item keys of the picture types, by type number.
constexpr std::array<const char*, 21> kApeKeys = {
    "Cover Art (Other)",
    "Cover Art (Icon)",
    "Cover Art (Other Icon)",
    "Cover Art (Front)",
    "Cover Art (Back)",
    "Cover Art (Leaflet)",
    "Cover Art (Media)",
    "Cover Art (Lead Artist)",
    "Cover Art (Artist)",
    "Cover Art (Conductor)",
    "Cover Art (Band)",
    "Cover Art (Composer)",
    "Cover Art (Lyricist)",
    "Cover Art (Recording Location)",
    "Cover Art (During Recording)",
    "Cover Art (During Performance)",
    "Cover Art (Video Capture)",
    "Cover Art (Fish)",
    "Cover Art (Illustration)",
    "Cover Art (Band Logotype)",
    "Cover Art (Publisher Logotype)",
};

// Builds the string from the pointer and size, so embedded NULs in picture data are kept.
std::string Data(const ByteVector& v) {
    return std::string(v.data(), v.size());
}
ByteVector Vector(const std::string& s) {
    return ByteVector(s.data(), static_cast<unsigned>(s.size()));
}
// Picture types outside 0..255 read back as PictureOther; for example, 300 or -1 both become
// PictureOther.
int32_t ClampType(int type) {
    return type >= 0 && type <= 255 ? type : PictureOther;
}

// The new picture is handed to addPicture by the callers, and TagLib's FLAC file and Xiph comment
// take ownership of it there. Width and height are set only when PicturePixelSize recognises the
// image; otherwise they keep TagLib's defaults.
FLAC::Picture* MakeFlacPicture(const common::Picture& p) {
    auto* f = new FLAC::Picture;
    f->setType(static_cast<FLAC::Picture::Type>(p.type));
    f->setMimeType(p.mime);
    f->setDescription(FromUtf8(p.description));
    f->setData(Vector(p.data));
    if (const auto size = common::PicturePixelSize(p.data)) {
        f->setWidth(size->first);
        f->setHeight(size->second);
    }
    return f;
}

common::Picture FromFlac(const FLAC::Picture& f) {
    return {ClampType(f.type()), Utf8(f.mimeType()), Utf8(f.description()), Data(f.data())};
}

}  // namespace

// A TrueAudio file's pictures follow its tag: APE when it has one, otherwise ID3v2.
PictureHome PictureHomeOf(Kind kind, bool apeTag) {
    switch (kind) {
        case Kind::Mpeg:
        case Kind::Wav:
        case Kind::Aiff:
            return PictureHome::Id3v2;
        case Kind::TrueAudio:
            return apeTag ? PictureHome::Ape : PictureHome::Id3v2;
        case Kind::Flac:
            return PictureHome::FlacBlocks;
        case Kind::Ogg:
        case Kind::Opus:
        case Kind::Speex:
            return PictureHome::Xiph;
        case Kind::Ape:
        case Kind::WavPack:
        case Kind::Mpc:
            return PictureHome::Ape;
        case Kind::Asf:
            return PictureHome::Asf;
        case Kind::None:
            break;
    }
    return PictureHome::None;
}

std::vector<common::Picture> ReadPictures(PictureHome home, const PictureTags& tags) {
    std::vector<common::Picture> out;
    switch (home) {
        case PictureHome::Id3v2:
            if (!tags.id3v2) break;
            // Frames under the APIC id that are not AttachedPictureFrame are skipped.
            for (ID3v2::Frame* frame : tags.id3v2->frameList("APIC")) {
                const auto* apic = dynamic_cast<const ID3v2::AttachedPictureFrame*>(frame);
                if (!apic) continue;
                out.push_back({ClampType(apic->type()), Utf8(apic->mimeType()), Utf8(apic->description()),
                               Data(apic->picture())});
            }
            break;
        case PictureHome::FlacBlocks:
            if (auto* flac = dynamic_cast<FLAC::File*>(tags.file))
                for (const FLAC::Picture* p : flac->pictureList()) out.push_back(FromFlac(*p));
            break;
        case PictureHome::Xiph:
            if (tags.xiph)
                for (const FLAC::Picture* p : tags.xiph->pictureList()) out.push_back(FromFlac(*p));
            break;
        case PictureHome::Ape:
            if (!tags.ape) break;
            // APE keeps at most one picture per type, so pictures come back ordered by type
            // number, 0 to 20. Each key is looked up upper-cased to match the keys in the map.
            for (std::size_t type = 0; type < kApeKeys.size(); ++type) {
                const APE::ItemListMap& items = tags.ape->itemListMap();
                const auto it = items.find(String(kApeKeys[type]).upper());
                if (it == items.end() || it->second.type() != APE::Item::Binary) continue;
                // The item is the description, a NUL, then the picture.
                const std::string value = Data(it->second.binaryData());
                const std::size_t nul = value.find('\0');
                // An item with no NUL has no description separator and is skipped. The MIME type
                // is sniffed from the data because the item does not store one.
                if (nul == std::string::npos) continue;
                std::string data = value.substr(nul + 1);
                common::Picture p{int32_t(type), common::SniffPictureMime(data), value.substr(0, nul), std::move(data)};
                out.push_back(std::move(p));
            }
            break;
        case PictureHome::Asf:
            // Checking the attribute map first avoids asking for a WM/Picture list the tag does
            // not hold.
            if (!tags.asf || !tags.asf->attributeListMap().contains("WM/Picture")) break;
            for (const ASF::Attribute& a : tags.asf->attribute("WM/Picture")) {
                const ASF::Picture p = a.toPicture();
                if (!p.isValid()) continue;
                out.push_back({ClampType(p.type()), Utf8(p.mimeType()), Utf8(p.description()), Data(p.picture())});
            }
            break;
        case PictureHome::None:
            break;
    }
    return out;
}

void WritePictures(PictureHome home, const PictureTags& tags, const std::vector<common::Picture>& pictures) {
    switch (home) {
        case PictureHome::Id3v2: {
            if (!tags.id3v2) return;
            tags.id3v2->removeFrames("APIC");
            for (const common::Picture& p : pictures) {
                auto* frame = new ID3v2::AttachedPictureFrame;
                const String description = FromUtf8(p.description);
                // Latin-1 is used when the description fits in it; otherwise UTF-16 is used so no
                // characters are lost.
                frame->setTextEncoding(description.isLatin1() ? String::Latin1 : String::UTF16);
                frame->setType(static_cast<ID3v2::AttachedPictureFrame::Type>(p.type));
                frame->setMimeType(p.mime);
                frame->setDescription(description);
                frame->setPicture(Vector(p.data));
                tags.id3v2->addFrame(frame);
            }
            return;
        }
        case PictureHome::FlacBlocks:
            if (auto* flac = dynamic_cast<FLAC::File*>(tags.file)) {
                flac->removePictures();
                for (const common::Picture& p : pictures) flac->addPicture(MakeFlacPicture(p));
            }
            return;
        case PictureHome::Xiph:
            if (!tags.xiph) return;
            tags.xiph->removeAllPictures();
            for (const common::Picture& p : pictures) tags.xiph->addPicture(MakeFlacPicture(p));
            return;
        case PictureHome::Ape:
            if (!tags.ape) return;
            // Every picture key is removed first, so a type that is absent from `pictures` does
            // not survive from the old tag.
            for (const char* key : kApeKeys) tags.ape->removeItem(key);
            for (const common::Picture& p : pictures) {
                // One item per key: a type without a key of its own goes in as "other".
                const std::size_t type = static_cast<std::size_t>(p.type) < kApeKeys.size() ? p.type : 0;
                // The item is marked binary and stores the description, a NUL, then the image
                // bytes, which is the layout ReadPictures splits.
                tags.ape->setItem(kApeKeys[type],
                                  APE::Item(kApeKeys[type], Vector(p.description + '\0' + p.data), true));
            }
            return;
        case PictureHome::Asf:
            if (!tags.asf) return;
            tags.asf->removeItem("WM/Picture");
            for (const common::Picture& p : pictures) {
                ASF::Picture picture;
                picture.setType(static_cast<ASF::Picture::Type>(p.type));
                picture.setMimeType(p.mime);
                picture.setDescription(FromUtf8(p.description));
                picture.setPicture(Vector(p.data));
                tags.asf->addAttribute("WM/Picture", ASF::Attribute(picture));
            }
            return;
        case PictureHome::None:
            return;
    }
}

}  // namespace sorv::tagformats
