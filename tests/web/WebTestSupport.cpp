/*
 * Helpers for the web tests built on the socket API and Qt's image writer. They provide a loopback
 * port with no listener, single-colour pictures written to disk, and a JPEG whose frame header
 * claims a size its pixel data lacks.
 */
#include "WebTestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>

namespace sorv::test {

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. Since listen
// is never called and the socket is closed, nothing accepts on that port. If bind or getsockname
// fails, 0 comes back.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

QImage Picture(int width, int height, Qt::GlobalColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

void WritePicture(const QImage& image, const std::filesystem::path& path, const char* format) {
    QImageWriter writer(QString::fromStdString(path.string()), format);
    writer.write(image);
}

QByteArray JpegDeclaring(int width, int height, bool progressive) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(Picture(16, 16, Qt::magenta));
    // The frame header (SOF0 baseline, SOF2 progressive): marker, length, precision, then
    // height and width, big-endian.
    const char sof[] = {'\xFF', progressive ? '\xC2' : '\xC0'};
    // Counting from the marker, bytes 2–3 are the segment length and byte 4 the precision, so the
    // height sits at offsets 5–6 and the width at 7–8. A marker that is not found, or a header cut
    // short, gives an empty array.
    const qsizetype at = data.indexOf(QByteArray(sof, 2));
    if (at < 0 || at + 9 > data.size()) return {};
    // Written big-endian: a height of 1000 (0x03E8) becomes 0x03 and then 0xE8.
    data[at + 5] = static_cast<char>(height >> 8);
    data[at + 6] = static_cast<char>(height & 0xFF);
    data[at + 7] = static_cast<char>(width >> 8);
    data[at + 8] = static_cast<char>(width & 0xFF);
    return data;
}

}  // namespace sorv::test
