#pragma once
// Shared by the web tests: shortened request limits for one test, a port nobody listens
// on, JPEG and PNG pictures made on the spot.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <filesystem>
#include <string>

#include "web/WebHttp.h"

namespace sorv::test {

class ScopedHttpLimits {
public:
    explicit ScopedHttpLimits(const HttpLimits& limits) : old_(SetHttpLimits(limits)) {}
    ~ScopedHttpLimits() { SetHttpLimits(old_); }
    ScopedHttpLimits(const ScopedHttpLimits&) = delete;
    ScopedHttpLimits& operator=(const ScopedHttpLimits&) = delete;

private:
    HttpLimits old_;
};

// A port on 127.0.0.1 that was free a moment ago and has no listener now.
int ClosedPort();

// A picture of one colour, `width` x `height`.
QImage Picture(int width, int height, Qt::GlobalColor color);
// Writes `image` to `path` in the given format ("jpeg", "png").
void WritePicture(const QImage& image, const std::filesystem::path& path, const char* format);

// A small JPEG (16 x 16 pixels of data, baseline or progressive) whose frame header
// declares width x height: a decoder that believes it fills in the rest.
QByteArray JpegDeclaring(int width, int height, bool progressive);

// The message a WebError carries, or "(none)" when `f` throws nothing.
template <typename F>
QString WebErrorOf(F&& f) {
    try {
        f();
    } catch (const WebError& e) {
        return e.Message();
    }
    return QStringLiteral("(none)");
}

}  // namespace sorv::test
