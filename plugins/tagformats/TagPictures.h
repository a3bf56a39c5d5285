// Pictures in the tags TagLib reads: ID3v2 APIC frames (v2.2 PIC frames as TagLib turns
// them into APIC), FLAC PICTURE blocks, METADATA_BLOCK_PICTURE in Ogg Vorbis, Opus and
// Speex comments, APE "Cover Art (...)" items and ASF WM/Picture attributes. Each file
// kind keeps its pictures in one place (PictureHome).
#pragma once

#include <vector>

#include "Pictures.h"
#include "TagFormats.h"

namespace TagLib {
class File;
namespace APE {
class Tag;
}
namespace ASF {
class Tag;
}
namespace ID3v2 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
}  // namespace TagLib

namespace sorv::tagformats {

enum class PictureHome { None, Id3v2, FlacBlocks, Xiph, Ape, Asf };

// Where a file of `kind` keeps its pictures; `apeTag`: a TrueAudio file whose tag is APE.
PictureHome PictureHomeOf(Kind kind, bool apeTag);

// The tags a home may be in; null where the file has none (writing needs the one of its
// home).
struct PictureTags {
    TagLib::File* file = nullptr;
    TagLib::ID3v2::Tag* id3v2 = nullptr;
    TagLib::Ogg::XiphComment* xiph = nullptr;
    TagLib::APE::Tag* ape = nullptr;
    TagLib::ASF::Tag* asf = nullptr;
};

std::vector<common::Picture> ReadPictures(PictureHome home, const PictureTags& tags);
// Replaces the pictures of the home by `pictures`, in their order.
void WritePictures(PictureHome home, const PictureTags& tags, const std::vector<common::Picture>& pictures);

}  // namespace sorv::tagformats
