#pragma once
// Pictures from outside, judged before they are decoded: a JPEG header read with libjpeg
// (no image memory is allocated for it), the bounds every decoder of such pictures keeps,
// and whether bytes decode as a JPEG picture at all. A small library of its own (QtCore
// and libjpeg): the command line checks pictures without Qt's image I/O (and QtGui with its
// display libraries, which would load at every start of the tool), the window's picture
// library checks them before Qt decodes them.
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace sorv {

// No side of a picture may be longer than this ...
inline constexpr int kMaxPictureSide = 10000;
// ... nor may decoding it take more memory than this: the picture as shown (4 bytes a
// pixel) and what the decoder keeps besides (a progressive JPEG keeps every coefficient).
// The same figure as Qt's own image allocation limit.
inline constexpr int64_t kMaxPictureMemory = int64_t{256} << 20;
inline constexpr int kMaxPictureMemoryMb = static_cast<int>(kMaxPictureMemory >> 20);

// Whether a picture of width x height, whose decoder keeps `decoderBytes` besides the
// picture, stays within both bounds. A side of 0 or less never does.
bool PictureFitsBounds(int64_t width, int64_t height, int64_t decoderBytes = 0);

struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    // The coefficients a progressive (or multi-scan) picture is decoded through; 0 for a
    // baseline picture, which is decoded a row of blocks at a time.
    int64_t coefficientBytes = 0;
};
// The header of JPEG data (up to the first scan); nullopt when the data does not start
// with a readable JPEG header.
std::optional<JpegHeader> ReadJpegHeader(const QByteArray& data);
bool JpegFitsBounds(const JpegHeader& header);

// True when `data` is a JPEG picture within the bounds that decodes. Like Qt's JPEG
// reader, a picture whose data ends early still counts (libjpeg fills the rest); data that
// is no JPEG, a picture over the bounds, or one libjpeg cannot decode does not. The header
// is judged before anything is decoded, and libjpeg itself is held to kMaxPictureMemory.
bool IsJpegPicture(const QByteArray& data);

}  // namespace sorv
