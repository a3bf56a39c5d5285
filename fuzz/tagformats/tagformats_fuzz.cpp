// Reading and read-modify-write of every format on an in-memory file. The first byte
// chooses the format and the edit; the rest is the file. Whatever the bytes, reading,
// handing out records, deciding an edit, saving and reading again must neither crash nor
// hang.
#include <taglib/tbytevectorstream.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Cp932.h"
#include "TagFormats.h"
#include "TagMapping.h"

using namespace sorv::tagformats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const Kind kinds[] = {Kind::Mpeg, Kind::Flac, Kind::Ogg,     Kind::Opus, Kind::Speex,     Kind::Wav,
                                 Kind::Aiff, Kind::Ape,  Kind::WavPack, Kind::Mpc,  Kind::TrueAudio, Kind::Asf};
    const uint8_t op = data[0];
    const Kind kind = kinds[(op & 0x0F) % (sizeof kinds / sizeof kinds[0])];
    TagLib::ByteVectorStream stream(
        TagLib::ByteVector(reinterpret_cast<const char*>(data + 1), static_cast<unsigned int>(size - 1)));
    std::unique_ptr<TagFile> file = TagFile::Open(&stream, kind);
    if (!file) return 0;
    const FileValues before = file->Read();
    const std::vector<TTagInfoRec> records = MakeRecords(before);

    // The host sends back what it was given with one change.
    std::vector<TTagInfoRec> sent = records;
    for (TTagInfoRec& r : sent) SetTagFlags(r, 0);
    const std::string text = (op & 0x10) ? std::string("\x93\xFA\x96\x7B", 4) : std::string("edited");
    SetFixedText(reinterpret_cast<char*>(sent[(op >> 5) % 5].Value), TagValueSize, text.data(), text.size());
    const Edit edit = MakeEdit(before, sent.data(), static_cast<int32_t>(sent.size()));
    if (!file->Apply(edit) || file->Save() != TagResultOk) return 0;
    file.reset();

    stream.seek(0);
    std::unique_ptr<TagFile> again = TagFile::Open(&stream, kind);
    (void)again;
    return 0;
}
