// The pixel size and type read from a picture's first bytes, on arbitrary bytes: no crash,
// no read outside the data, and a size only for a picture it names a type for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto pixels = sorv::common::PicturePixelSize(bytes);
    if (pixels && (pixels->first <= 0 || pixels->second <= 0 || sorv::common::SniffPictureMime(bytes).empty()))
        std::abort();
    return 0;
}
