// The genre field as list text on ffmpeg-made files: a genre text ("\xA9gen"), a list
// number ("gnre"), both or neither are shown; a list name is written as its number, any
// other text as text, an empty genre removes both; an untouched genre stays byte for byte.
// mutagen and ffprobe check what was written.
#include <gtest/gtest.h>

#include "Mp4Tag.h"
#include "Mp4TestSupport.h"
#include "TestSupport.h"

namespace sorv::test::mp4 {
namespace {

// This is the name of the genre-text item.
const std::string kGenreAtom = "\xA9gen";

// Appends raw items to the tag list of a movie-at-end file (nothing behind the movie
// moves, so no chunk offset changes), with the standard library of Debian's Python.
void AppendItems(const fs::path& file, const std::string& items) {
    static const char* script = R"PY(
import struct, sys
p, extra = sys.argv[1], bytes.fromhex(sys.argv[2])
d = bytearray(open(p, "rb").read())
def find(o, e, want, path):
    while o + 8 <= e:
        s, t = struct.unpack(">I4s", d[o:o+8])
        if t == want[0]:
            if len(want) == 1: return path + [o]
            body = o + 12 if t == b"meta" else o + 8
            return find(body, o + s, want[1:], path + [o])
        o += s
    raise SystemExit("not found: %r" % want)
path = find(0, len(d), [b"moov", b"udta", b"meta", b"ilst"], [])
ilst = path[-1]
end = ilst + struct.unpack(">I", d[ilst:ilst+4])[0]
d[end:end] = extra
for q in path:
    struct.pack_into(">I", d, q, struct.unpack(">I", d[q:q+4])[0] + len(extra))
open(p, "wb").write(d)
)PY";
    // The items travel as lowercase hex because an argument cannot carry zero bytes. Each byte
    // gives its high nibble, then its low one, so 0xA9 becomes "a9".
    std::string hex;
    for (unsigned char c : items) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    int status = 0;
    // The script is passed inside single quotes, and it contains only double quotes, so the shell
    // leaves it whole.
    const std::string out =
        Shell("/usr/bin/python3 -c '" + std::string(script) + "' " + Quote(file) + " " + hex, &status);
    ASSERT_EQ(status, 0) << out;
}

// Returns only the genre-text and gnre item names, in the order the walk found them.
std::vector<std::string> ItemNames(const fs::path& file) {
    sorv::mp4::TMP4Tag tag;
    const std::string bytes = ReadFileBytes(file);
    sorv::mp4::MemorySource src(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    sorv::mp4::TFileInfo info;
    sorv::mp4::WalkFile(src, info);
    std::vector<std::string> names;
    for (const auto& it : info.Items)
        if (std::string(it.Name.data(), 4) == kGenreAtom || std::string(it.Name.data(), 4) == "gnre")
            names.emplace_back(it.Name.data(), 4);
    return names;
}

struct Start {
    const char* what;
    std::string ffmpegGenre;  // -metadata genre=..., "" for none
    std::string extraItems;   // appended raw
    std::string shown;
};

// Each start is first re-saved with its shown genre, which must keep its genre items unchanged.
// Each start then goes through the same steps. A list name in any case becomes gnre with the
// list's spelling ("hip-hop" shows as "Hip-Hop"), other text becomes a genre text, and an empty
// genre removes both items.
TEST(Mp4Genre, ShownWrittenAndKeptAsOtherReadersSeeIt) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::vector<Start> starts = {
        {"genre text only", "Jazz", "", "Jazz"},
        {"list number only", "", DataItem("gnre", 0, U16(18)), "Rock"},
        {"both: the text wins", "Chill", DataItem("gnre", 0, U16(18)), "Chill"},
        {"neither", "", "", ""},
    };
    TempDir dir;
    for (const Start& s : starts) {
        SCOPED_TRACE(s.what);
        const fs::path f =
            MakeAac(dir.path(), "genre.m4a",
                    "-metadata title=T" + (s.ffmpegGenre.empty() ? "" : " -metadata genre=" + s.ffmpegGenre));
        if (!s.extraItems.empty()) AppendItems(f, s.extraItems);
        EXPECT_EQ(ReadTags(f).Text("genre"), s.shown);

        // An untouched genre keeps its items byte for byte.
        const std::string before = ReadFileBytes(f);
        const auto namesBefore = ItemNames(f);
        ASSERT_EQ(SetTags(f, {{"title", std::string("Edited")}, {"genre", s.shown}}), 0);
        const std::string after = ReadFileBytes(f);
        EXPECT_EQ(ItemNames(f), namesBefore);
        if (!s.extraItems.empty()) {
            EXPECT_NE(after.find(s.extraItems), std::string::npos);
        }
        if (!s.ffmpegGenre.empty()) {
            EXPECT_NE(after.find(TextItem(kGenreAtom, s.ffmpegGenre)), std::string::npos);
        }

        struct Step {
            std::string set, shown, others;  // others: what mutagen and ffprobe read ("" = none)
            std::vector<std::string> items;
        };
        const Step steps[] = {
            {"blues", "Blues", "Blues", {"gnre"}},
            {"Chill Out", "Chill Out", "Chill Out", {kGenreAtom}},
            {"hip-hop", "Hip-Hop", "Hip-Hop", {"gnre"}},
            {"", "", "", {}},
        };
        for (const Step& st : steps) {
            SCOPED_TRACE(st.set);
            ASSERT_EQ(SetTags(f, {{"title", std::string("Edited")}, {"genre", st.set}}), 0);
            EXPECT_EQ(ReadTags(f).Text("genre"), st.shown);
            EXPECT_EQ(ItemNames(f), st.items);
            auto probe = ProbeTags(f);
            // A genre missing from the outside reader's output counts as empty, matching the empty
            // step.
            EXPECT_EQ(probe.count("genre") ? probe["genre"] : "", st.others);
            if (HaveMutagen()) {
                auto m = MutagenTags(f);
                ASSERT_EQ(m.count("@error"), 0u) << m["@error"];
                // The key is the genre-text item name as mutagen reports it.
                EXPECT_EQ(m.count("\xC2\xA9gen") ? m["\xC2\xA9gen"] : "", st.others);
            }
        }
        // The file is removed so the next start creates a fresh one under the same name.
        fs::remove(f);
    }
}

TEST(Mp4Genre, CorpusGenreTextIsShownAndKept) {
    TempDir dir;
    const fs::path f = dir / "q.m4a";
    fs::copy_file(CorpusDir() / "mp4/exiftool/QuickTime.m4a", f);
    // The copy is made owner-writable whatever the mode of the corpus file, so it can be saved.
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
    const std::string genre = "Children\xE2\x80\x99s Music";
    EXPECT_EQ(ReadTags(f).Text("genre"), genre);
    const std::string item = TextItem(kGenreAtom, genre);
    ASSERT_NE(ReadFileBytes(f).find(item), std::string::npos);
    // Saving with the same genre text must keep its item byte for byte while the title changes.
    ASSERT_EQ(SetTags(f, {{"title", std::string("Changed")}, {"genre", genre}}), 0);
    EXPECT_NE(ReadFileBytes(f).find(item), std::string::npos);
    EXPECT_EQ(ReadTags(f).Text("title"), "Changed");
}

TEST(Mp4Genre, CommandLineSetsListAndFreeGenres) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // The file starts with the genre text "Ambient". "Jazz" is a list name, so it replaces that
    // with a gnre item alone. "Chill Out" is shell-quoted for its space and is stored as a genre
    // text.
    const fs::path f = MakeAac(dir.path(), "cli.m4a", "-metadata genre=Ambient");
    const std::string cli = Quote(BinDir() / "sorvane-cli");
    for (auto [arg, want, item] : {std::tuple<const char*, const char*, const char*>{"genre=Jazz", "Jazz", "gnre"},
                                   {"'genre=Chill Out'", "Chill Out", "\xA9gen"}}) {
        int status = 0;
        const std::string out = Shell(cli + " set " + arg + " -- " + Quote(f) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(ProbeTags(f)["genre"], want);
        EXPECT_EQ(ItemNames(f), std::vector<std::string>{item});
    }
}

}  // namespace
}  // namespace sorv::test::mp4
