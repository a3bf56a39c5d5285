#pragma once
// Pictures: artwork JPEG decoding and writing through Qt's image I/O, and any picture
// read within the bounds of pictures from outside (web/JpegCheck.h). This needs QtGui, so
// it is a library of its own (sorvane_artwork_image) beside the core, for the window.
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include "web/Artwork.h"

namespace sorv {

// The picture `reader` reads, when its size is within the bounds of JpegCheck.h: judged
// from the header before anything is decoded (for a JPEG with what its decoder keeps
// besides; a format that tells no size there is judged after), with Qt's allocation limit
// set to the same memory bound. A null image otherwise or when it cannot be read.
QImage ReadBoundedPicture(QImageReader& reader);

// The picture in JPEG data; a null image when the data is not a JPEG image or the picture
// is over the bounds (a progressive picture's coefficients counted).
QImage DecodeJpeg(const QByteArray& data);

// Downloads and decodes urls[index]: a null image when the address is empty, the download
// fails or the data is no JPEG image; a download given up on throws (see DownloadArtwork).
QImage LoadArtworkImage(const ArtworkUrlList& urls, int index, const HttpProgress& progress);

// Writes `image` as JPEG to `path` through a temporary file in the same folder that then
// replaces it, so a failed write leaves no partial file. False when it failed (or the
// image is null).
bool SaveJpeg(const QImage& image, const QString& path);

}  // namespace sorv
