// Files made by ffmpeg at run time, in every layout common tools write: tags read as the
// generator wrote them, and after SetTagInfo ffprobe and mutagen read the new values and
// everything carried over, with the audio stream bit-identical.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Mp4Tag.h"
#include "Mp4TestSupport.h"
#include "TestSupport.h"

namespace sorv::test::mp4 {
namespace {

// Shared ffmpeg options, with values quoted for the shell the command runs through. The totals in
// track 2/9 and disc 1/3 must survive the later save, which writes only the numbers: ffprobe is
// then expected to show 7/9 and 2/3.
const std::string kMeta =
    "-metadata title='Sine' -metadata artist='Gen Artist' -metadata album='Gen Album' -metadata date=2021 "
    "-metadata track=2/9 -metadata disc=1/3 -metadata composer='Gen Composer' -metadata album_artist='Gen AA' "
    "-metadata comment='Gen comment' -metadata genre='Gen genre'";

// Rewrites the stco of a movie-at-end file as co64 (the media does not move), with the
// standard library of Debian's Python.
void ConvertToCo64(const fs::path& file) {
    // Walks boxes from the start of the file, descending only into moov, trak, mdia, minf and stbl
    // while keeping each parent's offset. At the first stco it builds a co64 with the same entries
    // widened to eight bytes, adds the growth to each parent's 32-bit size and splices the new box
    // in. The script contains no single quote because the shell command wraps it in single quotes.
    static const char* script = R"PY(
import struct, sys
p = sys.argv[1]
d = bytearray(open(p, "rb").read())
def walk(o, e, path):
    while o + 8 <= e:
        s, t = struct.unpack(">I4s", d[o:o+8])
        yield o, s, t, path
        if t in (b"moov", b"trak", b"mdia", b"minf", b"stbl"):
            yield from walk(o + 8, o + s, path + [o])
        o += s
for o, s, t, path in list(walk(0, len(d), [])):
    if t == b"stco":
        n = struct.unpack(">I", d[o+12:o+16])[0]
        offs = struct.unpack(">%dI" % n, d[o+16:o+16+4*n])
        new = struct.pack(">I4sII", 16 + 8*n, b"co64", 0, n) + b"".join(struct.pack(">Q", x) for x in offs)
        grow = len(new) - s
        for q in path:
            struct.pack_into(">I", d, q, struct.unpack(">I", d[q:q+4])[0] + grow)
        d[o:o+s] = new
        break
open(p, "wb").write(d)
)PY";
    int status = 0;
    // Shell reports the interpreter's exit status, so a failed conversion stops the test before
    // the file is read.
    Shell("/usr/bin/python3 -c '" + std::string(script) + "' " + Quote(file), &status);
    ASSERT_EQ(status, 0);
}

// One layout per test instance. The defaulted flags let the instantiation list leave out trailing
// ones.
struct Generated {
    const char* name;
    std::string ffmpegArgs;
    bool co64 = false;
    bool cover = false;
    bool fragmented = false;
    bool keepsSize = false;  // room reserved behind the movie takes the new tags
};

// Takes its parameters from the Layouts instantiation at the end of this file.
class Mp4RealFiles : public ::testing::TestWithParam<Generated> {};

TEST_P(Mp4RealFiles, ReadWriteAndCheckWithOtherReaders) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup-deps.sh installs it)";
    const Generated& g = GetParam();
    TempDir dir;
    fs::path file;
    // For the cover layouts, a tagged AAC file is made first, then remuxed with a 64x64 PNG as an
    // attached-picture stream using -c copy. Both intermediate files are then removed so only
    // g.name remains, which the listing after the save relies on.
    if (g.cover) {
        const fs::path png = dir / "cover.png";
        Shell("ffmpeg -v error -f lavfi -i color=c=red:s=64x64 -frames:v 1 " + Quote(png));
        const fs::path plain = MakeAac(dir.path(), "plain.m4a", kMeta);
        file = dir / g.name;
        Shell("ffmpeg -v error -i " + Quote(plain) + " -i " + Quote(png) +
              " -map 0 -map 1 -c copy -disposition:v:0 attached_pic " + g.ffmpegArgs + " " + Quote(file));
        fs::remove(plain);
        fs::remove(png);
    } else {
        file = MakeAac(dir.path(), g.name, kMeta + " " + g.ffmpegArgs);
    }
    // The co64 rewrite happens after generation and before the first read, so every read and write
    // sees the 64-bit chunk offsets.
    if (g.co64) ConvertToCo64(file);
    ASSERT_TRUE(fs::exists(file));

    const Read before = ReadTags(file);
    ASSERT_EQ(before.result, 19);
    EXPECT_EQ(before.Text("title"), "Sine");
    EXPECT_EQ(before.Text("artist"), "Gen Artist");
    EXPECT_EQ(before.Text("album"), "Gen Album");
    EXPECT_EQ(before.Text("track"), "2");
    EXPECT_EQ(before.Int("disk"), 1);
    EXPECT_EQ(before.Text("year"), "2021");
    EXPECT_EQ(before.Text("comment"), "Gen comment");
    EXPECT_EQ(before.Text("genre"), "Gen genre");
    EXPECT_EQ(before.Int("channels"), 2);
    EXPECT_EQ(before.Text("SampleRate"), "44100 hz");
    EXPECT_EQ(before.Text("codec"), "AAC");
    // The length is compared only for unfragmented layouts.
    if (!g.fragmented) {
        EXPECT_EQ(before.Text("length"), "0:01");
    }

    // The audio checksum and the cover as mutagen reports it are the baselines the save must
    // preserve.
    const std::string md5 = AudioMd5(file);
    const std::string coverBefore = HaveMutagen() ? MutagenTags(file)["covr"] : "";
    ASSERT_FALSE(md5.empty());

    // 52 bytes of text plus 300 'x's make 352 bytes, longer than the old title, so the new one
    // cannot take the old title's place. It also exceeds the 255 bytes a record carries, so only
    // the first 255 read back.
    const std::string title = "A longer title that does not fit into the old place " + std::string(300, 'x');
    const std::string original = ReadFileBytes(file);
    const int32_t result = SetTags(file, {{"title", title},
                                          {"artist", std::string("\xE5\xB1\xB1\xE7\x94\xB0")},
                                          {"album", std::string("Gen Album")},
                                          {"track", std::string("7")},
                                          {"year", std::string("1999")},
                                          {"genre", std::string("Hip-Hop")},
                                          {"comment", std::string("")},
                                          {"tempo", int32_t(128)},
                                          {"disk", int32_t(2)}});
    ASSERT_EQ(result, 0);
    // With -moov_size 8192 the movie has room reserved behind it, so the new tags must fit there
    // without changing the file size.
    if (g.keepsSize) {
        EXPECT_EQ(fs::file_size(file), original.size());
    }
    EXPECT_EQ(Files(dir.path()), std::vector<std::string>{g.name});
    const std::string expectedTitle = title.substr(0, 255);

    const Read after = ReadTags(file);
    EXPECT_EQ(after.Text("title"), expectedTitle);
    EXPECT_EQ(after.Text("track"), "7");
    EXPECT_EQ(after.Text("genre"), "Hip-Hop");
    EXPECT_EQ(after.Int("tempo"), 128);
    EXPECT_EQ(after.Int("disk"), 2);
    EXPECT_EQ(after.Text("comment"), "");
    EXPECT_EQ(AudioMd5(file), md5);

    // ffprobe must show the generator's totals, the composer and the album artist unchanged. The
    // comment, saved empty, is absent rather than an empty tag, and the encoder tag still starts
    // with "Lavf".
    auto probe = ProbeTags(file);
    EXPECT_EQ(probe["title"], expectedTitle);
    EXPECT_EQ(probe["artist"], "\xE5\xB1\xB1\xE7\x94\xB0");
    EXPECT_EQ(probe["album"], "Gen Album");
    EXPECT_EQ(probe["date"], "1999");
    EXPECT_EQ(probe["track"], "7/9");
    EXPECT_EQ(probe["disc"], "2/3");
    EXPECT_EQ(probe["genre"], "Hip-Hop");
    EXPECT_EQ(probe["composer"], "Gen Composer");
    EXPECT_EQ(probe["album_artist"], "Gen AA");
    EXPECT_EQ(probe.count("comment"), 0u);
    EXPECT_EQ(probe["encoder"].rfind("Lavf", 0), 0u);

    if (HaveMutagen()) {
        auto m = MutagenTags(file);
        EXPECT_EQ(m.count("@error"), 0u) << m["@error"];
        EXPECT_EQ(m["\xC2\xA9nam"], expectedTitle);
        EXPECT_EQ(m["trkn"], "7/9");
        EXPECT_EQ(m["disk"], "2/3");
        EXPECT_EQ(m["tmpo"], "128");
        EXPECT_EQ(m["\xC2\xA9gen"], "Hip-Hop");
        EXPECT_EQ(m["\xC2\xA9wrt"], "Gen Composer");
        EXPECT_EQ(m["aART"], "Gen AA");
        EXPECT_EQ(m["covr"], coverBefore);
        if (g.cover) {
            EXPECT_FALSE(coverBefore.empty());
        }
    }

    // Saving the same values again changes no byte.
    const std::string once = ReadFileBytes(file);
    ASSERT_EQ(SetTags(file, {{"title", expectedTitle},
                             {"artist", std::string("\xE5\xB1\xB1\xE7\x94\xB0")},
                             {"album", std::string("Gen Album")},
                             {"track", std::string("7")},
                             {"year", std::string("1999")},
                             {"genre", std::string("Hip-Hop")},
                             {"tempo", int32_t(128)},
                             {"disk", int32_t(2)}}),
              0);
    EXPECT_EQ(ReadFileBytes(file), once);
    EXPECT_NE(once, original);
}

// A read costs one pread when the movie comes first and two when it comes last (the
// header block, then the movie); nothing is read past the end of the file.
TEST(Mp4Reading, ReadsTheFileInFewBlocks) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    struct Case {
        const char* name;
        std::string args;
        double seconds;
        unsigned reads;
    };
    // Reads are counted by FileSource. The tiny file, though its movie comes last, needs one read,
    // and the two-minute faststart file needs two.
    for (const Case& c : {Case{"faststart.m4a", "-movflags +faststart", 3.0, 1}, Case{"at-end.m4a", "", 3.0, 2},
                          Case{"tiny.m4a", "", 0.1, 1}, Case{"long-faststart.m4a", "-movflags +faststart", 120.0, 2}}) {
        SCOPED_TRACE(c.name);
        const fs::path f = MakeAac(dir.path(), c.name, "-metadata title=T " + c.args, c.seconds);
        // The descriptor is opened only for this read and closed right after it. Reads() is
        // checked afterwards and uses the counter kept in source.
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        sorv::mp4::FileSource source(fd);
        sorv::mp4::TMP4Tag tag;
        ASSERT_TRUE(tag.ReadFrom(source));
        ::close(fd);
        EXPECT_EQ(tag.Values.Title, "T");
        EXPECT_EQ(source.Reads(), c.reads);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Mp4RealFiles,
    ::testing::Values(Generated{"faststart.m4a", "-movflags +faststart"}, Generated{"moov-at-end.m4a", ""},
                      Generated{"co64.m4a", "", true}, Generated{"cover.m4a", "", false, true},
                      Generated{"cover-faststart.m4a", "-movflags +faststart", false, true},
                      Generated{"fragmented.m4a",
                                "-movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 200000", false,
                                false, true},
                      Generated{"fragmented-base-offsets.m4a",
                                "-movflags +frag_keyframe+empty_moov -frag_duration 200000", false, false, true},
                      Generated{"reserved-moov.m4a", "-moov_size 8192", false, false, false, true}),
    [](const auto& info) {
        // Builds each instance's name from the file name, replacing every character that is not a
        // letter or a digit with '_', since gtest accepts only those in parameter names. The cast
        // to unsigned char keeps isalnum defined for bytes above 127.
        std::string n = info.param.name;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

}  // namespace
}  // namespace sorv::test::mp4
