// The artwork search, image loading and saving, against tests/web/web_server.py.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <QImageReader>
#include <chrono>
#include <memory>

#include "WebServer.h"
#include "WebTestSupport.h"
#include "data/Tracks.h"
#include "text/Charset.h"
#include "web/Artwork.h"
#include "web/ArtworkImage.h"
#include "web/JpegCheck.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::Picture;
using test::Q;
using test::TempDir;
using test::WebServer;
using test::WritePicture;

// Small red, medium green, large blue JPEGs and a PNG in the server's /files/.
void MakePictures(const WebServer& server) {
    // Each picture has its own side (8, 16, 32, 24), so a test can tell from the decoded width
    // which address was loaded; the PNG serves as data that is no JPEG.
    WritePicture(Picture(8, 8, Qt::red), server.FilesDir() / "small.jpg", "jpeg");
    WritePicture(Picture(16, 16, Qt::green), server.FilesDir() / "medium.jpg", "jpeg");
    WritePicture(Picture(32, 32, Qt::blue), server.FilesDir() / "large.jpg", "jpeg");
    WritePicture(Picture(24, 24, Qt::yellow), server.FilesDir() / "picture.png", "png");
}

// LF, CRLF and CR line ends all split the reply, and empty lines are kept as empty addresses, but
// any reply that does not come out as exactly three lines (two lines, a fourth line, a trailing
// blank line, an empty body, a plain text page) yields three empty addresses.
TEST(Artwork, TheReplyMustHaveExactlyThreeLines) {
    const struct {
        std::string body;
        ArtworkUrlList urls;
    } cases[] = {
        {"s\nm\nl\n", {"s", "m", "l"}},
        {"s\r\nm\r\nl", {"s", "m", "l"}},
        {"s\rm\rl\r", {"s", "m", "l"}},
        {"s\n\n\n", {"s", "", ""}},
        {"\n\nl\n", {"", "", "l"}},
        {"\n\n\n", {"", "", ""}},
        {"s\nm\n", {"", "", ""}},
        {"s\nm\nl\nx\n", {"", "", ""}},
        {"s\nm\nl\n\n", {"", "", ""}},
        {"", {"", "", ""}},
        {"Not Found", {"", "", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseArtworkReply(c.body), c.urls) << c.body;
        // NoArtwork must be true exactly when all three entries are empty, so a reply with only
        // one size filled still counts as found.
        EXPECT_EQ(NoArtwork(ParseArtworkReply(c.body)), c.urls == ArtworkUrlList{}) << c.body;
    }
}

TEST(Artwork, SearchSendsTheEncodedQueryAndLoadsEachSize) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    MakePictures(server);
    // The album goes in as the bytes Utf16ToAnsi yields; the query logged below carries them
    // percent-encoded, with the ampersand in the artist escaped as %26 and the space as +.
    const ArtworkUrlList urls =
        FindArtworkUrls(QString::fromStdString(server.Url()), "A&B", Utf16ToAnsi(QStringLiteral("アルバム 1")), "SJIS");
    EXPECT_EQ(urls, (ArtworkUrlList{server.Url("/files/small.jpg"), server.Url("/files/medium.jpg"),
                                    server.Url("/files/large.jpg")}));
    const int sizes[] = {8, 16, 32};
    // Index 0, 1 and 2 select small, medium and large; the decoded width proves which file came
    // back.
    for (int i = 0; i < 3; ++i) {
        const QImage image = LoadArtworkImage(urls, i, {});
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.width(), sizes[i]);
    }
    const std::vector<QJsonObject> log = server.Log();
    ASSERT_EQ(log.size(), 7u);  // the search, then HEAD and GET per image
    EXPECT_EQ(log[0].value("path").toString(), QLatin1String("/sorvane/artwork.cgi"));
    EXPECT_EQ(log[0].value("query").toString(),
              QLatin1String("act=get&artist=A%26B&album=%83A%83%8B%83o%83%80+1&encode=SJIS"));
    // The search and the image requests are told apart by their User-Agent: the first entry
    // carries kArtworkSearchAgent, every later one kArtworkImageAgent.
    EXPECT_EQ(log[0].value("agent").toString(), QLatin1String(kArtworkSearchAgent));
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_EQ(log[i].value("agent").toString(), QLatin1String(kArtworkImageAgent));
}

TEST(Artwork, OnlyTheSmallSize) {
    // Only the first of the three reply lines holds an address, so medium and large are empty.
    WebServer server({"--artwork", "{base}/files/small.jpg\\n\\n\\n"});
    ASSERT_TRUE(server.Running());
    MakePictures(server);
    const ArtworkUrlList urls = FindArtworkUrls(QString::fromStdString(server.Url()), "a", "b", "SJIS");
    EXPECT_FALSE(NoArtwork(urls));
    // Asking for a size whose address is empty gives a null image instead of another size; the log
    // count below shows no request was sent for it.
    EXPECT_TRUE(LoadArtworkImage(urls, 2, {}).isNull());
    EXPECT_TRUE(LoadArtworkImage(urls, 1, {}).isNull());
    EXPECT_EQ(LoadArtworkImage(urls, 0, {}).width(), 8);
    EXPECT_EQ(server.Log().size(), 3u) << "empty addresses are not requested";
}

TEST(Artwork, NothingFound) {
    // Three replies that count as nothing: an empty body, three empty lines, and two addresses
    // with only two line ends, which breaks the three-line rule even though it names pictures.
    for (const char* reply : {"", "\\n\\n\\n", "{base}/files/small.jpg\\n{base}/files/large.jpg\\n"}) {
        WebServer server({"--artwork", reply});
        ASSERT_TRUE(server.Running());
        EXPECT_TRUE(NoArtwork(FindArtworkUrls(QString::fromStdString(server.Url()), "a", "b", "SJIS"))) << reply;
    }
}

TEST(Artwork, DataThatIsNoJpegShowsNothing) {
    // Each size points at a different failure: large at a PNG, medium at an address the server has
    // no file for, small at a real JPEG.
    WebServer server({"--artwork", "{base}/files/small.jpg\\n{base}/files/missing.jpg\\n{base}/files/picture.png\\n"});
    ASSERT_TRUE(server.Running());
    MakePictures(server);
    const ArtworkUrlList urls = FindArtworkUrls(QString::fromStdString(server.Url()), "a", "b", "SJIS");
    EXPECT_TRUE(LoadArtworkImage(urls, 2, {}).isNull()) << "a PNG is not taken for a JPEG";
    EXPECT_TRUE(LoadArtworkImage(urls, 1, {}).isNull()) << "a 404 page is no picture";
    EXPECT_FALSE(LoadArtworkImage(urls, 0, {}).isNull());
    // DecodeJpeg is also fed directly: a 15-byte buffer holding no decodable picture and empty
    // data both give a null image.
    EXPECT_TRUE(DecodeJpeg(QByteArray("\xff\xd8\xff\xe0 not really", 15)).isNull());
    EXPECT_TRUE(DecodeJpeg(QByteArray()).isNull());
    // An address nobody answers is no picture either, and throws nothing.
    const ArtworkUrlList dead{"", "", "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x.jpg"};
    // Only the large address is set, to a port nothing listens on, so index 2 goes down the
    // connection failure path.
    EXPECT_TRUE(LoadArtworkImage(dead, 2, {}).isNull());
}

// The name comes from tags a CDDB entry can set: it is made as the rename pattern makes
// names and stays in the track's folder.
TEST(Artwork, ProposedNamesStayInTheTracksFolder) {
    auto fields = std::make_shared<FieldTable>(DefaultFieldList());
    TTrackData track;
    track.InitFields(fields, QStringLiteral("/music/disc one/01.tst"));
    track.SetValue("artist", QStringLiteral("歌手"));
    track.SetValue("album", QStringLiteral("Best: Of"));
    // ArtworkQueryFor keeps artist and album both as bytes (artist, album) and as text
    // (artistText, albumText), plus the track's folder with its trailing slash.
    const ArtworkQuery query = ArtworkQueryFor(track);
    EXPECT_EQ(query.artist, Utf16ToAnsi(QStringLiteral("歌手")));
    EXPECT_EQ(query.album, QByteArray("Best: Of"));
    EXPECT_EQ(query.folder, QStringLiteral("/music/disc one/"));
    const QString base = ArtworkBaseName(query);
    // The base is folder + artist + "-" + album; the colon in the album becomes an underscore,
    // while the spaces and the Japanese artist stay as they are.
    EXPECT_EQ(base, QStringLiteral("/music/disc one/歌手-Best_ Of"));
    // ArtworkFileName appends "-", the size name for index 0, 1 or 2, and ".jpg".
    EXPECT_EQ(ArtworkFileName(base, 0), QStringLiteral("/music/disc one/歌手-Best_ Of-Small.jpg"));
    EXPECT_EQ(ArtworkFileName(base, 1), QStringLiteral("/music/disc one/歌手-Best_ Of-Medium.jpg"));
    EXPECT_EQ(ArtworkFileName(base, 2), QStringLiteral("/music/disc one/歌手-Best_ Of-Large.jpg"));

    // Slashes, backslashes, tab, newline and DEL become underscores, and only the first character
    // of the whole name is replaced when it is a dot or hyphen: "../../victim" gives
    // "_._.._victim", and an empty artist gives "-rf" first, then "_rf".
    const struct {
        QString artist, album, name;
    } cases[] = {
        {QStringLiteral("../../victim"), QStringLiteral("x"), QStringLiteral("_._.._victim-x")},
        {QStringLiteral("AC/DC"), QStringLiteral("Back\\In Black"), QStringLiteral("AC_DC-Back_In Black")},
        {QStringLiteral(".hidden"), QStringLiteral("a"), QStringLiteral("_hidden-a")},
        {QString(), QStringLiteral("rf"), QStringLiteral("_rf")},
        {QStringLiteral("-rf"), QString(), QStringLiteral("_rf-")},
        {QStringLiteral("tab\tand\nline"), QStringLiteral("del\x7f"), QStringLiteral("tab_and_line-del_")},
        {QStringLiteral("..."), QStringLiteral(".."), QStringLiteral("_..-..")},
    };
    for (const auto& c : cases) {
        // Each case starts from the real query so the folder is kept; only the text fields change.
        ArtworkQuery q = query;
        q.artistText = c.artist;
        q.albumText = c.album;
        EXPECT_EQ(ArtworkBaseName(q), query.folder + c.name) << c.artist.toStdString();
    }
    // A long name is cut so that every size's name fits one file name.
    ArtworkQuery q = query;
    // Two hundred three-byte UTF-8 characters come to 600 bytes, far over 255, so the base must be
    // cut while keeping at least 80 of them and the whole size suffix for all three sizes.
    q.artistText = QString(200, QChar(u'あ'));
    q.albumText = QStringLiteral("x");
    for (int i = 0; i < 3; ++i) {
        const QString name = ArtworkFileName(ArtworkBaseName(q), i).mid(query.folder.size());
        // The bound is counted in UTF-8 bytes of the name alone, without the folder.
        EXPECT_LE(name.toUtf8().size(), 255) << i;
        EXPECT_TRUE(name.startsWith(QString(80, QChar(u'あ')))) << i;
        EXPECT_TRUE(name.endsWith(QLatin1String(SizeNames[i]) + QStringLiteral(".jpg"))) << i;
    }
}

// Pictures from outside are judged by their header before anything is decoded: no side
// over 10000 pixels, and no more memory than Qt's own limit, a progressive picture's
// coefficients counted. Every decoder path keeps the same bounds.
TEST(Artwork, PicturesOverTheBoundsAreRefusedBeforeDecoding) {
    // Each case gives the size a generated JPEG header declares and whether every check must
    // accept it; 10000 is the largest side accepted and 10001 is refused.
    const struct {
        const char* name;
        int width, height;
        bool progressive, accepted;
    } cases[] = {
        {"small baseline", 16, 16, false, true},
        {"small progressive", 16, 16, true, true},
        {"wide within the side", 10000, 16, false, true},
        {"one pixel over the side", 10001, 16, false, false},
        {"baseline 65000 x 65000", 65000, 65000, false, false},
        {"progressive 65000 x 65000", 65000, 65000, true, false},
        {"progressive whose coefficients pass the memory", 7000, 7000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The data stays small whatever size it declares, so the time bound below shows the
        // refusal comes from the header and not from decoding.
        const QByteArray data = test::JpegDeclaring(c.width, c.height, c.progressive);
        ASSERT_FALSE(data.isEmpty());
        const std::optional<JpegHeader> header = ReadJpegHeader(data);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        EXPECT_EQ(header->progressive, c.progressive);
        // The 7000 x 7000 progressive case keeps both sides within 10000 yet is refused, so the
        // memory bound, coefficients counted, is a check apart from the side bound.
        EXPECT_EQ(JpegFitsBounds(*header), c.accepted);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(IsJpegPicture(data), c.accepted);  // libjpeg, as the command line checks
        const QImage image = DecodeJpeg(data);       // Qt, as the window shows it
        EXPECT_EQ(!image.isNull(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(image.size(), QSize(c.width, c.height));
        }
        // ReadBoundedPicture takes any QImageReader; a read-only QBuffer over the same bytes gives
        // it the data without a file.
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_EQ(!ReadBoundedPicture(reader).isNull(), c.accepted);  // any picture file
        // The clock started before the first decoder path, so this bound covers all three together
        // for one case.
        EXPECT_LT(test::SecondsSince(start), 5.0);
    }
    // A buffer with no readable frame header, and empty data, give no header at all.
    EXPECT_FALSE(ReadJpegHeader(QByteArray("\xff\xd8\xff\xe0 not really", 15)));
    EXPECT_FALSE(ReadJpegHeader(QByteArray()));
}

TEST(Artwork, SavedJpegReadsBackAndAFailedSaveLeavesNothing) {
    TempDir dir;
    const QImage image = Picture(40, 30, Qt::darkCyan);
    const QString path = Q(dir / "Artist-Album-Large.jpg");
    // reader.format() must report jpeg, so the file is a JPEG by its content and not only by its
    // ".jpg" name.
    ASSERT_TRUE(SaveJpeg(image, path));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), image.size());
    const QColor centre = back.pixelColor(20, 15);
    // Channels are compared within 8 because JPEG is lossy; green is not checked.
    EXPECT_NEAR(centre.red(), QColor(Qt::darkCyan).red(), 8);
    EXPECT_NEAR(centre.blue(), QColor(Qt::darkCyan).blue(), 8);

    // Overwriting keeps the file whole; a name that cannot be taken leaves the folder as it was.
    ASSERT_TRUE(SaveJpeg(Picture(10, 10, Qt::red), path));
    // The second save replaces the 40 x 30 picture at the same path with a 10 x 10 one, which must
    // read back whole.
    EXPECT_EQ(QImageReader(path).size(), QSize(10, 10));
    fs::create_directory(dir / "taken");
    // A path that is a folder, a path in a folder that does not exist, and a null image each make
    // SaveJpeg return false.
    EXPECT_FALSE(SaveJpeg(image, Q(dir / "taken")));
    EXPECT_FALSE(SaveJpeg(image, Q(dir / "no such folder" / "a.jpg")));
    EXPECT_FALSE(SaveJpeg(QImage(), Q(dir / "empty.jpg")));
    // Listing the folder catches any file a failed or replaced save left behind, empty.jpg
    // included; only the saved picture and the folder may remain.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Artist-Album-Large.jpg", "taken"}));
}

}  // namespace
}  // namespace sorv
