// The plug-in as the host sees it: tagformats.so loaded with dlopen and driven through its
// six exports, reading the shared corpus of files written by other programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "Cp932.h"
#include "TagFormatsSupport.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace {

TEST(TagFormatsPlugin, LibInfoConfigAndExports) {
    Plugin& p = LoadedPlugin();
    ASSERT_NE(p.GetTagInfo, nullptr);
    char buf[256];
    ASSERT_GT(p.GetLibInfo(2, buf, 256), 0);
    EXPECT_STREQ(buf, ".mp3,.mp2,.flac,.ogg,.oga,.opus,.spx,.wav,.aif,.aiff,.ape,.wv,.mpc,.tta,.wma");
    ASSERT_GT(p.GetLibInfo(1, buf, 256), 0);
    EXPECT_STREQ(buf, "MP3/FLAC/Ogg/WAV/AIFF/APE/WavPack/Musepack/TTA/WMA");
    EXPECT_EQ(p.GetLibInfo(1, buf, 4), 3);
    EXPECT_STREQ(buf, "MP3");
    EXPECT_EQ(p.GetLibInfo(4, buf, 256), -1);
    EXPECT_EQ(p.ShowConfig(), -1);
    EXPECT_EQ(p.Initialize(nullptr), 0);

    // Exactly the SDK's exports: nothing of TagLib or the standard library is visible.
    const std::string so = (BinDir() / "plugins" / "tagformats.so").string();
    const std::string symbols = Shell("nm -D --defined-only " + Quote(so) + " | awk '{print $3}' | sort");
    EXPECT_EQ(symbols,
              "GetLibInfo\nGetPictureData\nGetPictureList\nGetTagFieldInfo\nGetTagInfo\nInitialize\nSetTagInfo\n"
              "SetTagInfoEx\nShowConfig\nStagePictures\n");
    // No Qt either.
    EXPECT_EQ(Shell("ldd " + Quote(so) + " | grep -ci qt"), "0\n");
}

TEST(TagFormatsPlugin, FieldDescriptors) {
    Plugin& p = LoadedPlugin();
    // Captions written as UTF-8 here; the descriptors hold code page 932.
    std::vector<WantField> want = {
        {"title", "タイトル", 2, -1, -1},
        {"artist", "アーティスト", 2, -1, -1},
        {"album", "アルバム", 2, -1, -1},
        {"albumartist", "アルバムアーティスト", 2, -1, -1},
        {"track", "トラック", 2, -1, -1},
        {"disk", "ディスク", 0, -1, -1},
        {"duration", "演奏時間", 1, 0, 0},
        {"genre", "ジャンル", 4, -1, -1},
        {"year", "西暦", 2, -1, -1},
        {"comment", "コメント", 5, -1, -1},
        {"composer", "作曲者", 2, -1, -1},
        {"tempo", "テンポ", 0, -1, -1},
        {"length", "時間", 2, 0, -1},
        {"bitrate", "ビットレート", 2, 0, -1},
        {"SampleRate", "サンプルレート", 2, 0, -1},
        {"channels", "チャンネル数", 0, 0, -1},
        {"codec", "コーデック", 2, 0, -1},
        {"titlesort", "読み(タイトル)", 2, -1, -1},
        {"artistsort", "読み(アーティスト)", 2, -1, -1},
        {"albumsort", "読み(アルバム)", 2, -1, -1},
        {"albumartistsort", "読み(アルバムアーティスト)", 2, -1, -1},
        {"composersort", "読み(作曲者)", 2, -1, -1},
    };
    for (WantField& w : want) w.caption = Utf8ToSjis(w.caption);
    const std::vector<TTagFieldRec> fields = ExpectFieldDescriptors(p, want);
    ASSERT_EQ(fields.size(), 22u);
    const TTagListData genres = *static_cast<TTagListData*>(fields[7].ExtraData);
    ASSERT_EQ(CountedArrayLength(genres), GenreCount);
    EXPECT_STREQ(genres[17], "Rock");
    EXPECT_STREQ(genres[147], "Synthpop");
}

struct CorpusCase {
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    const char* track;
    const char* year;
    const char* genre;
    int32_t charset;
    int32_t rate;
    int32_t channels;
    const char* codec;
};

// Values as the corpus notes give them, shown in the plug-in's way (several values of a
// field joined by "; ", numbered ID3 genres by their names).
const CorpusCase kCorpus[] = {
    {"mutagen/silence-44-s-v1.mp3", "Silence", "piman", "Quod Libet Test Data", "2", "2004", "Darkwave", 1, 44100, 2,
     "MP3"},
    {"mutagen/id3v22-test.mp3", "cosmic american", "Anais Mitchell", "Hymns for the Exiled", "3/11", "2004", "", 1,
     44100, 2, "MP3"},
    {"mutagen/silence-44-s.mp3", "Silence", "piman; jzig", "Quod Libet Test Data", "02/10", "2004", "Silence", 1, 44100,
     2, "MP3"},
    // TagLib stops at the first frame of size 0, which comes before all the text here.
    {"mutagen/bad-POPM-frame.mp3", "", "", "", "", "", "", 1, 44100, 2, "MP3"},
    {"mutagen/apev2-lyricsv2.mp3", "A song   ", "Auth", "", "", "", "House", 1, 44100, 2, "MP3"},
    {"mutagen/silence-44-s.flac", "Silence", "piman; jzig", "Quod Libet Test Data", "02/10", "2004", "Silence", 1,
     44100, 2, "FLAC"},
    {"mutagen/multipagecomment.ogg", "", "", "", "", "", "", 1, 44100, 2, "Vorbis"},
    {"mutagen/example.opus", "", "", "", "", "", "", 1, 48000, 1, "Opus"},
    {"mutagen/with-id3.aif", "AIFF title", "", "", "", "", "", 1, 8000, 1, "PCM"},
    {"mutagen/silence-44-s.wv", "Silence", "piman; jzig", "Quod Libet Test Data", "02/10", "2004", "Silence", 1, 44100,
     2, "WavPack"},
    {"taglib/itunes10.mp3", "iTunes10MP3", "Artist", "Album", "1/10", "2011", "Heavy Metal", 1, 44100, 2, "MP3"},
    {"taglib/rare_frames.mp3", "", "", "", "", "", "Pop", 1, 44100, 2, "MP3"},
    {"taglib/multiple-vc.flac", "", "Artist 1", "", "", "", "", 1, 44100, 2, "FLAC"},
    {"taglib/test.ogg", "", "", "", "", "", "", 1, 44100, 2, "Vorbis"},
    {"taglib/lowercase-fields.ogg", "TEST TITLE", "TEST ARTIST", "", "", "", "", 1, 44100, 2, "Vorbis"},
    {"taglib/duplicate_tags.wav", "Title1", "Artist1", "Album1", "", "", "", 1, 1000, 2, "PCM"},
    {"taglib/duplicate_id3v2.aiff", "Title1", "Artist1", "Album1", "", "", "", 1, 44100, 1, "PCM"},
    {"taglib/mac-399-id3v2.ape", "TitleXXXX", "ArtistXXXX", "AlbumXXXX", "", "", "", 1, 44100, 2, "Monkey's Audio"},
    {"music-metadata/issue_69.mp3", "Skupinove foto", "Pavel Dobes", "Skupinove foto", "", "1988", "", 1, 16000, 2,
     "MP3"},
    {"music-metadata/issue-802.mp3", "Lay Down Your Blade", "Joy Wellboy", "Yorokobi's Mantra", "4/12", "2013-06-14",
     "Electropop", 1, 16000, 2, "MP3"},
    {"music-metadata/bug-utf16bom-encoding.mp3", "It's All Over You Know", "The Apers", "Reanimate My Heart", "01",
     "2007", "Punk Rock", 1, 44100, 2, "MP3"},
    // UTF-16 without a byte-order mark is not decoded by TagLib.
    {"music-metadata/issue-471.mp3", "", "", "", "1", "2013", "NEW AGE", 1, 44100, 2, "MP3"},
    {"music-metadata/null-separator.id3v2.3.mp3", "Get Ready For This  (Live @ Amsterdam)", "2 Unlimited2; Ray; Anita",
     "Live 2010 [Album]", "3", "2010", "Dance; Classics", 1, 44100, 2, "MP3"},
    {"music-metadata/issue_56.mp3", "Masinfuhrer", "Wanastowi Vjecy", "Torpedo", "11", "2006", "Rock", 1, 16000, 2,
     "MP3"},
    {"music-metadata/a-kind-of-magic.flac", "A Kind of Magic", "Queen", "A Kind of Magic", "2", "1986-06-02", "Rock", 1,
     44100, 2, "FLAC"},
    {"music-metadata/speex-with-comments.spx", "Speex Test Title", "Speex Test Artist", "Speex Test Album", "", "", "",
     1, 16000, 1, "Speex"},
    {"music-metadata/riff_adobe_audition.wav", "The Magic Flute", "Wolfgang Amadeus Mozart", "La clemenzo di Tito", "",
     "2018-04-26T13:26:19-05:00", "Blues", 1, 48000, 2, "PCM"},
    {"music-metadata/no-sanctuary-here.aiff", "No Sanctuary Here", "Chris Jones", "Hdtracks 2020 Hi-Res Sampler", "9",
     "2020-01-01T00:00:00.000Z", "Singer / Songwriter", 1, 44100, 2, "PCM"},
    {"music-metadata/apev2-no-header.sv7.mpc", "God Inside", "Faze Action", "Broad Souls", "9", "2004", "Electronic", 1,
     44100, 2, "Musepack"},
    {"music-metadata/bach-goldberg-variatians-05.sv8.mpc", "Goldberg Variations, BWV 988: Variatio 4 a 1 Clav.",
     "Johann Sebastian Bach", "Open Goldberg Variations", "5/32", "2012-05-28", "", 1, 48000, 2, "Musepack"},
    {"picard/mediamonkey.flac", "TitleDATA", "ArtistDATA1; ArtistDATA2", "AlbumDATA1; AlbumDATA2", "1", "1992-01-01",
     "GenreDATA1; GenreDATA2", 1, 44100, 2, "FLAC"},
    {"picard/foobar2k.wav", "Please Please Me", "The Beatles", "Please Please Me / From Me To You", "01/02", "1963",
     "Rock", 1, 44100, 1, "PCM"},
    {"picard/picard-1030.opus", "Please Please Me", "The Beatles", "Please Please Me", "1", "1963-01-11", "", 1, 48000,
     1, "Opus"},
    {"picard/picard-1030.ape", "Please Please Me", "The Beatles", "Please Please Me", "1/2", "1963-01-11", "", 1, 44100,
     1, "Monkey's Audio"},
    // A key repeated in an APE tag: the last item counts, as for mutagen.
    {"picard/musicbee.wv", "TitleDATA", "ArtistDATA2", "AlbumDATA", "1/2", "1992", "GenreDATA2", 1, 44100, 2,
     "WavPack"},
    // Japanese collections
    {"generated/sjis-id3v1-only.mp3", "表題のソナタ", "山田太郎", "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ", "3", "2010", "Jazz", 0, 44100, 1,
     "MP3"},
    {"generated/sjis-id3v23-latin1.mp3", "表題のソナタ", "山田太郎", "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ", "3", "2010", "ジャズ", 0, 44100,
     1, "MP3"},
    {"generated/japanese-utf16-id3v23.mp3", "表題のソナタ", "山田太郎", "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ", "3", "2010", "ジャズ", 1,
     44100, 1, "MP3"},
    {"generated/japanese-mixed-id3v24.mp3", "表題のソナタ", "山田太郎; 鈴木花子", "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ", "3/12", "2010-04-01",
     "ジャズ", 1, 44100, 1, "MP3"},
    // The Shift-JIS ID3v1 stands behind a Unicode ID3v2 tag whose texts are shown.
    {"generated/sjis-v1-utf16-v2-different.mp3", "新しい題名", "山田太郎", "", "", "", "", 1, 44100, 1, "MP3"},
    {"generated/japanese-vorbiscomment.flac", "表題のソナタ", "山田太郎; 鈴木花子", "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ", "3", "2010",
     "ジャズ", 1, 44100, 1, "FLAC"},
    {"generated/japanese-vorbiscomment.ogg", "表題のソナタ", "山田太郎; 鈴木花子", "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ", "3", "2010",
     "ジャズ", 1, 44100, 1, "Vorbis"},
    {"generated/sjis-riff-info.wav", "表題のソナタ", "山田太郎", "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ", "3", "2010", "ジャズ", 1, 22050, 1,
     "PCM"},
};

TEST(TagFormatsRead, CorpusFilesReadAsTheirNotesSay) {
    for (const CorpusCase& c : kCorpus) {
        SCOPED_TRACE(c.file);
        const fs::path file = CorpusDir() / "other" / c.file;
        ASSERT_TRUE(fs::exists(file));
        const Read r = ReadTags(file);
        ASSERT_EQ(r.result, 23);
        EXPECT_EQ(r.Text("title"), c.title);
        EXPECT_EQ(r.Text("artist"), c.artist);
        EXPECT_EQ(r.Text("album"), c.album);
        EXPECT_EQ(r.Text("track"), c.track);
        EXPECT_EQ(r.Text("year"), c.year);
        EXPECT_EQ(r.Text("genre"), c.genre);
        EXPECT_EQ(r.Charset(), c.charset);
        EXPECT_EQ(r.Bytes("SampleRate"), std::to_string(c.rate) + " hz");
        EXPECT_EQ(r.Int("channels"), c.channels);
        EXPECT_EQ(r.Bytes("codec"), c.codec);
    }
}

}  // namespace
}  // namespace sorv::test::tagformats

namespace sorv::test::tagformats {
namespace {

TEST(TagFormatsRead, LegacyBytesArriveAsStoredAndUnicodeAsUtf8) {
    // ID3v1 code page 932 bytes reach the host unchanged (with 0x5C as a second byte).
    const Read v1 = ReadTags(CorpusDir() / "other/generated/sjis-id3v1-only.mp3");
    EXPECT_EQ(v1.Charset(), 0);
    EXPECT_EQ(v1.Bytes("title"), "\x95\x5C\x91\xE8\x82\xCC\x83\x5C\x83\x69\x83\x5E");
    EXPECT_EQ(v1.Bytes("comment"), "\x83\x60\x83\x8B\x83\x5F\x81\x60\x8A\xDB\x90\x94\x8E\x9A\x87\x40");
    // A Unicode-only file: UTF-8, with the character outside code page 932 intact.
    const Read u = ReadTags(CorpusDir() / "other/generated/japanese-utf16-id3v23.mp3");
    EXPECT_EQ(u.Charset(), 1);
    EXPECT_EQ(u.Bytes("albumartist"), "𠮷野家バンド");
    EXPECT_EQ(u.Bytes("comment"), "チルダ～丸数字①");
    // A Shift-JIS ID3v1 behind a Unicode ID3v2 tag shows nothing, and does not make the
    // file a code page 932 one.
    TempDir dir;
    const std::string unicode = ReadFileBytes(CorpusDir() / "other/generated/japanese-utf16-id3v23.mp3");
    std::string id3v1(128, '\0');
    id3v1.replace(0, 3, "TAG");
    id3v1.replace(3, 8, Utf8ToSjis("古い題名"));
    id3v1[127] = '\xFF';
    WriteFileBytes(dir / "hidden.mp3", unicode + id3v1);
    EXPECT_EQ(ReadTags(dir / "hidden.mp3").Charset(), 1);
    EXPECT_EQ(ReadTags(dir / "hidden.mp3").Bytes("title"), "表題のソナタ");
    // One shown Latin-1 frame in code page 932 makes it one: all its texts go out as
    // code page 932 bytes, unless code page 932 cannot hold one of them: then all go out
    // as UTF-8, the legacy frame decoded, nothing turned into "?".
    if (!HaveMutagen()) return;
    const std::string addComposer =
        "/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3, TCOM\nt = ID3(sys.argv[1])\n"
        "t.add(TCOM(encoding=0, text=[b'\\x8d\\xec\\x8b\\xc8\\x8e\\xd2'.decode('latin-1')]))\n"
        "t.delall(sys.argv[2])\nt.save(v2_version=3)\" ";
    WriteFileBytes(dir / "mixed.mp3", unicode);
    Shell(addComposer + Quote(dir / "mixed.mp3") + " TPE2");
    const Read m = ReadTags(dir / "mixed.mp3");
    EXPECT_EQ(m.Charset(), 0);
    EXPECT_EQ(m.Bytes("composer"), "\x8d\xec\x8b\xc8\x8e\xd2");
    EXPECT_EQ(m.Bytes("title"), Utf8ToSjis("表題のソナタ"));
    WriteFileBytes(dir / "wide.mp3", unicode);
    Shell(addComposer + Quote(dir / "wide.mp3") + " XXXX");
    const Read w = ReadTags(dir / "wide.mp3");
    EXPECT_EQ(w.Charset(), 1);
    EXPECT_EQ(w.Bytes("composer"), "作曲者");
    EXPECT_EQ(w.Bytes("albumartist"), "𠮷野家バンド");
}

TEST(TagFormatsRead, StreamFields) {
    const Read r = ReadTags(CorpusDir() / "other/taglib/mac-399-tagged.ape");
    ASSERT_EQ(r.result, 23);
    EXPECT_NEAR(r.Float("duration"), 3.550, 0.002);
    EXPECT_EQ(r.Bytes("length"), "0:04");
    EXPECT_EQ(r.Bytes("bitrate"), "192 kbps");
    // 2048 bytes of "x" in the APE tag: the first 255 go out, marked as cut.
    EXPECT_EQ(r.Bytes("title"), std::string(255, 'x'));
    EXPECT_TRUE(r.Truncated("title"));
    EXPECT_FALSE(r.Truncated("year"));
}

TEST(TagFormatsRead, DamagedAndForeignFilesFailCleanly) {
    // Every served file of the corpus reads or fails without crashing or hanging.
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir() / "other")) {
        if (!entry.is_regular_file()) continue;
        const Read r = ReadTags(entry.path());
        EXPECT_TRUE(r.result == 23 || r.result == 0) << entry.path();
    }
    TempDir dir;
    WriteFileBytes(dir / "text.mp3", "this is no audio at all\n");
    WriteFileBytes(dir / "empty.flac", "");
    ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
    for (const char* name : {"text.mp3", "empty.flac", "fifo.mp3", "missing.mp3", "song.xyz"})
        EXPECT_EQ(ReadTags(dir / name).result, 0) << name;
}

}  // namespace
}  // namespace sorv::test::tagformats
