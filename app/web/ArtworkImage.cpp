#include "web/ArtworkImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace sorv {

QImage DecodeJpeg(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

QImage LoadArtworkImage(const ArtworkUrlList& urls, int index, const HttpProgress& progress) {
    if (index < 0 || index >= static_cast<int>(urls.size()) || urls[static_cast<size_t>(index)].empty()) return {};
    try {
        return DecodeJpeg(QByteArray::fromStdString(DownloadArtwork(urls[static_cast<size_t>(index)], progress)));
    } catch (const WebError&) {
        return {};
    }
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
