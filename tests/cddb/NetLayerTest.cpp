// The platform's network layers on their own: the TCP client's line reading and waits,
// the HTTP layer's limits, download, HEAD and POST. Against the test server on 127.0.0.1.
#include <gtest/gtest.h>
#include <netdb.h>

#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "CddbServer.h"
#include "TestSupport.h"
#include "cddb/CDDBCommunicator.h"
#include "platform/HttpClient.h"
#include "platform/TcpClient.h"
#include "platform/WaitHook.h"

namespace sorv {
namespace {

using test::CddbServer;
using Clock = std::chrono::steady_clock;

bool ConnectTo(TcpClient& tcp, int port) {
    tcp.SetRemoteHost("127.0.0.1");
    tcp.SetRemotePort(std::to_string(port));
    return tcp.Connect();
}

// The server holds its greeting back, so the short 100 waits below see nothing yet; the later
// reads use 3000 so that the greeting arrives within them.
TEST(TcpClientTest, LinesWaitsAndClose) {
    {
        CddbServer server({"--stall", "greeting=600"});
        TcpClient tcp;
        ASSERT_TRUE(ConnectTo(tcp, server.cddbPort));
        std::string line;
        EXPECT_FALSE(tcp.WaitForData(100));
        EXPECT_EQ(tcp.ReceiveLine(line, 100, 1024), TcpClient::LineStatus::Timeout);
        // A line longer than the limit is no line; its bytes stay for a longer limit.
        EXPECT_EQ(tcp.ReceiveLine(line, 3000, 10), TcpClient::LineStatus::TooLong);
        // The same greeting is now read whole with a 1024 limit, which shows that the TooLong call
        // above consumed none of its bytes.
        ASSERT_EQ(tcp.ReceiveLine(line, 3000, 1024), TcpClient::LineStatus::Line);
        EXPECT_EQ(line, "201 sorvane-test CDDBP server v1.5.2PL0 ready at Tue Dec 15");
        EXPECT_TRUE(tcp.SendLine("quit"));
        ASSERT_EQ(tcp.ReceiveLine(line, 3000, 1024), TcpClient::LineStatus::Line);
        EXPECT_TRUE(line.starts_with("230 "));
        // The server has closed: no data, at once, and no more lines.
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(tcp.WaitForData(5000));
        EXPECT_EQ(tcp.ReceiveLine(line, 5000, 1024), TcpClient::LineStatus::Closed);
        EXPECT_LT(test::SecondsSince(start), 1.0);
        EXPECT_TRUE(tcp.AtEnd());
    }
    {
        // Here the greeting is "250 one", a newline, then "last", and the server closes after
        // sending it.
        CddbServer server({"--reply", "greeting=250 one\nlast", "--close", "greeting"});
        TcpClient tcp;
        ASSERT_TRUE(ConnectTo(tcp, server.cddbPort));
        // Receive takes five raw bytes from the middle of the first line, and the line read that
        // follows resumes at "ne", so both calls draw on one buffer.
        EXPECT_EQ(tcp.Receive(5, 3000), "250 o");
        std::string line;
        ASSERT_EQ(tcp.ReceiveLine(line, 3000, 1024), TcpClient::LineStatus::Line);
        EXPECT_EQ(line, "ne");
        ASSERT_EQ(tcp.ReceiveLine(line, 3000, 1024), TcpClient::LineStatus::Line);
        EXPECT_EQ(line, "last");
        EXPECT_EQ(tcp.ReceiveLine(line, 3000, 1024), TcpClient::LineStatus::Closed);
        // Once disconnected, the client reports itself unconnected and sending fails.
        tcp.Disconnect();
        EXPECT_FALSE(tcp.Connected());
        EXPECT_FALSE(tcp.SendLine("x"));
    }
}

// A resolver whose server does not answer: it holds each lookup until released, then
// answers as getaddrinfo does (so that the late answer has to be freed by someone).
std::atomic<bool> g_resolverReleased{false};
// Has the same signature as getaddrinfo so it can stand in for the client's resolver; it polls the
// flag every 10 ms until the flag is set.
int SilentResolver(const char* host, const char* port, const addrinfo* hints, addrinfo** found) {
    while (!g_resolverReleased) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ::getaddrinfo(host, port, hints, found);
}

// The name lookup is held to the connect limit like the connection itself; the wait hook
// (the window's painting) runs while it waits; the late answer is dropped.
TEST(TcpClientTest, AResolverThatDoesNotAnswerHoldsTheConnectOnlyToItsLimit) {
    CddbServer server;
    ASSERT_TRUE(server.Running());
    g_resolverReleased = false;
    // Replaces the resolver for every TcpClient; the previous one is kept so it can be put back at
    // the end.
    const TcpClient::NameResolver previous = TcpClient::SetNameResolver(&SilentResolver);
    {
        TcpClient tcp;
        // With a 600 limit the failed connect must take at least 0.55 s and less than 2 s, and the
        // hook must have run at least five times during that wait.
        tcp.SetIoTimeout(600);
        int hooks = 0;
        const ScopedWaitHook hook([&hooks] { ++hooks; });
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(ConnectTo(tcp, server.cddbPort));
        EXPECT_GE(test::SecondsSince(start), 0.55);
        EXPECT_LT(test::SecondsSince(start), 2.0);
        EXPECT_GE(hooks, 5);
        EXPECT_EQ(tcp.LastError(), "TCP: 127.0.0.1: no answer to the name lookup in time");
        EXPECT_FALSE(tcp.Connected());
    }
    {
        // The CDDB client over it: the connection fails within its limit.
        TCDDBCommunicator comm;
        comm.SetPorts(server.cddbPort, server.httpPort);
        // The CDDB client gets its connect limit from TCDDBLimits rather than from SetIoTimeout;
        // an empty string from ConnectServer means the connection failed.
        TCDDBLimits limits;
        limits.connectTimeoutMs = 600;
        comm.SetLimits(limits);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(comm.LineClient().ConnectServer("127.0.0.1", ""), "");
        EXPECT_LT(test::SecondsSince(start), 2.0);
    }
    // Released, the lookups end on their own; then a resolver that answers connects.
    g_resolverReleased = true;
    TcpClient::SetNameResolver(previous);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TcpClient tcp;
    EXPECT_TRUE(ConnectTo(tcp, server.cddbPort)) << tcp.LastError();
}

// Builds a request to the HTTP gateway: the command's words are joined by '+', followed by fixed
// hello and proto=6 fields.
std::string GatewayUrl(const CddbServer& server, const std::string& command) {
    return "http://127.0.0.1:" + std::to_string(server.httpPort) + "/~cddb/cddb.cgi?cmd=" + command +
           "&hello=a+b+c+d&proto=6";
}

TEST(HttpClientTest, GetHeadDownloadPost) {
    CddbServer server;
    const std::string url = GatewayUrl(server, "cddb+lscat");
    int64_t lastTotal = 0;
    int64_t lastReceived = 0;
    http::Options progress;
    // Each progress call must report more bytes than the one before; the last values are kept to
    // check them against the finished body.
    progress.onProgress = [&](int64_t total, int64_t received) {
        EXPECT_GT(received, lastReceived);
        lastTotal = total;
        lastReceived = received;
    };
    const http::Response got = http::Get(url, progress);
    ASSERT_TRUE(got.Ok()) << got.error;
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body.starts_with("210 OK, category list follows")) << got.body;
    EXPECT_EQ(lastReceived, static_cast<int64_t>(got.body.size()));
    EXPECT_EQ(lastTotal, -1);  // the gateway names no length

    const http::Response head = http::Head(url);
    ASSERT_TRUE(head.Ok()) << head.error;
    // The HEAD request must report as its length exactly the number of bytes the GET returned.
    EXPECT_EQ(head.contentLength, static_cast<int64_t>(got.body.size()));

    test::TempDir dir;
    const std::string file = (dir / "reply.txt").string();
    ASSERT_TRUE(http::Download(url, file).Ok());
    EXPECT_EQ(test::ReadFileBytes(file), got.body);

    const http::Response missing = http::Get("http://127.0.0.1:" + std::to_string(server.httpPort) + "/nothing");
    // A 404 still counts as Ok, since Ok describes the transfer; the HTTP status is checked
    // separately.
    EXPECT_TRUE(missing.Ok());
    EXPECT_EQ(missing.status, 404);

    const http::Response posted =
        http::Post("http://127.0.0.1:" + std::to_string(server.httpPort) + "/~cddb/submit.cgi", "a=1&b=\xE6\x97\xA5",
                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted.Ok()) << posted.error;
    EXPECT_EQ(posted.body, "200 OK, submission has been sent.\r\n");
    const auto posts = server.Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].value("body").toString(), QString::fromUtf8("a=1&b=日"));
    EXPECT_EQ(posts[0].value("headers").toObject().value("Content-Type").toString(),
              "application/x-www-form-urlencoded");

    // Letters, digits and "-._~" pass through unchanged; space, '/', '+', '&', '=', '%' and the
    // high byte become %XX in uppercase hex, and space becomes %20, not '+'.
    EXPECT_EQ(http::PercentEncode("aZ09-._~ /+&=%\xE6"), "aZ09-._~%20%2F%2B%26%3D%25%E6");
}

TEST(HttpClientTest, LimitsAndFailures) {
    {
        CddbServer server({"--flood", "cddb query=lines"});
        http::Options options;
        // The server floods its reply, so the body stops at exactly 100000 bytes with truncated
        // set, and the response is still Ok.
        options.maxBodyBytes = 100000;
        const http::Response r = http::Get(GatewayUrl(server, "cddb+query+1+1+150+2"), options);
        EXPECT_TRUE(r.Ok()) << r.error;
        EXPECT_TRUE(r.truncated);
        EXPECT_EQ(r.body.size(), 100000u);
    }
    {
        CddbServer server({"--stall", "cddb lscat=3000"});
        int asked = 0;
        http::Options options;
        options.stallTimeoutMs = 250;
        // Each period of 250 with no data calls onStall; returning true keeps waiting, so the long
        // stall triggers at least two calls before the reply arrives.
        options.onStall = [&asked] { return ++asked < 100; };
        const http::Response waited = http::Get(GatewayUrl(server, "cddb+lscat"), options);
        EXPECT_TRUE(waited.Ok()) << waited.error;
        EXPECT_GE(asked, 2);

        // Returning false ends the request with Stalled, well before the server's stall is over.
        options.onStall = [] { return false; };
        const Clock::time_point start = Clock::now();
        const http::Response given_up = http::Get(GatewayUrl(server, "cddb+lscat"), options);
        EXPECT_EQ(given_up.outcome, http::Outcome::Stalled);
        EXPECT_LT(test::SecondsSince(start), 2.5);

        http::Options total;
        // A total limit of 300 ends the request with TimedOut even though no stall handler is set.
        total.totalTimeoutMs = 300;
        EXPECT_EQ(http::Get(GatewayUrl(server, "cddb+lscat"), total).outcome, http::Outcome::TimedOut);

        // A download that fails leaves no partial file behind.
        test::TempDir dir;
        const std::string file = (dir / "partial.txt").string();
        EXPECT_FALSE(http::Download(GatewayUrl(server, "cddb+lscat"), file, total).Ok());
        EXPECT_FALSE(std::filesystem::exists(file));
        // A target file inside a directory that does not exist makes the download fail.
        EXPECT_FALSE(http::Download(GatewayUrl(server, "cddb+lscat"), (dir / "no" / "such" / "dir").string()).Ok());
    }
}

TEST(HttpClientTest, BrokenOffAndRefused) {
    int port = 0;
    {
        // The reply declares 100 bytes but carries only five; the outcome is ReadFailed, yet the
        // status, the partial body and the declared length are all kept.
        CddbServer server({"--reply", "submit=HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort"});
        // The port is kept after the server is gone, so the request below goes to a port where
        // nothing listens.
        port = server.httpPort;
        const http::Response r =
            http::Post("http://127.0.0.1:" + std::to_string(port) + "/~cddb/submit.cgi", "x", "text/plain");
        EXPECT_EQ(r.outcome, http::Outcome::ReadFailed);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "short");
        EXPECT_EQ(r.contentLength, 100);
    }
    const http::Response refused = http::Get("http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(refused.outcome, http::Outcome::Failed);
    EXPECT_TRUE(refused.error.starts_with("HTTP: ")) << refused.error;
}

}  // namespace
}  // namespace sorv
