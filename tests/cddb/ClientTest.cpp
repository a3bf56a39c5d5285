// Both CDDB clients against the test server on 127.0.0.1: a lookup over the xmcd folder,
// the reply codes (forced by the server), waits the user is asked about, cut replies,
// submissions, and values from outside that must not change a request.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <chrono>
#include <thread>

#include "CddbServer.h"
#include "TestSupport.h"
#include "cddb/CDDBCommunicator.h"
#include "cddb/CddbReply.h"
#include "cddb/Xmcd.h"
#include "config/ConfigData.h"
#include "platform/HttpClient.h"
#include "platform/TcpClient.h"
#include "text/Charset.h"

namespace sorv {
namespace {

using test::CddbServer;
using Clock = std::chrono::steady_clock;

// The worked disc: id, track count, frame offsets and total seconds, the same numbers the CLI test
// derives from its track files. The id is upper case here, and the server returns it in lower
// case.
const TTrackInfo kToc{"13026C03", 3, {150, 15187, 28706}, 622};
constexpr const char* kHost = "127.0.0.1";
constexpr const char* kGateway = "/~cddb/cddb.cgi";

// Client text is in the encoding Utf16ToAnsi produces, so expected non-ASCII values are converted
// from UTF-8 the same way before comparing.
std::string Ansi(const char* utf8) {
    return Utf16ToAnsi(QString::fromUtf8(utf8)).toStdString();
}

// Names the test cases: pmCDDB is the line protocol, and any other mode is the HTTP gateway.
const char* ModeName(TCDDBProtocolMode mode) {
    return mode == pmCDDB ? "tcp" : "http";
}

// A server with the given behaviour and a communicator pointed at it, with short waits.
struct Rig {
    // Waits are cut short so that stalls of a second or two trigger questions. No data for 400 ms
    // counts as no reply, the goodbye waits 300 ms and a connect 3 s. The mail address feeds the
    // hello identity (see HelloIdentity).
    explicit Rig(const std::vector<std::string>& serverArgs = {}, const std::string& mail = "user@example.com")
        : server(serverArgs) {
        comm.SetPorts(server.cddbPort, server.httpPort);
        comm.SetUserInfo("anonymous", "Sorvane", "1.2.3.4", mail);
        comm.SetContactAddress("dev@sorvane.test");
        limits.replyTimeoutMs = 400;
        limits.quitTimeoutMs = 300;
        limits.gatewayStallMs = 400;
        limits.connectTimeoutMs = 3000;
        comm.SetLimits(limits);
    }
    // The total time a reply may take before the user is asked.
    void SetReplyDeadline(int ms) {
        // replyDeadlineMs bounds a reply as a whole, unlike replyTimeoutMs, which bounds each gap
        // without data. The communicator is handed the whole set again for the change to apply.
        limits.replyDeadlineMs = ms;
        comm.SetLimits(limits);
    }
    TCDDBComponent& Client(TCDDBProtocolMode mode) {
        // Switching the mode changes which client ActiveClient returns.
        comm.SetProtocolMode(mode);
        return comm.ActiveClient();
    }
    // ConnectServer and SendHello as the workflows call them.
    TCDDBComponent& Connected(TCDDBProtocolMode mode) {
        // Uses EXPECT rather than ASSERT, because the helper returns a reference and cannot return
        // early.
        TCDDBComponent& client = Client(mode);
        EXPECT_FALSE(client.ConnectServer(kHost, kGateway).empty());
        EXPECT_TRUE(client.SendHello());
        return client;
    }

    // Scripts the answers to any Yes/No box the clients show, and records every box shown.
    test::ScriptedMessages messages;
    // server is declared before comm, but ports and user info are set in the constructor body,
    // after every member exists.
    CddbServer server;
    TCDDBCommunicator comm;
    TCDDBLimits limits;
};

// Runs each test once per client: pmCDDB over the line protocol and pmCDDBP through the HTTP
// gateway.
class ClientTest : public ::testing::TestWithParam<TCDDBProtocolMode> {};

INSTANTIATE_TEST_SUITE_P(Modes, ClientTest, ::testing::Values(pmCDDB, pmCDDBP),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

TEST_P(ClientTest, LookupOverTheXmcdFolder) {
    Rig rig;
    ASSERT_TRUE(rig.server.Running());
    TCDDBComponent& client = rig.Client(GetParam());
    const std::string greeting = client.ConnectServer(kHost, kGateway);
    // The line client returns the server's greeting; the gateway, which has no greeting, returns
    // the host.
    EXPECT_EQ(greeting, GetParam() == pmCDDB ? "201 sorvane-test CDDBP server v1.5.2PL0 ready at Tue Dec 15" : kHost);
    ASSERT_TRUE(client.SendHello());

    const std::string categories = client.ListCategories();
    // Categories come back as one string, each name followed by CRLF.
    EXPECT_TRUE(categories.starts_with("blues\r\nclassical\r\n")) << categories;
    EXPECT_TRUE(categories.ends_with("rock\r\nsoundtrack\r\n")) << categories;

    const TCDQueryInfoList matches = client.QueryDisc(kToc);
    ASSERT_EQ(matches.size(), 2u);
    // The server lists jazz before rock. Titles are "artist / album", as in the xmcd DTITLE.
    EXPECT_EQ(matches[0], (TCDQueryInfo{"13026c03", "Quiet Ensemble / Night Sketches", "jazz"}));
    EXPECT_EQ(matches[1], (TCDQueryInfo{"13026c03", Ansi("架空の楽団 / 試験盤 第一集"), "rock"}));

    const TCDInfo rock = client.ReadEntry(matches[1]);
    EXPECT_EQ(rock.DiscId, "13026c03");
    EXPECT_EQ(rock.Artist, Ansi("架空の楽団"));
    EXPECT_EQ(rock.Title, Ansi("試験盤 第一集"));
    EXPECT_EQ(rock.Genre, Ansi("ロック"));
    EXPECT_EQ(rock.ExtData, Ansi("テスト用の記録"));
    EXPECT_EQ(rock.Revision, 3);
    EXPECT_EQ(rock.SubmittedVia, "Sorvane 0.1.0.0");
    EXPECT_EQ(rock.TrackTitles, (std::vector<std::string>{Ansi("はじまりの歌"), "Second Song", Ansi("終わりの歌")}));

    const TCDInfo jazz = client.ReadEntry(matches[0]);
    EXPECT_EQ(jazz.Title, "Night Sketches");  // the continued DTITLE line is not joined
    // The entry's DISCID lists two ids, and DiscId keeps them together as one text.
    EXPECT_EQ(jazz.DiscId, "13026c03,13026c04");
    // 1234 is the revision the CLI test's SubmitAsTheWorkflowDoes counts on.
    EXPECT_EQ(jazz.Revision, 1234);
    EXPECT_EQ(jazz.TrackTitles, (std::vector<std::string>{"Dusk", "Lamplight", "Dawn"}));

    // An entry the server does not have comes back as a default TCDInfo, not as an error.
    EXPECT_EQ(client.ReadEntry(TCDQueryInfo{"00000000", "", "rock"}), TCDInfo{});
    TTrackInfo asked = kToc;
    asked.DiscId.clear();
    // With DiscId cleared, AskDiscId fills it in from the server's discid command.
    EXPECT_TRUE(client.AskDiscId(asked));
    EXPECT_EQ(asked.DiscId, "13026c03");  // the server's own computation, lower case
    client.DisconnectServer();
    EXPECT_FALSE(client.Socket().Connected());
    EXPECT_EQ(rig.messages.shown.size(), 0u);

    const std::string host = TcpClient::LocalHostName();
    if (GetParam() == pmCDDB) {
        const std::vector<std::string> lines = rig.server.Lines();
        ASSERT_GE(lines.size(), 4u);
        // lines[2] is the lscat command and is not checked.
        EXPECT_EQ(lines[0], "proto 6");
        EXPECT_EQ(lines[1], "cddb hello anonymous " + host + " Sorvane 1.2.3.4");
        EXPECT_EQ(lines[3], "cddb query 13026C03 3 150 15187 28706 622");
        EXPECT_EQ(lines.back(), "quit");
    } else {
        const auto gets = rig.server.Requests("GET");
        ASSERT_GE(gets.size(), 2u);
        // gets[0] is the lscat request, sent to the gateway path. The query string carries cmd,
        // hello and proto in that order, with '+' for spaces and the host name percent-encoded.
        EXPECT_EQ(gets[0].value("path").toString(), kGateway);
        EXPECT_EQ(gets[1].value("query").toString().toStdString(),
                  "cmd=cddb+query+13026C03+3+150+15187+28706+622&hello=anonymous+" + http::PercentEncode(host) +
                      "+Sorvane+1.2.3.4&proto=6");
        EXPECT_TRUE(gets[1].value("headers").toObject().contains("Pragma"));
    }
}

// The operations the reply tables can run, one per client call.
enum class Op { Connect, Hello, Lscat, Query, Read, DiscId };

// The result of one operation in one comparable text.
std::string RunOp(TCDDBComponent& client, Op op) {
    // Turns each result into text so one table can hold both clients' expectations. Connect gives
    // "ok" or "fail", and a query gives "category|id|title;" per match. A read gives
    // "artist|title|count", or empty for a default entry; a disc id gives "true:" plus the id, or
    // "false".
    switch (op) {
        case Op::Connect:
            return client.ConnectServer(kHost, kGateway).empty() ? "fail" : "ok";
        case Op::Hello:
            return client.SendHello() ? "true" : "false";
        case Op::Lscat:
            return client.ListCategories();
        case Op::Query: {
            std::string out;
            for (const TCDQueryInfo& m : client.QueryDisc(kToc))
                out += m.Category + "|" + m.DiscId + "|" + m.Title + ";";
            return out;
        }
        case Op::Read: {
            const TCDInfo e = client.ReadEntry(TCDQueryInfo{"13026c03", "", "rock"});
            return e == TCDInfo{} ? "" : e.Artist + "|" + e.Title + "|" + std::to_string(e.TrackTitles.size());
        }
        case Op::DiscId: {
            TTrackInfo toc = kToc;
            return client.AskDiscId(toc) ? "true:" + toc.DiscId : "false";
        }
    }
    // Reached only for a value outside the enum.
    return {};
}

// One reply the server is forced to give, the operation that receives it, and what each client
// must make of it.
struct ReplyCase {
    const char* name;
    std::vector<std::string> serverArgs;
    Op op;
    const char* tcp;   // expected result over the line protocol
    const char* http;  // expected result through the gateway
};

// Gives gtest the case's name for test output instead of a byte dump of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyCodeTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCodeTest, BothClients) {
    const ReplyCase& c = GetParam();
    for (const TCDDBProtocolMode mode : {pmCDDB, pmCDDBP}) {
        SCOPED_TRACE(ModeName(mode));
        // A new server for each mode, so neither client sees the other's log or forced state.
        Rig rig(c.serverArgs);
        ASSERT_TRUE(rig.server.Running());
        TCDDBComponent& client = rig.Client(mode);
        // Connect and hello run first as preconditions unless they are the operation under test,
        // so each case meets its forced reply at the intended step.
        if (c.op != Op::Connect) {
            ASSERT_FALSE(client.ConnectServer(kHost, kGateway).empty());
            if (c.op != Op::Hello) {
                ASSERT_TRUE(client.SendHello());
            }
        }
        EXPECT_EQ(RunOp(client, c.op), mode == pmCDDB ? c.tcp : c.http);
        client.DisconnectServer();
        // None of the forced replies is late, so no client may ask the user anything.
        EXPECT_EQ(rig.messages.shown.size(), 0u);
    }
}

// --close KEY alone makes the server hang up at that point; after a --reply, it hangs up after the
// text, which the mid-list and mid-entry cases need.
std::vector<std::string> Reply(const char* key, const char* text, bool close = false) {
    std::vector<std::string> args{"--reply", std::string(key) + "=" + text};
    if (close) args.insert(args.end(), {"--close", key});
    return args;
}

// Results differ where the gateway has nothing to send: connect and hello always succeed there.
// Over the line protocol a 502 to proto fails the connect while 200 is accepted, and a 432
// greeting still connects. A 402 to hello counts as success, while 431, an empty line or a hang-up
// fail. Matches up to a hang-up are kept, lines after the terminating dot are ignored, and a
// two-character status gives no matches.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReplyCodeTest,
    ::testing::Values(
        // Level and greeting: only the line protocol has them.
        ReplyCase{"LevelAlreadyCurrent", Reply("proto", "502 Protocol level already 6."), Op::Connect, "fail", "ok"},
        ReplyCase{"LevelAccepted200", Reply("proto", "200 OK"), Op::Connect, "ok", "ok"},
        ReplyCase{"NoGreeting", {"--close", "greeting"}, Op::Connect, "fail", "ok"},
        ReplyCase{"GreetingCodeNotExamined", Reply("greeting", "432 No connections allowed"), Op::Connect, "ok", "ok"},
        ReplyCase{"HelloAlreadyShook", Reply("cddb hello", "402 Already shook hands."), Op::Hello, "true", "true"},
        ReplyCase{"HelloRefused", Reply("cddb hello", "431 Handshake not successful, closing connection."), Op::Hello,
                  "false", "true"},
        ReplyCase{"HelloEmptyLine", Reply("cddb hello", ""), Op::Hello, "false", "true"},
        ReplyCase{"HelloClosed", {"--close", "cddb hello"}, Op::Hello, "false", "true"},
        ReplyCase{"LscatRefused", Reply("cddb lscat", "401 No category list."), Op::Lscat, "", ""},
        ReplyCase{"LscatTrimmed", Reply("cddb lscat", "210 OK\n  rock \t\nfolk\n."), Op::Lscat, "rock\r\nfolk\r\n",
                  "rock\r\nfolk\r\n"},
        ReplyCase{"QueryExact200", Reply("cddb query", "200 rock 13026c03 Artist / Album"), Op::Query,
                  "rock|13026c03|Artist / Album;", "rock|13026c03|Artist / Album;"},
        ReplyCase{"QueryInexact211", Reply("cddb query", "211 Found inexact matches\nrock a T1\njazz b T 2\nmisc c\n."),
                  Op::Query, "rock|a|T1;jazz|b|T 2;misc|c|;", "rock|a|T1;jazz|b|T 2;misc|c|;"},
        ReplyCase{"QueryNoMatch202", Reply("cddb query", "202 No match for disc ID 13026C03."), Op::Query, "", ""},
        ReplyCase{"QueryCorrupt403", Reply("cddb query", "403 Database entry is corrupt."), Op::Query, "", ""},
        ReplyCase{"QueryNoHandshake409", Reply("cddb query", "409 No handshake."), Op::Query, "", ""},
        ReplyCase{"QueryServerError500", Reply("cddb query", "500 Command syntax error."), Op::Query, "", ""},
        ReplyCase{"QueryShortCode", Reply("cddb query", "21"), Op::Query, "", ""},
        ReplyCase{"QueryClosedMidList", Reply("cddb query", "210 Found exact matches\nrock a t", true), Op::Query,
                  "rock|a|t;", "rock|a|t;"},
        ReplyCase{"QueryLinesAfterDotIgnored", Reply("cddb query", "210 Found\nrock a t\n.\nmisc b u"), Op::Query,
                  "rock|a|t;", "rock|a|t;"},
        ReplyCase{"ReadMissing401", Reply("cddb read", "401 rock 13026c03 No such CD entry in database."), Op::Read, "",
                  ""},
        ReplyCase{"ReadClosedMidEntry", Reply("cddb read", "210 rock 13026c03\nDTITLE=A / B\nTTITLE0=t", true),
                  Op::Read, "A|B|1", "A|B|1"},
        // A CR without LF is part of its line, over both protocols.
        ReplyCase{"QueryBareCrInTitle", Reply("cddb query", "211 Found\nrock a T\rX\njazz b Y\n."), Op::Query,
                  "rock|a|T\rX;jazz|b|Y;", "rock|a|T\rX;jazz|b|Y;"},
        ReplyCase{"ReadBareCrInTitle", Reply("cddb read", "210 rock 13026c03\nDTITLE=A / B\rC\nTTITLE0=t\n."),
                  Op::Read, "A|B\rC|1", "A|B\rC|1"},
        ReplyCase{"DiscId200", Reply("discid", "200 Disc ID is 0123abcd "), Op::DiscId, "true:0123abcd",
                  "true:0123abcd"},
        ReplyCase{"DiscIdRefused", Reply("discid", "500 Command syntax error."), Op::DiscId, "false", "false"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ClientTest, LateReplyAsksTheUser) {
    // No: the operation fails after one question.
    {
        // The query stalls 2.5 s, far past the 400 ms no-data limit. After No, the call returns in
        // under 2 s, before the stalled reply would come.
        Rig rig({"--stall", "cddb query=2500"});
        TCDDBComponent& client = rig.Connected(GetParam());
        rig.messages.Answer(MsgResult::No);
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(client.QueryDisc(kToc).empty());
        EXPECT_LT(test::SecondsSince(start), 2.0);
        ASSERT_EQ(rig.messages.shown.size(), 1u);
        const auto& box = rig.messages.shown[0];
        EXPECT_EQ(box.text, QString::fromUtf8("サーバーからの応答がありません。続けて待ちますか？"));
        EXPECT_EQ(box.caption, QString::fromUtf8("データ受信"));
        EXPECT_EQ(box.icon, MsgIcon::Warning);
        EXPECT_EQ(box.buttons, MsgButtons::YesNo);
        EXPECT_EQ(rig.messages.unexpected, 0);
    }
    // A reply given up on never answers the next command.
    {
        // The reply arrives at 700 ms, after the client gave up at about 400 ms, and over the line
        // protocol it lands on the same connection. The sleep lets it arrive; a second query
        // returning the first one's matches would show it was taken.
        Rig rig({"--stall", "cddb query=700"});
        TCDDBComponent& client = rig.Connected(GetParam());
        rig.messages.Answer(MsgResult::No);
        EXPECT_TRUE(client.QueryDisc(kToc).empty());
        // The gateway sends each command as its own request, so the check applies to the line
        // protocol only.
        if (GetParam() == pmCDDB) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(client.QueryDisc(kToc).empty());  // the late reply is not taken for this one
        }
    }
    // Yes: every question gives another full wait, until the reply comes.
    {
        Rig rig({"--stall", "cddb query=1200"});
        TCDDBComponent& client = rig.Connected(GetParam());
        // A 1200 ms stall against a 400 ms wait needs a few Yes answers; ten are queued so the
        // script cannot run out.
        for (int i = 0; i < 10; ++i) rig.messages.Answer(MsgResult::Yes);
        EXPECT_EQ(client.QueryDisc(kToc).size(), 2u);
        EXPECT_GE(rig.messages.shown.size(), 1u);
        EXPECT_EQ(rig.messages.unexpected, 0);
    }
    // A server that closes instead of answering is not waited for, and nobody is asked.
    {
        // A hang-up is an answer in itself: the query fails at once, with no question.
        Rig rig({"--close", "cddb query"});
        TCDDBComponent& client = rig.Connected(GetParam());
        EXPECT_TRUE(client.QueryDisc(kToc).empty());
        EXPECT_EQ(rig.messages.shown.size(), 0u);
    }
}

// A server that sends its reply one byte at a time, each byte well within the no-data
// limit: the reply as a whole is held to the deadline, after which the user is asked.
TEST_P(ClientTest, DrippingReplyIsHeldToTheDeadline) {
    // Bytes 40 ms apart never trip the 400 ms no-data limit, and the flooded reply never ends, so
    // only the deadline can stop it.
    const std::vector<std::string> endless{"--drip", "cddb query=40", "--flood", "cddb query=line"};
    // No: the operation ends after one question, soon after the deadline.
    {
        Rig rig(endless);
        // With a deadline of 1.5 s the question comes after it, and No ends the call; hence the
        // bounds of 1.4 to 4 s.
        rig.SetReplyDeadline(1500);
        TCDDBComponent& client = rig.Connected(GetParam());
        rig.messages.Answer(MsgResult::No);
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(client.QueryDisc(kToc).empty());
        EXPECT_GE(test::SecondsSince(start), 1.4);
        EXPECT_LT(test::SecondsSince(start), 4.0);
        ASSERT_EQ(rig.messages.shown.size(), 1u);
        EXPECT_EQ(rig.messages.shown[0].text, QString::fromUtf8("サーバーからの応答がありません。続けて待ちますか？"));
        EXPECT_EQ(rig.messages.unexpected, 0);
    }
    // Yes gives another full period, then No ends it.
    {
        Rig rig(endless);
        // With a deadline of 1 s, Yes grants a second full second before No ends the call: two
        // questions and at least 1.9 s in all.
        rig.SetReplyDeadline(1000);
        TCDDBComponent& client = rig.Connected(GetParam());
        rig.messages.Answer(MsgResult::Yes);
        rig.messages.Answer(MsgResult::No);
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(client.QueryDisc(kToc).empty());
        EXPECT_GE(test::SecondsSince(start), 1.9);
        EXPECT_LT(test::SecondsSince(start), 5.0);
        EXPECT_EQ(rig.messages.shown.size(), 2u);
        EXPECT_EQ(rig.messages.unexpected, 0);
    }
    // A slow reply that ends is taken whole: within the deadline without a question, past
    // it after the user chose to wait.
    {
        // The reply is 31 bytes dripped at 30 ms each, about a second. The default deadline lets
        // it through without a question, a 500 ms deadline needs Yes answers, and the whole reply
        // is still parsed.
        Rig rig({"--drip", "cddb query=30", "--reply", "cddb query=211 Found\nrock a T1\njazz b T2\n."});
        TCDDBComponent& client = rig.Connected(GetParam());
        EXPECT_EQ(client.QueryDisc(kToc).size(), 2u);
        EXPECT_EQ(rig.messages.shown.size(), 0u);
        rig.SetReplyDeadline(500);
        for (int i = 0; i < 10; ++i) rig.messages.Answer(MsgResult::Yes);
        const TCDQueryInfoList matches = client.QueryDisc(kToc);
        ASSERT_EQ(matches.size(), 2u);
        EXPECT_EQ(matches[1].Title, "T2");
        EXPECT_GE(rig.messages.shown.size(), 1u);
        EXPECT_EQ(rig.messages.unexpected, 0);
    }
}

// The goodbye is waited for once, in all, however slowly it trickles in.
TEST(LineClientTest, SlowGoodbyeEndsWithinTheQuitWait) {
    // The quit reply drips at 50 ms a byte without end; the line client must give up after its
    // single 300 ms quit wait.
    Rig rig({"--drip", "quit=50", "--flood", "quit=bytes"});
    TCDDBComponent& client = rig.Connected(pmCDDB);
    // The read before quit must be complete, so the slow goodbye costs only time at disconnect.
    EXPECT_EQ(client.ReadEntry(TCDQueryInfo{"13026c03", "", "rock"}).TrackTitles.size(), 3u);
    const Clock::time_point start = Clock::now();
    client.DisconnectServer();
    EXPECT_LT(test::SecondsSince(start), 1.5);  // the quit wait is 300 ms here
    EXPECT_FALSE(client.Socket().Connected());
    EXPECT_EQ(rig.messages.shown.size(), 0u);
}

// Several clients at once against one server whose entries come slowly: each gets its own
// answers, over either protocol.
TEST(ConcurrencyTest, ParallelLookupsGetTheirOwnAnswers) {
    // Reads drip at 2 ms a byte, which keeps several lookups in flight at once.
    CddbServer server({"--drip", "cddb read=2"});
    ASSERT_TRUE(server.Running());
    constexpr int kClients = 6;
    std::vector<std::string> results(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // Each thread builds its own communicator and writes only its own slot of results, so the
        // threads share nothing but the server. Even i use the line protocol, odd i the gateway.
        threads.emplace_back([&, i] {
            TCDDBCommunicator comm;
            comm.SetPorts(server.cddbPort, server.httpPort);
            comm.SetUserInfo("anonymous", "Sorvane", "1.2.3.4", "");
            comm.SetProtocolMode(i % 2 ? pmCDDBP : pmCDDB);
            TCDDBComponent& client = comm.ActiveClient();
            // A failed connect or hello leaves the slot empty, which fails the check below.
            if (client.ConnectServer(kHost, kGateway).empty() || !client.SendHello()) return;
            const TCDQueryInfoList matches = client.QueryDisc(kToc);
            std::string out = std::to_string(matches.size());
            for (const TCDQueryInfo& m : matches) out += ";" + client.ReadEntry(m).Title;
            client.DisconnectServer();
            results[static_cast<size_t>(i)] = out;
        });
    }
    for (std::thread& t : threads) t.join();
    // Every client must see both matches and read each one's title: jazz's Night Sketches first,
    // then rock's Japanese title.
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(results[static_cast<size_t>(i)], "2;Night Sketches;" + Ansi("試験盤 第一集")) << i;
}

TEST_P(ClientTest, EndlessRepliesAreCut) {
    {
        // The query reply never ends; the client must stop at kMaxQueryMatches entries within 10
        // s.
        Rig rig({"--flood", "cddb query=lines"});
        TCDDBComponent& client = rig.Connected(GetParam());
        const Clock::time_point start = Clock::now();
        const TCDQueryInfoList matches = client.QueryDisc(kToc);
        EXPECT_LT(test::SecondsSince(start), 10.0);
        ASSERT_EQ(matches.size(), kMaxQueryMatches);
        EXPECT_EQ(matches.back().DiscId, "000000fe");
        // What is left of a cut reply cannot be told from the next reply: the line
        // protocol gives the connection up.
        if (GetParam() == pmCDDB) {
            EXPECT_FALSE(client.Socket().Connected());
        }
    }
    {
        // The read reply is one line without end, so the entry gives no titles and nobody is
        // asked.
        Rig rig({"--flood", "cddb read=line"});
        TCDDBComponent& client = rig.Connected(GetParam());
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(client.ReadEntry(TCDQueryInfo{"13026c03", "", "rock"}).TrackTitles.size(), 0u);
        EXPECT_LT(test::SecondsSince(start), 10.0);
        EXPECT_EQ(rig.messages.shown.size(), 0u);
    }
}

// A line that does not fit what is left of the reply's budget is no line: it is not
// taken (cut) and its rest is never read as the next reply; the line protocol gives the
// connection up, the command ends with what came before it.
TEST_P(ClientTest, ALineOverTheReplyBudgetEndsTheCommand) {
    // 3000 bytes against a 2000-byte reply budget: the first match fits, the second line cannot.
    const std::string longTitle(3000, 'x');
    {
        Rig rig({"--reply", "cddb query=211 Found\nrock a T1\njazz b " + longTitle + "\n."});
        // The new budget takes effect only once the limits are handed to the communicator again,
        // before connecting.
        rig.limits.maxReplyBytes = 2000;
        rig.comm.SetLimits(rig.limits);
        TCDDBComponent& client = rig.Connected(GetParam());
        const TCDQueryInfoList matches = client.QueryDisc(kToc);
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].Title, "T1");
        if (GetParam() == pmCDDB) {
            EXPECT_FALSE(client.Socket().Connected());
        }
        EXPECT_EQ(rig.messages.shown.size(), 0u);
    }
    if (GetParam() == pmCDDB) {
        // A status line too long: the level is not taken for accepted, the connection fails.
        Rig rig({"--reply", "proto=201 OK" + longTitle + "\n"});
        rig.limits.maxReplyBytes = 2000;
        rig.comm.SetLimits(rig.limits);
        TCDDBComponent& client = rig.Client(pmCDDB);
        EXPECT_EQ(client.ConnectServer(kHost, kGateway), "");
        EXPECT_FALSE(client.Socket().Connected());
    }
}

// An entry that passes every check, with a non-ASCII artist in the client encoding.
TCDInfo SubmittedEntry() {
    TCDInfo entry;
    entry.DiscId = "13026C03";
    entry.Artist = Ansi("架空の楽団");
    entry.Title = "Album";
    entry.Year = "2024";
    entry.Genre = "rock";
    entry.Revision = 0;
    entry.TrackTitles = {"One", Ansi("二"), "Three"};
    return entry;
}

TEST_P(ClientTest, SubmissionRequest) {
    Rig rig({}, "taro@example.jp");
    TCDDBComponent& client = rig.Connected(GetParam());
    const TCDInfo entry = SubmittedEntry();
    // /~cddb/submit.cgi is the path the test server accepts; another path fails, as the NotFound
    // case shows.
    ASSERT_TRUE(client.SubmitEntry(entry, kToc, "/~cddb/submit.cgi"));
    const Clock::time_point start = Clock::now();
    client.DisconnectServer();  // "quit" on the submission's connection, which is closed
    EXPECT_LT(test::SecondsSince(start), 1.0);
    EXPECT_FALSE(client.Socket().Connected());

    const auto posts = rig.server.Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    const QJsonObject post = posts[0];
    const QJsonObject headers = post.value("headers").toObject();
    // HTTP/1.0 with no Host header, for both clients.
    EXPECT_EQ(post.value("request_line").toString(), "POST /~cddb/submit.cgi HTTP/1.0");
    EXPECT_EQ(headers.value("Category").toString(), "rock");
    EXPECT_EQ(headers.value("Discid").toString(), "13026C03");
    EXPECT_EQ(headers.value("User-Email").toString(), "taro@example.jp");
    EXPECT_EQ(headers.value("Submit-Mode").toString(), "submit");
    EXPECT_EQ(headers.value("Charset").toString(), "UTF-8");
    // The note names TCDDBClient for the line client and Sorvane for the gateway, followed by the
    // contact address set in the rig.
    EXPECT_EQ(
        headers.value("X-Cddbd-Note").toString(),
        QString("Sent by ") + (GetParam() == pmCDDB ? "TCDDBClient" : "Sorvane") + " - Questions: dev@sorvane.test");
    EXPECT_FALSE(headers.contains("Host"));
    // The body is the xmcd text from BuildXmcdText encoded for the server, UTF-8 as the Charset
    // header says, and Content-Length counts its bytes.
    const std::string body = EncodeServerText(BuildXmcdText(entry, kToc, "Sorvane", "1.2.3.4"));
    EXPECT_EQ(headers.value("Content-Length").toString().toStdString(), std::to_string(body.size()));
    EXPECT_EQ(post.value("body").toString().toStdString(), body);
    EXPECT_NE(body.find("DTITLE=架空の楽団 / Album\r\n"), std::string::npos);
}

// The contact address follows the settings each time they are applied (as the options
// dialog's OK does): cleared, it leaves the note header of the next submission.
TEST_P(ClientTest, TheContactAddressFollowsTheSettings) {
    Rig rig;
    test::TempDir dir;
    // Ports and protocol are copied from the rig, so ApplyConfig leaves the client pointed at this
    // server.
    TConfigData config(QString::fromStdString((dir / "config.ini").string()));
    config.CddbPort = rig.server.cddbPort;
    config.HttpPort = rig.server.httpPort;
    config.ProtocolMode = GetParam() == pmCDDB ? kProtocolModeTcp : kProtocolModeHttp;
    const std::string sender = GetParam() == pmCDDB ? "TCDDBClient" : "Sorvane";
    std::vector<std::string> notes;
    // The second round clears the contact. One rig and server serve both rounds, so posts.back()
    // is always the newest submission.
    for (const char* contact : {"help@sorvane.test", ""}) {
        config.ContactAddress = QString::fromUtf8(contact);
        rig.comm.ApplyConfig(config);
        TCDDBComponent& client = rig.Connected(GetParam());
        ASSERT_TRUE(client.SubmitEntry(SubmittedEntry(), kToc, "/~cddb/submit.cgi"));
        client.DisconnectServer();
        const auto posts = rig.server.Requests("POST");
        ASSERT_FALSE(posts.empty());
        notes.push_back(posts.back().value("headers").toObject().value("X-Cddbd-Note").toString().toStdString());
    }
    // Without a contact, the note stops after the sender's name.
    EXPECT_EQ(notes,
              (std::vector<std::string>{"Sent by " + sender + " - Questions: help@sorvane.test", "Sent by " + sender}));
}

// One submission outcome: the server's forced behaviour, the entry, the path, whether SubmitEntry
// must report success, and how many POSTs the server must log.
struct SubmitCase {
    const char* name;
    std::vector<std::string> serverArgs;
    TCDInfo entry;
    const char* path;
    bool accepted;
    size_t posts;  // requests the server saw
};

void PrintTo(const SubmitCase& c, std::ostream* os) {
    *os << c.name;
}

class SubmitReplyTest : public ::testing::TestWithParam<SubmitCase> {};

TEST_P(SubmitReplyTest, BothClients) {
    const SubmitCase& c = GetParam();
    for (const TCDDBProtocolMode mode : {pmCDDB, pmCDDBP}) {
        SCOPED_TRACE(ModeName(mode));
        Rig rig(c.serverArgs);
        TCDDBComponent& client = rig.Connected(mode);
        EXPECT_EQ(client.SubmitEntry(c.entry, kToc, c.path), c.accepted);
        client.DisconnectServer();
        EXPECT_EQ(rig.server.Requests("POST").size(), c.posts);
    }
}

TCDInfo WithGenre(const char* genre) {
    TCDInfo e = SubmittedEntry();
    e.Genre = genre;
    return e;
}

// A body starting with 200 counts as acceptance even after an HTTP 400. A 500 status, a wrong
// path, a hang-up or a reply slower than the waits is a failure. Values that would break the
// request are refused before sending, hence zero POSTs.
INSTANTIATE_TEST_SUITE_P(
    Tables, SubmitReplyTest,
    ::testing::Values(
        SubmitCase{"Accepted", {}, SubmittedEntry(), "/~cddb/submit.cgi", true, 1},
        SubmitCase{"ServerError", Reply("submit", "HTTP/1.0 500 Internal Server Error\r\n\r\n500 failed\r\n"),
                   SubmittedEntry(), "/~cddb/submit.cgi", false, 1},
        SubmitCase{"OkInBodyCounts", Reply("submit", "HTTP/1.0 400 Bad\r\n\r\n200 OK, but 501 later\r\n"),
                   SubmittedEntry(), "/~cddb/submit.cgi", true, 1},
        SubmitCase{"NotFound", {}, SubmittedEntry(), "/other.cgi", false, 1},
        SubmitCase{"ClosedWithoutReply", {"--close", "submit"}, SubmittedEntry(), "/~cddb/submit.cgi", false, 1},
        SubmitCase{"NoReplyInTime", {"--stall", "submit=1500"}, SubmittedEntry(), "/~cddb/submit.cgi", false, 1},
        // Values that would add header lines or split the request line are refused.
        SubmitCase{"GenreWithLineBreak", {}, WithGenre("rock\r\nX-Injected: 1"), "/~cddb/submit.cgi", false, 0},
        SubmitCase{"PathWithBlank", {}, SubmittedEntry(), "/~cddb/submit.cgi HTTP/1.1\r\nX: y", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The hello names the user's mail address when one is configured.
TEST_P(ClientTest, HelloIdentity) {
    // A well-formed address splits at its @ into user and host. The placeholder, an empty text, no
    // @, two @ or a blank all leave the user anonymous and the host this machine's name.
    const std::string host = TcpClient::LocalHostName();
    const struct {
        const char* mail;
        std::string user;
        std::string host;
    } cases[] = {
        {"taro@example.jp", "taro", "example.jp"},
        {"user@example.com", "anonymous", host},  // the placeholder of a fresh settings file
        {"", "anonymous", host},
        {"not-an-address", "anonymous", host},
        {"a@b@c", "anonymous", host},
        {"with blank@example.jp", "anonymous", host},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mail);
        Rig rig({}, c.mail);
        TCDDBComponent& client = rig.Connected(GetParam());
        // The query is needed for the gateway, whose hello travels only inside a query string.
        client.QueryDisc(kToc);
        client.DisconnectServer();
        if (GetParam() == pmCDDB) {
            const std::vector<std::string> lines = rig.server.Lines();
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[1], "cddb hello " + c.user + " " + c.host + " Sorvane 1.2.3.4");
        } else {
            const auto gets = rig.server.Requests("GET");
            // Exactly one GET, because over the gateway SendHello adds no request of its own.
            ASSERT_EQ(gets.size(), 1u);
            EXPECT_NE(gets[0].value("query").toString().toStdString().find(
                          "&hello=" + c.user + "+" + http::PercentEncode(c.host) + "+Sorvane+1.2.3.4&"),
                      std::string::npos);
        }
    }
}

TEST(OutsideValuesTest, LineProtocolRefusesWordsWithBlanks) {
    Rig rig;
    TCDDBComponent& client = rig.Connected(pmCDDB);
    // A category out of a reply that would add a second command is not sent.
    EXPECT_EQ(client.ReadEntry(TCDQueryInfo{"13026c03", "", "rock\r\nquit"}), TCDInfo{});
    // A blank inside the disc id is refused the same way.
    EXPECT_EQ(client.ReadEntry(TCDQueryInfo{"13026c03 x", "", "rock"}), TCDInfo{});
    // A user name with a blank makes SendHello fail without the name reaching the server.
    rig.comm.SetUserInfo("anony mous", "Sorvane", "1.2.3.4", "");
    EXPECT_FALSE(client.SendHello());
    EXPECT_EQ(client.QueryDisc(kToc).size(), 2u);  // the connection is still good
    client.DisconnectServer();
    // No read command and no blank user name may have reached the server.
    for (const std::string& line : rig.server.Lines()) {
        EXPECT_FALSE(line.starts_with("cddb read")) << line;
        EXPECT_EQ(line.find("anony mous"), std::string::npos) << line;
    }
}

TEST(OutsideValuesTest, GatewayEncodesEveryValue) {
    Rig rig;
    // The user and version hold &, blank and +, which would change the query's structure if sent
    // raw.
    rig.comm.SetUserInfo("a b&c", "Sorvane", "1.2.3.4+x", "");
    TCDDBComponent& client = rig.Connected(pmCDDBP);
    EXPECT_EQ(client.ReadEntry(TCDQueryInfo{"13026c03&cmd=quit", "", "rock x"}), TCDInfo{});
    const auto gets = rig.server.Requests("GET");
    ASSERT_EQ(gets.size(), 1u);
    // Within cmd and hello the separators stay '+', while a blank inside a value becomes %20, and
    // &, = and + become %26, %3D and %2B.
    EXPECT_EQ(gets[0].value("query").toString().toStdString(),
              "cmd=cddb+read+rock%20x+13026c03%26cmd%3Dquit&hello=a%20b%26c+" +
                  http::PercentEncode(TcpClient::LocalHostName()) + "+Sorvane+1.2.3.4%2Bx&proto=6");
}

TEST(GatewayClientTest, PathAndHost) {
    Rig rig;
    TCDDBPClient& client = rig.comm.GatewayClient();
    // A path without its leading slash gets one.
    EXPECT_EQ(client.ConnectServer(kHost, "~cddb/cddb.cgi"), kHost);
    EXPECT_EQ(client.Path(), "/~cddb/cddb.cgi");
    EXPECT_EQ(client.ProtoLevel(), 6);
    EXPECT_EQ(client.QueryDisc(kToc).size(), 2u);
    EXPECT_FALSE(client.WriteEntry(SubmittedEntry(), kToc));
    // An empty path fails; so does a host that would change the URL.
    EXPECT_EQ(client.ConnectServer(kHost, ""), "");
    // An '@' in the host would turn the text before it into URL user info, and '/' or '?' would
    // start a path or query; such hosts are refused.
    EXPECT_EQ(client.ConnectServer("evil.test@127.0.0.1", kGateway), "");
    EXPECT_EQ(client.ConnectServer("127.0.0.1/x?", kGateway), "");
}

TEST(ConnectionTest, NobodyListening) {
    int port = 0;
    {
        // The server's port is released when it is destroyed at the end of this block, leaving a
        // port with nobody listening.
        CddbServer gone;  // a port that was just free and is free again
        port = gone.cddbPort;
    }
    Rig rig;
    rig.comm.SetPorts(port, port);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(rig.Client(pmCDDB).ConnectServer(kHost, kGateway), "");
    TCDDBComponent& http = rig.Client(pmCDDBP);
    EXPECT_EQ(http.ConnectServer(kHost, kGateway), kHost);  // the gateway connects lazily
    EXPECT_TRUE(http.QueryDisc(kToc).empty());
    EXPECT_FALSE(http.SubmitEntry(SubmittedEntry(), kToc, "/~cddb/submit.cgi"));
    EXPECT_LT(test::SecondsSince(start), 5.0);
    // Name resolution may take the resolver's own time; it is not measured.
    EXPECT_EQ(rig.Client(pmCDDB).ConnectServer("no-such-host.invalid", kGateway), "");
    // None of these failures asks the user; only late replies do.
    EXPECT_EQ(rig.messages.shown.size(), 0u);
}

TEST(CommunicatorTest, ProtocolSelection) {
    TCDDBCommunicator comm;
    // A fresh communicator starts on the line protocol.
    EXPECT_EQ(comm.ProtocolMode(), pmCDDB);
    EXPECT_EQ(&comm.ActiveClient(), &comm.LineClient());
    const struct {
        int setting;
        TCDDBProtocolMode from;
        TCDDBProtocolMode to;
    } cases[] = {{0, pmCDDB, pmCDDBP}, {1, pmCDDBP, pmCDDB}, {2, pmCDDBP, pmCDDBP}, {-1, pmCDDB, pmCDDB}};
    for (const auto& c : cases) {
        comm.SetProtocolMode(c.from);
        comm.ApplyProtocolSetting(c.setting);
        EXPECT_EQ(comm.ProtocolMode(), c.to) << c.setting;
    }
    comm.SetProtocolMode(pmCDDBP);
    EXPECT_EQ(&comm.ActiveClient(), &comm.GatewayClient());
    // The mode was already pmCDDBP, so this shows only that 7 does not switch to pmCDDB.
    comm.SetProtocolMode(7);
    EXPECT_EQ(comm.ProtocolMode(), pmCDDBP);

    test::ScriptedMessages messages;
    messages.Answer(MsgResult::Yes);
    messages.Answer(MsgResult::No);
    bool retry = false;
    // The scripted answers are used up in order across both clients: Yes sets retry for the line
    // client, and No clears it for the gateway client.
    comm.LineClient().OnNoServerResponse(&comm.LineClient(), retry);
    EXPECT_TRUE(retry);
    comm.GatewayClient().OnNoServerResponse(&comm.GatewayClient(), retry);
    EXPECT_FALSE(retry);
}

// The settings store feeds both clients: user info, ports, contact and protocol.
TEST(CommunicatorTest, ApplyConfig) {
    test::TempDir dir;
    // ProtocolMode "0" selects the gateway and "1" the line protocol; "5" leaves a fresh
    // communicator on its default, pmCDDB.
    const struct {
        const char* protocolMode;
        TCDDBProtocolMode expected;
    } cases[] = {{"0", pmCDDBP}, {"1", pmCDDB}, {"5", pmCDDB}};
    for (const auto& c : cases) {
        test::WriteFileBytes(dir / "config.ini", std::string("[config]\nmailaddr=taro@example.jp\nCddbPort=1234\n") +
                                                     "HttpPort=8080\nContactAddress=help@sorvane.test\n" +
                                                     "ProtocolMode=" + c.protocolMode + "\n");
        TConfigData config(QString::fromStdString((dir / "config.ini").string()));
        config.Load();
        TCDDBCommunicator comm;
        comm.ApplyConfig(config);
        EXPECT_EQ(comm.ProtocolMode(), c.expected) << c.protocolMode;
        for (TCDDBComponent* client :
             {static_cast<TCDDBComponent*>(&comm.LineClient()), static_cast<TCDDBComponent*>(&comm.GatewayClient())}) {
            // User stays anonymous although mailaddr is set; the address reaches the hello through
            // MailAddr (see HelloIdentity).
            EXPECT_EQ(client->User(), "anonymous");
            EXPECT_EQ(client->AppName(), "Sorvane");
            EXPECT_EQ(client->Version(), config.Version.toStdString());
            EXPECT_EQ(client->MailAddr(), "taro@example.jp");
            EXPECT_EQ(client->CddbPort(), 1234);
            EXPECT_EQ(client->HttpPort(), 8080);
        }
    }
}

}  // namespace
}  // namespace sorv
