// MusicBrainz and the Cover Art Archive: the addresses and search terms, the table of
// contents made from play times, the reply readers on replies shaped as the service sends
// them, the request spacing, and the client against tests/web/web_server.py standing in
// for the service (User-Agent, 503 with Retry-After, size bounds).
#include <gtest/gtest.h>

#include <chrono>

#include "TestSupport.h"
#include "WebServer.h"
#include "WebTestSupport.h"
#include "web/MusicBrainz.h"

namespace sorv {
namespace {

using namespace std::chrono_literals;
using test::WebErrorOf;
using test::WebServer;

// Reads a reply fixture from tests/web/data/mb in the source tree. The parsing tests read it
// directly, and Serve copies the same bytes into the test server's folder, so both kinds of test
// see identical replies.
std::string Fixture(const std::string& name) {
    return test::ReadFileBytes(test::SourceDir() / "tests/web/data/mb" / name);
}

TEST(MusicBrainzText, SearchPhrasesCannotChangeTheQuery) {
    const struct {
        const char* text;
        const char* phrase;
    } cases[] = {
        {"AC/DC", R"("AC\/DC")"},
        {"Help!", R"("Help\!")"},
        {R"(Say "Hi")", R"("Say \"Hi\"")"},
        {R"(a\b)", R"("a\\b")"},
        {"(What's the Story) Morning Glory?", R"("\(What's the Story\) Morning Glory\?")"},
        {"x AND y || z:*", R"("x AND y \|\| z\:\*")"},
        {"東京事変", "\"東京事変\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchPhrase(QString::fromUtf8(c.text)), QString::fromUtf8(c.phrase)) << c.text;

    // The whole query is percent-encoded into the address: nothing of a title reaches the
    // address's own syntax.
    const std::string url = ReleaseSearchUrl("http://mb", "A&B", "x#y?");
    // Tracing the expected address: the title "x#y?" becomes the phrase "x#y\?", which is
    // percent-encoded to %22x%23y%5C%3F%22, and the artist "A&B" gives %22A%5C%26B%22. The release
    // field comes before the artist field, the two are joined by %20AND%20, and fmt=json and
    // limit=25 follow.
    EXPECT_EQ(
        url,
        "http://mb/ws/2/release/?query=release%3A%22x%23y%5C%3F%22%20AND%20artist%3A%22A%5C%26B%22&fmt=json&limit=25");
}

TEST(MusicBrainzText, IdentifiersAddressesAndAgent) {
    // An identifier is 8-4-4-4-12 hexadecimal digits with hyphens, in either case; shorter forms,
    // a path, a trailing segment and a non-hex letter are refused.
    EXPECT_TRUE(IsMbid("1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f"));
    EXPECT_TRUE(IsMbid("1C2D3E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F"));
    for (const char* bad : {"", "1c2d3e4f", "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5", "../../etc/passwd",
                            "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f/x", "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5g"})
        EXPECT_FALSE(IsMbid(bad)) << bad;
    // The 12 characters compared are exactly "MusicBrainz:". A bad identifier throws before any
    // address is made.
    EXPECT_EQ(WebErrorOf([] { ReleaseLookupUrl("http://mb", "../x"); }).left(12), "MusicBrainz:");
    // The upper-case identifier comes out lower-case in the address, and the inc list is joined by
    // literal plus signs.
    EXPECT_EQ(ReleaseLookupUrl("http://mb", "1C2D3E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F"),
              "http://mb/ws/2/release/"
              "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f?inc=artist-credits+recordings+release-groups&fmt=json");

    // The cover addresses use the release-group path; the first entry is the 250 size and the
    // third the 1200 size.
    const ArtworkUrlList urls = CoverArtUrls("https://caa", "2d3e4f5a-6b7c-4d8e-9f0a-1b2c3d4e5f6a");
    EXPECT_EQ(urls[0], "https://caa/release-group/2d3e4f5a-6b7c-4d8e-9f0a-1b2c3d4e5f6a/front-250");
    EXPECT_EQ(urls[2], "https://caa/release-group/2d3e4f5a-6b7c-4d8e-9f0a-1b2c3d4e5f6a/front-1200");
    // An identifier that fails the check gives a list that NoArtwork reports as holding nothing.
    EXPECT_TRUE(NoArtwork(CoverArtUrls("https://caa", "not-an-id")));

    // The contact address is trimmed and put in parentheses with a space inside each side; an
    // empty one leaves only the name and version.
    EXPECT_EQ(MusicBrainzUserAgent("1.2.0.0", " dev@example.org "), "Sorvane/1.2.0.0 ( dev@example.org )");
    EXPECT_EQ(MusicBrainzUserAgent("1.2.0.0", ""), "Sorvane/1.2.0.0");
}

TEST(MusicBrainzToc, FromPlayTimesWithLeadInAndRounding) {
    using D = std::vector<std::optional<double>>;
    // Worked at 75 frames a second with a 150-frame lead-in for tracks 1 to 3. The offsets are
    // 150, then 150 + 201*75 = 15225, then 15225 + 187*75 = 29250. The lead-out, 150 + 633*75 =
    // 47625, comes third, before the offsets.
    EXPECT_EQ(MusicBrainzToc(D{201.0, 187.0, 245.0}), QString("1+3+47625+150+15225+29250"));
    // Fractions run on; each offset is rounded to the nearest frame.
    EXPECT_EQ(MusicBrainzToc(D{10.01, 20.0}), QString("1+2+2401+150+901"));
    // No tracks, a track of unknown length, a track of zero length and a hundred one-minute tracks
    // each give no TOC at all rather than a partial one.
    EXPECT_EQ(MusicBrainzToc(D{}), std::nullopt);
    EXPECT_EQ(MusicBrainzToc(D{201.0, std::nullopt}), std::nullopt);
    EXPECT_EQ(MusicBrainzToc(D{201.0, 0.0}), std::nullopt);
    EXPECT_EQ(MusicBrainzToc(D(100, 60.0)), std::nullopt);
}

TEST(MusicBrainzReplies, DiscLookupPrefersJapaneseScriptAndTheMediumThatFits) {
    // The 3 matches the track count of the TOC sent with LookupToc below. With it, the medium
    // taken from the Japanese release is the second of two discs, and the tracks are read from
    // that medium.
    const std::vector<MbRelease> releases = ParseReleaseList(Fixture("mb-discid.json"), 3, 0);
    ASSERT_EQ(releases.size(), 2u);
    // The release in Japanese script comes first, ahead of the Latin one.
    const MbRelease& jp = releases[0];
    EXPECT_EQ(jp.script, "Jpan");
    EXPECT_EQ(jp.title, "星の歌");
    EXPECT_EQ(jp.artist, "さくらバンド");
    EXPECT_EQ(jp.discNumber, 2);
    EXPECT_EQ(jp.discCount, 2);
    ASSERT_EQ(jp.tracks.size(), 3u);
    EXPECT_EQ(jp.tracks[2].title, "秋");
    // Lengths are kept in milliseconds: 245000 is the 245 seconds of the third play time in the
    // TOC test.
    EXPECT_EQ(jp.tracks[2].lengthMs, 245000);
    EXPECT_FALSE(jp.IsCompilation());
    EXPECT_EQ(releases[1].script, "Latn");
    EXPECT_EQ(releases[1].Year(), "2004");
}

TEST(MusicBrainzReplies, SearchesKeepGoodScoresOnly) {
    // A search reply gives the track count and the release group but no track list, and only two
    // releases pass the score cut.
    const std::vector<MbRelease> releases = ParseReleaseList(Fixture("mb-release-search.json"));
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].artist, "Jürgen Groß & Ångström");
    EXPECT_EQ(releases[0].trackCount, 2);
    EXPECT_EQ(releases[0].releaseGroupId, "2d3e4f5a-6b7c-4d8e-9f0a-1b2c3d4e5f6a");
    EXPECT_TRUE(releases[0].tracks.empty());

    const std::vector<MbReleaseGroup> groups = ParseReleaseGroupSearch(Fixture("mb-release-group-search.json"));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].score, 100);  // best first
    EXPECT_EQ(groups[0].country, "JP");
    EXPECT_EQ(groups[1].year, "2004");
}

TEST(MusicBrainzReplies, CompilationCreditsAndBrokenReplies) {
    // Parsed with 2, the compilation fixture gives disc 1, and each track carries its own artist
    // credit as one string, joining text included.
    const MbRelease r = ParseRelease(Fixture("mb-release-1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f.json"), 2);
    EXPECT_TRUE(r.IsCompilation());
    EXPECT_EQ(r.tracks[1].artist, "Björk feat. 坂本");
    EXPECT_EQ(r.discNumber, 1);

    // An empty body, HTML, a JSON array and cut-off JSON all give the same unreadable-reply
    // message. An object with an "error" field gives the service's own text after the
    // "MusicBrainz: " prefix.
    const struct {
        const char* reply;
        const char* message;
    } broken[] = {
        {"", "MusicBrainz: 応答を読めません"},
        {"<html>busy</html>", "MusicBrainz: 応答を読めません"},
        {"[1,2]", "MusicBrainz: 応答を読めません"},
        {R"({"releases": [)", "MusicBrainz: 応答を読めません"},
        {R"({"error": "Invalid toc."})", "MusicBrainz: Invalid toc."},
    };
    for (const auto& b : broken)
        EXPECT_TRUE(WebErrorOf([&] { ParseReleaseList(b.reply); }).startsWith(QString::fromUtf8(b.message))) << b.reply;
    // Odd shapes read as nothing rather than as garbage.
    EXPECT_TRUE(ParseReleaseList(R"({"releases": [1, "x", {"id": 5}]})", 0, 0).empty());
    // An object with none of a release's fields is a failure, not an empty release.
    EXPECT_TRUE(WebErrorOf([] { ParseRelease("{}"); }).startsWith("MusicBrainz:"));
}

TEST(MusicBrainzPacing, OneRequestASecondInTurn) {
    // Each Reserve books the next free slot, one interval after the last, and returns how long the
    // caller must wait. At t0 the slot is free (0); at t0+100ms the next slot is t0+1s (900ms),
    // and the one after is t0+2s (1900ms). At t0+10s all booked slots are past (0). HoldUntil then
    // moves the next slot to t0+15s, so a request at t0+12s waits 3000ms.
    RequestPacer pacer(1000ms);
    const auto t0 = RequestPacer::Clock::now();
    EXPECT_EQ(pacer.Reserve(t0), 0ms);
    EXPECT_EQ(pacer.Reserve(t0 + 100ms), 900ms);
    EXPECT_EQ(pacer.Reserve(t0 + 100ms), 1900ms);  // queued behind the one before
    EXPECT_EQ(pacer.Reserve(t0 + 10s), 0ms);
    pacer.HoldUntil(t0 + 15s);
    EXPECT_EQ(pacer.Reserve(t0 + 12s), 3000ms);
}

// Serves the four reply fixtures from one test server, which stands in for both MusicBrainz and
// the Cover Art Archive, and sets a fixed agent that the requests are checked against.
class MusicBrainzServer : public ::testing::Test {
protected:
    void Serve(WebServer& server) {
        for (const char* name : {"mb-discid.json", "mb-release-search.json", "mb-release-group-search.json",
                                 "mb-release-1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f.json"})
            test::WriteFileBytes(server.FilesDir() / name, Fixture(name));
        service.baseUrl = QString::fromStdString(server.Url());
        service.coverArtUrl = QString::fromStdString(server.Url());
        service.userAgent = "Sorvane/9.9.9.9 ( dev@example.org )";
    }
    MusicBrainzClient Client() {
        // The client gets the fixture's own pacer, so every client in one test shares one queue of
        // turns. Its sleep only records each wait, so the test never sleeps.
        return MusicBrainzClient(service, pacer, [this](std::chrono::milliseconds d) { waits.push_back(d); });
    }

    MusicBrainzService service;
    RequestPacer pacer;
    // The waits the client asked for, in order.
    std::vector<std::chrono::milliseconds> waits;
};

TEST_F(MusicBrainzServer, LooksUpTheTocThenSearchesWithTheAgentAndPaced) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    Serve(server);
    MusicBrainzClient client = Client();
    // The TOC traced in MusicBrainzToc, sent as a disc lookup; both releases of the disc fixture
    // come back.
    EXPECT_EQ(client.LookupToc("1+3+47625+150+15225+29250", 3).size(), 2u);
    EXPECT_EQ(client.SearchReleases("Jürgen", "Café").size(), 2u);
    EXPECT_EQ(client.LookupRelease("1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f", 2).tracks.size(), 2u);
    // An unknown release is a clear failure, an unknown disc finds nothing.
    EXPECT_TRUE(
        WebErrorOf([&] { client.LookupRelease("00000000-0000-0000-0000-000000000000"); }).startsWith("MusicBrainz:"));
    // With the disc fixture gone, the same kind of lookup returns an empty list instead of
    // throwing, unlike the unknown release just above.
    std::remove((server.FilesDir() / "mb-discid.json").c_str());
    EXPECT_TRUE(client.LookupToc("1+1+900+150", 1).empty());

    const std::vector<QJsonObject> log = server.Log();
    // Five requests: the TOC lookup, the search, the two release lookups and the second TOC
    // lookup.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].value("path").toString(), "/ws/2/discid/-");
    // The plus signs of the TOC are percent-encoded to %2B, while those joining the inc list stay
    // literal.
    EXPECT_EQ(log[0].value("query").toString(),
              "toc=1%2B3%2B47625%2B150%2B15225%2B29250&cdstubs=no&inc=artist-credits+recordings&fmt=json");
    for (const QJsonObject& r : log) EXPECT_EQ(r.value("agent").toString(), "Sorvane/9.9.9.9 ( dev@example.org )");
    // Back-to-back requests queue for their turn, a second apart: the sleeps here return at
    // once, so each request waits a second longer than the one before.
    ASSERT_EQ(waits.size(), 4u);
    for (size_t i = 1; i < waits.size(); ++i) EXPECT_GT(waits[i], waits[i - 1] + 500ms);
    EXPECT_GT(waits.back(), 3000ms);
}

TEST_F(MusicBrainzServer, BusyServerIsRetriedOnceAfterItsRetryAfter) {
    {
        // The server answers the first request with 503 and a Retry-After, then with the fixture,
        // so one retry makes two requests in all.
        WebServer server({"--mb-busy", "1"});
        ASSERT_TRUE(server.Running());
        Serve(server);
        MusicBrainzClient client = Client();
        EXPECT_EQ(client.SearchReleases("a", "b").size(), 2u);
        EXPECT_EQ(server.Requests().size(), 2u);
        ASSERT_FALSE(waits.empty());
        EXPECT_GE(waits.back(), 900ms);  // the named second, through the pacer
    }
    {
        // Busy for two requests, the single retry also gets 503. The client then gives up, with
        // the status in its message, instead of trying a third time.
        WebServer server({"--mb-busy", "2"});
        ASSERT_TRUE(server.Running());
        Serve(server);
        MusicBrainzClient client = Client();
        EXPECT_TRUE(WebErrorOf([&] { client.SearchReleases("a", "b"); }).contains("HTTP 503"));
        EXPECT_EQ(server.Requests().size(), 2u);
    }
}

TEST_F(MusicBrainzServer, OversizedSlowAndAbsentServers) {
    // The server sends replies under /ws/2/release-group/ slowly; other paths come back at once.
    WebServer server({"--drip", "/ws/2/release-group/=20"});
    ASSERT_TRUE(server.Running());
    Serve(server);
    // 512 bytes is below the size of the release-search fixture, so that reply is refused as too
    // large.
    service.maxReplyBytes = 512;
    EXPECT_TRUE(WebErrorOf([&] { Client().SearchReleases("a", "b"); }).contains("大きすぎ"));
    // 4 << 20 is 4 MiB, room for every fixture; the 300 ms limit is then what the slow
    // release-group search runs into.
    service.maxReplyBytes = size_t{4} << 20;
    service.timeoutMs = 300;
    EXPECT_TRUE(WebErrorOf([&] { Client().SearchReleaseGroups("a", "b"); }).contains("遅すぎ"));
    // A port with no listener makes the connection itself fail, with a message of its own.
    service.baseUrl = QString::fromStdString("http://127.0.0.1:" + std::to_string(test::ClosedPort()));
    EXPECT_TRUE(WebErrorOf([&] { Client().SearchReleases("a", "b"); }).contains("接続できません"));
}

}  // namespace
}  // namespace sorv
