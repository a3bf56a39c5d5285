// The plug-in as the host sees it: mp4tag.so loaded with dlopen and driven through its
// six exports, on the shared corpus of files written by other programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "Mp4Plugin.h"
#include "Mp4TestSupport.h"
#include "TestSupport.h"

namespace sorv::test::mp4 {
namespace {

// Checks GetLibInfo's contract on a buffer filled with 'Z' beforehand, so a missing terminator
// would show up in EXPECT_STREQ. The result is the length of the text written, and max counts the
// terminator. For example, index 1 with max 4 yields "AAC" and 3, because only three characters
// and the zero fit. Index 2 with max 1 leaves room for the terminator alone, so it returns 0 with
// an empty string.
TEST(Mp4Plugin, LibInfoAndConfig) {
    Plugin& p = LoadedPlugin();
    struct Case {
        int32_t index, max;
        const char* text;
        int32_t result;
    };
    for (const Case& c : {Case{0, 256, "1.0", 3}, Case{1, 256, "AAC/M4A", 7},
                          Case{2, 256, ".m4a,.mp4,.aac,.m4b,.m4r,.m4v", 29}, Case{1, 4, "AAC", 3}, Case{2, 1, "", 0}}) {
        char buf[256];
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(p.GetLibInfo(c.index, buf, c.max), c.result) << c.index << "/" << c.max;
        EXPECT_STREQ(buf, c.text);
    }
    // An index past the known ones returns -1 and must not touch the buffer, which still reads
    // "keep". For index 3 only a positive length is required and its text is not compared.
    // ShowConfig is expected to return -1.
    char buf[8] = "keep";
    EXPECT_EQ(p.GetLibInfo(4, buf, 8), -1);
    EXPECT_STREQ(buf, "keep");
    EXPECT_GT(p.GetLibInfo(3, buf, 8), 0);
    EXPECT_EQ(p.ShowConfig(), -1);
}

// A service lookup that finds nothing, so Initialize has to leave both optional host pointers
// null.
void* TAGEDITOR_CALL NoService(const char*) {
    return nullptr;
}
int32_t TAGEDITOR_CALL Register(const char*, void*) {
    return 0;
}
// Acts as the host's GetTrackDataInfo by writing its own address into slot 9 of the table it is
// handed. The test can then see that Initialize called it with the plugin's TrackDataTable.
int32_t TAGEDITOR_CALL FillTable(void* table) {
    static_cast<void**>(table)[9] = reinterpret_cast<void*>(&FillTable);
    return 0;
}
// Hands out FillTable and Register under the two service names the plugin asks for, and null for
// every other name.
void* TAGEDITOR_CALL Services(const char* name) {
    if (std::strcmp(name, "GetTrackDataInfo") == 0) return reinterpret_cast<void*>(&FillTable);
    if (std::strcmp(name, "AddinMenu") == 0) return reinterpret_cast<void*>(&Register);
    return nullptr;
}

// Reaches the plugin object through ThisPlugin and a dynamic_cast so the fields set by Initialize
// can be inspected directly. Initialize runs twice on the same object: first with a lookup that
// answers nothing, then with one that answers. The second call must therefore replace the earlier
// nulls, and GetService must keep the lookup function itself.
TEST(Mp4Plugin, InitializeKeepsTheHostServices) {
    auto* plugin = dynamic_cast<sorv::mp4::Mp4Plugin*>(&sorv::common::ThisPlugin());
    ASSERT_NE(plugin, nullptr);
    HostServices none{&Register, &NoService};
    EXPECT_EQ(::Initialize(&none), 0);
    EXPECT_EQ(plugin->AddinMenu, nullptr);
    EXPECT_EQ(plugin->GetTrackDataInfo, nullptr);
    HostServices host{&Register, &Services};
    EXPECT_EQ(::Initialize(&host), 0);
    EXPECT_EQ(plugin->AddinMenu, reinterpret_cast<void*>(&Register));
    EXPECT_EQ(plugin->TrackDataTable[9], reinterpret_cast<void*>(&FillTable));
    EXPECT_EQ(plugin->GetService, &Services);
}

// ExpectFieldDescriptors compares each descriptor in order: its name, its display text and the
// three numbers after it. The returned records are kept so the genre field's list can be examined
// below.
TEST(Mp4Plugin, FieldDescriptors) {
    Plugin& p = LoadedPlugin();
    const std::vector<TTagFieldRec> fields = ExpectFieldDescriptors(
        p, {
               {"title", "\x83\x5e\x83\x43\x83\x67\x83\x8b", 2, -1, -1},
               {"artist", "\x83\x41\x81\x5b\x83\x65\x83\x42\x83\x58\x83\x67", 2, -1, -1},
               {"album", "\x83\x41\x83\x8b\x83\x6f\x83\x80", 2, -1, -1},
               {"track", "\x83\x67\x83\x89\x83\x62\x83\x4e", 2, -1, -1},
               {"disk", "\x83\x66\x83\x42\x83\x58\x83\x4e", 0, -1, -1},
               {"duration", "\x89\x89\x91\x74\x8e\x9e\x8a\xd4", 1, 0, 0},
               {"genre", "\x83\x57\x83\x83\x83\x93\x83\x8b", 4, -1, -1},
               {"year", "\x90\xbc\x97\xef", 2, -1, -1},
               {"comment", "\x83\x52\x83\x81\x83\x93\x83\x67", 2, -1, -1},
               {"tempo", "\x83\x65\x83\x93\x83\x7c", 0, -1, -1},
               {"length", "\x8e\x9e\x8a\xd4", 2, 0, -1},
               {"SampleRate", "\x83\x54\x83\x93\x83\x76\x83\x8b\x83\x8c\x81\x5b\x83\x67", 2, 0, -1},
               {"channels", "\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x90\x94", 0, 0, -1},
               {"codec", "\x83\x52\x81\x5b\x83\x66\x83\x62\x83\x4e", 2, 0, -1},
               {"titlesort", "\x93\xc7\x82\xdd\x28\x83\x5e\x83\x43\x83\x67\x83\x8b\x29", 2, -1, -1},
               {"artistsort", "\x93\xc7\x82\xdd\x28\x83\x41\x81\x5b\x83\x65\x83\x42\x83\x58\x83\x67\x29", 2, -1, -1},
               {"albumsort", "\x93\xc7\x82\xdd\x28\x83\x41\x83\x8b\x83\x6f\x83\x80\x29", 2, -1, -1},
               {"albumartistsort", "\x93\xc7\x82\xdd\x28\x83\x41\x83\x8b\x83\x6f\x83\x80\x83\x41\x81\x5b\x83\x65\x83\x42\x83\x58\x83\x67\x29", 2, -1, -1},
               {"composersort", "\x93\xc7\x82\xdd\x28\x8d\xec\x8b\xc8\x8e\xd2\x29", 2, -1, -1},
           });
    ASSERT_EQ(fields.size(), 19u);
    // Field 6 is genre. Its ExtraData points to a counted list of strings, copied here by value.
    // The list must have 147 entries, and the first, the 82nd and the last are spot-checked.
    const TTagListData genres = *static_cast<TTagListData*>(fields[6].ExtraData);
    ASSERT_EQ(CountedArrayLength(genres), 147);
    EXPECT_STREQ(genres[0], "Blues");
    EXPECT_STREQ(genres[81], "Folk/Rock");
    EXPECT_STREQ(genres[146], "JPop");
}

// One row per corpus file. It holds the text each field should read back as, with disk, tempo and
// channels compared as integers and the others as strings.
struct CorpusCase {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    const char* track;
    const char* year;
    const char* genre;
    int32_t disk;
    int32_t tempo;
    const char* length;
    int32_t channels;
    const char* rate;
    const char* codec;
};

// Expected values as the corpus notes give them; the genres as mutagen reads them.
const CorpusCase kCorpus[] = {
    {"mutagen/has-tags.m4a", "", "Test Artist", "", "0", "", "", 0, 0, "0:04", 2, "44100 hz", "AAC"},
    {"mutagen/no-tags.m4a", "", "", "", "0", "", "", 0, 0, "0:04", 2, "44100 hz", "AAC"},
    {"mutagen/alac.m4a", "empty", "", "", "0", "", "", 0, 0, "0:04", 2, "44100 hz", "alac"},
    {"mutagen/nero-chapters.m4b", "The Land: Predators: A LitRPG Saga: Chaos Seeds, Book 7 (Unabridged)", "Aleron Kong",
     "The Land: Predators: A LitRPG Saga (Unabridged)", "0", "2018", "Audiobook", 0, 0, "2817:03", 2, "22050 hz",
     "AAC"},
    {"taglib/gnre.m4a", "", "", "", "0", "", "Ska", 0, 0, "0:04", 2, "44100 hz", "AAC"},
    {"taglib/ilst-is-last.m4a", "Intro", "Pearl Jam", "1995-03-22 Brisbane, Australia - Entertainment Centre", "1",
     "1995", "", 0, 0, "1:06", 2, "44100 hz", "AAC"},
    {"taglib/infloop.m4a", "Udo", "POCKET BISCUITS", "Complete Singles Collection Vol.1", "6", "2004", "", 1, 0, "4:30",
     2, "44100 hz", "AAC"},
    {"taglib/non-full-meta.m4a", "", "Test Artist!!!!", "", "0", "", "", 0, 0, "0:04", 2, "44100 hz", "AAC"},
    {"taglib/nonprintable-atom-type.m4a", "", "", "", "0", "", "", 0, 0, "0:02", 1, "32000 hz", "AAC"},
    {"taglib/zero-length-mdat.m4a", "Sine wave 440Hz", "", "", "0", "", "", 0, 0, "0:01", 1, "22050 hz", "AAC"},
    {"taglib/flac.m4a", "", "", "", "0", "", "", 0, 0, "0:01", 2, "48000 hz", "fLaC"},
    {"taglib/opus.m4a", "", "", "", "0", "", "", 0, 0, "0:01", 2, "48000 hz", "Opus"},
    {"exiftool/QuickTime.m4a", "Sample", "Phil Harvey", "album", "1", "2006", "Children\xE2\x80\x99s Music", 1, 120,
     "0:29", 2, "44100 hz", "AAC"},
    {"picard/mediamonkey.m4a", "TitleDATA", "ArtistDATA1; ArtistDATA2", "AlbumDATA1; AlbumDATA2", "1", "1992- 1- 1",
     "GenreDATA1; GenreDATA2", 1, 999, "0:00", 2, "44100 hz", "AAC"},
    {"picard/musicbee.m4a", "TitleDATA", "ArtistDATA2", "AlbumDATA", "1", "1992", "GenreDATA1; GenreDATA2", 3, 0,
     "0:00", 2, "44100 hz", "AAC"},
    {"picard/picard-1030.m4a", "Please Please Me", "The Beatles", "Please Please Me", "1", "1963-01-11", "", 1, 0,
     "0:00", 2, "44100 hz", "AAC"},
    {"music-metadata/trumpsta-djuro-remix.m4a", "Trumpsta (Djuro Remix)", "Contiez", "Trumpsta (Remixes)", "1",
     "2013-04-29T07:00:00Z", "Dance", 1, 0, "0:02", 2, "44100 hz", "AAC"},
    {"music-metadata/id4.m4a", "Voodoo People (Pendulum Remix)", "The Prodigy", "Voodoo People", "1", "2005",
     "Electronic", 1, 0, "0:02", 2, "44100 hz", "AAC"},
    {"music-metadata/issue-151.m4a", "Distraction", "Angels and Airwaves", "We Don`t Need to Whisper", "2", "", "Rock",
     0, 89, "5:36", 2, "44100 hz", "AAC"},
    {"music-metadata/issue-318.m4a", "Fear Inoculum", "Tool", "Fear Inoculum", "1", "2019", "Progressive Metal", 1, 0,
     "10:20", 2, "44100 hz", "AAC"},
    {"music-metadata/issue-387.m4a", "Look At Me Now", "Chris Brown",
     "Look At Me Now (feat. Lil Wayne & Busta Rhymes) - Single", "0", "", "Rap", 0, 0, "3:44", 2, "44100 hz", "AAC"},
    {"music-metadata/issue-749.m4a", "S2E32 : Audio", "", "", "0", "", "", 0, 0, "26:03", 2, "48000 hz", "AAC"},
    {"music-metadata/issue-2672.m4b", "", "", "", "0", "", "", 0, 0, "0:04", 1, "44100 hz", "AAC"},
    {"music-metadata/apple-voice-memo.m4a", "Test sample", "", "", "0", "", "", 0, 0, "0:01", 2, "48000 hz", "AAC"},
    {"music-metadata/mr-pickles-s02e07.mp4", "My Dear Boy", "Mr. Pickles", "Mr. Pickles, Season 2", "7",
     "2016-05-29T07:00:00Z", "Animation", 1, 0, "11:19", 2, "48000 hz", "ac-3"},
    {"generated/ffmpeg-japanese.m4a", "\xE5\xA4\x9C\xE3\x81\xAE\xE3\x82\xB8\xE3\x83\xA3\xE3\x82\xBA",
     "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x82\xA2\xE3\x83\xAB\xE3\x83\x90\xE3\x83\xA0", "3", "2010",
     "\xE3\x82\xB8\xE3\x83\xA3\xE3\x82\xBA", 1, 0, "0:02", 2, "44100 hz", "AAC"},
    {"generated/ffmpeg-fragmented.m4a", "Fragmented Title", "Frag Artist", "Frag Album", "2", "2021", "", 0, 0, "0:00",
     2, "44100 hz", "AAC"},
    {"atomicparsley/issue-32.mp4", "", "", "", "0", "", "", 0, 0, "0:00", 0, "0 hz", ""},
    {"mutagen/64bit.mp4", "", "", "", "0", "", "", 0, 0, "0:00", 0, "0 hz", ""},
};

// Every corpus file must report 19 records, the count of descriptors above, even files with no
// tags or no audio track. Absent values read back as empty text, track "0", length "0:00" and rate
// "0 hz", as the last two rows show.
TEST(Mp4Plugin, ReadsTheCorpus) {
    for (const CorpusCase& c : kCorpus) {
        SCOPED_TRACE(c.file);
        const Read r = ReadTags(CorpusDir() / "mp4" / c.file);
        ASSERT_EQ(r.result, 19);
        EXPECT_EQ(r.Text("title"), c.title);
        EXPECT_EQ(r.Text("artist"), c.artist);
        EXPECT_EQ(r.Text("album"), c.album);
        EXPECT_EQ(r.Text("track"), c.track);
        EXPECT_EQ(r.Text("year"), c.year);
        EXPECT_EQ(r.Text("genre"), c.genre);
        EXPECT_EQ(r.Int("disk"), c.disk);
        EXPECT_EQ(r.Int("tempo"), c.tempo);
        EXPECT_EQ(r.Text("length"), c.length);
        EXPECT_EQ(r.Int("channels"), c.channels);
        EXPECT_EQ(r.Text("SampleRate"), c.rate);
        EXPECT_EQ(r.Text("codec"), c.codec);
    }
    // The duration is not rounded.
    const Read nero = ReadTags(CorpusDir() / "mp4/mutagen/nero-chapters.m4b");
    // 169022.694 seconds is 2817 minutes and 2.694 seconds, which the length field shows rounded
    // as "2817:03", while duration keeps the fraction.
    EXPECT_NEAR(nero.Float("duration"), 169022.694, 0.001);
}

// Builds a minimal movie whose track has timescale 2, so units/2.0 is the duration in seconds. 491
// units is 245.5 s, which rounds to the even 246 and gives "4:06". 489 units is 244.5 s, which
// rounds to 244 and gives "4:04". 150 units is exactly 75 s, so "1:15".
TEST(Mp4Plugin, LengthRoundsHalvesToEven) {
    TempDir dir;
    for (auto [units, length] : {std::pair<uint32_t, const char*>{491, "4:06"}, {489, "4:04"}, {150, "1:15"}}) {
        const fs::path f = dir / "len.m4a";
        // The file is only an ftyp with brand "M4A " and minor version 0, followed by the movie.
        // The same path is rewritten on each pass.
        WriteFileBytes(f, Box("ftyp", "M4A " + U32(0)) + Moov(Trak(2, units, {})));
        const Read r = ReadTags(f);
        EXPECT_EQ(r.Text("length"), length) << units;
        EXPECT_DOUBLE_EQ(r.Float("duration"), units / 2.0);
    }
}

// Paths that cannot be read as a regular file give a result of 0: a missing file, a folder and a
// FIFO. A readable file that is not MP4 still yields the full 19 records with their empty
// defaults, and a save to the FIFO fails with -100.
TEST(Mp4Plugin, ReadFailuresAndNonMp4Files) {
    TempDir dir;
    EXPECT_EQ(ReadTags(dir / "missing.m4a").result, 0);
    EXPECT_EQ(ReadTags(dir.path()).result, 0);  // a folder
    ASSERT_EQ(mkfifo((dir / "pipe.m4a").c_str(), 0600), 0);
    EXPECT_EQ(ReadTags(dir / "pipe.m4a").result, 0);  // refused, without waiting for a writer
    EXPECT_EQ(SetTags(dir / "pipe.m4a", {{"title", std::string("x")}}), -100);
    WriteFileBytes(dir / "text.m4a", "this is not a movie at all");
    const Read r = ReadTags(dir / "text.m4a");
    ASSERT_EQ(r.result, 19);
    EXPECT_EQ(r.Text("title"), "");
    EXPECT_EQ(r.Text("track"), "0");
    EXPECT_EQ(r.Text("genre"), "");
    EXPECT_EQ(r.Text("length"), "0:00");
    EXPECT_EQ(r.Text("SampleRate"), "0 hz");
    EXPECT_DOUBLE_EQ(r.Float("duration"), 0.0);
}

// Copies a corpus file into `dir` as a writable file.
fs::path CopyIn(const TempDir& dir, const std::string& corpusFile, const std::string& as = "") {
    // Without `as`, the copy keeps the corpus file's own name. `as` may name a subfolder, as
    // "ro/song.m4a" does below. The mode is set to owner read-write plus group read so the copy
    // can be written even when the corpus is read-only, and later checks can confirm that a save
    // keeps it.
    const fs::path to = dir / (as.empty() ? fs::path(corpusFile).filename().string() : as);
    fs::copy_file(CorpusDir() / "mp4" / corpusFile, to);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    return to;
}

TEST(Mp4Plugin, SetTagInfoMapsRecordsToItems) {
    TempDir dir;
    // infloop.m4a reads normally in the corpus test, yet a save is refused with -100 and the file
    // must keep every byte.
    const fs::path f = CopyIn(dir, "taglib/infloop.m4a");  // damaged: never written
    const std::string before = ReadFileBytes(f);
    EXPECT_EQ(SetTags(f, {{"title", std::string("x")}}), -100);
    EXPECT_EQ(ReadFileBytes(f), before);

    const fs::path g = CopyIn(dir, "exiftool/QuickTime.m4a");  // trkn 1/2, disk 1/3, tmpo 120, ©gen text
    // Record names are matched case-sensitively, so "Title" has no effect. Track "05" comes back
    // as "5". The duration and length sent here do not change what is read back: length is still
    // "0:29", taken from the file.
    ASSERT_EQ(SetTags(g, {{"title", std::string("New")},
                          {"Title", std::string("ignored: names are case-sensitive")},
                          {"artist", std::string("Phil Harvey")},
                          {"album", std::string("album")},
                          {"track", std::string("05")},
                          {"year", std::string("2004-05-01T07:00:00Z")},
                          {"genre", std::string("")},
                          {"comment", std::string("comments")},
                          {"tempo", int32_t(120)},
                          {"disk", int32_t(2)},
                          {"duration", 1.5},
                          {"length", std::string("9:99")}}),
              0);
    const Read r = ReadTags(g);
    EXPECT_EQ(r.Text("title"), "New");
    EXPECT_EQ(r.Text("track"), "5");
    EXPECT_EQ(r.Text("year"), "2004-05-01T07:00:00Z");
    EXPECT_EQ(r.Text("genre"), "");
    EXPECT_EQ(r.Int("disk"), 2);
    EXPECT_EQ(r.Int("tempo"), 120);
    EXPECT_EQ(r.Text("length"), "0:29");
    // Only the two copies remain, so the save left no temporary or backup file next to its target.
    EXPECT_TRUE(Files(dir.path()) == (std::vector<std::string>{"QuickTime.m4a", "infloop.m4a"}));

    // "3/12" keeps track 3 (the total is no host field); a list genre is stored as its number;
    // records that are not sent clear their fields.
    ASSERT_EQ(SetTags(g, {{"track", std::string("3/12")}, {"genre", std::string("Classic Rock")}}), 0);
    // Only track and genre are sent in this save, so title and disk come back empty and zero.
    const Read s = ReadTags(g);
    EXPECT_EQ(s.Text("track"), "3");
    EXPECT_EQ(s.Text("genre"), "Classic Rock");
    EXPECT_EQ(s.Text("title"), "");
    EXPECT_EQ(s.Int("disk"), 0);
    // Runs only where mutagen is installed. It reads the items themselves and shows what the host
    // fields cannot: ©nam is removed, not stored empty, and the track total of 2 from the file
    // survives. Items the plug-in has no field for are carried over unchanged: the encoder, the
    // composer and the cover as mutagen reports it.
    if (HaveMutagen()) {
        auto m = MutagenTags(g);
        ASSERT_EQ(m.count("@error"), 0u) << m["@error"];
        EXPECT_EQ(m.count("\xC2\xA9nam"), 0u);
        EXPECT_EQ(m["trkn"], "3/2");                  // the file's own total
        EXPECT_EQ(m["\xC2\xA9gen"], "Classic Rock");  // gnre 2, ©gen dropped
        EXPECT_EQ(m["\xC2\xA9too"], "iTunes v4.9, QuickTime 7.0.1");
        EXPECT_EQ(m["\xC2\xA9wrt"], "Composer");
        EXPECT_EQ(m["covr"], "19,19");
    }
}

// A save right after a read reuses the read's walk only while the file is the one read:
// a file rewritten in place with the same size and its modification time set back is
// walked again, and the save writes over what is really there.
TEST(Mp4Plugin, SaveAfterReadSeesAFileChangedInPlace) {
    TempDir dir;
    const fs::path g = CopyIn(dir, "exiftool/QuickTime.m4a");
    // A distinctive ten-letter title is saved so its bytes can be found in the raw file.
    // ReadRecords then plays the host's read before a later save.
    ASSERT_EQ(SetTags(g, {{"title", std::string("QWERTYUIOP")}, {"artist", std::string("Artist")}}), 0);
    std::vector<TTagInfoRec> records = ReadRecords(g);
    ASSERT_FALSE(records.empty());

    // The times are taken before the patch so they can be put back afterwards, leaving size and
    // modification time as they were at the read.
    struct stat st {};
    ASSERT_EQ(::stat(g.c_str(), &st), 0);
    ::usleep(30000);  // past the file system's clock tick
    // The title is overwritten in place with a text of the same length, so the file size does not
    // change.
    std::string bytes = ReadFileBytes(g);
    const std::size_t at = bytes.find("QWERTYUIOP");
    ASSERT_NE(at, std::string::npos);
    {
        std::fstream patch(g, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(static_cast<std::streamoff>(at));
        patch.write("ZXCVBNMASD", 10);
    }
    // utimensat with the saved times restores both the access time and the modification time. The
    // following ReadTags must still see the patched title.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, g.c_str(), times, 0), 0);
    EXPECT_EQ(ReadTags(g).Text("title"), "ZXCVBNMASD");

    // The host still holds the values of its read.
    SetRecordText(*FindRecord(records, "artist"), "Changed");
    // The records from the earlier read still carry the title QWERTYUIOP. The save is therefore
    // expected to write that title back over the patched bytes, together with the changed artist.
    ASSERT_EQ(WriteRecords(g, records), 0);
    const Read r = ReadTags(g);
    EXPECT_EQ(r.Text("title"), "QWERTYUIOP");
    EXPECT_EQ(r.Text("artist"), "Changed");
}

// Runs `op` in a child process as uid/gid 65534, so that permissions bite even when the
// tests run as root. Returns the child's result.
template <typename F>
int AsNobody(F op) {
    // In the child, group ids are dropped before user ids, because once the user is no longer root
    // it could not change its groups. Exit code 201 marks a failed switch, and op's result is
    // masked to a byte because the parent sees only the low 8 bits of an exit status. _exit skips
    // destructors and atexit handlers in the forked copy of the test process.
    const pid_t pid = fork();
    if (pid == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(201);
        _exit(op() & 0xFF);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, is reported as 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(Mp4Plugin, FailedWritesLeaveTheFileAndNoTemporaryBehind) {
    TempDir dir;
    // The temporary folder is opened to everyone so the child running as another user can enter it
    // and create files there.
    fs::permissions(dir.path(), fs::perms::all);
    // A missing file, a file that is not MP4, a truncated file, a damaged file.
    EXPECT_EQ(SetTags(dir / "missing.m4a", {{"title", std::string("x")}}), -100);
    // Four saves that must fail: a plain text file, a copy cut short by 100 bytes, issue-32.mp4
    // and issue-749.m4a. The last two read without error in the corpus test. Each save must return
    // -100 and leave the file's bytes as they were.
    WriteFileBytes(dir / "text.m4a", "plain text, no movie");
    const fs::path truncated = CopyIn(dir, "picard/foobar2k.m4a", "truncated.m4a");
    fs::resize_file(truncated, fs::file_size(truncated) - 100);
    const fs::path damaged = CopyIn(dir, "atomicparsley/issue-32.mp4");
    const fs::path cut = CopyIn(dir, "music-metadata/issue-749.m4a");
    for (const fs::path& f : {dir / "text.m4a", truncated, damaged, cut}) {
        const std::string before = ReadFileBytes(f);
        EXPECT_EQ(SetTags(f, {{"title", std::string("x")}}), -100) << f;
        EXPECT_EQ(ReadFileBytes(f), before) << f;
    }
    // The listing shows that no temporary file was left behind and that the failed save to
    // missing.m4a did not create it.
    EXPECT_EQ(Files(dir.path()),
              (std::vector<std::string>{"issue-32.mp4", "issue-749.m4a", "text.m4a", "truncated.m4a"}));

    // A read-only folder and a read-only file, as an ordinary user.
    const fs::path sub = dir / "ro";
    fs::create_directory(sub);
    // song.m4a is itself writable, but its folder becomes read-and-search only. rofile.m4a is
    // readable by others but writable by no one except through its owner's read bit. As the other
    // user, both saves must fail with -100, leave the bytes unchanged and add nothing to the
    // folder.
    const fs::path inRo = CopyIn(dir, "picard/foobar2k.m4a", "ro/song.m4a");
    const fs::path roFile = CopyIn(dir, "picard/test.m4a", "rofile.m4a");
    fs::permissions(inRo, fs::perms::all);
    fs::permissions(sub,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(roFile, fs::perms::owner_read | fs::perms::others_read);
    const std::string inRoBefore = ReadFileBytes(inRo), roBefore = ReadFileBytes(roFile);
    for (const fs::path& f : {inRo, roFile}) {
        // The lambda turns the result into 0 or 1 because -100 would not survive the one-byte exit
        // status unchanged.
        const int result = AsNobody([&] { return SetTags(f, {{"title", std::string("x")}}) == -100 ? 0 : 1; });
        EXPECT_EQ(result, 0) << f;
    }
    EXPECT_EQ(ReadFileBytes(inRo), inRoBefore);
    EXPECT_EQ(ReadFileBytes(roFile), roBefore);
    EXPECT_EQ(Files(sub), std::vector<std::string>{"song.m4a"});
    // Sanity: the same user may write where the folder allows it.
    const fs::path ok = CopyIn(dir, "picard/test.m4a", "ok.m4a");
    fs::permissions(ok, fs::perms::all);
    // Here SetTags' own result becomes the exit code, so 0 shows that the same user succeeds where
    // both the folder and the file allow writing.
    EXPECT_EQ(AsNobody([&] { return SetTags(ok, {{"title", std::string("y")}}); }), 0);
}

TEST(Mp4Plugin, TheReplaceNeverTouchesOtherFiles) {
    TempDir dir;
    const fs::path f = CopyIn(dir, "picard/foobar2k.m4a", "song.m4a");
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteFileBytes(dir / "song.bak", "precious");
    WriteFileBytes(dir / "song.1.bak", "also precious");
    fs::create_symlink("song.m4a", dir / "link.m4a");
    // Saving through a symlink must update the file it points to and leave the link a link.
    ASSERT_EQ(SetTags(dir / "link.m4a", {{"title", std::string("Through the link")}}), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.m4a"));
    EXPECT_EQ(ReadTags(f).Text("title"), "Through the link");
    // Files with names a backup or temporary scheme might choose, song.bak and song.1.bak, keep
    // their contents. No new names appear, and the target keeps its permissions.
    EXPECT_EQ(ReadFileBytes(dir / "song.bak"), "precious");
    EXPECT_EQ(ReadFileBytes(dir / "song.1.bak"), "also precious");
    EXPECT_EQ(Files(dir.path()), (std::vector<std::string>{"link.m4a", "song.1.bak", "song.bak", "song.m4a"}));
    EXPECT_EQ(fs::status(f).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A name with characters outside the 8-bit code page.
    const fs::path jp = CopyIn(dir, "picard/test.m4a", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.m4a");
    ASSERT_EQ(SetTags(jp, {{"title", std::string("Unicode")}}), 0);
    EXPECT_EQ(ReadTags(jp).Text("title"), "Unicode");
}

// A value the host sends back as it was handed out keeps its item byte for byte, even
// when the record could not carry all of it: a text after a zero byte, a text longer
// than a record. Such values are flagged as cut, on a character boundary.
TEST(Mp4Plugin, UntouchedValuesKeepTheirItemsWhole) {
    // Item names start with byte 0xA9. The split literals stop the hex escape at "\xA9", because
    // an escape takes every hex digit that follows it and would otherwise swallow the "A" of ART,
    // the "a" of alb, the "c" of cmt and the "d" of day.
    const std::string nam = "\xA9nam",
                      art =
                          "\xA9"
                          "ART",
                      alb =
                          "\xA9"
                          "alb",
                      cmt =
                          "\xA9"
                          "cmt",
                      day =
                          "\xA9"
                          "day";
    std::string sjis = "a";
    // One ASCII byte followed by two-byte pairs, so any cut at an odd byte count ends on a pair
    // boundary.
    for (int i = 0; i < 150; ++i) sjis += "\x8B\xC8";  // 301 bytes of Shift-JIS
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";  // 300 bytes of UTF-8
    // Title is short and plain. Comment holds a zero byte after "nul". Artist is 1100 bytes. Album
    // and year are 300 and 301 bytes of two-byte characters.
    const std::string items[] = {
        TextItem(nam, "T"),
        TextItem(cmt, std::string("nul\0inside", 10)),
        TextItem(art, std::string(1100, 'a')),
        TextItem(alb, accents),
        TextItem(day, sjis),
    };
    std::string ilst;
    for (const auto& i : items) ilst += i;
    // A track with 44100 units at timescale 44100 lasts one second. The items sit in ilst under
    // udta in the movie, and a small mdat follows.
    const std::string moov = Moov(Trak(44100, 44100, {}) + Udta(Ilst(ilst)));
    TempDir dir;
    const fs::path f = dir / "cut.m4a";
    WriteFileBytes(f, Box("ftyp", "M4A " + U32(0)) + moov + Box("mdat", std::string(64, 'm')));

    std::vector<TTagInfoRec> records = ReadRecords(f);
    ASSERT_EQ(records.size(), 19u);
    struct Want {
        const char* name;
        std::string value;
        bool cut;
    };
    // Comment stops at the zero byte. Artist is cut to 255 bytes. Album stops at 254, since 255
    // would split a two-byte character, leaving 127 whole ones. Year keeps 255 bytes, which is 1 +
    // 2×127 and ends on a pair. Each cut value must carry TagFlagTruncated and nothing else.
    const Want want[] = {
        {"title", "T", false},
        {"comment", "nul", true},
        {"artist", std::string(255, 'a'), true},
        {"album", accents.substr(0, 254), true},
        {"year", sjis.substr(0, 255), true},
    };
    for (const Want& w : want) {
        const TTagInfoRec* r = FindRecord(records, w.name);
        ASSERT_NE(r, nullptr) << w.name;
        EXPECT_EQ(std::get<std::string>(ValueToVariant(r->Value, tvText)), w.value) << w.name;
        EXPECT_EQ(GetTagFlags(*r), w.cut ? TagFlagTruncated : 0) << w.name;
    }
    // Fields whose values fit, or that come from no item, carry no flags.
    for (const char* other : {"track", "genre", "disk", "length"})
        EXPECT_EQ(GetTagFlags(*FindRecord(records, other)), 0);

    // Another field edited: every cut value is kept whole.
    SetRecordText(*FindRecord(records, "title"), "New");
    ASSERT_EQ(WriteRecords(f, records), 0);
    std::string after = ReadFileBytes(f);
    for (std::size_t i = 1; i < std::size(items); ++i) EXPECT_NE(after.find(items[i]), std::string::npos) << i;
    EXPECT_EQ(ReadTags(f).Text("title"), "New");

    // A cut value the user changed replaces the whole text.
    SetRecordText(*FindRecord(records, "artist"), std::string(249, 'b'));
    SetRecordText(*FindRecord(records, "comment"), "nul");  // as handed out: kept
    ASSERT_EQ(WriteRecords(f, records), 0);
    after = ReadFileBytes(f);
    EXPECT_NE(after.find(TextItem(art, std::string(249, 'b'))), std::string::npos);
    EXPECT_NE(after.find(items[1]), std::string::npos);
    records = ReadRecords(f);
    EXPECT_EQ(GetTagFlags(*FindRecord(records, "artist")), 0);
    EXPECT_EQ(GetTagFlags(*FindRecord(records, "comment")), TagFlagTruncated);
}

}  // namespace
}  // namespace sorv::test::mp4
