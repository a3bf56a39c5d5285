#include "web/ArtworkImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include "web/JpegCheck.h"

namespace sorv {

namespace {

// How far into a JPEG file its header is looked for (markers, EXIF and colour profiles
// before the first scan); a picture whose header lies further is refused.
constexpr qint64 kJpegHeaderWindow = qint64{1} << 20;

}  // namespace

QImage ReadBoundedPicture(QImageReader& reader) {
    // The start of the data, taken before the reader has read any of it.
    QIODevice* device = reader.device();
    if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) return {};
    const QByteArray head = device->peek(kJpegHeaderWindow);
    // A JPEG's decoder keeps more than the picture when it is progressive: libjpeg reads
    // what it would keep from the header.
    if (reader.format() == "jpeg") {
        const std::optional<JpegHeader> header = ReadJpegHeader(head);
        if (!header || !JpegFitsBounds(*header)) return {};
    }
    // The size comes from the header; nothing is decoded before it is judged. A format
    // whose header tells none is held by the allocation limit alone, and judged after.
    const QSize size = reader.size();
    if (size.isValid() && !PictureFitsBounds(size.width(), size.height())) return {};
    reader.setAllocationLimit(kMaxPictureMemoryMb);
    QImage image;
    if (!reader.read(&image) || !PictureFitsBounds(image.width(), image.height())) return {};
    return image;
}

QImage DecodeJpeg(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    return ReadBoundedPicture(reader);
}

QImage LoadArtworkImage(const ArtworkUrlList& urls, int index, const HttpProgress& progress) {
    return DecodeJpeg(QByteArray::fromStdString(DownloadArtwork(urls, index, progress)));
}

bool SaveJpeg(const QImage& image, const QString& path) {
    if (image.isNull() || path.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, "jpeg");
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace sorv
