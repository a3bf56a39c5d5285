// Pictures in an MP4 tag list: the "covr" item, whose data atoms each hold one picture
// (type 13 JPEG, 14 PNG, 27 BMP). The item carries no picture types: the first picture
// is the front cover, the others are "other".
#pragma once

#include <vector>

#include "Mp4Bytes.h"
#include "Mp4Io.h"
#include "Pictures.h"

namespace sorv::mp4 {

struct TFileInfo;

inline constexpr FourCC kCovr = MakeFourCC("covr");

// The pictures of the file's covr items, in file order.
std::vector<common::Picture> ReadCovr(ByteSource& source, const TFileInfo& info);
// The covr item holding `pictures` (nothing for none).
Bytes CovrItem(const std::vector<common::Picture>& pictures);
// `pictures` as the file will hold them: the types a read gives back (front, then other).
std::vector<common::Picture> AsCovr(std::vector<common::Picture> pictures);

}  // namespace sorv::mp4
