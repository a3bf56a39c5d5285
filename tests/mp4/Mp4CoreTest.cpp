// The walker and the writer core on files built in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "Mp4Tag.h"
#include "Mp4TestSupport.h"
#include "Mp4WalkCache.h"

namespace sorv::test::mp4 {
namespace {

using sorv::mp4::MemorySink;
using sorv::mp4::MemorySource;
using sorv::mp4::TFileInfo;
using sorv::mp4::TMP4TagValues;
using sorv::mp4::WriteResult;

// This is an ftyp atom whose payload is a major brand, a zero minor version and a compatible brand
// list. Every file built below starts with it.
const std::string kFtyp = Box("ftyp", "M4A " + U32(0) + "M4A isom");

// Walks a file held in a string and returns everything WalkFile collected: tags, atoms, tables and
// damage flags.
TFileInfo Walk(const std::string& file) {
    MemorySource src(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    TFileInfo info;
    sorv::mp4::WalkFile(src, info);
    return info;
}

// The file is walked first because WriteTags takes the walk of the same source. The sink's bytes
// are copied into `out`, and the result code is returned, so a refusal leaves `out` as whatever
// the sink held.
WriteResult Write(const std::string& file, const TMP4TagValues& values, std::string& out) {
    MemorySource src(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    TFileInfo info;
    sorv::mp4::WalkFile(src, info);
    MemorySink sink;
    const WriteResult r = sorv::mp4::WriteTags(src, info, values, sink);
    out.assign(sink.bytes.begin(), sink.bytes.end());
    return r;
}

// Writes `change` applied to the values read from `file`, as the host does.
template <typename F>
std::string Edit(const std::string& file, F change, WriteResult expect = WriteResult::Ok) {
    // Starting from the values just read means every field that `change` leaves alone is written
    // back exactly as it was read, which is how the host saves.
    TMP4TagValues v = Walk(file).Tag;
    change(v);
    std::string out;
    EXPECT_EQ(Write(file, v, out), expect);
    return out;
}

std::vector<std::string> ItemNames(const std::string& file) {
    std::vector<std::string> names;
    // Only the first four bytes of each name are kept, so the lists compare item types in file
    // order.
    for (const auto& it : Walk(file).Items) names.emplace_back(it.Name.data(), 4);
    return names;
}

// Collects every chunk offset from every stco or co64 table, in table order. The entry count sits
// 4 bytes into the content, after version and flags, and the entries start at byte 8. A co64 entry
// i is two big-endian halves at 8+8i and 12+8i, joined as high<<32 | low.
std::vector<uint64_t> ChunkOffsets(const std::string& file) {
    std::vector<uint64_t> out;
    const TFileInfo info = Walk(file);
    for (const auto& t : info.ChunkOffsetTables) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + t.ContentOffset();
        const uint32_t n = sorv::mp4::ReadU32BE(p, 4);
        const bool wide = t.Name == sorv::mp4::MakeFourCC("co64");
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(wide
                              ? uint64_t(sorv::mp4::ReadU32BE(p, 8 + 8 * i)) << 32 | sorv::mp4::ReadU32BE(p, 12 + 8 * i)
                              : sorv::mp4::ReadU32BE(p, 8 + 4 * i));
    }
    return out;
}

// Distinct bytes, so that a chunk offset that points anywhere else is noticed.
std::string MediaBytes(std::size_t n) {
    std::string s(n, '\0');
    // Byte i is (7i + i/251) & 0xFF, so i=1 gives 7 and i=2 gives 14. The i/251 term makes
    // positions 256 apart differ: i=0 gives 0 but i=256 gives 1.
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// Some names are split into two literals because "\xA9" followed directly by A, a, d or c would
// take that hex letter into the escape. The names starting with n, g, t and w can stay in one
// piece.
const std::string kNam = "\xA9nam",
                  kArt =
                      "\xA9"
                      "ART",
                  kAlb =
                      "\xA9"
                      "alb",
                  kDay =
                      "\xA9"
                      "day",
                  kCmt =
                      "\xA9"
                      "cmt",
                  kGen = "\xA9gen", kToo = "\xA9too", kWrt = "\xA9wrt";

// ---------------------------------------------------------------------------------------
// Reading

TEST(Mp4Reader, ReadsItemsNumbersAndStreamProperties) {
    // trkn is laid out as two zero bytes, number, total and two zero bytes. disk is laid out as
    // two zero bytes, number and total. tmpo and cpil use data type 21.
    const std::string ilst =
        Ilst(TextItem(kNam, "Title") + TextItem(kArt, "Artist") + TextItem(kAlb, "Album") +
             TextItem(kDay, "2004-05-01T07:00:00Z") + TextItem(kCmt, "Note") +
             DataItem("trkn", 0, U16(0) + U16(3) + U16(12) + U16(0)) + DataItem("disk", 0, U16(0) + U16(2) + U16(5)) +
             DataItem("gnre", 0, U16(1)) + DataItem("tmpo", 21, U16(300)) + TextItem(kToo, "enc") +
             TextItem(kWrt, "Composer") + DataItem("cpil", 21, std::string(1, '\x01')) + TextItem(kGen, "Free"));
    // Duration is the track's duration over its time scale: 441000 / 44100 = 10.0 seconds, the
    // value checked below.
    const std::string file = kFtyp + Moov(Trak(44100, 441000, {}) + Udta(ilst));
    const TMP4TagValues v = Walk(file).Tag;
    EXPECT_EQ(v.Title, "Title");
    EXPECT_EQ(v.Artist, "Artist");
    EXPECT_EQ(v.Album, "Album");
    EXPECT_EQ(v.Year, "2004-05-01T07:00:00Z");  // the whole date, not its first 8 bytes
    EXPECT_EQ(v.Comment, "Note");
    EXPECT_EQ(v.Track, 3);
    EXPECT_EQ(v.TrackCount, 12);
    EXPECT_EQ(v.Disk, 2);
    EXPECT_EQ(v.DiskCount, 5);
    EXPECT_EQ(v.GenreNumber, 1);
    EXPECT_EQ(v.GenreName, "Blues");
    EXPECT_EQ(v.Tempo, 300);
    EXPECT_EQ(v.Tool, "enc");
    EXPECT_EQ(v.Composer, "Composer");
    EXPECT_EQ(v.Compilation, 1);
    EXPECT_EQ(v.GenreText, "Free");
    EXPECT_EQ(v.Genre, "Free");  // a genre text wins over a list number
    EXPECT_DOUBLE_EQ(v.Duration, 10.0);
    EXPECT_EQ(v.Channels, 2);
    EXPECT_EQ(v.SampleRate, 44100);
    EXPECT_EQ(v.Codec, "AAC");
}

// The edited fields of a read as one line, so a case states all it expects.
std::string Summary(const TMP4TagValues& v) {
    return "title=" + v.Title + " artist=" + v.Artist + " album=" + v.Album + " gnre=" + std::to_string(v.GenreNumber) +
           " (" + v.GenreName + ") track=" + std::to_string(v.Track) + "/" + std::to_string(v.TrackCount) +
           " disk=" + std::to_string(v.Disk) + " tempo=" + std::to_string(v.Tempo) + " genre=" + v.Genre;
}

TEST(Mp4Reader, ItemEdgeCases) {
    // This is the summary of a tag list where nothing was read.
    const std::string none = "title= artist= album= gnre=0 () track=0/0 disk=0 tempo=0 genre=";
    struct Case {
        const char* what;
        std::string items;
        std::string expect;
    };
    // In the short-number case, the one-byte tempo 0x01 is read as the high byte with a missing
    // low byte of 0, giving 256. The two-byte trkn gives number 7 and a missing total of 0.
    const std::vector<Case> cases = {
        {"gnre 148 is unknown", DataItem("gnre", 0, U16(148)),
         "title= artist= album= gnre=148 (unknown) track=0/0 disk=0 tempo=0 genre="},
        {"gnre 0 is unknown", DataItem("gnre", 0, U16(0)),
         "title= artist= album= gnre=0 (unknown) track=0/0 disk=0 tempo=0 genre="},
        {"16-bit track and disc numbers",
         DataItem("trkn", 0, U16(0) + U16(300) + U16(400) + U16(0)) + DataItem("disk", 0, U16(0) + U16(258) + U16(0)),
         "title= artist= album= gnre=0 () track=300/400 disk=258 tempo=0 genre="},
        {"a title of 300 bytes reads as 255", TextItem(kNam, std::string(300, 'x')),
         "title=" + std::string(255, 'x') + " artist= album= gnre=0 () track=0/0 disk=0 tempo=0 genre="},
        {"a lone zero byte is empty", TextItem(kNam, std::string(1, '\0')), none},
        {"cover art of 50000 bytes does not end the scan",
         DataItem("covr", 13, std::string(50000, 'j')) + TextItem(kArt, "After"),
         "title= artist=After album= gnre=0 () track=0/0 disk=0 tempo=0 genre="},
        {"the later of two items wins", TextItem(kAlb, "One") + TextItem(kAlb, "Two"),
         "title= artist= album=Two gnre=0 () track=0/0 disk=0 tempo=0 genre="},
        {"a second data atom is not part of the value",
         Box(kArt, Box("data", U32(1) + U32(0) + "A") + Box("data", U32(1) + U32(0) + "B")),
         "title= artist=A album= gnre=0 () track=0/0 disk=0 tempo=0 genre="},
        {"numbers shorter than their layout read missing bytes as 0",
         DataItem("trkn", 0, U16(0) + U16(7)) + DataItem("tmpo", 21, std::string(1, '\x01')),
         "title= artist= album= gnre=0 () track=7/0 disk=0 tempo=256 genre="},
        {"gnre alone shows its list name", DataItem("gnre", 0, U16(18)),
         "title= artist= album= gnre=18 (Rock) track=0/0 disk=0 tempo=0 genre=Rock"},
        {"a genre text wins over gnre, whichever comes first", DataItem("gnre", 0, U16(18)) + TextItem(kGen, "Jazz"),
         "title= artist= album= gnre=18 (Rock) track=0/0 disk=0 tempo=0 genre=Jazz"},
        {"an empty genre text leaves the list name", TextItem(kGen, "") + DataItem("gnre", 0, U16(9)),
         "title= artist= album= gnre=9 (Jazz) track=0/0 disk=0 tempo=0 genre=Jazz"},
        {"items this plug-in does not know are skipped", TextItem("\xA9grp", "Group") + TextItem(kNam, "T"),
         "title=T artist= album= gnre=0 () track=0/0 disk=0 tempo=0 genre="},
    };
    // Each case is wrapped as ftyp plus a movie holding only udta/meta/ilst. No item problem may
    // mark the file damaged.
    for (const Case& c : cases) {
        const TFileInfo info = Walk(kFtyp + Moov(Udta(Ilst(c.items))));
        EXPECT_EQ(Summary(info.Tag), c.expect) << c.what;
        EXPECT_FALSE(info.Damaged) << c.what;
    }
}

TEST(Mp4Reader, StructureEdgeCases) {
    const std::string tags = Udta(Ilst(TextItem(kNam, "T")));
    struct Case {
        const char* what;
        std::string file;
        std::string title;
        bool damaged;
    };
    // A size field of 1 means a 64-bit size follows the type. Its high half is 0 and its low half
    // counts the 16-byte header plus the tags.
    const std::string moov64 = U32(1) + "moov" + U32(0) + U32(uint32_t(16 + tags.size())) + tags;
    // A final atom of size 0 runs to the end of the file. Cutting the movie at 200 bytes still
    // yields the title but sets Damaged. An atom claiming 4 bytes is smaller than its own 8-byte
    // header.
    const std::vector<Case> cases = {
        {"not MP4: the first size passes the end", U32(1000) + "abcd" + "rest", "", true},
        {"plain text", "hello world, this is not a movie", "", true},
        {"64-bit movie header", kFtyp + moov64, "T", false},
        {"final atom with size 0 runs to the end", kFtyp + Moov(tags) + U32(0) + "mdat" + "xxxx", "T", false},
        {"zero bytes after the last atom", kFtyp + Moov(tags) + std::string(1024, '\0'), "T", false},
        {"movie cut short is read but marked", kFtyp + Moov(tags + Trak(1000, 5000, {1, 2})).substr(0, 200), "T", true},
        {"item running past the list", kFtyp + Moov(Box("udta", FullBox("meta", U32(100) + "ilst" + U32(60) + kNam))),
         "", true},
        {"atom size below its header", kFtyp + Moov(tags + U32(4) + "junk"), "T", true},
        {"QuickTime meta without version and flags",
         kFtyp + Moov(Box("udta", Box("meta", FullBox("hdlr", U32(0) + "mdirappl" + std::string(10, '\0')) +
                                                  Ilst(TextItem(kNam, "QT"))))),
         "QT", false},
    };
    // Problem is printed beside a wrong Damaged flag so the reason the walker gave is visible.
    for (const Case& c : cases) {
        const TFileInfo info = Walk(c.file);
        EXPECT_EQ(info.Tag.Title, c.title) << c.what;
        EXPECT_EQ(info.Damaged, c.damaged) << c.what << ": " << info.Problem;
    }
}

// Forty nested trak levels exceed the walker's depth limit. 250000 header-only 8-byte skip atoms
// exceed its atom limit. Both mark the file damaged, and no more than 200000 atoms are kept.
TEST(Mp4Reader, NestingAndAtomCountAreCapped) {
    std::string deep = Udta(Ilst(TextItem(kNam, "T")));
    for (int i = 0; i < 40; ++i) deep = Box("trak", deep);
    EXPECT_TRUE(Walk(kFtyp + Moov(deep)).Damaged);
    std::string many;
    for (int i = 0; i < 250000; ++i) many += U32(8) + "skip";
    const TFileInfo info = Walk(kFtyp + Moov(many));
    EXPECT_TRUE(info.Damaged);
    EXPECT_LE(info.Atoms.size(), 200000u);
}

// The chapter track's handler is "text" rather than "soun", so it is ignored. The second sound
// track supplies 48000 Hz, 2 channels and 7000 / 1000 = 7.0 seconds.
TEST(Mp4Reader, StreamPropertiesComeFromTheLastSoundTrack) {
    const std::string audio1 = Trak(1000, 1000, {}, 1, 22050);
    const std::string audio2 = Trak(1000, 7000, {}, 2, 48000);
    const std::string chapters = Trak(10, 999, {}, 0, 0, "text");
    TFileInfo info = Walk(kFtyp + Moov(audio1 + audio2 + chapters));
    EXPECT_EQ(info.Tag.SampleRate, 48000);
    EXPECT_EQ(info.Tag.Channels, 2);
    EXPECT_DOUBLE_EQ(info.Tag.Duration, 7.0);

    // A version-1 media header: 64-bit times.
    const std::string mdhd1 =
        Box("mdhd", U32(0x01000000) + U32(0) + U32(0) + U32(0) + U32(0) + U32(22050) + U32(1) + U32(0) + U32(0));
    info = Walk(kFtyp + Moov(Box("trak", Box("mdia", mdhd1))));
    EXPECT_NEAR(info.Tag.Duration, 4294967296.0 / 22050, 1e-6);
}

// ---------------------------------------------------------------------------------------
// Writing

struct Layout {
    std::string file;
    // This is the offset of the first media byte, just past the 8-byte mdat header.
    std::size_t mdatData;  // offset of the media bytes
};

// ftyp, moov (one track whose chunks point into the media data), mdat; or mdat first.
Layout MakeFile(const std::string& udta, bool moovFirst, const std::string& afterMoov = "", bool co64 = false,
                uint32_t chunkBase = 0) {
    const std::string media = MediaBytes(4000);
    const auto moovFor = [&](uint32_t dataAt) {
        std::vector<uint32_t> chunks;
        for (uint32_t k = 0; k < 4; ++k) chunks.push_back(chunkBase ? chunkBase + k : dataAt + 1000 * k);
        return Moov(Trak(44100, 44100, chunks, 2, 44100, "soun", co64) + udta);
    };
    if (moovFirst) {
        const std::size_t moovSize = moovFor(0).size();
        const std::size_t dataAt = kFtyp.size() + moovSize + afterMoov.size() + 8;
        return {kFtyp + moovFor(uint32_t(dataAt)) + afterMoov + Box("mdat", media), dataAt};
    }
    const std::size_t dataAt = kFtyp.size() + 8;
    return {kFtyp + Box("mdat", media) + moovFor(uint32_t(dataAt)) + afterMoov, dataAt};
}

// Every chunk offset of `after` points at the bytes its counterpart in `before` pointed at.
void ExpectMediaIntact(const std::string& before, const std::string& after) {
    // For each chunk, the 16 bytes at the old offset in `before` must equal the 16 bytes at the
    // new offset in `after`. Offsets whose 16 bytes lie beyond the old file are skipped, but the
    // two lists must have the same length.
    const auto a = ChunkOffsets(before), b = ChunkOffsets(after);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] + 16 > before.size()) continue;
        ASSERT_LE(b[i] + 16, after.size());
        EXPECT_EQ(before.substr(a[i], 16), after.substr(b[i], 16)) << "chunk " << i;
    }
}

// sameLength says whether the file keeps its length, meaning the tags fit into the old udta, a
// padding atom or a free atom. When they do not fit, the media shifts and the chunk offsets must
// follow it.
TEST(Mp4Writer, PlacesTheNewTagsAndKeepsTheMediaWhereverTheMovieIs) {
    struct Case {
        const char* what;
        Layout layout;
        std::string title;
        bool sameLength;
    };
    const std::string small = Udta(Ilst(TextItem(kNam, "Old")));
    const std::string roomy = Udta(Ilst(TextItem(kNam, "Old")), 1000);
    const std::string longTitle(200, 'L');
    // "Ne1" has the same length as "Old", so the new udta is exactly as large as the old one. The
    // free atom inside the movie is 8 + 1992 = 2000 bytes.
    const std::vector<Case> cases = {
        {"room in the old udta, movie first", MakeFile(roomy, true), longTitle, true},
        {"shorter title, movie first", MakeFile(roomy, true), "S", true},
        {"no room, movie first: media shifts", MakeFile(small, true), longTitle, false},
        {"no room, co64, movie first", MakeFile(small, true, "", true), longTitle, false},
        {"no room, movie last", MakeFile(small, false), longTitle, false},
        {"no udta at all, movie first", MakeFile("", true), longTitle, false},
        {"a free atom behind the movie takes the growth", MakeFile(small, true, Box("free", std::string(2000, '\0'))),
         longTitle, true},
        {"an old udta exactly as large as the new one", MakeFile(small, true), "Ne1", true},
        {"no udta, a free atom inside the movie takes the tags", MakeFile(Box("free", std::string(1992, '\0')), true),
         longTitle, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& before = c.layout.file;
        const std::string after = Edit(before, [&](auto& v) { v.Title = c.title; });
        EXPECT_EQ(after.size() == before.size(), c.sameLength);
        const TFileInfo info = Walk(after);
        EXPECT_FALSE(info.Damaged) << info.Problem;
        EXPECT_EQ(info.Tag.Title, c.title);
        ExpectMediaIntact(before, after);
        // A second save of the same values changes nothing.
        EXPECT_EQ(Edit(after, [](auto&) {}), after);
    }
}

// Each case must be refused with its own result code and not written. The title is lengthened to
// 200 bytes, so the movie has to grow.
TEST(Mp4Writer, RefusesWhatItCannotWriteSafely) {
    const std::string small = Udta(Ilst(TextItem(kNam, "Old")));
    const std::string longTitle(200, 'L');
    struct Case {
        const char* what;
        std::string file;
        WriteResult expect;
    };
    const std::string sidxFirst = kFtyp + FullBox("sidx", std::string(24, '\0')) + Moov(Trak(1000, 0, {}) + small) +
                                  Box("moof", FullBox("mfhd", U32(1))) + Box("mdat", "data");
    // A chunk base of 0xFFFFFFF0 leaves less than 16 bytes below the 32-bit limit, so no 32-bit
    // stco entry can absorb the growth.
    const std::vector<Case> cases = {
        {"no movie", kFtyp + Box("mdat", "xx"), WriteResult::NoMovie},
        {"two movies", kFtyp + Moov(small) + Moov(small), WriteResult::Damaged},
        {"movie cut short", (kFtyp + Moov(small + Trak(1, 1, {1}))).substr(0, 120), WriteResult::Damaged},
        {"a 32-bit chunk offset would overflow", MakeFile(small, true, "", false, 0xFFFFFFF0u).file,
         WriteResult::Unsupported},
        {"a segment index in front of a growing movie", sidxFirst, WriteResult::Unsupported},
        {"a tag list keyed by another handler",
         kFtyp + Moov(Box("udta", FullBox("meta", FullBox("hdlr", U32(0) + "mdta" + std::string(12, '\0')) +
                                                      Ilst(TextItem(U32(1), "keyed"))))),
         WriteResult::Unsupported},
    };
    for (const Case& c : cases) {
        std::string out;
        TMP4TagValues v = Walk(c.file).Tag;
        v.Title = longTitle;
        EXPECT_EQ(Write(c.file, v, out), c.expect) << c.what;
    }
}

// A fragmented file: fragment headers with absolute base data offsets and a fragment
// index with absolute moof offsets move with the media when the movie grows.
TEST(Mp4Writer, ShiftsFragmentOffsets) {
    const std::string small = Udta(Ilst(TextItem(kNam, "Old")));
    const std::string moov = Moov(Trak(1000, 0, {}) + Box("mvex", FullBox("trex", std::string(20, '\0'))) + small);
    const std::size_t moofAt = kFtyp.size() + moov.size();
    // moof(mfhd, traf(tfhd with base data offset)), then mdat; the base points at the data.
    const std::size_t moofSize = 8 + 16 + 8 + 24;
    const std::string tfhd = Box("tfhd", U32(1) + U32(1) + U32(0) + U32(uint32_t(moofAt + moofSize + 8)));
    const std::string moof = Box("moof", FullBox("mfhd", U32(1)) + Box("traf", tfhd));
    ASSERT_EQ(moof.size(), moofSize);
    const std::string media = MediaBytes(64);
    const std::string tfra = Box("tfra", U32(0x01000000) + U32(1) + U32(0) + U32(1) + U32(0) + U32(0) + U32(0) +
                                             U32(uint32_t(moofAt)) + "\x01\x01\x01");
    const std::string mfra = Box("mfra", tfra + FullBox("mfro", U32(8 + uint32_t(tfra.size()) + 16)));
    const std::string file = kFtyp + moov + moof + Box("mdat", media) + mfra;

    const std::string after = Edit(file, [](auto& v) { v.Title = std::string(300, 'F'); });
    const TFileInfo info = Walk(after);
    ASSERT_FALSE(info.Damaged) << info.Problem;
    ASSERT_EQ(info.FragmentHeaders.size(), 1u);
    ASSERT_EQ(info.FragmentIndexes.size(), 1u);
    const auto* p = reinterpret_cast<const uint8_t*>(after.data());
    // The 64-bit base sits 8 bytes into the tfhd content, after version/flags and the track id.
    const uint64_t base = uint64_t(sorv::mp4::ReadU32BE(p, info.FragmentHeaders[0].ContentOffset() + 8)) << 32 |
                          sorv::mp4::ReadU32BE(p, info.FragmentHeaders[0].ContentOffset() + 12);
    EXPECT_EQ(after.substr(base, media.size()), media);
    const uint32_t moofOffset =
        sorv::mp4::ReadU32BE(p, info.FragmentIndexes[0].ContentOffset() + 28);  // low half of the 64-bit offset
    // The type of the moof atom sits 4 bytes after its start, past the size field.
    EXPECT_EQ(after.substr(moofOffset + 4, 4), "moof");
    EXPECT_GT(after.size(), file.size());
    EXPECT_EQ(Edit(after, [](auto&) {}), after);
}

// The list holds a cover, a two-value artist, a freeform item, a 400-byte comment and a chapter
// atom beside ilst. None of them are fields this writer edits, so each must survive as bytes.
TEST(Mp4Writer, CarriesOverEverythingItDoesNotEdit) {
    const std::string covr = DataItem("covr", 13, std::string(5000, 'J'));
    const std::string freeform = Box(
        "----", FullBox("mean", "com.apple.iTunes") + FullBox("name", "MOOD") + Box("data", U32(1) + U32(0) + "calm"));
    const std::string multi = Box(kArt, Box("data", U32(1) + U32(0) + "A1") + Box("data", U32(1) + U32(0) + "A2"));
    const std::string longCmt = TextItem(kCmt, std::string(400, 'c'));
    const std::string items = TextItem(kNam, "Old") + covr + multi + TextItem(kWrt, "Composer") + freeform +
                              DataItem("cpil", 21, "\x01") + TextItem(kToo, "Lavf") + longCmt + TextItem(kGen, "Texty");
    const std::string chpl = FullBox("chpl", std::string(9, '\x02'));
    const std::string file = MakeFile(Udta(Ilst(items), 0, chpl), true).file;

    // Only the title changes: the new title takes the old one's place, everything else
    // (multi-value artist, 400-byte comment, cover, freeform, the genre text, the encoder,
    // the chapter list) stays byte for byte.
    const std::string after = Edit(file, [](auto& v) { v.Title = "New title"; });
    // The edited title keeps the first position and all other items keep their order.
    EXPECT_EQ(ItemNames(after), (std::vector<std::string>{kNam, "covr", kArt, kWrt, "----", "cpil", kToo, kCmt, kGen}));
    for (const std::string* part : {&covr, &freeform, &multi, &longCmt, &chpl})
        EXPECT_NE(after.find(*part), std::string::npos);
    EXPECT_EQ(Walk(after).Tag.GenreText, "Texty");

    // Clearing a text removes its item; new fields are appended in the fixed order.
    const std::string cleared = Edit(file, [](auto& v) {
        v.Title.clear();
        v.Year = "2004-05-01T07:00:00Z";
        v.Track = 4;
    });
    EXPECT_EQ(ItemNames(cleared),
              (std::vector<std::string>{"covr", kArt, kWrt, "----", "cpil", kToo, kCmt, kGen, "trkn", kDay}));
    EXPECT_EQ(Walk(cleared).Tag.Year, "2004-05-01T07:00:00Z");
}

TEST(Mp4Writer, GenreTrackDiscAndTempoItems) {
    struct Case {
        const char* what;
        std::string items;
        std::function<void(TMP4TagValues&)> change;
        std::string expectItem;  // must appear in the new list ("" = none)
        std::vector<std::string> expectNames;
    };
    const std::string gnre5 = DataItem("gnre", 0, U16(5));
    // A list name matches regardless of case, so "classic ROCK" becomes gnre 2. A name that only
    // resembles one, such as "Folk-Rock", stays text. A trkn or disk write keeps the stored total.
    // A track or tempo of 0 writes no item.
    const std::vector<Case> cases = {
        {"a list name in any case becomes gnre and drops the genre text",
         TextItem(kGen, "Texty"),
         [](auto& v) { v.Genre = "classic ROCK"; },
         DataItem("gnre", 0, U16(2)),
         {"gnre"}},
        {"any other text becomes a genre text and drops gnre",
         gnre5 + TextItem(kGen, "Texty"),
         [](auto& v) { v.Genre = "Chill Out"; },
         TextItem(kGen, "Chill Out"),
         {kGen}},
        {"a list name that is only close stays text",
         "",
         [](auto& v) { v.Genre = "Folk-Rock"; },
         TextItem(kGen, "Folk-Rock"),
         {kGen}},
        {"an empty genre removes both", TextItem(kGen, "Texty") + gnre5, [](auto& v) { v.Genre = ""; }, "", {}},
        {"an unchanged genre keeps both items as they are",
         TextItem(kGen, "rock") + gnre5,
         [](auto&) {},
         TextItem(kGen, "rock") + gnre5,
         {kGen, "gnre"}},
        {"a gnre number outside the list shows no genre and stays",
         DataItem("gnre", 0, U16(200)),
         [](auto& v) { v.Title = "x"; },
         DataItem("gnre", 0, U16(200)),
         {"gnre", "\xA9nam"}},
        {"track keeps its total",
         DataItem("trkn", 0, U16(0) + U16(5) + U16(12) + U16(0)),
         [](auto& v) { v.Track = 7; },
         DataItem("trkn", 0, U16(0) + U16(7) + U16(12) + U16(0)),
         {"trkn"}},
        {"track 0 removes the item",
         DataItem("trkn", 0, U16(0) + U16(5) + U16(12) + U16(0)),
         [](auto& v) { v.Track = 0; },
         "",
         {}},
        {"disc is 0,0, number, total",
         DataItem("disk", 0, U16(0) + U16(1) + U16(2)),
         [](auto& v) { v.Disk = 300; },
         DataItem("disk", 0, U16(0) + U16(300) + U16(2)),
         {"disk"}},
        {"disc 2 in a file without one",
         "",
         [](auto& v) { v.Disk = 2; },
         DataItem("disk", 0, std::string("\0\0\0\x02\0\0", 6)),
         {"disk"}},
        {"tempo 0 writes no item", DataItem("tmpo", 21, U16(120)), [](auto& v) { v.Tempo = 0; }, "", {}},
        {"tempo is 16-bit", "", [](auto& v) { v.Tempo = 999; }, DataItem("tmpo", 21, U16(999)), {"tmpo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a movie-first file whose ilst holds just the case's items. An
        // empty expectItem skips the byte search, and only the item names are checked.
        const std::string after = Edit(MakeFile(Udta(Ilst(c.items)), true).file, c.change);
        if (!c.expectItem.empty()) {
            EXPECT_NE(after.find(c.expectItem), std::string::npos);
        }
        EXPECT_EQ(ItemNames(after), c.expectNames);
    }
}

// The track-level udta lies after the movie's own udta, and its title must be neither read nor
// edited. It is found again byte for byte.
TEST(Mp4Writer, TagsLiveInTheMoviesOwnUdta) {
    // A udta inside a track, after the movie's own, is neither read nor written.
    const std::string trackUdta = Udta(Ilst(TextItem(kNam, "Track level")));
    const std::string file = MakeFile(Udta(Ilst(TextItem(kNam, "Movie level"))) +
                                          Box("trak", Box("tkhd", std::string(84, '\0')) + trackUdta),
                                      false)
                                 .file;
    EXPECT_EQ(Walk(file).Tag.Title, "Movie level");
    const std::string after = Edit(file, [](auto& v) { v.Title = "Edited"; });
    EXPECT_EQ(Walk(after).Tag.Title, "Edited");
    EXPECT_NE(after.find(trackUdta), std::string::npos);
}

TEST(Mp4Writer, KeepsHeaderFormsAndCreatesMissingParts) {
    // A 64-bit movie header stays 64-bit; a QuickTime meta becomes a full meta with its
    // handler kept.
    const std::string tags = Udta(Ilst(TextItem(kNam, "T")));
    // The built movie uses a 64-bit size, and the check after the edit requires the same size-1
    // header in front of "moov".
    const std::string moov64 = U32(1) + "moov" + U32(0) + U32(uint32_t(16 + tags.size())) + tags;
    std::string after = Edit(kFtyp + moov64, [](auto& v) { v.Title = std::string(100, 'x'); });
    EXPECT_EQ(after.substr(kFtyp.size(), 8), U32(1) + "moov");
    EXPECT_EQ(Walk(after).Tag.Title, std::string(100, 'x'));

    const std::string qtHdlr = FullBox("hdlr", U32(0) + "mdirappl" + std::string(10, '\0'));
    const std::string qt = kFtyp + Moov(Box("udta", Box("meta", qtHdlr + Ilst(TextItem(kNam, "QT")))));
    after = Edit(qt, [](auto& v) { v.Artist = "A"; });
    const TFileInfo info = Walk(after);
    // MetaIsFull means the rewritten meta now carries version and flags. The old QuickTime handler
    // bytes must still be present.
    EXPECT_TRUE(info.MetaIsFull);
    EXPECT_EQ(info.Tag.Title, "QT");
    EXPECT_EQ(info.Tag.Artist, "A");
    EXPECT_NE(after.find(qtHdlr), std::string::npos);

    // An empty udta gets meta, hdlr and ilst.
    after = Edit(MakeFile(Box("udta", ""), false).file, [](auto& v) { v.Title = "Fresh"; });
    EXPECT_EQ(Walk(after).Tag.Title, "Fresh");
    EXPECT_NE(after.find("mdirappl"), std::string::npos);
}

// Entries are keyed by inode and change time. Take hands an entry out once and removes it. A Put
// for the same file replaces its walk. At most four walks are kept: after 1 is taken, 2, 3 and 4
// remain, 5 fills the fourth place, and 6 evicts 2, the oldest.
TEST(Mp4WalkCache, GivesAWalkOnlyOnceAndOnlyForTheSameUnchangedFile) {
    sorv::mp4::WalkCache cache;
    // This builds a stat record with only an inode, a fixed size of 100 and a change time in
    // nanoseconds.
    auto file = [](ino_t ino, long ctimeNs) {
        struct stat st {};
        st.st_ino = ino;
        st.st_size = 100;
        st.st_ctim.tv_nsec = ctimeNs;
        return st;
    };
    auto walk = [](uint64_t size) {
        sorv::mp4::TFileInfo info;
        info.FileSize = size;
        return info;
    };
    sorv::mp4::TFileInfo got;
    cache.Put(file(1, 0), walk(1));
    EXPECT_FALSE(cache.Take(file(1, 5), got));  // changed since (its change time moved)
    EXPECT_FALSE(cache.Take(file(2, 0), got));
    ASSERT_TRUE(cache.Take(file(1, 0), got));
    EXPECT_EQ(got.FileSize, 1u);
    EXPECT_FALSE(cache.Take(file(1, 0), got));  // handed out once

    cache.Put(file(1, 0), walk(1));
    cache.Put(file(1, 0), walk(2));  // a second read of the file replaces its walk
    for (ino_t i = 2; i <= 4; ++i) cache.Put(file(i, 0), walk(i));
    ASSERT_TRUE(cache.Take(file(1, 0), got));
    EXPECT_EQ(got.FileSize, 2u);
    cache.Put(file(5, 0), walk(5));
    cache.Put(file(6, 0), walk(6));  // four walks at most: the oldest (2) went
    EXPECT_FALSE(cache.Take(file(2, 0), got));
    EXPECT_TRUE(cache.Take(file(3, 0), got));
}

}  // namespace
}  // namespace sorv::test::mp4
