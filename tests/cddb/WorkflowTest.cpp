// The lookup and submission workflows against the test server, over both protocols, with
// a recording window and scripted dialogs (the real dialogs are driven in tests/ui).
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QUrl>
#include <stdexcept>

#include "CddbServer.h"
#include "TestSupport.h"
#include "cddb/AlbumLookup.h"
#include "cddb/CDDBCommunicator.h"
#include "cddb/DiscId.h"
#include "cddb/Submission.h"
#include "core/Session.h"
#include "data/FieldText.h"
#include "text/Charset.h"

namespace sorv {
namespace {

using test::CddbServer;
using test::ScriptedMessages;
using test::WriteFileBytes;

const QString kMask = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");
const QString kNotFound = QStringLiteral("アルバムは見つかりませんでした.");

// The window as the workflows see it: every step in order, "<modified>" and "<refresh>"
// for the two operations.
class RecordingWindow final : public ICddbWindow {
public:
    // The text is logged as given, so a status reset shows up as "" in the steps, and tests that
    // compare the whole list also check where each status falls between the markers.
    void ShowStatus(const QString& text) override { steps << text; }
    void SetModified() override { steps << QStringLiteral("<modified>"); }
    void RefreshGrid() override { steps << QStringLiteral("<refresh>"); }
    // Shared across calls; the looping failure test clears it before each case.
    QStringList steps;
};

// The choice dialog: records what it was offered, answers as set.
class ScriptedChooser final : public IAlbumChooser {
public:
    // Captions pile up across calls, and shown counts every opening, cancelled ones included. Row
    // and ticks are written only when ok is set; returning false is how the workflow sees a
    // cancel.
    bool ChooseAlbum(const std::vector<TCDInfo>& offered, int& row, TApplyTicks& ticks) override {
        for (const TCDInfo& e : offered) captions << EntryCaption(e);
        ++shown;
        if (!ok) return false;
        row = choose;
        // Lets a test untick fields or rows; when empty, the ticks stay as the workflow filled
        // them in.
        if (tick) tick(ticks);
        return true;
    }
    bool ok = true;
    int choose = 0;
    std::function<void(TApplyTicks&)> tick;
    QStringList captions;
    int shown = 0;
};

// The submit dialog: records the categories and the preselected one, answers as set.
class ScriptedEditor final : public ISubmissionEditor {
public:
    // The preselected index is worked out from the entry's genre before any answer, so a test can
    // check which category the workflow's genre matched, even on cancel. It stays -2 until the
    // dialog is shown.
    bool EditSubmission(const QStringList& list, TCDInfo& entry, bool& isCompilation) override {
        categories = list;
        preselected = MatchCategory(list, CddbText(entry.Genre));
        ++shown;
        if (!ok) return false;
        // On OK the genre becomes the name of the preselected category, or empty when no category
        // matched. The artist is overridden only when a test set one, since a default QString is
        // null.
        entry.Genre = preselected < 0 ? std::string() : CddbAnsi(list[preselected]);
        if (!artist.isNull()) entry.Artist = CddbAnsi(artist);
        isCompilation = compilation;
        return true;
    }
    bool ok = true;
    bool compilation = false;
    QString artist;
    QStringList categories;
    int preselected = -2;
    int shown = 0;
};

// Each test runs once per protocol mode; the instantiation at the end names the runs Tcp for
// pmCDDB and Http for pmCDDBP.
class WorkflowTest : public ::testing::TestWithParam<TCDDBProtocolMode> {
protected:
    // Plug-ins are loaded before any test lists tracks, because track loading goes through them.
    void SetUp() override {
        session_.Plugins().LoadPlugins(kMask);
        ASSERT_GT(session_.Plugins().Count(), 0);
    }

    void Connect(CddbServer& server) {
        ASSERT_TRUE(server.Running());
        comm.SetPorts(server.cddbPort, server.httpPort);
        comm.SetUserInfo("anonymous", "Sorvane", "1.2.3.4", "taro@example.jp");
        comm.SetContactAddress("dev@sorvane.test");
        TCDDBLimits limits;
        limits.replyTimeoutMs = 3000;
        limits.quitTimeoutMs = 500;
        comm.SetLimits(limits);
        // The protocol mode is the test parameter, so the same workflow code is exercised over the
        // line protocol and over the HTTP gateway.
        comm.SetProtocolMode(GetParam());
    }
    // Tracks of the test plug-in ("name=value" lines), listed in this order.
    void List(const std::vector<std::string>& contents) {
        // Each content string becomes file "<i>.tst", which is why the messages name tracks as
        // 0.tst, 1.tst and so on. AddTrack appends, so tracks from earlier calls remain until
        // ClearTracks.
        for (size_t i = 0; i < contents.size(); ++i) {
            const auto path = dir_ / (std::to_string(i) + ".tst");
            WriteFileBytes(path, contents[i]);
            ASSERT_EQ(session_.Tracks().AddTrack().LoadFromFile(session_.Plugins(), QString::fromStdString(path.string())),
                      0);
        }
    }
    // The three tracks of the disc 13026C03.
    void ListAlbum() {
        // The durations 200.5, 180.25 and 240 seconds produce the offsets and length in the
        // expected query, "3 150 15187 28706 622". The old track numbers 7 to 9 and the old titles
        // show whether a field was overwritten.
        List({"title=Old1\nartist=Old\ntrack=7\ngenre=Pop\nduration=200.5\n", "title=Old2\ntrack=8\nduration=180.25\n",
              "title=Old3\ntrack=9\nduration=240\n"});
    }
    QString Field(int row, const char* name) const { return FieldText(session_.Tracks().Item(row), name); }
    // The vote flag decides whether the workflow calls the hook after applying an entry.
    TLookupRequest Request(bool vote = false) const {
        return TLookupRequest{QStringLiteral("127.0.0.1"), QStringLiteral("/~cddb/cddb.cgi"), vote, VoteHook()};
    }
    // Each vote is recorded as "artist|album|genre", converted from ANSI. When voteFails is set,
    // the hook throws so the tests can check how the workflow reports a failing vote.
    TVoteHook VoteHook() const {
        return [this](const QByteArray& artist, const QByteArray& album, const QByteArray& genre) {
            votes.push_back(AnsiToUtf16(artist) + "|" + AnsiToUtf16(album) + "|" + AnsiToUtf16(genre));
            if (voteFails) throw std::runtime_error("vote: no answer");
            return 0;
        };
    }
    // What the server received: line-protocol commands, or the gateway's commands.
    QStringList Commands(const CddbServer& server) const {
        // Line-protocol log records carry "line". Gateway GET records carry the command in the
        // first query parameter: its first four characters are skipped, '+' becomes a space and
        // the rest is percent-decoded.
        QStringList out;
        for (const QJsonObject& r : server.Log()) {
            if (r.contains("line")) out << r.value("line").toString();
            if (r.value("method") == "GET") {
                const QString query = r.value("query").toString();
                out << QUrl::fromPercentEncoding(query.section('&', 0, 0).mid(4).replace('+', ' ').toUtf8());
            }
        }
        return out;
    }

    // Members are destroyed in reverse order, so session_ and its tracks go before dir_.
    test::TempDir dir_;
    Session session_;
    TCDDBCommunicator comm;
    RecordingWindow window;
    ScriptedChooser chooser;
    // The member is mutable because VoteHook is a const member whose lambda captures this and
    // appends to it.
    mutable QStringList votes;
    bool voteFails = false;
};

// Three matches whose second cannot be read: two rows, and the second row is the third
// match's entry. Every read goes out before the dialog; the steps show in the status line.
TEST_P(WorkflowTest, LookupOffersTheReadableEntriesAndAppliesTheChosenOne) {
    // The misc read is answered with 401, so of the three matches (jazz, misc, rock) only jazz and
    // rock are offered. The misc data file written next would otherwise be readable.
    CddbServer server({"--reply", "cddb read misc=401 misc 13026c03 No such CD entry in database."});
    WriteFileBytes(server.DataDir() / "misc.13026c03.xmcd", "DISCID=13026c03\nDTITLE=Unread / Entry\nTTITLE0=x\n");
    Connect(server);
    ListAlbum();
    ScriptedMessages messages;
    // Row 1 is the second offered caption, the rock entry, because the misc match was dropped.
    chooser.choose = 1;
    GetCDDB(comm, session_.Tracks(), window, chooser, Request(true));

    // The ScriptedMessages object captures every message box while it lives; an empty list means
    // none appeared.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(chooser.captions, QStringList({"Quiet Ensemble / Night Sketches", "架空の楽団 / 試験盤 第一集"}));
    // Over TCP the authentication step shows the server's banner; the gateway has no banner, so
    // the host appears instead.
    const QString greeting = GetParam() == pmCDDB ? "sorvane-test CDDBP server v1.5.2PL0 ready at Tue Dec 15"
                                                  : "127.0.0.1";
    EXPECT_EQ(window.steps, QStringList({"127.0.0.1 に接続中...", "認証中..." + greeting, "アルバム検索中...",
                                         "アルバム情報取得中...", "<modified>", "切断中...", "<refresh>", ""}));
    // Every track gets the album-wide values, and the track numbers 1 to 3 replace the listed 7 to
    // 9.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Field(i, "artist"), "架空の楽団");
        EXPECT_EQ(Field(i, "album"), "試験盤 第一集");
        EXPECT_EQ(Field(i, "track"), QString::number(i + 1));
        EXPECT_EQ(Field(i, "year"), "2024");
        EXPECT_EQ(Field(i, "genre"), "ロック");
        EXPECT_EQ(Field(i, "comment"), "テスト用の記録");
    }
    EXPECT_EQ(Field(0, "title"), "はじまりの歌");
    EXPECT_EQ(Field(1, "title"), "Second Song");
    EXPECT_EQ(votes, QStringList({"架空の楽団|試験盤 第一集|ロック"}));

    QStringList expected{"cddb query 13026C03 3 150 15187 28706 622", "cddb read jazz 13026c03",
                         "cddb read misc 13026c03", "cddb read rock 13026c03"};
    // Only the line protocol sends proto, hello and quit as separate commands; the gateway log
    // holds just the query and reads.
    if (GetParam() == pmCDDB)
        expected = QStringList{"proto 6", "cddb hello taro example.jp Sorvane 1.2.3.4"} + expected + QStringList{"quit"};
    EXPECT_EQ(Commands(server), expected);
}

TEST_P(WorkflowTest, UntickedRowsLeaveTheirValues) {
    CddbServer server;
    Connect(server);
    ListAlbum();
    ScriptedMessages messages;
    chooser.choose = 1;
    // Unticking Tracks keeps the old numbers 7 and 9. Titles is ticked per row, so row 1 keeps
    // "Old2" while its artist is still applied.
    chooser.tick = [](TApplyTicks& t) {
        t.Tracks = false;
        t.Titles = {true, false, true};
    };
    GetCDDB(comm, session_.Tracks(), window, chooser, Request(false));
    EXPECT_EQ(Field(0, "title"), "はじまりの歌");
    EXPECT_EQ(Field(1, "title"), "Old2");
    EXPECT_EQ(Field(1, "artist"), "架空の楽団");
    EXPECT_EQ(Field(0, "track"), "7");
    EXPECT_EQ(Field(2, "track"), "9");
    EXPECT_TRUE(votes.empty());  // the setting is off
}

// A lookup that cannot apply says so and changes nothing; a cancelled one changes nothing;
// neither votes, and both close the connection.
TEST_P(WorkflowTest, MismatchAndCancelChangeNothing) {
    // The single match has three titles but only two tracks are listed, so the chooser is still
    // shown and the mismatch is reported after it.
    CddbServer server({"--reply", "cddb query=200 rock 13026c03 A / B"});
    Connect(server);
    List({"title=Only\nduration=30\n", "title=Two\nduration=40\n"});
    {
        ScriptedMessages messages;
        GetCDDB(comm, session_.Tracks(), window, chooser, Request(true));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text,
                  "トラック数 (2) とアルバム情報の曲数 (3) が一致しないため、タグに設定できませんでした.");
        EXPECT_EQ(messages.shown[0].caption, "CDDB検索");
        EXPECT_EQ(messages.shown[0].icon, MsgIcon::Warning);
    }
    // The second run cancels in the chooser, which is why chooser.shown reaches 2 below.
    chooser.ok = false;
    {
        ScriptedMessages messages;
        GetCDDB(comm, session_.Tracks(), window, chooser, Request(true));
        EXPECT_TRUE(messages.shown.empty());
    }
    EXPECT_EQ(chooser.shown, 2);
    EXPECT_FALSE(window.steps.contains("<modified>"));
    EXPECT_TRUE(votes.empty());
    EXPECT_EQ(Field(0, "title"), "Only");
    // Only the line protocol has a quit command, one per lookup.
    if (GetParam() == pmCDDB) {
        EXPECT_EQ(Commands(server).count("quit"), 2);
    }
}

// An entry whose values do not fit a tag (255 bytes): the window asks before cutting
// them; No applies nothing, Yes cuts them on a character boundary.
TEST_P(WorkflowTest, ValuesLongerThanATagHoldsAreCutOnlyWhenTheUserSaysSo) {
    CddbServer server;
    // 300 'T' plus the "1" suffix makes a 301-byte title. The 256-digit DYEAR is album-wide, so
    // every track reports its year.
    const std::string longTitle(300, 'T');
    WriteFileBytes(server.DataDir() / "misc.13026c03.xmcd",
                   "# xmcd\n# Revision: 1\nDISCID=13026c03\nDTITLE=Long / Entry\nDYEAR=" + std::string(256, '9') +
                       "\nTTITLE0=" + longTitle + "1\nTTITLE1=Short\nTTITLE2=" + longTitle + "3\n");
    Connect(server);
    ListAlbum();
    chooser.choose = 1;  // jazz, misc, rock
    // No comes first and changes nothing, so the Yes run starts from the same original values.
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        ScriptedMessages messages;
        messages.Answer(answer);
        GetCDDB(comm, session_.Tracks(), window, chooser, Request(false));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text,
                  "次の値は 255 バイトを超えるため、そのままではタグに入りません。\r\n"
                  "1 曲目 (0.tst) のtitle: 301 バイト\r\n1 曲目 (0.tst) のyear: 256 バイト\r\n"
                  "2 曲目 (1.tst) のyear: 256 バイト\r\n3 曲目 (2.tst) のtitle: 301 バイト\r\n"
                  "3 曲目 (2.tst) のyear: 256 バイト\r\n\r\n切り詰めて設定しますか?");
        EXPECT_EQ(messages.shown[0].caption, "CDDB検索");
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNo);
        if (answer == MsgResult::No) {
            EXPECT_EQ(Field(0, "title"), "Old1");
            // Track 1.tst lists no artist, and after No nothing is applied.
            EXPECT_EQ(Field(1, "artist"), "");
            EXPECT_FALSE(window.steps.contains("<modified>"));
        } else {
            // The title is all ASCII, so its first 255 bytes end on a character boundary.
            EXPECT_EQ(Field(0, "title"), QString::fromStdString(longTitle.substr(0, 255)));
            EXPECT_EQ(Field(1, "title"), "Short");
            EXPECT_EQ(Field(2, "year"), QString(255, u'9'));
            EXPECT_TRUE(window.steps.contains("<modified>"));
        }
    }
}

TEST_P(WorkflowTest, FailuresAreReportedAndTheConnectionClosed) {
    // Each case gives server arguments, whether to use a dead port, which track list to use, the
    // message for each protocol, the icon (checked over TCP only) and whether quit is expected.
    const struct {
        std::vector<std::string> server;
        bool badPort;
        bool refuseAllReads;
        const char* tcpMessage;
        const char* httpMessage;
        MsgIcon icon;
        bool quit;
    } cases[] = {
        // no match
        {{}, false, false, "アルバムは見つかりませんでした.", "アルバムは見つかりませんでした.", MsgIcon::Warning, true},
        // matches, but none can be read: nothing to offer
        {{"--reply", "cddb read=401 No such CD entry in database."}, false, true, "アルバムは見つかりませんでした.",
         "アルバムは見つかりませんでした.", MsgIcon::Warning, true},
        // nobody listens
        {{}, true, false, "127.0.0.1 の接続に失敗しました.", "アルバムは見つかりませんでした.", MsgIcon::Error, false},
        // hello refused (the gateway carries the hello in each request)
        {{"--reply", "cddb hello=431 Handshake not successful, closing connection."}, false, false,
         "127.0.0.1 の認証に失敗しました.", "アルバムは見つかりませんでした.", MsgIcon::Error, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tcpMessage);
        CddbServer server(c.server);
        Connect(server);
        // Port 1 for both protocols leaves nothing listening.
        if (c.badPort) comm.SetPorts(1, 1);
        // List appends, so the previous case's tracks must be cleared first.
        session_.Tracks().ClearTracks();
        // The read-refusal case needs the album tracks so that the query matches. The other cases
        // use a single 12-second track for which the test server reports no match.
        if (c.refuseAllReads) ListAlbum(); else List({"title=x\nduration=12\n"});
        window.steps.clear();
        ScriptedMessages messages;
        GetCDDB(comm, session_.Tracks(), window, chooser, Request(true));
        ASSERT_EQ(messages.shown.size(), 1u);
        // Over the gateway, every one of these failures ends in the not-found message.
        const char* text = GetParam() == pmCDDB ? c.tcpMessage : c.httpMessage;
        EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(text));
        EXPECT_EQ(messages.shown[0].caption, "CDDB検索");
        if (GetParam() == pmCDDB) {
            EXPECT_EQ(messages.shown[0].icon, c.icon);
        }
        // Every failure still refreshes the grids and resets the status line last.
        EXPECT_EQ(window.steps.mid(window.steps.size() - 2), QStringList({"<refresh>", ""}));
        if (GetParam() == pmCDDB) {
            EXPECT_EQ(Commands(server).contains("quit"), c.quit);
        }
    }
    // None of the cases reaches the choice dialog.
    EXPECT_EQ(chooser.shown, 0);
}

// A vote that fails after the tracks changed is reported once the connection is closed,
// the grids refreshed and the status line reset.
TEST_P(WorkflowTest, FailedVoteStillEndsTheLookup) {
    CddbServer server;
    Connect(server);
    ListAlbum();
    ScriptedMessages messages;
    // The chooser keeps its default row 0, the first offered entry, and that entry is applied
    // before the vote fails.
    voteFails = true;
    GetCDDB(comm, session_.Tracks(), window, chooser, Request(true));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "vote: no answer");
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Error);
    EXPECT_EQ(window.steps.mid(window.steps.size() - 4), QStringList({"<modified>", "切断中...", "<refresh>", ""}));
    EXPECT_EQ(Field(0, "album"), "Night Sketches");
    if (GetParam() == pmCDDB) {
        EXPECT_EQ(Commands(server).back(), "quit");
    }
}

// ---------------------------------------------------------------------------------------
// Submission

TSubmissionRequest SubmitTo() {
    // The fields are the host, the read CGI path and the submit CGI path.
    return TSubmissionRequest{QStringLiteral("127.0.0.1"), QStringLiteral("/~cddb/cddb.cgi"),
                              QStringLiteral("/~cddb/submit.cgi")};
}

// Twelve tracks: the first one's genre preselects the category; a compilation submits
// "title/artist"; the server's revision 5 goes out as 7; a multi-line comment goes out
// escaped; the server takes the entry (it reads back).
TEST_P(WorkflowTest, SubmissionAsTheServerReceivesIt) {
    CddbServer server;
    Connect(server);
    std::vector<std::string> tracks;
    // The genre Rock preselects the "rock" category. The comment holds a CR LF pair written as
    // \x0D\x0A in the test file, and it goes out as one \n escape.
    tracks.push_back("title=Song\nartist=Singer\nalbum=Mix\nyear=2020\ngenre=Rock\ncomment=line one\\x0D\\x0Aline two\n"
                     "duration=61\n");
    // The empty title still gets the artist suffix as a compilation ("/Singer"). This track's
    // comment is not sent; only EXTD carries one, and EXTT0 is empty.
    tracks.push_back("title=\nartist=Singer\nyear=1999\ncomment=unused\nduration=62\n");
    for (int i = 2; i < 12; ++i) tracks.push_back("title=T" + std::to_string(i) + "\nartist=Other\nduration=63\n");
    List(tracks);
    // The disc id is computed from the listed durations. The server's data file names use it in
    // lower case.
    const TTrackInfo toc = MakeTrackInfo(session_.Tracks());
    std::string lower = toc.DiscId;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    WriteFileBytes(server.DataDir() / ("misc." + lower + ".xmcd"),
                   "# xmcd\n# Revision: 5\nDISCID=" + lower + "\nDTITLE=Old / Entry\nTTITLE0=a\n");

    ScriptedMessages messages;
    ScriptedEditor editor;
    editor.compilation = true;
    // The submission runs on the active client of the communicator, which follows the protocol
    // mode set in Connect.
    EXPECT_EQ(RegisterCDDB(comm.ActiveClient(), session_.Tracks(), window, editor, SubmitTo()),
              TSubmitResult::Accepted);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "アルバムをCDDBに登録しました.");
    EXPECT_EQ(messages.shown[0].caption, "CDDB登録");
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(editor.categories.size(), 11);
    ASSERT_GE(editor.preselected, 0);
    EXPECT_EQ(editor.categories[editor.preselected], "rock");
    EXPECT_EQ(window.steps, QStringList({"127.0.0.1 に接続中...", "リビジョン取得中...", "アルバム登録中...", ""}));

    const auto posts = server.Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    const QJsonObject post = posts[0];
    EXPECT_EQ(post.value("request_line").toString(), "POST /~cddb/submit.cgi HTTP/1.0");
    const QJsonObject headers = post.value("headers").toObject();
    EXPECT_EQ(headers.value("Category").toString(), "rock");
    EXPECT_EQ(headers.value("Discid").toString(), QString::fromStdString(toc.DiscId));
    EXPECT_EQ(headers.value("User-Email").toString(), "taro@example.jp");
    EXPECT_EQ(headers.value("Submit-Mode").toString(), "submit");
    EXPECT_EQ(headers.value("Charset").toString(), "UTF-8");
    // The note names the TCP client class on the line protocol and the program name on the
    // gateway.
    EXPECT_EQ(headers.value("X-Cddbd-Note").toString(), QString("Sent by ") +
                                                            (GetParam() == pmCDDB ? "TCDDBClient" : "Sorvane") +
                                                            " - Questions: dev@sorvane.test");
    EXPECT_EQ(headers.value("Content-Length").toString().toInt(), post.value("body_length").toInt());
    EXPECT_FALSE(headers.contains("Host"));
    const QString body = post.value("body").toString();
    EXPECT_TRUE(body.contains("# Revision: 7\r\n")) << body.toStdString();
    // DTITLE is built from the first track's artist and album. Every track title is "title/artist"
    // because compilation was set in the editor.
    EXPECT_TRUE(body.contains("DTITLE=Singer / Mix\r\nDYEAR=2020\r\nDGENRE=rock\r\nTTITLE0=Song/Singer\r\n"
                              "TTITLE1=/Singer\r\nTTITLE2=T2/Other\r\n"))
        << body.toStdString();
    EXPECT_TRUE(body.contains("\r\nEXTD=line one\\nline two\r\nEXTT0=\r\n")) << body.toStdString();
    EXPECT_TRUE(post.value("accepted").toBool()) << post.value("problem").toString().toStdString();

    // The entry now reads back from the server with the revision it was given.
    ASSERT_FALSE(comm.ActiveClient().ConnectServer("127.0.0.1", "/~cddb/cddb.cgi").empty());
    ASSERT_TRUE(comm.ActiveClient().SendHello());
    const TCDInfo back = comm.ActiveClient().ReadEntry(TCDQueryInfo{lower, "", "rock"});
    comm.ActiveClient().DisconnectServer();
    EXPECT_EQ(back.Revision, 7);
    EXPECT_EQ(back.TrackTitles.size(), 12u);
}

// An entry on the server claims the highest revision there is: it is malformed, and the
// submission goes out as over an entry without a revision (the server judges it).
TEST_P(WorkflowTest, SubmissionOverARevisionThatCannotBeRaised) {
    CddbServer server;
    Connect(server);
    List({"title=Song\nartist=Singer\nalbum=Mix\nyear=2020\ngenre=Rock\ncomment=\nduration=61\n"});
    const TTrackInfo toc = MakeTrackInfo(session_.Tracks());
    std::string lower = toc.DiscId;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    WriteFileBytes(server.DataDir() / ("misc." + lower + ".xmcd"),
                   "# xmcd\n# Revision: 2147483647\nDISCID=" + lower + "\nDTITLE=Old / Entry\nTTITLE0=a\n");
    ScriptedMessages messages;
    ScriptedEditor editor;
    RegisterCDDB(comm.ActiveClient(), session_.Tracks(), window, editor, SubmitTo());
    const auto posts = server.Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    const QString body = posts[0].value("body").toString();
    EXPECT_TRUE(body.contains("\r\n# Revision: 2\r\n")) << body.toStdString();
}

TEST_P(WorkflowTest, SubmissionStopsWithTheRightMessage) {
    // The server answers every submission with HTTP 500, so a complete entry ends as Refused.
    CddbServer refusing({"--reply", "submit=HTTP/1.0 500 Error\r\n\r\n"});
    Connect(refusing);
    const std::string album = "title=t\nartist=a\nalbum=b\ngenre=jazz\nduration=30\n";
    // Each case gives the track file (empty means none listed), the editor's answer, the port
    // override (0 keeps the server's), the expected message and caption (null means no message)
    // and the expected result.
    const struct {
        std::string track;
        bool dialogOk;
        int port;
        const char* message;
        const char* caption;
        TSubmitResult result;
    } cases[] = {
        {album, true, 0, "アルバムの登録は出来ませんでした.", "CDDB登録", TSubmitResult::Refused},
        {"title=t\nartist=a\nalbum=b\ngenre=nosuch\nduration=30\n", true, 0,
         "タグの内容が不正です。正しく入力されているか確認して下さい。", "エラー", TSubmitResult::Stopped},
        {"title=\nartist=\nalbum=b\ngenre=jazz\nduration=30\n", true, 0, "曲名を設定してください.", "CDDB登録",
         TSubmitResult::Stopped},
        {album, true, 1, "127.0.0.1 の接続に失敗しました.", "CDDB検索", TSubmitResult::Stopped},
        {album, false, 0, nullptr, nullptr, TSubmitResult::Stopped},
        {"", true, 0, "トラックデータがありません", "エラー", TSubmitResult::Stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "cancel");
        session_.Tracks().ClearTracks();
        // With no track listed, the workflow stops at "トラックデータがありません" before any dialog.
        if (!c.track.empty()) List({c.track});
        // Port 1 makes the connection fail; the caption is CDDB検索 even during a submission.
        comm.SetPorts(c.port ? c.port : refusing.cddbPort, c.port ? c.port : refusing.httpPort);
        ScriptedMessages messages;
        ScriptedEditor editor;
        editor.ok = c.dialogOk;
        TSubmissionRequest request = SubmitTo();
        if (GetParam() == pmCDDBP && c.port) request.Path.clear();  // the gateway client fails without a path
        EXPECT_EQ(RegisterCDDB(comm.ActiveClient(), session_.Tracks(), window, editor, request), c.result);
        // A cancelled editor stops the submission without any message.
        if (!c.message) {
            EXPECT_TRUE(messages.shown.empty());
            continue;
        }
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(messages.shown[0].caption, QString::fromUtf8(c.caption));
    }
}

// The last missing item in the order genre, album title, artist, track titles is named.
TEST(CheckSubmissionTest, NamesTheLastMissingItem) {
    // The cases show that when genre, album title and artist are all empty, only the artist
    // message is shown. A title that is only "/Singer" counts as present.
    const struct {
        const char* genre;
        const char* title;
        const char* artist;
        std::vector<std::string> titles;
        const char* message;
    } cases[] = {
        {"rock", "B", "A", {"t", "u"}, nullptr},
        {"", "B", "A", {"t"}, "ジャンルを設定してください."},
        {"", "", "A", {"t"}, "アルバム名を設定してください."},
        {"", "", "", {"t"}, "アーティスト名を設定してください."},
        {"rock", "B", "", {"t", ""}, "曲名を設定してください."},
        {"rock", "B", "A", {"/Singer"}, nullptr},
    };
    for (const auto& c : cases) {
        TCDInfo entry;
        entry.Genre = c.genre;
        entry.Title = c.title;
        entry.Artist = c.artist;
        entry.TrackTitles = c.titles;
        ScriptedMessages messages;
        // CheckSubmission returns true only when nothing is missing, and shows a warning
        // otherwise.
        EXPECT_EQ(CheckSubmission(entry), c.message == nullptr);
        if (!c.message) continue;
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(messages.shown[0].caption, "CDDB登録");
        EXPECT_EQ(messages.shown[0].icon, MsgIcon::Warning);
    }
}

// The name generator gives each run a readable suffix instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(BothProtocols, WorkflowTest, ::testing::Values(pmCDDB, pmCDDBP),
                         [](const auto& info) { return info.param == pmCDDB ? "Tcp" : "Http"; });

}  // namespace
}  // namespace sorv
