// sorvane-cli's discid and cddb commands: in-process over the text test plug-in against
// the test server, and the program itself over MP4 files made by ffmpeg.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <filesystem>

#include "CddbServer.h"
#include "CliRun.h"
#include "TestSupport.h"
#include "cddb/DiscId.h"
#include "cli/CliCommands.h"
#include "config/ConfigData.h"
#include "host/TagEditorLib.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::CddbServer;

// Glob of the test plug-in libraries handed to every in-process run, so the CLI reads tracks
// through the plug-in that parses the "name=value" files written by Track.
const QString kMask = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");

using Result = test::CliRun;

// Each test gets a fresh folder for its track files and config.ini. Run hands settings_ over as it
// stands, so a test that never calls UseSettings runs with an empty settings path.
class CddbCliTest : public ::testing::Test {
protected:
    Result Run(const QByteArrayList& args) { return test::RunCliCaptured(args, kMask, settings_); }
    // A track file of the test plug-in: "name=value" lines.
    QByteArray Track(const std::string& name, const std::string& content) {
        // Writing over an existing file of the same name is allowed. DiscIdOfFilesInDiscOrder
        // rewrites b.tst after its list was built, and Album rewrites the same three files on
        // every call.
        test::WriteFileBytes(dir / name, content);
        return QByteArray::fromStdString((dir / name).string());
    }
    // The three tracks of the worked example (13026C03), the second titled in UTF-8.
    QByteArrayList Album(const char* secondTitle = "Second") {
        // Durations 200.5, 180.25 and 240 s give frame offsets 150, then 150 + 200.5 × 75 =
        // 15187.5 shown as 15187, then 150 + 380.75 × 75 = 28706.25 shown as 28706. The length is
        // 620.75 + 2 = 622.75, shown as 622 seconds. Album, year and comment appear only on the
        // first track, yet the submitted entry carries them.
        return {Track("1.tst", "title=One\nartist=Band\nalbum=Disc\nyear=2024\ncomment=c\nduration=200.5\n"),
                Track("2.tst", std::string("title=") + secondTitle + "\nartist=Band\nduration=180.25\n"),
                Track("3.tst", "title=Three\nduration=240\n")};
    }
    // Writes the keys the CLI reads: host, the server's two ports, ProtocolMode (kProtocolModeTcp
    // or kProtocolModeHttp) and mailaddr, from which the hello is built as user taro at host
    // example.jp. Calling it again rewrites the same file, which is how a test switches protocol
    // against one server.
    void UseSettings(const CddbServer& server, int protocolMode) {
        test::WriteFileBytes(dir / "config.ini",
                             "[config]\nhost=127.0.0.1\nCddbPort=" + std::to_string(server.cddbPort) +
                                 "\nHttpPort=" + std::to_string(server.httpPort) +
                                 "\nProtocolMode=" + std::to_string(protocolMode) + "\nmailaddr=taro@example.jp\n");
        settings_ = QString::fromStdString((dir / "config.ini").string());
    }

    test::TempDir dir;
    QString settings_;
};

// The expected id follows the usual CDDB sum. Start seconds 2, 202 and 382 have digit sums 2 + 4 +
// 13 = 19 = 0x13, the playing time is 622 − 2 = 620 = 0x026C seconds, and 03 is the track count.
TEST_F(CddbCliTest, DiscIdOfFilesInDiscOrder) {
    const QByteArrayList album = Album();
    const QString worked =
        "discid\t13026C03\ntracks\t3\noffsets\t150 15187 28706\nlength\t622\n"
        "query\tcddb query 13026C03 3 150 15187 28706 622\n";
    // Each output line is a tab-separated key and value; the last is the line-protocol query
    // command built from the same numbers.
    const Result r = Run(QByteArrayList{"discid"} + album);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, worked);
    // Without track numbers the files make the disc in file-name order, whatever order
    // they are given in.
    EXPECT_EQ(Run({"discid", album[2], album[1], album[0]}).out, worked);
    // With a track number on each, by number: "10" after "9", file names aside.
    const QByteArrayList numbered = {Track("b.tst", "track=10\nduration=240\n"),
                                     Track("c.tst", "track=1\nduration=200.5\n"),
                                     Track("a.tst", "track=9\nduration=180.25\n")};
    // Sorted by number the order is c (1, 200.5 s), a (9, 180.25 s), b (10, 240 s): the album's
    // durations in the album's order, hence the same output. A text sort would put 10 before 9.
    EXPECT_EQ(Run(QByteArrayList{"discid"} + numbered).out, worked);
    // A number given twice: by file name (a, b, c), natural order.
    Track("b.tst", "track=1\nduration=240\n");
    // Now a holds 9 while b and c both hold 1. The expected offsets fit a, b, c: 150 + 180.25 × 75
    // = 13668.75, shown as 13668, then + 240 × 75 = 31668.
    EXPECT_TRUE(Run(QByteArrayList{"discid"} + numbered).out.contains("offsets\t150 13668 31668\n"));

    // A file that cannot be read fails the whole command with exit code 1; giving no files at all
    // is a usage error, exit code 2.
    EXPECT_EQ(Run({"discid", album[0], QByteArray::fromStdString((dir / "missing.tst").string())}).code, 1);
    EXPECT_EQ(Run({"discid"}).code, 2);
}

TEST_F(CddbCliTest, CommandsAgainstTheConfiguredServer) {
    CddbServer server;
    // The server's log persists across both rounds. Only the HTTP round sends GET requests, so the
    // three counted at the end are its lscat, query and read.
    for (const int mode : {kProtocolModeTcp, kProtocolModeHttp}) {
        SCOPED_TRACE(mode);
        UseSettings(server, mode);
        const Result cats = Run({"cddb", "lscat"});
        EXPECT_EQ(cats.code, 0) << cats.err.toStdString();
        // Categories print one per line with LF, although the client returns them CRLF-separated
        // (see ClientTest).
        EXPECT_TRUE(cats.out.startsWith("blues\nclassical\n")) << cats.out.toStdString();

        const Result query = Run(QByteArrayList{"cddb", "query"} + Album());
        EXPECT_EQ(query.code, 0) << query.err.toStdString();
        // Matches print as category, id and title in the server's order, jazz before rock, with
        // the disc id as the server wrote it in lower case.
        EXPECT_EQ(query.out, QString::fromUtf8("jazz\t13026c03\tQuiet Ensemble / Night Sketches\n"
                                               "rock\t13026c03\t架空の楽団 / 試験盤 第一集\n"));

        // Read prints DiscId, Artist and Title first, then one "Track N" line per title with N
        // counted from 1.
        const Result read = Run({"cddb", "read", "rock", "13026c03"});
        EXPECT_EQ(read.code, 0) << read.err.toStdString();
        EXPECT_TRUE(
            read.out.startsWith(QString::fromUtf8("DiscId\t13026c03\nArtist\t架空の楽団\nTitle\t試験盤 第一集\n")))
            << read.out.toStdString();
        EXPECT_TRUE(read.out.endsWith(QString::fromUtf8("Track 3\t終わりの歌\n")));
    }
    const auto gets = server.Requests("GET");
    ASSERT_EQ(gets.size(), 3u);
    // gets[0] is the lscat request. The hello rides in every gateway query string, built from
    // mailaddr with "+" between user, host and program.
    EXPECT_TRUE(gets[0].value("query").toString().contains("&hello=taro+example.jp+Sorvane+"));
}

TEST_F(CddbCliTest, SubmitAsTheWorkflowDoes) {
    CddbServer server;
    UseSettings(server, kProtocolModeHttp);
    // The category is given in upper case; the Category header and DGENRE both carry it
    // lower-cased. The second title is given in UTF-8 and reaches the body as the same text.
    const Result r = Run(QByteArrayList{"cddb", "submit", "--category", "ROCK"} + Album("二番目"));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString::fromUtf8("アルバムをCDDBに登録しました.\n"));
    const auto posts = server.Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    const std::string body = posts[0].value("body").toString().toStdString();
    // The server holds revision 1234 for the first match: 1235 is given, one more written.
    EXPECT_NE(body.find("# Revision: 1236\r\n"), std::string::npos) << body;
    // DTITLE joins the first track's artist and album with " / ", and DYEAR and EXTD come from its
    // year and comment. Titles are numbered from TTITLE0, and every body line ends in CRLF.
    EXPECT_NE(body.find("DISCID=13026C03\r\nDTITLE=Band / Disc\r\nDYEAR=2024\r\nDGENRE=rock\r\n"
                        "TTITLE0=One\r\nTTITLE1=二番目\r\nTTITLE2=Three\r\nEXTD=c\r\n"),
              std::string::npos)
        << body;
    EXPECT_EQ(posts[0].value("headers").toObject().value("Category").toString(), "rock");
}

TEST_F(CddbCliTest, FailuresShowTheWorkflowMessage) {
    // server answers every submission with an HTTP 500. refusing answers the hello with 431, so
    // connecting works and only the handshake fails; --port sends single cases to it.
    CddbServer server({"--reply", "submit=HTTP/1.0 500 Error\r\n\r\n"});
    CddbServer refusing({"--reply", "cddb hello=431 Handshake not successful, closing connection."});
    const QByteArray refusingPort = QByteArray::number(refusing.cddbPort);
    UseSettings(server, kProtocolModeTcp);
    // unknown has a title but no entry on the server. untitled has artist and album but no title,
    // which submit checks for.
    const QByteArray unknown = Track("u.tst", "title=x\nduration=12\n");
    const QByteArray untitled = Track("n.tst", "artist=a\nalbum=b\nduration=12\n");
    // Each case gives the arguments, the expected exit code and a text that must appear on stderr.
    // Port 1 has no listener, so the connection fails, and an empty --path fails the gateway
    // connect. Exit code 2 with usage text covers submit without --category, an unknown --proto, a
    // read without its disc id and an unknown subcommand.
    const struct {
        QByteArrayList args;
        int code;
        const char* message;
    } cases[] = {
        {{"cddb", "query", unknown}, 1, "アルバムは見つかりませんでした."},
        {{"cddb", "read", "rock", "0badf00d"}, 1, "アルバムは見つかりませんでした."},
        {{"cddb", "--port", "1", "lscat"}, 1, "127.0.0.1 の接続に失敗しました."},
        // A refused hello is reported as the lookup reports it; the submission names the connection.
        {{"cddb", "--port", refusingPort, "lscat"}, 1, "127.0.0.1 の認証に失敗しました."},
        {{"cddb", "--port", refusingPort, "read", "rock", "13026c03"}, 1, "127.0.0.1 の認証に失敗しました."},
        {{"cddb", "--port", refusingPort, "submit", "--category", "rock", Track("h.tst", "title=t\nduration=1\n")},
         1,
         "127.0.0.1 の接続に失敗しました."},
        {{"cddb", "--proto", "http", "--path", "", "lscat"}, 1, "127.0.0.1 の接続に失敗しました."},
        {{"cddb", "submit", "--category", "rock", untitled}, 1, "曲名を設定してください."},
        {{"cddb", "submit", "--category", "nosuch", untitled},
         1,
         "タグの内容が不正です。正しく入力されているか確認して下さい。"},
        {{"cddb", "submit", "--category", "rock", Track("ok.tst", "title=t\nartist=a\nalbum=b\nduration=12\n")},
         1,
         "アルバムの登録は出来ませんでした."},
        {{"cddb", "submit", Track("x.tst", "title=t\n")}, 2, "usage:"},
        {{"cddb", "--proto", "ftp", "lscat"}, 2, "usage:"},
        {{"cddb", "read", "rock"}, 2, "usage:"},
        {{"cddb", "frobnicate"}, 2, "usage:"},
    };
    // The table entries have no names, so the trace names a failing case by its arguments.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = Run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

// Control characters in server text reach the terminal escaped, as "tags" prints values,
// and a bare CR does not split a match in two.
// Five distinct 301-byte titles would become the same 255 bytes: apply names every value
// that does not fit and writes nothing, unless --cut asks for the cut.
TEST_F(CddbCliTest, ApplyRefusesValuesLongerThanATagHoldsUnlessCut) {
    CddbServer server;
    UseSettings(server, kProtocolModeTcp);
    const std::string longTitle(300, 'T');
    // The misc entry has a year of 256 nines, which every track receives. Titles 0 and 2 are 300
    // 'T's plus a digit, 301 bytes; title 1 is short.
    test::WriteFileBytes(server.DataDir() / "misc.13026c03.xmcd",
                         "# xmcd\n# Revision: 1\nDISCID=13026c03\nDTITLE=Band / Disc\nDYEAR=" + std::string(256, '9') +
                             "\nTTITLE0=" + longTitle + "1\nTTITLE1=Short\nTTITLE2=" + longTitle + "3\n");
    const QByteArrayList album = Album();
    std::vector<std::string> before;
    // Byte-for-byte copies taken to prove that the refused run wrote nothing to any file.
    for (const QByteArray& f : album) before.push_back(test::ReadFileBytes(f.toStdString()));
    const Result refused = Run(QByteArrayList{"cddb", "apply", "misc", "13026c03"} + album);
    EXPECT_EQ(refused.code, 1);
    const QString a = QString::fromUtf8(album[0]), c = QString::fromUtf8(album[2]);
    // One line per value too long, grouped by file in track order with title before year, then one
    // closing line; %1 to %3 are the three file paths.
    EXPECT_EQ(refused.err,
              QStringLiteral("sorvane-cli: %1: track 1: title is 301 bytes, more than the 255 a tag value holds\n"
                             "sorvane-cli: %1: track 1: year is 256 bytes, more than the 255 a tag value holds\n"
                             "sorvane-cli: %2: track 2: year is 256 bytes, more than the 255 a tag value holds\n"
                             "sorvane-cli: %3: track 3: title is 301 bytes, more than the 255 a tag value holds\n"
                             "sorvane-cli: %3: track 3: year is 256 bytes, more than the 255 a tag value holds\n"
                             "sorvane-cli: nothing written: --cut cuts such values to 255 bytes\n")
                  .arg(a, QString::fromUtf8(album[1]), c));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(test::ReadFileBytes(album[i].toStdString()), before[static_cast<size_t>(i)]);

    const Result cut = Run(QByteArrayList{"cddb", "--cut", "apply", "misc", "13026c03"} + album);
    EXPECT_EQ(cut.code, 0) << cut.err.toStdString();
    // With --cut the run succeeds and the title keeps its first 255 bytes, here 255 'T's.
    EXPECT_NE(test::ReadFileBytes(album[0].toStdString()).find("title=" + longTitle.substr(0, 255) + "\n"),
              std::string::npos);
    // --cut belongs to apply only; given with read, it is a usage error.
    EXPECT_EQ(Run(QByteArrayList{"cddb", "--cut", "read", "misc", "13026c03"}).code, 2);
}

TEST_F(CddbCliTest, ServerTextIsPrintedEscaped) {
    // The server's lscat, query and read replies carry escape sequences, BEL, a bare CR, a
    // backslash and DEL, the same over both protocols.
    CddbServer server({"--reply", "cddb lscat=210 OK\nro\x1B[31mck\n.",  //
                       "--reply",
                       "cddb query=211 Found\nrock 13026c03 \x1B]0;owned\x07"
                       "A / B\rX\\\n.",
                       "--reply", "cddb read=210 rock 13026c03\nDTITLE=A\x1B[2J / B\x07\nTTITLE0=t\rx\x7F\n."});
    for (const int mode : {kProtocolModeTcp, kProtocolModeHttp}) {
        SCOPED_TRACE(mode);
        UseSettings(server, mode);
        const Result cats = Run({"cddb", "lscat"});
        // ESC is printed as \x1B, so a colour sequence arrives as plain text.
        EXPECT_EQ(cats.out, "ro\\x1B[31mck\n");
        const Result query = Run(QByteArrayList{"cddb", "query"} + Album());
        // A backslash from the server is doubled, and the bare CR appears as \r, keeping the match
        // on one output line.
        EXPECT_EQ(query.out, "rock\t13026c03\t\\x1B]0;owned\\x07A / B\\rX\\\\\n");
        const Result read = Run({"cddb", "read", "rock", "13026c03"});
        // DTITLE is split into artist and title at " / ", and each part is escaped on its own.
        EXPECT_TRUE(read.out.contains("Artist\tA\\x1B[2J\nTitle\tB\\x07\n")) << read.out.toStdString();
        EXPECT_TRUE(read.out.contains("Track 1\tt\\rx\\x7F\n")) << read.out.toStdString();
    }
}

// A goodbye that trickles in forever costs the quit wait, not the entry already read.
TEST(CddbCliProgramTest, SlowGoodbyeKeepsTheResult) {
    // Each byte of the quit reply comes 100 ms apart and the reply never ends, so only a bounded
    // goodbye wait lets the program exit.
    CddbServer server({"--drip", "quit=100", "--flood", "quit=bytes"});
    ASSERT_TRUE(server.Running());
    QProcess cli;
    cli.start(sorv::test::Q(sorv::test::CliPath()),
              {"cddb", "--host", "127.0.0.1", "--port", QString::number(server.cddbPort), "--proto", "tcp", "read",
               "rock", "13026c03"});
    // The 20-second limit is far above any quit wait; reaching it means the program waited for the
    // goodbye without bound.
    const bool finished = cli.waitForFinished(20000);
    // A hung program is killed here, so the assertion below reports it instead of the test waiting
    // on it.
    if (!finished) cli.kill();
    ASSERT_TRUE(finished) << "the client hung on the goodbye";
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // The entry, read before quit was sent, must still be printed.
    EXPECT_TRUE(QString::fromUtf8(cli.readAllStandardOutput()).contains(QString::fromUtf8("Title\t試験盤 第一集\n")));
}

// "cddb apply" end to end: the program writes a server entry into copies of corpus MP4
// files as the lookup does with every box ticked, over both protocols; a count that does
// not match leaves the files as they were.
TEST(CddbCliProgramTest, ApplyWritesTheEntryIntoMp4Files) {
    const QString cli = sorv::test::Q(sorv::test::CliPath());
    // The program loads mp4tag from the plugins folder beside it; without that build there is
    // nothing to test.
    ASSERT_TRUE(fs::exists(sorv::test::BinDir() / "plugins" / "mp4tag.so")) << "mp4tag is not built";
    const fs::path corpus = test::CorpusDir() / "mp4";
    CddbServer server;
    ASSERT_TRUE(server.Running());
    // Starts the program, waits up to 60 s, optionally captures stdout and stderr as UTF-8, and
    // returns the exit code.
    const auto run = [&](const QStringList& args, QString* out = nullptr, QString* err = nullptr) {
        QProcess p;
        p.start(cli, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err) *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    // Each protocol gets fresh copies of the three corpus files, so the second round never sees
    // what the first wrote.
    for (const char* proto : {"tcp", "http"}) {
        SCOPED_TRACE(proto);
        test::TempDir dir;
        QStringList files;
        for (const char* name : {"generated/ffmpeg-japanese.m4a", "mutagen/has-tags.m4a", "generated/no-udta.m4a"}) {
            const fs::path to = dir / fs::path(name).filename().string();
            fs::copy_file(corpus / name, to);
            files << QString::fromStdString(to.string());
        }
        QString out;
        ASSERT_EQ(run(QStringList{"discid"} + files, &out), 0);
        // The first output line is "discid", a tab, then the id. It is lower-cased to match the
        // server's file naming, category.discid.xmcd.
        const QString id = out.section('\n', 0, 0).section('\t', 1).toLower();
        ASSERT_EQ(id.size(), 8);
        // The entry is stored under the id the program itself computed from the copies, so it fits
        // whatever durations the corpus files have. DGENRE and EXTD carry the genre and comment
        // the tags must take.
        test::WriteFileBytes(server.DataDir() / ("rock." + id.toStdString() + ".xmcd"),
                             "# xmcd\n# Revision: 2\nDISCID=" + id.toStdString() +
                                 "\nDTITLE=架空の楽団 / 試験盤\nDYEAR=2024\nDGENRE=Rock\nTTITLE0=一曲目\n"
                                 "TTITLE1=Second\nTTITLE2=三曲目\nEXTD=記録\nPLAYORDER=\n");
        // --host, --port, --http-port and --proto point the program at this server without any
        // settings file.
        const QStringList connection{"cddb",
                                     "--host",
                                     "127.0.0.1",
                                     "--port",
                                     QString::number(server.cddbPort),
                                     "--http-port",
                                     QString::number(server.httpPort),
                                     "--proto",
                                     proto};
        QString err;
        EXPECT_EQ(run(connection + QStringList{"apply", "rock", id} + files, &out, &err), 0) << err.toStdString();

        // The tags are read back through the program's JSON output, one object per file in
        // argument order.
        ASSERT_EQ(run(QStringList{"tags", "--json"} + files, &out), 0);
        const QJsonArray tags = QJsonDocument::fromJson(out.toUtf8()).array();
        ASSERT_EQ(tags.size(), 3);
        const QStringList titles{"一曲目", "Second", "三曲目"};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject f = tags[i].toObject().value("fields").toObject();
            EXPECT_EQ(f.value("title").toString(), titles[i]);
            EXPECT_EQ(f.value("artist").toString(), "架空の楽団");
            EXPECT_EQ(f.value("album").toString(), "試験盤");
            // The track field may be a number or "n/total" text, so it is compared as text up to
            // any slash; year likewise goes through a variant.
            EXPECT_EQ(f.value("track").toVariant().toString().section('/', 0, 0), QString::number(i + 1));
            EXPECT_EQ(f.value("year").toVariant().toString(), "2024");
            EXPECT_EQ(f.value("genre").toString(), "Rock");
            EXPECT_EQ(f.value("comment").toString(), "記録");
        }

        // Two files for an entry of three titles: reported, nothing written.
        const std::string before = test::ReadFileBytes(files[0].toStdString());
        // Two files against an entry of three titles give exit code 1 and the count message, and
        // leave the first file's bytes unchanged.
        EXPECT_EQ(run(connection + QStringList{"apply", "rock", id, files[0], files[1]}, &out, &err), 1);
        EXPECT_TRUE(err.contains("トラック数 (2) とアルバム情報の曲数 (3) が一致しないため")) << err.toStdString();
        EXPECT_EQ(test::ReadFileBytes(files[0].toStdString()), before);
        // An entry the server does not have.
        EXPECT_EQ(run(connection + QStringList{"apply", "jazz", id} + files, &out, &err), 1);
        EXPECT_TRUE(err.contains("アルバムは見つかりませんでした.")) << err.toStdString();
    }
}

// The program itself, with the MP4 plug-in beside it, on files made by ffmpeg.
TEST(CddbCliProgramTest, DiscIdOfMp4Files) {
    const QString cli = sorv::test::Q(sorv::test::CliPath());
    ASSERT_TRUE(fs::exists(sorv::test::BinDir() / "plugins" / "mp4tag.so")) << "mp4tag is not built";
    test::TempDir dir;
    QStringList files;
    for (const char* seconds : {"3", "5.5"}) {
        const QString file = QString::fromStdString((dir / (std::string(seconds) + ".m4a")).string());
        // ffmpeg, which must be on the PATH, makes 3 s and 5.5 s AAC files from a 440 Hz sine.
        const int rc = QProcess::execute(
            "ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                       QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:a", "aac", "-y", file});
        ASSERT_EQ(rc, 0);
        files << file;
    }
    QProcess tags;
    tags.start(cli, QStringList{"tags", "--json"} + files);
    ASSERT_TRUE(tags.waitForFinished(30000));
    // The durations are kept as optionals because MakeTrackInfo takes them in that form.
    std::vector<std::optional<double>> durations;
    for (const QJsonValue f : QJsonDocument::fromJson(tags.readAllStandardOutput()).array())
        durations.push_back(f.toObject().value("fields").toObject().value("duration").toDouble());
    ASSERT_EQ(durations.size(), 2u);
    // Only the first file is checked against its nominal length, within 0.1 s, since encoded
    // lengths differ slightly from it.
    EXPECT_NEAR(*durations[0], 3.0, 0.1);
    // The expected id comes from the durations the program reports, not from the nominal 3 and 5.5
    // s, so small differences in encoded length do not matter.
    const TTrackInfo expected = MakeTrackInfo(durations);

    QProcess discid;
    discid.start(cli, QStringList{"discid"} + files);
    ASSERT_TRUE(discid.waitForFinished(30000));
    EXPECT_EQ(discid.exitCode(), 0) << discid.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(discid.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(QStringLiteral("discid\t%1\ntracks\t2\n").arg(QString::fromStdString(expected.DiscId))))
        << out.toStdString();
}

}  // namespace
}  // namespace sorv
