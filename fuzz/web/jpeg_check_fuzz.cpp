// The header reading and bounded decoding of pictures from outside on arbitrary bytes: no
// crash, no read outside the data, no more memory than the bounds allow (libFuzzer's RSS
// limit), and a picture taken is one whose header is within the bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "web/JpegCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<sorv::JpegHeader> header = sorv::ReadJpegHeader(bytes);
    if (header && (header->width <= 0 || header->height <= 0 || header->coefficientBytes < 0)) std::abort();
    if (sorv::IsJpegPicture(bytes) && !(header && sorv::JpegFitsBounds(*header))) std::abort();
    return 0;
}
