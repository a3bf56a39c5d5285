// sorvane-cli lookup and apply --source musicbrainz, in-process over the text test
// plug-in, against tests/web/web_server.py standing in for MusicBrainz.
#include <gtest/gtest.h>

#include "CliRun.h"
#include "WebServer.h"
#include "WebTestSupport.h"

namespace sorv {
namespace {

using test::Q;
using test::ReadFileBytes;
using test::RunCliCaptured;
using test::WebServer;
using test::WriteFileBytes;

// Plug-ins come from the basic test plug-in folder; the .tst files written below are key=value
// text read through it.
const QString kLookupPlugins = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");
// The release whose JSON reply Serve copies to the server; apply is given this id.
constexpr const char* kRelease = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

class LookupCli : public ::testing::Test {
protected:
    // Serve copies three stored replies into the server's files and points the config at the
    // server; more is appended after AlbumSources=1 as extra config lines.
    void Serve(const WebServer& server, const std::string& more = "") {
        for (const char* name :
             {"mb-discid.json", "mb-release-search.json", "mb-release-1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f.json"})
            WriteFileBytes(server.FilesDir() / name, ReadFileBytes(test::SourceDir() / "tests/web/data/mb" / name));
        WriteFileBytes(dir_ / "config.ini", "[config]\nMusicBrainzUrl=" + server.Url() +
                                                "\nContactAddress=dev@example.org\nAlbumSources=1\n" + more);
    }
    // Track writes the file and returns its path as bytes, ready to pass as a command argument.
    QByteArray Track(const std::string& name, const std::string& lines) {
        WriteFileBytes(dir_ / name, lines);
        return QByteArray::fromStdString((dir_ / name).string());
    }
    test::CliRun Run(const QByteArrayList& args) {
        return RunCliCaptured(args, kLookupPlugins, Q(dir_ / "config.ini"));
    }

    test::TempDir dir_;
};

TEST_F(LookupCli, PrintsCandidatesByTocThenBySearch) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    Serve(server);
    const QByteArray a = Track("01.tst", "title=a\nartist=Jürgen\nalbum=Café\nduration=201\ncharset=1\n");
    const QByteArray b = Track("02.tst", "title=b\nduration=187\ncharset=1\n");
    const QByteArray c = Track("03.tst", "title=c\nduration=245\ncharset=1\n");
    test::CliRun r = Run({"lookup", a, b, c});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              "musicbrainz\t0f9e8d7c-6b5a-4c3d-8e2f-1a0b9c8d7e6f\tさくらバンド\t星の歌\t2004\t3\n"
              "musicbrainz\t8d3c2a10-4f6e-4e1b-9a51-0c2b7a6f1e01\tSakura Band\tHoshi no Uta\t2004\t3\n");
    // The TOC reads first track 1, 3 tracks, lead-out 47625, then each start at 75 frames a
    // second: 150, 150 + 201 x 75 = 15225, 15225 + 187 x 75 = 29250, and 29250 + 245 x 75 = 47625
    // for the lead-out.
    EXPECT_EQ(
        server.Requests()[0],
        "GET /ws/2/discid/-?toc=1%2B3%2B47625%2B150%2B15225%2B29250&cdstubs=no&inc=artist-credits+recordings&fmt=json");
    // Everything after the User-Agent's first space must be the ContactAddress in parentheses.
    EXPECT_EQ(server.Log()[0].value("agent").toString().section(' ', 1), "( dev@example.org )");

    // No disc matches: the first file's artist and album are searched.
    std::remove((server.FilesDir() / "mb-discid.json").c_str());
    // Without the disc reply the server has no match, so lookup falls back to a search built from
    // the first file, the only one with artist and album.
    r = Run({"lookup", "--source", "musicbrainz", a, b});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.out.startsWith("musicbrainz\t1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f\tJürgen Groß & Ångström\tCafé "
                         "Müller\t1998\t2\n"))
        << r.out.toStdString();
    // Two newline-ended lines, so the search gives two candidates.
    EXPECT_EQ(r.out.count('\n'), 2);
    EXPECT_EQ(
        server.Requests().back(),
        "GET /ws/2/release/?query=release%3A%22Caf%C3%A9%22%20AND%20artist%3A%22J%C3%BCrgen%22&fmt=json&limit=25");

    // An unknown source is a usage error, exit code 2.
    EXPECT_EQ(Run({"lookup", "--source", "nowhere", a}).code, 2);
}

TEST_F(LookupCli, ApplyWritesTheReleaseOrRefusesWhatTheCharsetCannotHold) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    Serve(server);
    const QByteArray a = Track("01.tst", "title=x\ntrack=7\nduration=60\ncharset=1\n");
    const QByteArray b = Track("02.tst", "title=y\ntrack=8\nduration=90\ncharset=1\n");
    test::CliRun r = Run({"apply", "--source", "musicbrainz", kRelease, a, b});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const std::string first = ReadFileBytes(dir_ / "01.tst");
    const std::string second = ReadFileBytes(dir_ / "02.tst");
    EXPECT_NE(first.find("title=Ångström\n"), std::string::npos) << first;
    EXPECT_NE(first.find("artist=Jürgen Groß\n"), std::string::npos) << first;
    EXPECT_NE(first.find("album=Café Müller\n"), std::string::npos) << first;
    EXPECT_NE(first.find("year=1998\n"), std::string::npos) << first;
    // The file's own track=7 becomes 1: files take the release's tracks in the order they are
    // given, so 02.tst gets the second track's title and artist.
    EXPECT_NE(first.find("track=1\n"), std::string::npos) << first;
    EXPECT_NE(second.find("title=東京の夜\n"), std::string::npos) << second;
    EXPECT_NE(second.find("artist=Björk feat. 坂本\n"), std::string::npos) << second;

    // A Shift-JIS file cannot hold "Ångström": nothing is written to any file.
    const QByteArray sjis = Track("03.tst", "title=x\nduration=60\ncharset=0\n");
    const QByteArray other = Track("04.tst", "title=y\nduration=90\ncharset=1\n");
    r = Run({"apply", "--source", "musicbrainz", kRelease, sjis, other});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("cannot be stored")) << r.err.toStdString();
    // 04.tst is unchanged as well, though it could hold the text: one file that cannot store a
    // value stops the write for every file.
    EXPECT_EQ(ReadFileBytes(dir_ / "03.tst"), "title=x\nduration=60\ncharset=0\n");
    EXPECT_EQ(ReadFileBytes(dir_ / "04.tst"), "title=y\nduration=90\ncharset=1\n");

    // Wrong counts, ids that are none, and no --source are refused before anything is written.
    EXPECT_EQ(Run({"apply", "--source", "musicbrainz", kRelease, a}).code, 1);
    EXPECT_EQ(Run({"apply", "--source", "musicbrainz", "../../x", a, b}).code, 2);
    EXPECT_EQ(Run({"apply", kRelease, a, b}).code, 2);
    EXPECT_EQ(ReadFileBytes(dir_ / "01.tst"), first);
}

}  // namespace
}  // namespace sorv
