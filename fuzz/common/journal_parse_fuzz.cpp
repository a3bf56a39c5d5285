// The journal parser on any bytes: it never reads past them, and what it accepts
// writes back to the same bytes. The first byte, when odd, asks for a valid checksum on
// the rest, so that the fuzzer reaches past the checksum into the entries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "InPlaceJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sorv::common;
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        const uint32_t crc = Crc32(text.data(), text.size());
        for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>(crc >> (8 * i)));
    }
    std::vector<JournalEntry> entries;
    if (ParseJournal(text, entries) && SerializeJournal(entries) != text) std::abort();
    return 0;
}
