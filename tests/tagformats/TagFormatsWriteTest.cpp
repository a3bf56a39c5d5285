// Saving through the plug-in: only the edited values change, everything else in the file
// (frames, pictures, the audio) stays, the charset picks the form of written texts, and
// failures leave the file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "AsUser.h"
#include "Cp932.h"
#include "PluginText.h"
#include "TagFormatsSupport.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace {

// Keys of mutagen's view that name the edited title, and the noise of re-encoding.
bool IsTitleKey(const std::string& k) {
    return k.rfind("TIT2", 0) == 0 || k == "TITLE" || k == "@version";
}

// The encoding of a frame whose text is plain ASCII: TagLib may store such text in
// another form (it writes a numbered ID3v2.3 genre as Latin-1), which reads the same.
bool IsFormOfAscii(const std::string& key, const std::map<std::string, std::string>& m) {
    const auto at = key.find('@');
    if (at == std::string::npos || key == "@version") return false;
    const auto text = m.find(key.substr(0, at));
    return text != m.end() && sorv::common::IsAscii(text->second);
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files made at test time with ffmpeg, one per format that has an encoder.
fs::path MakeWithFfmpeg(const fs::path& dir, const std::string& name, const std::string& codec) {
    const fs::path out = dir / name;
    Shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=2:sample_rate=44100' -ac 2 -c:a " + codec +
          " -metadata title=Made -metadata artist=Maker -metadata album=Tests " + Quote(out) + " 2>&1");
    return out;
}

TEST(TagFormatsWrite, TitleSavedEverythingElseKept) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    TempDir dir;
    std::vector<fs::path> files;
    for (const char* f : {"mutagen/silence-44-s.mp3",
                          "taglib/itunes10.mp3",
                          "music-metadata/issue-2497.mp3",
                          "music-metadata/null-separator.id3v2.3.mp3",
                          "music-metadata/menu-sash.mp3",
                          "mutagen/silence-44-s.flac",
                          "picard/mediamonkey.flac",
                          "taglib/test.ogg",
                          "taglib/lowercase-fields.ogg",
                          "picard/picard-1030.opus",
                          "music-metadata/speex-with-comments.spx",
                          "picard/foobar2k.wav",
                          "music-metadata/riff_adobe_audition.wav",
                          "mutagen/with-id3.aif",
                          "music-metadata/no-sanctuary-here.aiff",
                          "taglib/mac-399-tagged.ape",
                          "mutagen/silence-44-s.wv",
                          "music-metadata/apev2-no-header.sv7.mpc",
                          "music-metadata/bach-goldberg-variatians-05.sv8.mpc",
                          "generated/japanese-mixed-id3v24.mp3"})
        files.push_back(CopyCorpus(f, dir.path()));
    for (const auto& [name, codec] : std::vector<std::pair<std::string, std::string>>{{"made.tta", "tta"},
                                                                                      {"made.wma", "wmav2"},
                                                                                      {"made.mp2", "mp2"},
                                                                                      {"made.wv", "wavpack"},
                                                                                      {"made.oga", "libvorbis"},
                                                                                      {"made.aiff", "pcm_s16be"}})
        files.push_back(MakeWithFfmpeg(dir.path(), name, codec));

    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        ASSERT_TRUE(fs::exists(file));
        const Read before = ReadTags(file);
        ASSERT_EQ(before.result, 23);
        const auto mutagenBefore = Mutagen(file);
        const std::string md5 = AudioMd5(file);
        const std::string original = ReadFileBytes(file);

        ASSERT_EQ(SaveTags(file, {{"title", "新しい題名 ♫"}}), 0);
        const Read after = ReadTags(file);
        EXPECT_EQ(after.Text("title"), "新しい題名 ♫");
        for (const char* field : {"artist", "album", "albumartist", "track", "year", "genre", "comment", "composer"}) {
            // This ID3v2.3 year frame holds a whole time stamp; TagLib's ID3v2.3 form of a
            // date keeps it to the minute.
            if (file.filename() == "no-sanctuary-here.aiff" && std::string(field) == "year") {
                EXPECT_EQ(after.Text(field), "2020-01-01T00:00");
                continue;
            }
            EXPECT_EQ(after.Text(field), before.Text(field)) << field;
        }
        EXPECT_EQ(after.Int("disk"), before.Int("disk"));
        EXPECT_EQ(after.Int("tempo"), before.Int("tempo"));
        EXPECT_EQ(after.Charset(), before.Charset());

        const auto mutagenAfter = Mutagen(file);
        for (const auto& [k, v] : mutagenBefore)
            if (!IsTitleKey(k) && !IsFormOfAscii(k, mutagenBefore) &&
                (!mutagenAfter.count(k) || mutagenAfter.at(k) != v))
                ADD_FAILURE() << k << ": " << v.substr(0, 80) << " -> "
                              << (mutagenAfter.count(k) ? mutagenAfter.at(k).substr(0, 80) : "<gone>");
        // A WAV file with only an INFO chunk gets an ID3v2 tag holding every value (their
        // texts are compared above).
        const bool freshTag = file.extension() == ".wav" && !mutagenBefore.count("@version");
        for (const auto& [k, v] : mutagenAfter)
            if (!freshTag && !IsTitleKey(k) && !IsFormOfAscii(k, mutagenAfter) && !mutagenBefore.count(k) &&
                k != "TDRC" && !v.empty())
                ADD_FAILURE() << "new " << k << ": " << v.substr(0, 80);
        // ffmpeg's TrueAudio file keeps its title in its APE tag, which mutagen's TrueAudio
        // class does not read (TagFormatsPeers reads it).
        if (!mutagenBefore.count("@error") && file.extension() != ".tta") {
            const bool titled = mutagenAfter.count("TIT2") || mutagenAfter.count("TITLE");
            EXPECT_TRUE(titled);
            for (const char* key : {"TIT2", "TITLE"}) {
                if (mutagenAfter.count(key)) {
                    EXPECT_EQ(mutagenAfter.at(key), "新しい題名 ♫") << key;
                }
            }
        }
        if (file.extension() == ".ape") {
            // ffmpeg counts the bytes up to the tag into the last Monkey's Audio frame: compare
            // everything in front of the tag instead.
            const std::size_t tag = original.find("APETAGEX");
            EXPECT_TRUE(ReadFileBytes(file).substr(0, tag) == original.substr(0, tag));
        } else if (!md5.empty()) {  // ffmpeg refuses some originals (bad CRCs)
            EXPECT_TRUE(AudioMd5(file) == md5);
        }
        // A second save of the same values changes nothing.
        const std::string bytes = ReadFileBytes(file);
        EXPECT_EQ(SaveTags(file, {{"title", "新しい題名 ♫"}}), 0);
        EXPECT_TRUE(ReadFileBytes(file) == bytes);
    }
    // No temporary is left beside the files.
    for (const std::string& name : Names(dir.path())) EXPECT_EQ(name.find(".sorvane-"), std::string::npos) << name;
}

TEST(TagFormatsWrite, EveryManagedFieldRoundTrips) {
    TempDir dir;
    for (const char* f : {"mutagen/silence-44-s.mp3", "mutagen/silence-44-s.flac", "mutagen/silence-44-s.wv",
                          "taglib/test.ogg", "picard/foobar2k.wav", "mutagen/with-id3.aif"}) {
        SCOPED_TRACE(f);
        const fs::path file = CopyCorpus(f, dir.path());
        const std::map<std::string, std::string> texts = {
            {"title", "T"},         {"artist", "アーティスト"}, {"album", "Album ①"}, {"albumartist", "AA"},
            {"track", "7/9"},       {"year", "1999"},           {"genre", "Jazz"},    {"comment", "line 1\r\nline 2"},
            {"composer", "作曲者"},
        };
        ASSERT_EQ(SaveTags(file, texts, {{"disk", 2}, {"tempo", 121}}, 1), 0);
        const Read r = ReadTags(file);
        for (const auto& [name, value] : texts) EXPECT_EQ(r.Text(name), value) << name;
        EXPECT_EQ(r.Int("disk"), 2);
        EXPECT_EQ(r.Int("tempo"), 121);
        // Clearing removes them again.
        std::map<std::string, std::string> empty;
        for (const auto& [name, value] : texts) empty[name] = "";
        ASSERT_EQ(SaveTags(file, empty, {{"disk", 0}, {"tempo", 0}}), 0);
        const Read cleared = ReadTags(file);
        for (const auto& [name, value] : texts) EXPECT_EQ(cleared.Text(name), "") << name;
        EXPECT_EQ(cleared.Int("disk"), 0);
    }
}

TEST(TagFormatsWrite, ShiftJisFilesKeepTheirFormAndSwitchOnRequest) {
    if (!HaveMutagen()) GTEST_SKIP() << "needs mutagen";
    TempDir dir;
    // A legacy file edited in charset 0: Latin-1 frames holding code page 932 bytes, and
    // the ID3v1 updated in code page 932, cut on a character boundary.
    const fs::path legacy = CopyCorpus("generated/sjis-id3v23-latin1.mp3", dir.path());
    ASSERT_EQ(ReadTags(legacy).Charset(), 0);
    const std::string longTitle = "とても長い題名がここにあります";  // 15 characters, 30 bytes in code page 932 + 1
    ASSERT_EQ(SaveTags(legacy, {{"title", longTitle + "X"}, {"artist", "新人"}}), 0);
    auto m = Mutagen(legacy, true);
    EXPECT_EQ(m["TIT2@enc"], "0");
    EXPECT_EQ(m["TIT2@sjis"], longTitle + "X");
    EXPECT_EQ(m["TPE1@sjis"], "新人");
    EXPECT_EQ(m["TALB@sjis"], "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ");  // untouched
    const std::string v1 = ReadFileBytes(legacy).substr(fs::file_size(legacy) - 128);
    EXPECT_EQ(v1.substr(3, 30), Utf8ToSjis(longTitle));  // 31 bytes cut to 30 between characters
    EXPECT_EQ(v1.substr(33, 30), Utf8ToSjis("新人") + std::string(26, '\0'));
    EXPECT_EQ(ReadTags(legacy).Text("title"), longTitle + "X");

    // Converted to UTF-8 by the host: the same texts as Unicode frames; ID3v1 stays.
    const Read r = ReadTags(legacy);
    std::map<std::string, std::string> converted;
    for (const char* f : {"title", "artist", "album", "genre", "comment", "track", "year"}) converted[f] = r.Text(f);
    ASSERT_EQ(SaveTags(legacy, converted, {}, 1), 0);
    m = Mutagen(legacy, true);
    EXPECT_EQ(m["TIT2@enc"], "1");
    EXPECT_EQ(m["TIT2"], longTitle + "X");
    EXPECT_EQ(m["TALB"], "ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ");
    EXPECT_EQ(m["COMM::jpn"], "チルダ～丸数字①");
    EXPECT_EQ(m["TCON"], "ジャズ");
    EXPECT_EQ(ReadFileBytes(legacy).substr(fs::file_size(legacy) - 128), v1);

    // A Unicode-only file stays Unicode when edited, gets no ID3v1, and switched to
    // charset 0 it writes the legacy form.
    const fs::path unicode = CopyCorpus("generated/japanese-utf16-id3v23.mp3", dir.path());
    ASSERT_EQ(SaveTags(unicode, {{"title", "新しい題名"}}), 0);
    m = Mutagen(unicode, true);
    EXPECT_EQ(m["TIT2@enc"], "1");
    EXPECT_EQ(m["TIT2"], "新しい題名");
    EXPECT_NE(ReadFileBytes(unicode).substr(fs::file_size(unicode) - 128, 3), "TAG");
    EXPECT_EQ(ReadTags(unicode).Charset(), 1);
    const Read u = ReadTags(unicode);
    std::map<std::string, std::string> toSjis;
    for (const char* f : {"title", "artist", "album"}) toSjis[f] = u.Text(f);
    ASSERT_EQ(SaveTags(unicode, toSjis, {}, 0), 0);
    m = Mutagen(unicode, true);
    EXPECT_EQ(m["TIT2@enc"], "0");
    EXPECT_EQ(m["TIT2@sjis"], "新しい題名");
    EXPECT_EQ(m["TPE2@sjis"], "?野家バンド");  // code page 932 has no 𠮷
    EXPECT_EQ(ReadTags(unicode).Charset(), 0);

    // Vorbis comments are Unicode by format: charset 0 text is written as UTF-8.
    const fs::path flac = CopyCorpus("generated/japanese-vorbiscomment.flac", dir.path());
    ASSERT_EQ(SaveTags(flac, {{"title", "題名"}}, {}, 0), 0);
    EXPECT_EQ(Mutagen(flac)["TITLE"], "題名");
}

TEST(TagFormatsWrite, UntouchedValuesKeptWhole) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    TempDir dir;
    const fs::path file = MakeWithFfmpeg(dir.path(), "long.mp3", "libmp3lame");
    const std::string script =
        "from mutagen.id3 import ID3, COMM, TPE1, TXXX\n"
        "t = ID3(sys.argv[1])\n"
        "t.add(COMM(encoding=1, lang='eng', desc='', text=['" +
        std::string(1100, 'c') +
        "']))\n"
        "t.add(TPE1(encoding=3, text=['nul\\x00inside']))\n"
        "t.save(v2_version=3)\n";
    Shell("/usr/bin/python3 -c \"import sys\n" + script + "\" " + Quote(file));
    const Read r = ReadTags(file);
    EXPECT_TRUE(r.Truncated("comment"));
    EXPECT_EQ(r.Bytes("comment"), std::string(255, 'c'));
    ASSERT_EQ(SaveTags(file, {{"title", "edited"}}), 0);
    auto m = Mutagen(file);
    EXPECT_EQ(m["COMM::eng"], std::string(1100, 'c'));
    EXPECT_EQ(m["TPE1"], "nul|inside");
    EXPECT_EQ(m["TIT2"], "edited");
    // Edited, the cut text replaces the whole one.
    ASSERT_EQ(SaveTags(file, {{"comment", std::string(254, 'c') + "X"}}), 0);
    EXPECT_EQ(Mutagen(file)["COMM::eng"], std::string(254, 'c') + "X");
}

TEST(TagFormatsWrite, CodePage932BytesWindowsMapsSurviveBothWays) {
    using sorv::tagformats::Cp932ToUtf8;
    using sorv::tagformats::Utf8ToCp932;
    const std::string five = "\x80\xA0\xFD\xFE\xFF";
    const std::string unicode = Cp932ToUtf8(five);
    EXPECT_EQ(unicode, "\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB1\xEF\xA3\xB2\xEF\xA3\xB3");
    EXPECT_EQ(Utf8ToCp932(unicode), five);
    EXPECT_EQ(Cp932ToUtf8("a\x81"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToCp932("é♫日"), "??\x93\xFA");

    // Such a byte in an ID3v1 title is kept by a save that edits another field.
    TempDir dir;
    const fs::path file = CopyCorpus("generated/sjis-id3v1-only.mp3", dir.path());
    std::string bytes = ReadFileBytes(file);
    bytes[bytes.size() - 128 + 3 + 12] = '\xFD';
    WriteFileBytes(file, bytes);
    const Read r = ReadTags(file);
    ASSERT_EQ(r.Bytes("title").back(), '\xFD');
    ASSERT_EQ(SaveTags(file, {{"artist", "別人"}}), 0);
    // The file now has a Unicode tag beside: the title reads as the same text, and the
    // ID3v1 tag keeps the byte.
    const Read after = ReadTags(file);
    EXPECT_EQ(after.Text("title"), r.Text("title"));
    EXPECT_EQ(after.Text("artist"), "別人");
    const std::string saved = ReadFileBytes(file);
    EXPECT_EQ(saved[saved.size() - 128 + 3 + 12], '\xFD');
}

// Runs `op` in a child process as uid/gid 65534, so that permissions bite as root too.
int AsNobody(const std::function<int()>& op) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (getuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(201);
        _exit(op() == -100 ? 100 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TagFormatsWrite, FailuresLeaveTheFileAsItWas) {
    TempDir dir;
    const fs::path good = CopyCorpus("mutagen/silence-44-s.mp3", dir.path());
    const Read read = ReadTags(good);
    auto records = read.records;
    for (auto& rec : records) SetTagFlags(rec, 0);
    records[0] = TextRecord("title", "changed");

    // Missing, not audio, cut short, a FIFO.
    EXPECT_EQ(SetRecords(dir / "missing.mp3", records), -100);
    WriteFileBytes(dir / "text.mp3", "not audio");
    EXPECT_EQ(SetRecords(dir / "text.mp3", records), -100);
    EXPECT_EQ(ReadFileBytes(dir / "text.mp3"), "not audio");
    const std::string flac = ReadFileBytes(CorpusDir() / "other/mutagen/silence-44-s.flac").substr(0, 300);
    WriteFileBytes(dir / "cut.flac", flac);
    EXPECT_EQ(SetRecords(dir / "cut.flac", records), -100);
    EXPECT_TRUE(ReadFileBytes(dir / "cut.flac") == flac);
    ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
    EXPECT_EQ(SetRecords(dir / "fifo.mp3", records), -100);

    // Tags TagLib cannot read whole are not written back: the file is refused untouched,
    // and the result says why.
    for (const auto& [f, why] :
         {std::pair<const char*, int32_t>{"music-metadata/issue-471.mp3", TagResultUnreadableTag},
          {"mutagen/bad-POPM-frame.mp3", TagResultUnreadableTag},
          {"picard/musicbee.wv", TagResultUnreadableTag},
          {"taglib/w000.mp3", -999}}) {
        const fs::path copy = CopyCorpus(f, dir.path());
        const std::string original = ReadFileBytes(copy);
        // -999: the helper could not even read it.
        EXPECT_EQ(SaveTags(copy, {{"title", "changed"}}), why) << f;
        EXPECT_EQ(ReadFileBytes(copy), original) << f;
    }

    // A read-only file, and a file in a read-only folder, for an ordinary user.
    const std::string original = ReadFileBytes(good);
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(good, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(AsNobody([&] { return SetRecords(good, records); }), 100);
    const fs::path sub = dir / "locked";
    fs::create_directory(sub);
    const fs::path inLocked = CopyCorpus("mutagen/silence-44-s.mp3", sub);
    Shell("chown 65534:65534 " + Quote(inLocked) + " 2>/dev/null");
    fs::permissions(inLocked, fs::perms::all);
    fs::permissions(sub, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    EXPECT_EQ(AsNobody([&] { return SetRecords(inLocked, records); }), 100);
    EXPECT_EQ(ReadFileBytes(good), original);
    EXPECT_EQ(ReadFileBytes(inLocked), original);
    EXPECT_EQ(Names(sub), std::vector<std::string>{"silence-44-s.mp3"});
}

}  // namespace
}  // namespace sorv::test::tagformats

namespace sorv::test::tagformats {
namespace {

TEST(TagFormatsCli, TagsAndSetGoThroughThePlugin) {
    if (!fs::exists(BinDir() / "sorvane-cli")) GTEST_SKIP() << "sorvane-cli is not built";
    TempDir dir;
    const fs::path legacy = CopyCorpus("generated/sjis-id3v23-latin1.mp3", dir.path());
    const fs::path flac = CopyCorpus("mutagen/silence-44-s.flac", dir.path());
    const std::string cli = Quote(BinDir() / "sorvane-cli");
    int status = 0;
    const std::string tags = Shell(cli + " tags " + Quote(legacy) + " " + Quote(flac) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << tags;
    EXPECT_NE(tags.find("\ttitle\t表題のソナタ\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("\tartist\tpiman; jzig\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("\tcodec\tFLAC\n"), std::string::npos) << tags;

    const std::string out =
        Shell(cli + " set title=新曲 year=2024 -- " + Quote(legacy) + " " + Quote(flac) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    for (const fs::path& f : {legacy, flac}) {
        const Read r = ReadTags(f);
        EXPECT_EQ(r.Text("title"), "新曲") << f;
        EXPECT_EQ(r.Text("year"), "2024") << f;
    }
    EXPECT_EQ(ReadTags(legacy).Charset(), 0);
    EXPECT_EQ(ReadTags(flac).Text("artist"), "piman; jzig");
}

}  // namespace
}  // namespace sorv::test::tagformats

namespace sorv::test::tagformats {
namespace {

TEST(TagFormatsWrite, Id3v22VolumeAdjustmentBecomesItsId3v23Frame) {
    if (!HaveMutagen()) GTEST_SKIP() << "needs mutagen";
    TempDir dir;
    const fs::path file = CopyCorpus("taglib/itunes10.mp3", dir.path());
    const std::string rvad =
        "/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3\n"
        "t = ID3(sys.argv[1], translate=False)\nprint(t.version[1], t.get('RVAD'))\" ";
    EXPECT_EQ(Shell(rvad + Quote(file)), "2 RVAD(adjustments=[13878, 13878, 0, 0])\n");
    ASSERT_EQ(SaveTags(file, {{"title", "x"}}), 0);
    EXPECT_EQ(Shell(rvad + Quote(file)), "3 RVAD(adjustments=[13878, 13878, 0, 0])\n");
}

}  // namespace
}  // namespace sorv::test::tagformats

namespace sorv::test::tagformats {
namespace {

// A four-second MP3 with an ID3v2.3 tag that also holds frames the plug-in does not
// manage (picture, user text, private data, lyrics), added with mutagen.
fs::path MakeMp3WithUnmanagedFrames(const fs::path& dir) {
    const fs::path file = dir / "frames.mp3";
    Shell(
        "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=4:sample_rate=44100' -ac 2 -c:a libmp3lame "
        "-b:a 128k -id3v2_version 3 -metadata title=Short " +
        Quote(file) + " 2>&1");
    Shell(
        "/usr/bin/python3 -c \"import sys; from mutagen.id3 import ID3, APIC, TXXX, PRIV, USLT; t = ID3(sys.argv[1]); "
        "t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\\x89PNG' + bytes(range(256)) * 40)); "
        "t.add(TXXX(encoding=1, desc='mood', text=['calm'])); t.add(PRIV(owner='owner', data=b'\\x00\\x01private')); "
        "t.add(USLT(encoding=1, lang='jpn', desc='', text='歌詞')); t.save(v2_version=3)\" " +
        Quote(file));
    return file;
}

// Every text field filled to 255 bytes: the tag outgrows its padding, so the audio moves
// behind the new tag; it must arrive there whole, the other frames with it.
TEST(TagFormatsWrite, TagThatOutgrowsItsRoomKeepsAudioAndOtherFrames) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    TempDir dir;
    const fs::path file = MakeMp3WithUnmanagedFrames(dir.path());
    const auto framesBefore = Mutagen(file, true);
    ASSERT_TRUE(framesBefore.count("APIC:") && framesBefore.count("TXXX:mood") && framesBefore.count("USLT::jpn"));
    const std::string md5 = AudioMd5(file);
    ASSERT_FALSE(md5.empty());
    const auto sizeBefore = fs::file_size(file);

    std::map<std::string, std::string> texts;
    for (const char* name : {"title", "artist", "album", "albumartist", "comment", "composer"})
        texts[name] = std::string(252, name[0]) + "題";  // 255 bytes of UTF-8
    ASSERT_EQ(SaveTags(file, texts, {}, 1), 0);
    EXPECT_GT(fs::file_size(file), sizeBefore + 6 * 250);
    const Read after = ReadTags(file);
    for (const auto& [name, text] : texts) EXPECT_EQ(after.Text(name), text) << name;
    EXPECT_EQ(AudioMd5(file), md5);
    const auto framesAfter = Mutagen(file, true);
    for (const auto& [key, value] : framesBefore) {
        if (key.rfind("TIT2", 0) == 0 || key.rfind("TPE1", 0) == 0 || key.rfind("TALB", 0) == 0) continue;
        if (key.rfind("@", 0) == 0 || key.find('@') != std::string::npos) continue;
        EXPECT_EQ(framesAfter.count(key) ? framesAfter.at(key) : "<gone>", value) << key;
    }
    for (const std::string& name : Names(dir.path())) EXPECT_EQ(name.find(".sorvane-"), std::string::npos) << name;
}

// The new file cannot be written whole (the process may not write files that large):
// the save fails, the original is byte for byte what it was and no temporary is left.
TEST(TagFormatsWrite, WriteThatFailsMidwayLeavesTheOriginal) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    TempDir dir;
    const fs::path file = MakeMp3WithUnmanagedFrames(dir.path());
    const std::string original = ReadFileBytes(file);
    const Read before = ReadTags(file);
    ASSERT_EQ(before.result, 23);
    std::vector<TTagInfoRec> records = before.records;
    for (TTagInfoRec& r : records) {
        SetTagFlags(r, 0);
        // Longer than the room the tag has: the file must be written anew.
        for (const char* name : {"title", "artist", "album", "albumartist", "composer", "comment"})
            if (std::string(r.Name) == name) r = TextRecord(name, std::string(255, name[0]));
    }
    for (const rlim_t limit : {rlim_t(1000), rlim_t(original.size() / 2), rlim_t(original.size() - 1)}) {
        SCOPED_TRACE(limit);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
            const rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            ::_exit(SetRecords(file, records) == -100 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(ReadFileBytes(file) == original);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"frames.mp3"});
    }
    // Without the limit the same save succeeds.
    EXPECT_EQ(SetRecords(file, records), 0);
    EXPECT_EQ(ReadTags(file).Text("title"), std::string(255, 't'));
}

// A damaged frame can carry an encoding byte ID3v2 does not know; TagLib hands it on as it
// is. Editing such a frame must not reuse that value: the new text gets an encoding chosen
// from its content, and every reader sees it.
TEST(TagFormatsWrite, FrameWithAnUnknownEncodingByteIsWrittenAfresh) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    TempDir dir;
    const fs::path file = MakeWithFfmpeg(dir.path(), "odd.mp3", "libmp3lame");
    Shell(
        "/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3, TIT2\n"
        "t = ID3(sys.argv[1])\nt.add(TIT2(encoding=0, text=['old']))\nt.save(v2_version=3)\n\" " +
        Quote(file));
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto at = bytes.find("TIT2");
        ASSERT_NE(at, std::string::npos);
        f.seekp(static_cast<std::streamoff>(at + 10));
        f.put('\x44');  // the frame's encoding byte
    }
    ASSERT_EQ(SaveTags(file, {{"title", "新しい題"}}), 0);
    auto m = Mutagen(file);
    EXPECT_EQ(m["TIT2"], "新しい題");
    EXPECT_EQ(ReadTags(file).Bytes("title"), "新しい題");
}

// An ID3v2 frame: ID, size (ID3v2.4: sync-safe), the two flag bytes, the body.
std::string Id3Frame(int version, const char* id, uint8_t flags, const std::string& body) {
    const auto n = static_cast<uint32_t>(body.size());
    const uint32_t size =
        version == 4 ? ((n & 0x7F) | ((n << 1) & 0x7F00) | ((n << 2) & 0x7F0000) | ((n << 3) & 0x7F000000)) : n;
    std::string f(id, 4);
    for (int shift : {24, 16, 8, 0}) f += char((size >> shift) & 0xFF);
    return f + '\0' + char(flags) + body;
}

// The MP3 of the corpus behind a new ID3v2 tag holding `frames` and some padding.
std::string Mp3WithTag(int version, const std::string& frames) {
    const std::string mp3 = ReadFileBytes(CorpusDir() / "other/mutagen/silence-44-s.mp3");
    const auto syncsafe = [](const std::string& h) {
        return (uint32_t(h[6]) << 21) | (uint32_t(h[7]) << 14) | (uint32_t(h[8]) << 7) | uint32_t(h[9]);
    };
    const std::string audio = mp3.compare(0, 3, "ID3") == 0 ? mp3.substr(10 + syncsafe(mp3)) : mp3;
    const uint32_t size = static_cast<uint32_t>(frames.size()) + 256;
    std::string tag = "ID3";
    tag += char(version);
    tag += std::string(2, '\0');
    for (int shift : {21, 14, 7, 0}) tag += char((size >> shift) & 0x7F);
    return tag + frames + std::string(256, '\0') + audio;
}

// Files a save would damage are refused untouched, each with the result code that names
// the cause; a whole file of the same kind saves.
TEST(TagFormatsWrite, RefusalsNameTheirCause) {
    TempDir dir;
    const std::string title3 = Id3Frame(3, "TIT2", 0, std::string("\0Old", 4));
    const std::string title4 = Id3Frame(4, "TIT2", 0, std::string("\0Old", 4));
    // ID3v2.3: encryption 0x40 (a method byte first), grouping 0x20 (a group byte first);
    // ID3v2.4: encryption 0x04.
    const std::string encrypted3 = Id3Frame(3, "TXXX", 0x40, "\x80\x13\x9A\xC4\x07secret?");
    const std::string grouped3 = Id3Frame(3, "TXXX", 0x20, std::string("\x05\0note\0text", 11));
    const std::string encrypted4 = Id3Frame(4, "TXXX", 0x04, "\x80\x13\x9A\xC4\x07secret?");
    const std::string wv = ReadFileBytes(CorpusDir() / "other/mutagen/silence-44-s.wv");
    const std::size_t lastBlock = wv.rfind("wvpk"), apeTag = wv.find("APETAGEX");
    ASSERT_LT(lastBlock, apeTag);
    const std::string cutWv = wv.substr(0, lastBlock + 1000);
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        int32_t expect;
    };
    const Case cases[] = {
        {"an encrypted ID3v2.3 frame", "enc3.mp3", Mp3WithTag(3, title3 + encrypted3), TagResultUnkeptContent},
        {"a grouped ID3v2.3 frame", "group3.mp3", Mp3WithTag(3, title3 + grouped3), TagResultUnkeptContent},
        {"an encrypted ID3v2.4 frame", "enc4.mp3", Mp3WithTag(4, title4 + encrypted4), TagResultUnkeptContent},
        {"plain frames", "plain.mp3", Mp3WithTag(3, title3), TagResultOk},
        {"two ID3v2 tags", "two.mp3", ReadFileBytes(CorpusDir() / "other/music-metadata/id3-multi-02.mp3"),
         TagResultDuplicateTags},
        {"a WavPack file whose last block is cut", "cut.wv", cutWv, TagResultDamagedAudio},
        {"the same with a tag behind the cut", "cut-tagged.wv", cutWv + wv.substr(apeTag), TagResultDamagedAudio},
        {"a whole WavPack file", "whole.wv", wv, TagResultOk},
        // Found by the fuzz target: TagLib would write the APE tag at a negative offset.
        {"an APE footer that claims more than lies before it", "long-ape.mpc",
         ReadFileBytes(SourceDir() / "tests/tagformats/data/long-ape-footer.mpc"), TagResultUnreadableTag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / c.name;
        WriteFileBytes(file, c.bytes);
        ASSERT_GT(ReadTags(file).result, 0);
        EXPECT_EQ(SaveTags(file, {{"title", "新しい題"}}), c.expect);
        if (c.expect == TagResultOk)
            EXPECT_EQ(ReadTags(file).Text("title"), "新しい題");
        else
            EXPECT_TRUE(ReadFileBytes(file) == c.bytes);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{c.name});
        fs::remove(file);
    }
}

// On a full disk the copy a save makes does not fit: the plug-in says so and leaves the
// file whole.
TEST(TagFormatsWrite, AFullDiskIsNamed) {
    TempDir dir;
    const fs::path mnt = dir / "mnt";
    fs::create_directory(mnt);
    const std::string flac = ReadFileBytes(CorpusDir() / "other/mutagen/silence-44-s.flac");
    // Room for the file and a little more, not for its copy. A second name keeps the save
    // from writing into the file itself, so that it must be copied.
    const int kilobytes = static_cast<int>(flac.size() / 1024) + 16;
    const int passed = InPrivateTmpfs(mnt, kilobytes, [&] {
        const fs::path file = mnt / "song.flac";
        WriteFileBytes(file, flac);
        fs::create_hard_link(file, mnt / "other.flac");
        return SaveTags(file, {{"title", "新しい題"}}) == TagResultNoSpace && ReadFileBytes(file) == flac &&
               Names(mnt) == std::vector<std::string>{"other.flac", "song.flac"};
    });
    if (passed < 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(passed, 1);
}

}  // namespace
}  // namespace sorv::test::tagformats
