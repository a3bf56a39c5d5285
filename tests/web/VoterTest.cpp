// Album votes and the query-value encoding, against tests/web/web_server.py.
#include <gtest/gtest.h>

#include "WebServer.h"
#include "WebTestSupport.h"
#include "config/ConfigData.h"
#include "text/Charset.h"
#include "web/Artwork.h"
#include "web/Voter.h"

namespace sorv {
namespace {

using test::WebErrorOf;
using test::WebServer;

// Only the characters listed here are escaped, as %XX with upper-case hex, and a blank becomes
// "+". A "%" is escaped too, so "%20" cannot be read back as a blank. Bytes from 0x80 up are
// escaped, while 0x7F and the other ASCII punctuation pass as they are.
TEST(UrlEncode, EscapesExactlyItsTable) {
    const struct {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"A&B", "A%26B"},
        {"Tom & Jerry", "Tom+%26+Jerry"},
        {"1+1", "1%2B1"},
        {"*#%<>=", "%2A%23%25%3C%3E%3D"},
        {"a%20b", "a%2520b"},  // a literal "%20" is no blank
        {"keep-._~/?:;,@!$'()\"\\|^`{}[]", "keep-._~/?:;,@!$'()\"\\|^`{}[]"},
        {QByteArray("\x80\xff\x7f", 3), "%80%FF\x7f"},
        {Utf16ToAnsi(QStringLiteral("アルバム")), "%83A%83%8B%83o%83%80"},  // trail bytes below 128 stay
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in.toStdString();
}

// The vote is sent only when the handshake reply starts with the status 200, and the vote's own
// status is returned then. A handshake with another number returns that number, and an empty or
// non-numeric reply returns 400.
TEST(VoteAlbum, TheHandshakeDecidesWhetherTheVoteIsSent) {
    const struct {
        const char* handshake;
        int result;
        bool voted;
    } cases[] = {
        {"200 OK", 201, true},
        {"200", 201, true},
        {"503 Busy", 503, false},
        {"", 400, false},
        {"OK 200", 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handshake);
        WebServer server({"--handshake", c.handshake, "--vote", "201 Counted"});
        ASSERT_TRUE(server.Running());
        EXPECT_EQ(VoteAlbum(QString::fromStdString(server.Url()), "Artist", "Album", "Rock"), c.result);
        std::vector<std::string> expected{"GET /sorvane/vote.php?act=handshake"};
        if (c.voted) expected.push_back("GET /sorvane/vote.php?act=vote&artist=Artist&album=Album&genre=Rock");
        EXPECT_EQ(server.Requests(), expected);
        // Both requests carry a fixed browser agent string, not the application's name.
        for (const QJsonObject& r : server.Log())
            EXPECT_EQ(r.value("agent").toString(), QLatin1String("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"));
    }
}

TEST(VoteAlbum, ValuesGoOutAsPercentEncodedShiftJis) {
    WebServer server({"--vote", "200 OK"});
    ASSERT_TRUE(server.Running());
    // A base address with a trailing "/" gives no "//".
    EXPECT_EQ(VoteAlbum(QString::fromStdString(server.Url("/")), "Tom & Jerry", Utf16ToAnsi(QStringLiteral("表示")),
                        "J-Pop"),
              200);
    ASSERT_EQ(server.Requests().size(), 2u);
    // "Tom & Jerry" becomes Tom+%26+Jerry. In the Shift-JIS album, the backslash is a trail byte
    // below 128 and stays as it is.
    EXPECT_EQ(server.Requests()[1], "GET /sorvane/vote.php?act=vote&artist=Tom+%26+Jerry&album=%95\\%8E%A6&genre=J-Pop");
}

TEST(VoteAlbum, NetworkFailuresAreThrown) {
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(test::ClosedPort());
    // With nothing listening, the request cannot be opened, and the failure is thrown rather than
    // returned as a status.
    EXPECT_EQ(WebErrorOf([&] { VoteAlbum(url, "a", "b", "c"); }), "InternetOpenUrl エラー");
}

TEST(VoteAlbum, TheHookVotesOnlyWithVoteOnAndAServiceSet) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    TConfigData config{QString()};
    const VoteHook vote = MakeVoteHook(config);  // reads the settings at each call

    config.WebServiceUrl = QString::fromStdString(server.Url());
    config.Vote = false;
    // With voting off, nothing is requested and 0 comes back.
    EXPECT_EQ(vote("a", "b", "c"), 0);
    EXPECT_TRUE(server.Requests().empty());

    config.Vote = true;
    config.WebServiceUrl.clear();
    // An empty service address also returns 0 without a request.
    EXPECT_EQ(vote("a", "b", "c"), 0);
    EXPECT_TRUE(server.Requests().empty());

    config.WebServiceUrl = QString::fromStdString(server.Url());
    // With both set, the handshake and the vote are sent, and the vote's 200 comes back.
    EXPECT_EQ(vote("a", "b", "c"), 200);
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(VoteAlbum, RankingPageIsOnTheWebSite) {
    // The ranking path is appended to the site address with a trailing slash dropped first; no
    // site gives an empty address.
    EXPECT_EQ(RankingUrl(QStringLiteral("https://example.org")),
              QStringLiteral("https://example.org/app/Sorvane/ranking/view.php"));
    EXPECT_EQ(RankingUrl(QStringLiteral("https://example.org/")),
              QStringLiteral("https://example.org/app/Sorvane/ranking/view.php"));
    EXPECT_EQ(RankingUrl(QString()), QString());
}

}  // namespace
}  // namespace sorv
