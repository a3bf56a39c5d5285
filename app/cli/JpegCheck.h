#pragma once
// Whether downloaded bytes are a JPEG picture, checked by decoding them with libjpeg: the
// command line saves a served picture as it came, without Qt's image I/O (and QtGui with
// its display libraries, which would load at every start of the tool).
#include <QByteArray>

namespace sorv {

// True when `data` decodes as a JPEG picture. Like Qt's JPEG reader, a picture whose data
// ends early still counts (libjpeg fills the rest); data that is no JPEG, or that libjpeg
// cannot decode, does not.
bool IsJpegPicture(const QByteArray& data);

}  // namespace sorv
