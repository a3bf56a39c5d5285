// The atom walk on arbitrary bytes: no crash, no hang, no read outside the data. The same
// bytes also go through the text rules a value record is cut by, which must give a
// prefix of the text that fits the record and holds no zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Mp4Tag.h"

using namespace sorv::mp4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    TFileInfo info;
    WalkFile(source, info);
    for (const std::string* t : {&info.Tag.Title, &info.Tag.Genre, &info.Tag.Comment})
        if (t->size() > kTextCapacity || t->find('\0') != std::string::npos) std::abort();

    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, kTextCapacity + 3));
    bool cut = false;
    const std::string shown = HandedOutText(text, size, cut);
    if (shown.size() > kTextCapacity || text.compare(0, shown.size(), shown) != 0 ||
        shown.find('\0') != std::string::npos)
        std::abort();
    if (size > kTextCapacity && text.find('\0') == std::string::npos && !cut) std::abort();
    if (const int32_t n = GenreNumberOf(text); n < 0 || n > kGenreChoiceCount) std::abort();
    return 0;
}
