// sorvane-cli reading and writing an ffmpeg-made file through this plug-in, end to end.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Mp4TestSupport.h"
#include "TestSupport.h"

namespace sorv::test::mp4 {
namespace {

// Runs `sorvane-cli tags --json` on one file and returns the "fields" object of the first array
// entry. If the output is not a JSON array, or the array is empty, this returns an empty object,
// so every field then reads as an empty string and the caller's comparisons fail.
QJsonObject CliFields(const fs::path& file) {
    int status = 0;
    // The exit status is stored in `status`. The captured output is printed when the status check
    // fails, which puts the tool's complaint in the test log.
    const std::string json = Shell(Quote(BinDir() / "sorvane-cli") + " tags --json " + Quote(file), &status);
    EXPECT_EQ(status, 0) << json;
    const QJsonArray files = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    return files.isEmpty() ? QJsonObject{} : files[0].toObject()["fields"].toObject();
}

// Reads through the command-line tool, writes through it, and checks the result with an outside
// reader. It skips when ffmpeg is absent, because the input file is made by ffmpeg. It fails
// outright when the tool was not built, since a skip there would hide a broken build.
TEST(Mp4Cli, TagsAndSetGoThroughThePlugin) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(fs::exists(BinDir() / "sorvane-cli")) << "sorvane-cli is not built";
    TempDir dir;
    const fs::path file = MakeAac(dir.path(), "cli.m4a",
                                  "-metadata title='Cli Title' -metadata artist='\xE5\xB1\xB1\xE7\x94\xB0' "
                                  "-metadata track=4/10 -metadata composer=Keep");
    // The audio checksum is taken before any edit and compared again after the writes, which shows
    // that rewriting tags never touched the audio.
    const std::string md5 = AudioMd5(file);

    QJsonObject fields = CliFields(file);
    EXPECT_EQ(fields["title"].toString().toStdString(), "Cli Title");
    EXPECT_EQ(fields["artist"].toString().toStdString(), "\xE5\xB1\xB1\xE7\x94\xB0");
    // The file holds track 4/10, but the tool shows only the number, so "4" is expected here.
    EXPECT_EQ(fields["track"].toString().toStdString(), "4");
    EXPECT_EQ(fields["codec"].toString().toStdString(), "AAC");

    int status = 0;
    // `2>&1` folds the tool's error stream into `out`, so a failing set prints its message through
    // the assertion.
    const std::string out =
        Shell(Quote(BinDir() / "sorvane-cli") + " set title='New \xE6\x9B\xB2' year=2024 -- " + Quote(file) + " 2>&1",
              &status);
    ASSERT_EQ(status, 0) << out;
    fields = CliFields(file);
    EXPECT_EQ(fields["title"].toString().toStdString(), "New \xE6\x9B\xB2");
    EXPECT_EQ(fields["year"].toString().toStdString(), "2024");
    // The artist was not named in the set command, so it must come back unchanged.
    EXPECT_EQ(fields["artist"].toString().toStdString(), "\xE5\xB1\xB1\xE7\x94\xB0");
    // The outside reader confirms the new title, and also the composer and full "4/10" track that
    // the tool never showed or edited.
    auto probe = ProbeTags(file);
    EXPECT_EQ(probe["title"], "New \xE6\x9B\xB2");
    EXPECT_EQ(probe["track"], "4/10");
    EXPECT_EQ(probe["composer"], "Keep");
    EXPECT_EQ(AudioMd5(file), md5);
    // Only the edited file remains in the directory: no temporary or backup copy is left beside
    // it.
    EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"cli.m4a"});

    // A track number given with a total is written, not read as no number; the file's
    // own total stays.
    const std::string setOut = Shell(Quote(BinDir() / "sorvane-cli") + " set track=3/12 -- " + Quote(file) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << setOut;
    // The outside reader sees 3/10: the number 3 was taken, while the total of 12 was ignored in
    // favour of the file's own 10.
    EXPECT_EQ(ProbeTags(file)["track"], "3/10");
    EXPECT_EQ(CliFields(file)["track"].toString().toStdString(), "3");

    // Audiobooks, ringtones and MP4 video files are served too.
    for (const char* ext : {".m4b", ".m4r", ".m4v", ".M4B"}) {
        const fs::path other = dir / (std::string("book") + ext);
        // Each copy is removed after its check, so the next extension starts from a fresh copy of
        // the edited file.
        fs::copy_file(file, other);
        EXPECT_EQ(CliFields(other)["title"].toString().toStdString(), "New \xE6\x9B\xB2") << ext;
        fs::remove(other);
    }
}

// A dry run first prints old and new paths separated by a tab, without touching anything. A real
// rename then moves both files. In the expected names, "/" in a title becomes "_" and the track
// number is padded to two digits ("3" becomes "03").
TEST(Mp4Cli, RenameFromThePatternKeepsTheTags) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(fs::exists(BinDir() / "sorvane-cli")) << "sorvane-cli is not built";
    TempDir dir;
    const fs::path one = MakeAac(dir.path(), "one.m4a", "-metadata album='Best' -metadata track=3/12 -metadata title='A/B'");
    const fs::path two =
        MakeAac(dir.path(), "two.m4a", "-metadata album='\xE5\xB1\xB1 Caf\xC3\xA9' -metadata track=11 -metadata title=T");
    const std::string md5 = AudioMd5(one);
    const std::string cli = Quote(BinDir() / "sorvane-cli");
    // The tool prints full paths, so the expected lines are built from the directory path with a
    // trailing slash.
    const std::string d = dir.path().string() + "/";

    int status = 0;
    std::string out = Shell(cli + " rename --dry-run --pattern '%a_%n %t' " + Quote(dir.path()), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, d + "one.m4a\t" + d + "Best_03 A_B.m4a\n" + d + "two.m4a\t" + d +
                       "\xE5\xB1\xB1 Caf\xC3\xA9_11 T.m4a\n");
    // The directory is unchanged after the dry run.
    EXPECT_EQ(Files(dir.path()), (std::vector<std::string>{"one.m4a", "two.m4a"}));

    out = Shell(cli + " rename --pattern '%a_%n %t' " + Quote(one) + " " + Quote(two) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(Files(dir.path()), (std::vector<std::string>{"Best_03 A_B.m4a", "\xE5\xB1\xB1 Caf\xC3\xA9_11 T.m4a"}));
    auto probe = ProbeTags(dir / "Best_03 A_B.m4a");
    EXPECT_EQ(probe["title"], "A/B");
    EXPECT_EQ(probe["track"], "3/12");
    // Renaming must keep the title, the full track value and the audio bytes of the first file.
    EXPECT_EQ(AudioMd5(dir / "Best_03 A_B.m4a"), md5);
}

}  // namespace
}  // namespace sorv::test::mp4
