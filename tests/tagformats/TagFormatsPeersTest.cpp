// Tags as other programs lay them out, kept that way by a save: the APE tag of a
// TrueAudio file, the "id3 " chunk of a WAV file, WMA values in attributes beside the
// fixed fields.
#include <gtest/gtest.h>

#include "TagFormatsSupport.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace {

// Returns ffprobe's value of one format-level tag, with trailing CR and LF characters stripped so
// tests can compare it with a bare string such as "Jazz".
std::string Ffprobe(const fs::path& file, const std::string& tag) {
    std::string v = Shell("ffprobe -v error -show_entries format_tags=" + tag + " -of default=nw=1:nk=1 " + Quote(file));
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

TEST(TagFormatsPeers, TrueAudioApeTagIsReadAndWrittenInPlace) {
    if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "needs ffmpeg and mutagen";
    TempDir dir;
    const fs::path tta = dir / "a.tta";
    // ffmpeg makes a short mono TrueAudio file whose title and artist hold non-ASCII text, so the
    // read and save paths both handle multi-byte values.
    Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ar 44100 -ac 1 -metadata title=Café -metadata artist=東京 " +
          Quote(tta));
    Read r = ReadTags(tta);
    ASSERT_GT(r.result, 0);
    EXPECT_EQ(r.Text("title"), "Café");
    EXPECT_EQ(r.Text("artist"), "東京");
    // Only title and album are given. Artist must pass through the save unchanged, which the
    // mutagen check below confirms with "東京".
    ASSERT_EQ(SaveTags(tta, {{"title", "新しい"}, {"album", "Ålbum"}}), 0);
    // mutagen reads the APEv2 items Title, Artist and Album and joins them with "|". Python's
    // print adds the trailing newline that the expected string ends with.
    const std::string ape = Shell(
        "/usr/bin/python3 -c \"import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2(sys.argv[1])\n"
        "print('|'.join(str(t[k]) for k in ('Title', 'Artist', 'Album')))\" " +
        Quote(tta));
    EXPECT_EQ(ape, "新しい|東京|Ålbum\n");
    // No ID3v2 tag beside it: the file starts with its own header.
    EXPECT_EQ(ReadFileBytes(tta).substr(0, 4), "TTA1");
    // ffprobe and the plug-in itself must both see the new title, so the rewritten tag stays
    // readable by other programs.
    EXPECT_EQ(Ffprobe(tta, "title"), "新しい");
    EXPECT_EQ(ReadTags(tta).Text("title"), "新しい");
}

TEST(TagFormatsPeers, WavId3ChunkKeepsItsName) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    TempDir dir;
    // The corpus WAV stores its ID3 tag in a chunk named in lower case. The assertion below makes
    // sure the chunk is there before the save.
    const fs::path wav = CopyCorpus("picard/foobar2k.wav", dir.path());
    ASSERT_NE(ReadFileBytes(wav).find("id3 "), std::string::npos);
    ASSERT_EQ(SaveTags(wav, {{"title", "Renamed"}}), 0);
    const std::string bytes = ReadFileBytes(wav);
    // After the save, the lower-case chunk must still exist and no upper-case "ID3 " chunk may
    // have been added beside it.
    EXPECT_NE(bytes.find("id3 "), std::string::npos);
    EXPECT_EQ(bytes.find("ID3 "), std::string::npos);
    EXPECT_EQ(Mutagen(wav)["TIT2"], "Renamed");
    EXPECT_EQ(ReadTags(wav).Text("title"), "Renamed");
}

TEST(TagFormatsPeers, WmaAttributesBesideTheFixedFieldsAreShown) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    TempDir dir;
    const fs::path wma = dir / "a.wma";
    Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ar 44100 -ac 1 -c:a wmav2 -metadata title=T " + Quote(wma));
    // mutagen adds a two-valued Author and a Description. ffmpeg alone only wrote the title.
    Shell("/usr/bin/python3 -c \"import sys\nfrom mutagen.asf import ASF\nf = ASF(sys.argv[1])\n"
          "f['Author'] = ['山田', 'Björk']\nf['Description'] = ['a comment']\nf.save()\" " +
          Quote(wma));
    const Read r = ReadTags(wma);
    // The plug-in joins several values of one field with "; ", so the two Author values show as
    // one artist string.
    EXPECT_EQ(r.Text("artist"), "山田; Björk");
    EXPECT_EQ(r.Text("comment"), "a comment");
    // Editing another field keeps them.
    ASSERT_EQ(SaveTags(wma, {{"album", "A"}}), 0);
    // mutagen upper-cases ASF keys and joins list values with "|". Seeing both Author values here
    // proves that saving the album kept them.
    const auto m = Mutagen(wma);
    EXPECT_EQ(m.at("AUTHOR"), "山田|Björk");
    EXPECT_EQ(m.at("DESCRIPTION"), "a comment");
}

// The bytes of the first frame `id` of the ID3v2.3 tag at the start of `bytes`.
std::string Frame(const std::string& bytes, const std::string& id) {
    // The search starts at offset 10 to skip the 10-byte tag header. It returns the first place
    // the four-character id occurs.
    const auto at = bytes.find(id, 10);
    if (at == std::string::npos) return {};
    // The frame size is read as a big-endian 32-bit number from the four bytes after the id. For
    // example, bytes 00 00 00 05 give 5, and the frame header adds 10, so 15 bytes are returned.
    const auto size = static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 4]) << 24 |
                                               static_cast<unsigned char>(bytes[at + 5]) << 16 |
                                               static_cast<unsigned char>(bytes[at + 6]) << 8 |
                                               static_cast<unsigned char>(bytes[at + 7]));
    return bytes.substr(at, 10 + size);
}

TEST(TagFormatsPeers, UneditedId3v23DateAndGenreFramesKeepTheirBytes) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    TempDir dir;
    const fs::path mp3 = dir / "a.mp3";
    // With -id3v2_version 0 and -map_metadata -1, ffmpeg writes no ID3v2 tag. The tag that follows
    // comes only from mutagen.
    Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ar 44100 -ac 1 -id3v2_version 0 -map_metadata -1 " + Quote(mp3));
    // mutagen writes an ID3v2.3 tag with four UTF-16 frames: TCON holds a numbered genre, and the
    // date is split between TYER and TDAT.
    Shell("/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3, TIT2, TCON, TYER, TDAT\nt = ID3()\n"
          "t.add(TIT2(encoding=1, text=['x']))\nt.add(TCON(encoding=1, text=['(17)Rock']))\n"
          "t.add(TYER(encoding=1, text=['2010']))\nt.add(TDAT(encoding=1, text=['0102']))\n"
          "t.save(sys.argv[1], v2_version=3)\" " +
          Quote(mp3));
    const std::string before = ReadFileBytes(mp3);
    ASSERT_EQ(SaveTags(mp3, {{"title", "edited"}}), 0);
    std::string after = ReadFileBytes(mp3);
    for (const char* id : {"TCON", "TYER", "TDAT"}) {
        // Each frame must exist before the save. Otherwise two empty results would compare equal
        // and the check would pass vacuously.
        ASSERT_FALSE(Frame(before, id).empty()) << id;
        EXPECT_EQ(Frame(after, id), Frame(before, id)) << id;
    }
    auto m = Mutagen(mp3, true);
    EXPECT_EQ(m["TIT2"], "edited");
    // Forcing an ID3 read makes mutagen merge TYER "2010" with TDAT "0102" into TDRC, giving
    // 2010-02-01.
    EXPECT_EQ(m["TDRC"], "2010-02-01");  // TDAT is day and month
    // An edited genre is written anew; the date beside it still keeps its bytes.
    ASSERT_EQ(SaveTags(mp3, {{"genre", "Jazz"}}), 0);
    after = ReadFileBytes(mp3);
    EXPECT_EQ(Frame(after, "TYER"), Frame(before, "TYER"));
    EXPECT_EQ(ReadTags(mp3).Text("genre"), "Jazz");
    EXPECT_EQ(Ffprobe(mp3, "genre"), "Jazz");
}

}  // namespace
}  // namespace sorv::test::tagformats
