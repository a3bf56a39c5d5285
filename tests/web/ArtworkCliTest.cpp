// sorvane-cli artwork, in-process over the text test plug-in, against tests/web/web_server.py.
#include <gtest/gtest.h>

#include <QImageReader>
#include <algorithm>
#include <chrono>

#include "CliRun.h"
#include "WebServer.h"
#include "WebTestSupport.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::Picture;
using test::Q;
using test::RunCliCaptured;
using test::TempDir;
using test::WebServer;
using test::WritePicture;

const QString kTestPlugins = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");

class ArtworkCli : public ::testing::Test {
protected:
    void SetUp() override { test::WriteFileBytes(dir_ / "01.tst", "title=One\nartist=A&B\nalbum=Best Of\n"); }
    void Serve(const WebServer& server) {
        WritePicture(Picture(8, 8, Qt::red), server.FilesDir() / "small.jpg", "jpeg");
        WritePicture(Picture(16, 16, Qt::green), server.FilesDir() / "medium.jpg", "jpeg");
        WritePicture(Picture(32, 32, Qt::blue), server.FilesDir() / "large.jpg", "jpeg");
        Settings("WebServiceUrl=" + server.Url());
    }
    void Settings(const std::string& line) { test::WriteFileBytes(dir_ / "config.ini", "[config]\n" + line + "\n"); }
    test::CliRun Run(QByteArrayList args) {
        args.prepend("artwork");
        return RunCliCaptured(args, kTestPlugins, Q(dir_ / "config.ini"));
    }
    QByteArray File() const { return QByteArray::fromStdString((dir_ / "01.tst").string()); }
    QSize SavedSize(const std::string& name) const { return QImageReader(Q(dir_ / name)).size(); }

    TempDir dir_;
};

TEST_F(ArtworkCli, SavesTheLargestBesideTheFileOrTheSizeAskedFor) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    Serve(server);
    test::CliRun r = Run({File()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, Q(dir_ / "A&B-Best Of-Large.jpg") + QLatin1Char('\n'));
    EXPECT_EQ(SavedSize("A&B-Best Of-Large.jpg"), QSize(32, 32));

    r = Run({"--size", "medium", File()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(SavedSize("A&B-Best Of-Medium.jpg"), QSize(16, 16));

    r = Run({"--out", QByteArray::fromStdString((dir_ / "cover.jpg").string()), "--size", "Small", File()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(SavedSize("cover.jpg"), QSize(8, 8));
    EXPECT_EQ(server.Requests()[0], "GET /sorvane/artwork.cgi?act=get&artist=A%26B&album=Best+Of&encode=SJIS");
}

TEST_F(ArtworkCli, FallsBackToSmallerSizes) {
    WebServer server({"--artwork", "{base}/files/small.jpg\\n\\n{base}/files/missing.jpg\\n"});
    ASSERT_TRUE(server.Running());
    Serve(server);
    const test::CliRun r = Run({File()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(SavedSize("A&B-Best Of-Small.jpg"), QSize(8, 8));
    EXPECT_FALSE(fs::exists(dir_ / "A&B-Best Of-Large.jpg"));
}

// The picture is saved as the server sent it; data that is no JPEG (a PNG, the first
// bytes of a JPEG and nothing else) counts as missing and the next size is tried.
TEST_F(ArtworkCli, KeepsTheServedBytesAndSkipsWhatIsNoJpeg) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    Serve(server);
    const std::string medium = test::ReadFileBytes(server.FilesDir() / "medium.jpg");
    WritePicture(Picture(32, 32, Qt::blue), server.FilesDir() / "large.jpg", "png");
    test::CliRun r = Run({File()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, Q(dir_ / "A&B-Best Of-Medium.jpg") + QLatin1Char('\n'));
    EXPECT_EQ(test::ReadFileBytes(dir_ / "A&B-Best Of-Medium.jpg"), medium);

    test::WriteFileBytes(server.FilesDir() / "medium.jpg", medium.substr(0, 4));
    r = Run({"--out", QByteArray::fromStdString((dir_ / "cover.jpg").string()), File()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(SavedSize("cover.jpg"), QSize(8, 8));
}

// Tags come from outside: the name stays in the track's folder, and a file already there
// is replaced only with --force.
TEST_F(ArtworkCli, NamesStayInTheFolderAndExistingFilesAreKept) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    Serve(server);
    fs::create_directories(dir_ / "a" / "b");
    test::WriteFileBytes(dir_ / "a" / "b" / "02.tst", "title=Two\nartist=../../victim\nalbum=x\n");
    test::WriteFileBytes(dir_ / "victim-x-Large.jpg", "precious");
    test::CliRun r = Run({QByteArray::fromStdString((dir_ / "a" / "b" / "02.tst").string())});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, Q(dir_ / "a" / "b" / "_._.._victim-x-Large.jpg") + QLatin1Char('\n'));
    EXPECT_EQ(SavedSize("a/b/_._.._victim-x-Large.jpg"), QSize(32, 32));
    EXPECT_EQ(test::ReadFileBytes(dir_ / "victim-x-Large.jpg"), "precious");

    // The same name again: refused, the file as it was; --force replaces it.
    const std::string saved = Q(dir_ / "A&B-Best Of-Large.jpg").toStdString();
    test::WriteFileBytes(saved, "mine");
    r = Run({File()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err,
        QStringLiteral("sorvane-cli: %1: already exists (--force replaces it)\n").arg(QString::fromStdString(saved)));
    EXPECT_EQ(test::ReadFileBytes(saved), "mine");
    r = Run({"--force", File()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(SavedSize("A&B-Best Of-Large.jpg"), QSize(32, 32));

    // --out alike.
    test::WriteFileBytes(dir_ / "cover.jpg", "mine");
    const QByteArray cover = QByteArray::fromStdString((dir_ / "cover.jpg").string());
    EXPECT_EQ(Run({"--out", cover, File()}).code, 1);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "cover.jpg"), "mine");
    EXPECT_EQ(Run({"--out", cover, "--force", File()}).code, 0);
    EXPECT_EQ(SavedSize("cover.jpg"), QSize(32, 32));

    // No temporary file is left behind.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

// A picture over the bounds (a tiny progressive JPEG declaring 65000 x 65000) is refused
// from its header, at once, and the next size is taken.
TEST_F(ArtworkCli, APictureOverTheBoundsIsSkipped) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    Serve(server);
    const QByteArray bomb = test::JpegDeclaring(65000, 65000, true);
    ASSERT_FALSE(bomb.isEmpty());
    test::WriteFileBytes(server.FilesDir() / "large.jpg", bomb.toStdString());
    const auto start = std::chrono::steady_clock::now();
    const test::CliRun r = Run({File()});
    EXPECT_LT(test::SecondsSince(start), 10.0);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, Q(dir_ / "A&B-Best Of-Medium.jpg") + QLatin1Char('\n'));
    EXPECT_FALSE(fs::exists(dir_ / "A&B-Best Of-Large.jpg"));
}

// A server that sends the picture a byte now and then holds each request only to its time
// limit (--timeout seconds): the command then ends, without trying the smaller sizes.
TEST_F(ArtworkCli, ASlowServerEndsTheCommandAtItsTimeLimit) {
    WebServer server({"--drip", "/files/large=200"});
    ASSERT_TRUE(server.Running());
    Serve(server);
    const auto start = std::chrono::steady_clock::now();
    const test::CliRun r = Run({"--timeout", "1.5", File()});
    EXPECT_GE(test::SecondsSince(start), 1.4);
    EXPECT_LT(test::SecondsSince(start), 4.0);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("sorvane-cli: InternetReadFile タイムアウト\n"));
    EXPECT_TRUE(r.out.isEmpty());
    const std::vector<std::string> requests = server.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /files/medium.jpg"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "A&B-Best Of-Large.jpg"));
    // The limit was this run's only.
    EXPECT_EQ(CurrentHttpLimits().downloadTimeoutMs, HttpLimits{}.downloadTimeoutMs);

    for (const char* bad : {"0", "-3", "soon", "1e9", "nan"}) EXPECT_EQ(Run({"--timeout", bad, File()}).code, 2) << bad;
}

// Without a web service the best release group MusicBrainz finds gives the Cover Art
// Archive's front image, largest first, asked for with the program's own User-Agent.
TEST_F(ArtworkCli, WithoutAWebServiceTheCoverArtArchiveServes) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    test::WriteFileBytes(server.FilesDir() / "mb-release-group-search.json",
                         test::ReadFileBytes(test::SourceDir() / "tests/web/data/mb/mb-release-group-search.json"));
    WritePicture(Picture(25, 25, Qt::red), server.FilesDir() / "caa-front-250.jpg", "jpeg");
    WritePicture(Picture(50, 50, Qt::green), server.FilesDir() / "caa-front-500.jpg", "jpeg");
    Settings("MusicBrainzUrl=" + server.Url() + "\nCoverArtUrl=" + server.Url() + "/\nContactAddress=dev@example.org");
    const test::CliRun r = Run({File()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, Q(dir_ / "A&B-Best Of-Medium.jpg") + QLatin1Char('\n'));  // no 1200 px image: the next size
    EXPECT_EQ(SavedSize("A&B-Best Of-Medium.jpg"), QSize(50, 50));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "GET /ws/2/release-group/?query=releasegroup%3A%22Best%20Of%22%20AND%20artist%3A%22A%5C%26B%22"
              "&fmt=json&limit=10");
    EXPECT_EQ(requests[1], "HEAD /release-group/5a6b7c8d-9e0f-4a1b-2c3d-4e5f6a7b8c9d/front-1200");
    for (const QJsonObject& entry : server.Log())
        EXPECT_TRUE(entry.value("agent").toString().endsWith("( dev@example.org )"));
}

TEST_F(ArtworkCli, Failures) {
    WebServer server({"--artwork", "\\n\\n\\n"});
    ASSERT_TRUE(server.Running());
    Serve(server);
    test::CliRun r = Run({File()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("sorvane-cli: アートワークは見つかりませんでした。\n"));

    // Without a web service MusicBrainz is asked, which here knows no such album.
    Settings("WebServiceUrl=\nMusicBrainzUrl=" + server.Url());
    r = Run({File()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("sorvane-cli: アートワークは見つかりませんでした。\n"));
    EXPECT_EQ(server.Requests().size(), 2u);

    Settings("WebServiceUrl=http://127.0.0.1:" + std::to_string(test::ClosedPort()));
    r = Run({File()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("sorvane-cli: InternetOpenUrl エラー\n"));

    for (const QByteArrayList& args :
         {QByteArrayList{}, QByteArrayList{"--size", "huge", File()}, QByteArrayList{File(), File()},
          QByteArrayList{"--out"}, QByteArrayList{"--colour", File()}}) {
        EXPECT_EQ(Run(args).code, 2) << args.join(' ').toStdString();
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"01.tst", "config.ini"}));
}

}  // namespace
}  // namespace sorv
