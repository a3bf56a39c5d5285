// sorvane-cli repair on an MP3 whose Unicode frames hold mojibake, read back by mutagen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "TagFormatsSupport.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace repair_cli {

TEST(RepairCli, PreviewsRepairsAndLeavesRealWordsAlone) {
    if (!fs::exists(BinDir() / "sorvane-cli") || !HaveFfmpeg() || !HaveMutagen())
        GTEST_SKIP() << "needs sorvane-cli, ffmpeg and mutagen";
    TempDir dir;
    const fs::path mp3 = dir / "m.mp3";
    // The MP3 is made with no ID3v2, no ID3v1 and no metadata, so the tag mutagen writes next is
    // the only one.
    Shell(
        "ffmpeg -v error -y -f lavfi -i sine=d=0.2 -ar 44100 -ac 1 -b:a 32k -id3v2_version 0 -write_id3v1 0 "
        "-map_metadata -1 " +
        Quote(mp3));
    // Writes UTF-16 text frames, since mutagen's encoding 1 is UTF-16, as ID3 v2.3. The title and
    // artist hold mangled text, while the album holds real words.
    Shell(
        "/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1, TALB\nt = ID3()\n"
        "t.add(TIT2(encoding=1, text=['CafÃ©']))\nt.add(TPE1(encoding=1, text=['‚±‚ñ‚É‚¿‚Í']))\n"
        "t.add(TALB(encoding=1, text=['SÃO PAULO']))\nt.save(sys.argv[1], v2_version=3)\" " +
        Quote(mp3));
    const std::string cli = Quote(BinDir() / "sorvane-cli");
    const std::string before = ReadFileBytes(mp3);
    int status = -1;
    const std::string preview = Shell(cli + " repair --dry-run " + Quote(mp3) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    const std::string name = mp3.string();
    // The dry run lists only title and artist with old and new values, and the album is left out.
    // The file must stay byte-identical.
    EXPECT_EQ(preview, name + "\ttitle\tCafÃ© -> Café\n" + name + "\tartist\t‚±‚ñ‚É‚¿‚Í -> こんにちは\n");
    EXPECT_EQ(ReadFileBytes(mp3), before);

    // The repair saves; a file that cannot be read fails the command, not the others.
    const std::string missing = Quote(dir / "missing.mp3");
    const std::string said = Shell(cli + " repair " + Quote(mp3) + " " + missing + " 2>&1", &status);
    // One unreadable file makes the exit code 1, yet the readable one is still repaired and saved.
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("missing.mp3: cannot read its tags"), std::string::npos) << said;
    auto m = Mutagen(mp3, true);
    EXPECT_EQ(m["TIT2"], "Café");
    EXPECT_EQ(m["TPE1"], "こんにちは");
    // The album's real words come back unchanged.
    EXPECT_EQ(m["TALB"], "SÃO PAULO");
    // Nothing left to repair.
    EXPECT_EQ(Shell(cli + " repair " + Quote(mp3) + " 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Shell(cli + " repair --bogus " + Quote(mp3) + " >/dev/null 2>&1", &status), "");
    // An unknown option is a usage error with exit code 2 and produces no output.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace repair_cli
}  // namespace sorv::test::tagformats
