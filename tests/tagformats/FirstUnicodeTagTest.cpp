// Files whose values live only in 8-bit tags (ID3v1, RIFF INFO), made by other programs:
// the first save gives them their format's own Unicode tag with every value, so readers
// that stop at that tag see them all in the right script; the 8-bit tag stays, in its
// charset.
#include <gtest/gtest.h>

#include <functional>

#include "TagFormatsSupport.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace first_unicode {

// Runs ffprobe for one format-level tag and prints only its value (nw=1:nk=1 drops the section
// wrappers and the key name), then strips trailing CR and LF so the result compares equal to a
// plain string.
std::string Ffprobe(const fs::path& file, const std::string& tag) {
    std::string v =
        Shell("ffprobe -v error -show_entries format_tags=" + tag + " -of default=nw=1:nk=1 " + Quote(file));
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Gives the fixed-width slots of an ID3v1 tag: a shorter text is padded with NUL bytes and a
// longer one is cut. For example, the 12-byte "Café Müller" in Windows-1252 becomes those 12 bytes
// plus 18 NULs in a 30-byte slot.
std::string Field(std::string bytes, std::size_t size) {
    bytes.resize(size, '\0');
    return bytes;
}

// An ID3v1.1 tag of encoded texts; genre 17 is Rock.
std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album) {
    // Lays out the 128-byte block: "TAG" (3), title, artist and album (30 each), year (4), comment
    // (28), then a zero byte, track 1 and genre 0x11. The zero byte ahead of the track number is
    // what marks ID3v1.1.
    return "TAG" + Field(title, 30) + Field(artist, 30) + Field(album, 30) + "1999" + Field("", 28) +
           std::string("\0\x01\x11", 3);
}

// Makes 0.3 s of mono sine with no metadata carried over, in the container named by the extension.
// +bitexact keeps ffmpeg from adding its own version tags. Extra options go just before the output
// name.
fs::path Audio(const fs::path& dir, const std::string& name, const std::string& options) {
    const fs::path out = dir / name;
    Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ar 44100 -ac 1 -map_metadata -1 -fflags +bitexact " + options +
          " " + Quote(out));
    return out;
}

// Rewrites the whole file, so an ID3v1 block lands in the last 128 bytes, where readers look for
// it.
void Append(const fs::path& file, const std::string& bytes) {
    WriteFileBytes(file, ReadFileBytes(file) + bytes);
}

// A LIST INFO chunk of raw bytes added to a WAV file.
void AddInfo(const fs::path& wav, const std::string& title, const std::string& artist, const std::string& album) {
    // Each INFO value gets a NUL terminator and is padded to an even length, as RIFF requires. The
    // little-endian size counts the padded bytes: "ab" becomes "ab\0\0" with size 04 00 00 00.
    const auto chunk = [](const std::string& id, std::string v) {
        v += '\0';
        if (v.size() % 2) v += '\0';
        const uint32_t n = static_cast<uint32_t>(v.size());
        return id + std::string{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)} + v;
    };
    std::string body = "INFO" + chunk("INAM", title) + chunk("IART", artist) + chunk("IPRD", album);
    const uint32_t n = static_cast<uint32_t>(body.size());
    // The LIST chunk is appended after the existing chunks, with its body size in little-endian.
    std::string d = ReadFileBytes(wav) + "LIST" +
                    std::string{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)} + body;
    // The RIFF size at offset 4 counts everything after the 8-byte header. Without this rewrite,
    // readers would stop at the old end and never see the LIST chunk.
    const uint32_t riff = static_cast<uint32_t>(d.size() - 8);
    d.replace(4, 4, std::string{char(riff & 0xFF), char(riff >> 8 & 0xFF), char(riff >> 16 & 0xFF), char(riff >> 24)});
    WriteFileBytes(wav, d);
}

// Picks where the saved file is checked: ID3v2 frames through mutagen and ffprobe, or the APE keys
// of a WavPack file.
enum class Reader { Id3, Ape };

// charsetBefore is compared with Read::Charset() before the save. id3v1Form 0 selects Shift-JIS
// bytes for the ID3v1 check, and any other value selects Windows-1252.
struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> make;
    int charsetBefore;
    std::string title, artist, album;  // as the file holds them
    std::string newTitle;
    Reader reader;
    bool id3v1;  // the file keeps an ID3v1 tag, updated in `id3v1Form`
    int id3v1Form;
};

const std::string kEuTitle = "Café Müller", kEuArtist = "Jürgen Groß", kEuAlbum = "Ångström";
const std::string kJaTitle = "こんにちは", kJaArtist = "東京事変", kJaAlbum = "ｻｸﾗ";

std::string Cp1252(const std::string& s) {
    return sorv::tagformats::Utf8ToCp1252(s);
}

TEST(FirstUnicodeTag, EightBitOnlyFilesGetEveryValueInUnicode) {
    if (!HaveFfmpeg() || !HaveMutagen() || Shell("command -v eyeD3 id3v2").empty())
        GTEST_SKIP() << "needs ffmpeg, mutagen, eyeD3 and id3v2";
    // Stops ffmpeg from writing ID3v2 or ID3v1, so the only tag is the one each case adds.
    const std::string mp3 = "-b:a 64k -id3v2_version 0 -write_id3v1 0";
    const Case cases[] = {
        {"id3v2 tool, ID3v1 only",
         [&](const fs::path& d) {
             const fs::path f = Audio(d, "id3v2.mp3", mp3);
             // -1 makes the id3v2 tool write only an ID3v1 tag: track 1, genre 17.
             Shell("id3v2 -1 -t '" + kEuTitle + "' -a '" + kEuArtist + "' -A '" + kEuAlbum + "' -y 1999 -T 1 -g 17 " +
                   Quote(f));
             return f;
         },
         3, kEuTitle, kEuArtist, kEuAlbum, "Crème brûlée", Reader::Id3, true, 3},
        {"eyeD3, ID3v1 only",
         [&](const fs::path& d) {
             const fs::path f = Audio(d, "eyed3.mp3", mp3);
             Shell("eyeD3 -Q --v1 -t '" + kEuTitle + "' -a '" + kEuArtist + "' -A '" + kEuAlbum +
                   "' -Y 1999 -n 1 -G Rock " + Quote(f) + " >/dev/null 2>&1");
             return f;
         },
         3, kEuTitle, kEuArtist, kEuAlbum, "Crème brûlée", Reader::Id3, true, 3},
        {"Shift-JIS ID3v1 only",
         [&](const fs::path& d) {
             const fs::path f = Audio(d, "sjis.mp3", mp3);
             // A hand-built ID3v1 tag of Shift-JIS bytes, which no tool here writes.
             Append(f, Id3v1(Utf8ToSjis(kJaTitle), Utf8ToSjis(kJaArtist), Utf8ToSjis(kJaAlbum)));
             return f;
         },
         0, kJaTitle, kJaArtist, kJaAlbum, "さようなら", Reader::Id3, true, 0},
        {"TrueAudio, Shift-JIS ID3v1 only",
         [&](const fs::path& d) {
             const fs::path f = Audio(d, "a.tta", "");
             Append(f, Id3v1(Utf8ToSjis(kJaTitle), Utf8ToSjis(kJaArtist), Utf8ToSjis(kJaAlbum)));
             return f;
         },
         0, kJaTitle, kJaArtist, kJaAlbum, "さようなら", Reader::Id3, true, 0},
        {"WavPack, Windows-1252 ID3v1 only",
         [&](const fs::path& d) {
             const fs::path f = Audio(d, "a.wv", "");
             Append(f, Id3v1(Cp1252(kEuTitle), Cp1252(kEuArtist), Cp1252(kEuAlbum)));
             return f;
         },
         3, kEuTitle, kEuArtist, kEuAlbum, "Crème brûlée", Reader::Ape, true, 3},
        {"ffmpeg WAV, INFO only, European",
         [&](const fs::path& d) {
             // ffmpeg writes the -metadata values into a WAV INFO chunk as the UTF-8 bytes the
             // shell passes.
             return Audio(d, "eu.wav",
                          "-metadata title='" + kEuTitle + "' -metadata artist='" + kEuArtist + "' -metadata album='" +
                              kEuAlbum + "'");
         },
         1, kEuTitle, kEuArtist, kEuAlbum, "Crème brûlée", Reader::Id3, false, 0},
        {"ffmpeg WAV, INFO only, Japanese",
         [&](const fs::path& d) {
             return Audio(d, "ja.wav",
                          "-metadata title='" + kJaTitle + "' -metadata artist='" + kJaArtist + "' -metadata album='" +
                              kJaAlbum + "'");
         },
         1, kJaTitle, kJaArtist, kJaAlbum, "さようなら", Reader::Id3, false, 0},
        {"WAV, Shift-JIS INFO only",
         [&](const fs::path& d) {
             const fs::path f = Audio(d, "sjis.wav", "");
             AddInfo(f, Utf8ToSjis(kJaTitle), Utf8ToSjis(kJaArtist), Utf8ToSjis(kJaAlbum));
             return f;
         },
         0, kJaTitle, kJaArtist, kJaAlbum, "さようなら", Reader::Id3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path f = c.make(dir.path());
        Read r = ReadTags(f);
        ASSERT_GT(r.result, 0);
        EXPECT_EQ(r.Charset(), c.charsetBefore);
        EXPECT_EQ(r.Text("title"), c.title);
        EXPECT_EQ(r.Text("artist"), c.artist);
        EXPECT_EQ(r.Text("album"), c.album);

        // Only the title is saved, so artist and album reach the new tag only by being carried
        // over from the 8-bit tag.
        ASSERT_EQ(SaveTags(f, {{"title", c.newTitle}}), 0);

        // Every value in the new tag, in Unicode.
        r = ReadTags(f);
        EXPECT_EQ(r.Charset(), 1);
        EXPECT_EQ(r.Text("title"), c.newTitle);
        EXPECT_EQ(r.Text("artist"), c.artist);
        EXPECT_EQ(r.Text("album"), c.album);
        // Year, genre and track were set only in the ID3v1 cases; the INFO chunks carry none of
        // them.
        const bool hasYear = c.id3v1;
        if (c.reader == Reader::Id3) {
            auto m = Mutagen(f, f.extension() != ".wav");
            EXPECT_EQ(m["@version"], "2.3");
            EXPECT_EQ(m["TIT2"], c.newTitle);
            EXPECT_EQ(m["TPE1"], c.artist);
            EXPECT_EQ(m["TALB"], c.album);
            // In mutagen's ID3 numbering, encoding 1 is UTF-16, so each text frame must have left
            // Latin-1.
            for (const char* id : {"TIT2", "TPE1", "TALB"}) EXPECT_EQ(m[std::string(id) + "@enc"], "1") << id;
            if (hasYear) {
                EXPECT_EQ(m["TDRC"], "1999");
                EXPECT_EQ(m["TCON"], "Rock");
                EXPECT_EQ(m["TRCK"], "1");
            }
        } else {
            auto m = Mutagen(f);
            EXPECT_EQ(m["TITLE"], c.newTitle);
            EXPECT_EQ(m["ARTIST"], c.artist);
            EXPECT_EQ(m["ALBUM"], c.album);
            EXPECT_EQ(m["YEAR"], "1999");
            EXPECT_EQ(m["GENRE"], "Rock");
        }
        // ffmpeg's TrueAudio and WavPack readers let an ID3v1 tag override every other tag,
        // its WAV reader an INFO chunk, and it reads 8-bit texts as UTF-8.
        if (c.charsetBefore == 1 || f.extension() == ".mp3") {
            EXPECT_EQ(Ffprobe(f, "title"), c.newTitle);
            EXPECT_EQ(Ffprobe(f, "artist"), c.artist);
            EXPECT_EQ(Ffprobe(f, "album"), c.album);
        }

        // The 8-bit tag stays and is updated in its own charset.
        if (c.id3v1) {
            const std::string bytes = ReadFileBytes(f);
            // ID3v1 always takes the last 128 bytes, so the tag is found by offset alone.
            const std::string tail = bytes.substr(bytes.size() - 128);
            ASSERT_EQ(tail.substr(0, 3), "TAG");
            const std::string want = c.id3v1Form == 0 ? Utf8ToSjis(c.newTitle) : Cp1252(c.newTitle);
            // The title is compared only over its own length, because the rest of the slot is
            // padding. Artist starts at offset 33 (3 + 30) and is compared as the full padded
            // slot.
            EXPECT_EQ(tail.substr(3, want.size()), want);
            EXPECT_EQ(tail.substr(33, 30), Field(c.id3v1Form == 0 ? Utf8ToSjis(c.artist) : Cp1252(c.artist), 30));
        }
    }
}

}  // namespace first_unicode
}  // namespace sorv::test::tagformats
