// The atom walk on arbitrary bytes: no crash, no hang, no read outside the data.
#include <cstddef>
#include <cstdint>

#include "Mp4Tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sorv::mp4::MemorySource source(data, size);
    sorv::mp4::TFileInfo info;
    sorv::mp4::WalkFile(source, info);
    return 0;
}
