#pragma once
// Artwork pictures: JPEG decoding and writing through Qt's image I/O. This needs QtGui,
// so it is a library of its own (sorvane_artwork_image) beside the core, shared by the
// artwork dialog and sorvane-cli.
#include <QByteArray>
#include <QImage>
#include <QString>

#include "web/Artwork.h"

namespace sorv {

// The picture in JPEG data; a null image when the data is not a JPEG image.
QImage DecodeJpeg(const QByteArray& data);

// Downloads and decodes urls[index]: a null image when the address is empty, the download
// fails or the data is no JPEG image.
QImage LoadArtworkImage(const ArtworkUrlList& urls, int index, const HttpProgress& progress);

// Writes `image` as JPEG to `path` through a temporary file in the same folder that then
// replaces it, so a failed write leaves no partial file. False when it failed (or the
// image is null).
bool SaveJpeg(const QImage& image, const QString& path);

}  // namespace sorv
