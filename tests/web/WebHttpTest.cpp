// The three HTTP requests of the web services against tests/web/web_server.py.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "WebServer.h"
#include "WebTestSupport.h"
#include "web/WebHttp.h"

namespace sorv {
namespace {

using test::ScopedHttpLimits;
using test::WebErrorOf;
using test::WebServer;

const std::string kAgent = "SorvaneTest/1";

struct Progress {
    std::vector<std::pair<int, int>> calls;
    HttpProgress Fn() {
        return [this](int maximum, int position) { calls.emplace_back(maximum, position); };
    }
};

TEST(WebHttp, ZeroBytesAndErrorStatusesAreRepliesNotFailures) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    EXPECT_EQ(HttpGetText(server.Url("/text/empty"), kAgent), "");
    EXPECT_EQ(HttpContentLength(server.Url("/text/empty"), kAgent), 0);
    std::string stream = "kept:";
    Progress progress;
    EXPECT_EQ(HttpDownload(server.Url("/text/empty"), stream, progress.Fn(), kAgent), 0);
    EXPECT_EQ(stream, "kept:");
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{0, 0}}));

    // A 404's body comes back as text and downloads like any other.
    EXPECT_EQ(HttpGetText(server.Url("/text/missing"), kAgent), "not here");
    stream.clear();
    EXPECT_EQ(HttpDownload(server.Url("/text/missing"), stream, nullptr, kAgent), 8);
    EXPECT_EQ(stream, "not here");

    // Every request carries the agent; the size is asked with HEAD before the download.
    const std::vector<QJsonObject> log = server.Log();
    ASSERT_FALSE(log.empty());
    for (const QJsonObject& r : log) EXPECT_EQ(r.value("agent").toString().toStdString(), kAgent);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET /text/empty", "HEAD /text/empty", "HEAD /text/empty",
                                                           "GET /text/empty", "GET /text/missing", "HEAD /text/missing",
                                                           "GET /text/missing"}));
}

TEST(WebHttp, DownloadReportsProgressAgainstTheAnnouncedSize) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    EXPECT_EQ(HttpContentLength(server.Url("/bytes/300000"), kAgent), 300000);
    std::string stream;
    Progress progress;
    EXPECT_EQ(HttpDownload(server.Url("/bytes/300000"), stream, progress.Fn(), kAgent), 300000);
    EXPECT_EQ(stream, std::string(300000, 'x'));
    ASSERT_GE(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls.front(), std::make_pair(300000, 0));
    EXPECT_EQ(progress.calls.back(), std::make_pair(300000, 300000));
    for (size_t i = 1; i < progress.calls.size(); ++i) {
        EXPECT_EQ(progress.calls[i].first, 300000);
        EXPECT_GE(progress.calls[i].second, progress.calls[i - 1].second);
    }
}

TEST(WebHttp, AReplyWithoutALengthStillDownloads) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    // HEAD names no size (chunked; a server refusing HEAD): HttpContentLength says so ...
    EXPECT_EQ(WebErrorOf([&] { HttpContentLength(server.Url("/chunked/50000"), kAgent); }), "HttpQueryInfo エラー");
    EXPECT_EQ(WebErrorOf([&] { HttpContentLength(server.Url("/nohead/10"), kAgent); }), "HttpQueryInfo エラー");
    // ... a length that is no number counts as 0 ...
    EXPECT_EQ(HttpContentLength(server.Url("/badlength"), kAgent), 0);
    // ... and the download goes on with an unknown size: busy (0, n) until it is whole.
    for (const char* path : {"/chunked/50000", "/nohead/50000"}) {
        SCOPED_TRACE(path);
        std::string stream;
        Progress progress;
        EXPECT_EQ(HttpDownload(server.Url(path), stream, progress.Fn(), kAgent), 50000);
        EXPECT_EQ(stream.size(), 50000u);
        ASSERT_GE(progress.calls.size(), 3u);
        EXPECT_EQ(progress.calls.front(), std::make_pair(0, 0));
        EXPECT_EQ(progress.calls[progress.calls.size() - 2].first, 0);
        EXPECT_EQ(progress.calls.back(), std::make_pair(50000, 50000));
    }
    EXPECT_EQ(HttpGetText(server.Url("/chunked/20"), kAgent), std::string(20, 'c'));
}

TEST(WebHttp, RepliesOverTheLimitFail) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    HttpLimits limits;
    limits.maxTextBytes = 1000;
    limits.maxDownloadBytes = 2000;
    ScopedHttpLimits scoped(limits);
    EXPECT_EQ(HttpGetText(server.Url("/bytes/1000"), kAgent).size(), 1000u);
    for (const char* path : {"/bytes/1001", "/chunked/1001", "/chunked/5000000"})
        EXPECT_EQ(WebErrorOf([&] { HttpGetText(server.Url(path), kAgent); }), "InternetReadFile エラー") << path;

    std::string stream;
    EXPECT_EQ(HttpDownload(server.Url("/chunked/2000"), stream, nullptr, kAgent), 2000);
    for (const char* path : {"/bytes/2001", "/chunked/2001", "/bytes/5000000"}) {
        std::string cut = "before";
        Progress progress;
        EXPECT_EQ(WebErrorOf([&] { HttpDownload(server.Url(path), cut, progress.Fn(), kAgent); }),
                  "InternetReadFile エラー")
            << path;
        EXPECT_EQ(cut, "before") << "a failed download adds nothing to the stream";
        for (const auto& call : progress.calls) EXPECT_LE(call.second, 2000);
    }
}

TEST(WebHttp, StalledAndSilentServersEndWithTheirMessages) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    HttpLimits limits;
    limits.receiveTimeoutMs = 400;
    limits.textTimeoutMs = 1500;
    ScopedHttpLimits scoped(limits);
    // Nothing at all comes back: the URL cannot be opened (or the HEAD not sent).
    EXPECT_EQ(WebErrorOf([&] { HttpGetText(server.Url("/stall"), kAgent); }), "InternetOpenUrl エラー");
    EXPECT_EQ(WebErrorOf([&] { HttpContentLength(server.Url("/stall"), kAgent); }), "HttpSendRequest エラー");
    std::string stream;
    EXPECT_EQ(WebErrorOf([&] { HttpDownload(server.Url("/stall"), stream, nullptr, kAgent); }), "HttpSendRequest エラー");
    // The reply starts, then stops: a broken read.
    EXPECT_EQ(WebErrorOf([&] { HttpGetText(server.Url("/stall-body"), kAgent); }), "InternetReadFile エラー");
    EXPECT_EQ(WebErrorOf([&] { HttpDownload(server.Url("/stall-body"), stream, nullptr, kAgent); }),
              "InternetReadFile エラー");
    EXPECT_TRUE(stream.empty());
    // A server that keeps trickling holds a text request no longer than its time limit.
    EXPECT_EQ(WebErrorOf([&] { HttpGetText(server.Url("/trickle"), kAgent); }), "InternetReadFile タイムアウト");
}

TEST(WebHttp, EachRequestHasATimeLimitByDefault) {
    const HttpLimits limits;
    EXPECT_EQ(limits.textTimeoutMs, 30000);
    EXPECT_EQ(limits.downloadTimeoutMs, 120000);
}

// A server that sends a byte now and then, each well within the silence limit, holds a
// request no longer than its time limit; then the user is asked whether to keep waiting,
// and each "yes" gives the request another full period.
TEST(WebHttp, ATricklingServerHoldsARequestOnlyToItsTimeLimit) {
    WebServer server({"--drip", "/files/=100"});
    ASSERT_TRUE(server.Running());
    test::WriteFileBytes(server.FilesDir() / "slow.jpg", std::string(40, 'j'));  // 4 s in all
    const std::string url = server.Url("/files/slow.jpg");
    HttpLimits limits;
    limits.textTimeoutMs = 1200;
    limits.downloadTimeoutMs = 1200;
    ScopedHttpLimits scoped(limits);
    const auto givenUp = [](auto&& request) {
        try {
            request();
        } catch (const WebError& e) {
            return e.GivenUp() ? e.Message() : QStringLiteral("not given up: ") + e.Message();
        }
        return QStringLiteral("(none)");
    };

    // Nobody to ask (the command line): the request ends at its limit.
    for (const bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "text");
        std::string stream;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(givenUp([&] {
                      if (download)
                          HttpDownload(url, stream, nullptr, kAgent);
                      else
                          HttpGetText(url, kAgent);
                  }),
                  "InternetReadFile タイムアウト");
        EXPECT_GE(test::SecondsSince(start), 1.1);
        EXPECT_LT(test::SecondsSince(start), 3.0);
        EXPECT_TRUE(stream.empty());
    }

    // Asked: "yes" waits another period, "no" ends it there.
    {
        test::ScriptedMessages messages;
        messages.Answer(MsgResult::Yes);
        messages.Answer(MsgResult::No);
        std::string stream;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(givenUp([&] { HttpDownload(url, stream, nullptr, kAgent); }), "InternetReadFile タイムアウト");
        EXPECT_GE(test::SecondsSince(start), 2.3);
        EXPECT_LT(test::SecondsSince(start), 3.9);
        ASSERT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("サーバーからの応答がありません。続けて待ちますか？"));
        EXPECT_EQ(messages.shown[0].caption, QStringLiteral("データ受信"));
        EXPECT_EQ(messages.shown[0].icon, MsgIcon::Warning);
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(messages.unexpected, 0);
    }
    // Waiting on until it ends brings the whole file.
    {
        test::ScriptedMessages messages;
        for (int i = 0; i < 8; ++i) messages.Answer(MsgResult::Yes);
        std::string stream;
        EXPECT_EQ(HttpDownload(url, stream, nullptr, kAgent), 40);
        EXPECT_EQ(stream, std::string(40, 'j'));
        EXPECT_GE(messages.shown.size(), 2u);
    }
}

TEST(WebHttp, NoServerMeansTheRequestCannotBeMade) {
    const std::string url = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x";
    EXPECT_EQ(WebErrorOf([&] { HttpGetText(url, kAgent); }), "InternetOpenUrl エラー");
    EXPECT_EQ(WebErrorOf([&] { HttpContentLength(url, kAgent); }), "HttpSendRequest エラー");
    std::string stream;
    Progress progress;
    EXPECT_EQ(WebErrorOf([&] { HttpDownload(url, stream, progress.Fn(), kAgent); }), "HttpSendRequest エラー");
    EXPECT_TRUE(progress.calls.empty());
    // Only http and https are fetched.
    EXPECT_EQ(WebErrorOf([&] { HttpGetText("file:///etc/hostname", kAgent); }), "InternetOpenUrl エラー");
}

TEST(WebHttp, AUrlWithoutAPathReachesTheServerAtItsOwnPort) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    // The server is not on port 80; the host alone asks for "/".
    EXPECT_EQ(HttpGetText(server.Url(""), kAgent), "no such path");
    EXPECT_EQ(HttpContentLength(server.Url(""), kAgent), 12);
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"GET /", "HEAD /"}));
}

}  // namespace
}  // namespace sorv
