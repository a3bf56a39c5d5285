// Read-modify-write on an in-memory file. The first bytes choose the edit; the rest is
// the file. Whenever the writer reports success, the new file must read back undamaged
// with exactly the values written, and a second save must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Mp4Tag.h"

using namespace sorv::mp4;

static std::vector<uint8_t> WriteOnce(const uint8_t* data, size_t size, const TMP4TagValues& values, WriteResult& r) {
    MemorySource source(data, size);
    TFileInfo info;
    WalkFile(source, info);
    MemorySink sink;
    r = WriteTags(source, info, values, sink);
    return sink.bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t op = data[0], len = data[1], num = data[2], which = data[3];
    data += 4;
    size -= 4;

    MemorySource source(data, size);
    TFileInfo info;
    WalkFile(source, info);
    TMP4TagValues v = info.Tag;
    const std::string text(len, char('a' + (op & 15)));
    switch (which % 8) {
        case 0:
            v.Title = text;
            break;
        case 1:
            v.Artist = text, v.Album.clear();
            break;
        case 2:
            v.Year = text, v.Comment = text;
            break;
        case 3:
            v.Track = num * 300, v.Disk = num - 3;
            break;
        case 4:
            // A list name in any case, or a free text.
            v.Genre = num & 1 ? std::string(Mp4GenreTable[num % kGenreChoiceCount]) : text;
            if ((num & 2) && !v.Genre.empty()) v.Genre[0] = char(v.Genre[0] ^ 0x20);
            break;
        case 5:
            v.Tempo = num * 1000;
            break;
        case 6:
            v = TMP4TagValues{};
            break;
        default:
            break;
    }

    WriteResult r;
    const std::vector<uint8_t> out = WriteOnce(data, size, v, r);
    if (r != WriteResult::Ok) return 0;

    MemorySource check(out.data(), out.size());
    TFileInfo reread;
    WalkFile(check, reread);
    if (reread.Damaged || reread.MoovCount != 1 || !SameEditedFields(reread.Tag, ExpectedAfterWrite(info.Tag, v)))
        std::abort();

    WriteResult again;
    if (WriteOnce(out.data(), out.size(), reread.Tag, again) != out || again != WriteResult::Ok) std::abort();
    return 0;
}
