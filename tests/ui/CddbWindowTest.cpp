// The album lookup and submission from the real main window under the offscreen platform:
// the menu keys, the tool button, the real choice and submit dialogs, against the test
// CDDB server over both protocols.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <functional>

#include "CddbServer.h"
#include "WebServer.h"
#include "TestSupport.h"
#include "cddb/CDDBCommunicator.h"
#include "config/ConfigData.h"
#include "controls/GridEditableView.h"
#include "data/FieldText.h"
#include "text/Charset.h"
#include "ui/MainWindow.h"
#include "ui/RegisterDialog.h"
#include "ui/SelectDialog.h"
#include "web/Artwork.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::CddbServer;
using test::Q;
using test::ScriptedMessages;
using test::WriteFileBytes;

// Plug-ins from the test build's basic directory, matched by wildcard; every window in these tests
// loads them.
const QString kTestPlugins = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");
// The status line shown when no workflow is running; tests compare against it to show that a
// finished workflow restored the status.
const QString kDefaultStatus = QStringLiteral("エクスプローラからアルバムの音楽ファイルをドロップしてください.");

// Collects the text of every row in order, so that a whole list can be checked with one assertion.
QStringList Rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
}

// Parameterised by protocol mode; the instantiation at the end runs every test once for each
// protocol.
class CddbWindowTest : public ::testing::TestWithParam<TCDDBProtocolMode> {
protected:
    // The window goes first because it was built over the session.
    void TearDown() override {
        window_.reset();
        session_.reset();
    }

    // The window over the listed files, its settings pointing at the server.
    TfrmMain& Start(const CddbServer& server, const std::vector<std::string>& tracks, bool vote = false) {
        // Settings live in a file inside the per-test temporary directory, so each test starts
        // from a fresh configuration.
        session_ = std::make_unique<Session>(Q(dir_ / "config.ini"));
        TConfigData& config = session_->Settings();
        config.Host = QStringLiteral("127.0.0.1");
        config.CddbPort = server.cddbPort;
        config.HttpPort = server.httpPort;
        // pmCDDB selects the TCP line protocol and any other mode selects HTTP, matching the Tcp
        // and Http test names.
        config.ProtocolMode = GetParam() == pmCDDB ? kProtocolModeTcp : kProtocolModeHttp;
        config.MailAddr = QStringLiteral("taro@example.jp");
        config.Vote = vote;
        fs::create_directories(dir_ / "music");
        QStringList files;
        for (size_t i = 0; i < tracks.size(); ++i) {
            // Files are named 1.tst, 2.tst, and so on in list order, each holding the given
            // key=value text.
            const fs::path file = dir_ / "music" / (std::to_string(i + 1) + ".tst");
            WriteFileBytes(file, tracks[i]);
            files << Q(file);
        }
        // The file list makes the window load these tracks when it starts.
        window_ = std::make_unique<TfrmMain>(*session_, MainWindowOptions{kTestPlugins, Q(dir_ / "music"), files});
        // FormCreate must succeed before the window is shown and driven.
        EXPECT_TRUE(window_->FormCreate());
        window_->show();
        // Activating the window and processing events lets it settle before keys are sent to it.
        QApplication::setActiveWindow(window_.get());
        QCoreApplication::processEvents();
        // Short reply and quit waits keep a stalled or failing exchange from holding up the test
        // for long.
        TCDDBLimits limits;
        limits.replyTimeoutMs = 3000;
        limits.quitTimeoutMs = 500;
        window_->Workflows().Communicator().SetLimits(limits);
        // F5 and Ctrl+W are sent to the grid, so the grid gets the focus.
        window_->Gev()->setFocus();
        return *window_;
    }
    // Three tracks numbered 7 to 9, each with a duration, and only the first with an artist, so
    // tests can see which fields a lookup fills and which it keeps.
    void ListAlbum(const CddbServer& server, bool vote = false) {
        Start(server,
              {"title=Old1\nartist=Old\ntrack=7\nduration=200.5\n", "title=Old2\ntrack=8\nduration=180.25\n",
               "title=Old3\ntrack=9\nduration=240\n"},
              vote);
    }
    // The field text as the session holds it, not as the grid shows it.
    QString Field(int row, const char* name) const { return FieldText(session_->Tracks().Item(row), name); }

    // Runs `handle` on the next modal dialog of type T once it is shown.
    template <typename T>
    void OnDialog(std::function<void(T*)> handle) {
        // A modal dialog's exec blocks the caller, so the handler runs from a timer that polls
        // every 10 ms; its parent is the window, so a dialog that never appears leaves no timer
        // behind after teardown.
        auto* timer = new QTimer(window_.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, window_.get(), [timer, handle] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            // A modal widget of another type, or one not yet visible, is passed over, and polling
            // goes on.
            if (!dialog || !dialog->isVisible()) return;
            // The timer is stopped before the handler runs; a handler that processes events itself
            // could otherwise enter again on the same dialog.
            timer->stop();
            timer->deleteLater();
            handle(dialog);
        });
        timer->start();
    }
    // The server's commands (line protocol) or requests (gateway) so far.
    static size_t Traffic(const CddbServer& server) { return server.Log().size(); }

    test::TempDir dir_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<TfrmMain> window_;
};

TEST_P(CddbWindowTest, LookupByF5WithTheChoiceDialog) {
    // Three matches, the second unreadable; the query takes a while, during which the
    // window keeps painting its status line.
    CddbServer server({"--reply", "cddb read misc=401 misc 13026c03 No such CD entry in database.", "--stall",
                       "cddb query=400"});
    // An entry file exists for this disc, yet the scripted reply refuses to read it, so the dialog
    // must list only the two matches that could be read.
    WriteFileBytes(server.DataDir() / "misc.13026c03.xmcd", "DISCID=13026c03\nDTITLE=Unread / Entry\nTTITLE0=x\n");
    ListAlbum(server, true);
    TfrmMain& w = *window_;
    QStringList votes;
    // Replaces the vote hook with one that records its arguments decoded from code page 932 and
    // returns 0.
    w.Workflows().VoteAlbum = [&votes](const QByteArray& artist, const QByteArray& album, const QByteArray& genre) {
        votes << AnsiToUtf16(artist) + "|" + AnsiToUtf16(album) + "|" + AnsiToUtf16(genre);
        return 0;
    };
    QStringList seen;
    QTimer watch;
    // Samples the status line every 20 ms and records each change, to show it was updated while
    // the stalled query waited.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.back() != w.StatusText()->text()) seen << w.StatusText()->text();
    });
    watch.start(20);

    bool shown = false;
    OnDialog<TfrmSelect>([&](TfrmSelect* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), "入力アルバム確認");
        EXPECT_EQ(d->pcView()->currentWidget(), d->tsDisc());
        ASSERT_EQ(d->cbList()->count(), 2);
        EXPECT_EQ(d->cbList()->itemText(0), "Quiet Ensemble / Night Sketches");
        EXPECT_EQ(d->cbList()->itemText(1), "架空の楽団 / 試験盤 第一集");
        EXPECT_EQ(d->cbList()->currentIndex(), 0);
        // The first match is preselected, and its details fill the info list.
        EXPECT_EQ(Rows(d->lbInfo()), QStringList({"Revision: 1234", "Processed by: ", "Submitted via: OtherTagger 2.5"}));
        // Choosing another match refreshes the info list for that entry.
        d->cbList()->setCurrentIndex(1);
        EXPECT_EQ(Rows(d->lbInfo()),
                  QStringList({"Revision: 3", "Processed by: cddbd v1.5.2PL0 Copyright (c) Test Authors",
                               "Submitted via: Sorvane 0.1.0.0"}));
        EXPECT_EQ(Rows(d->clList()), QStringList({"Artist: 架空の楽団", "Album: 試験盤 第一集", "Tracks: 3",
                                                  "Year: 2024", "Genre: ロック", "Comment: テスト用の記録"}));
        EXPECT_EQ(Rows(d->cbTracks()), QStringList({"#1: はじまりの歌", "#2: Second Song", "#3: 終わりの歌"}));
        // All six detail lines start ticked. An unticked line keeps the track's own value: after
        // the "Tracks" line and the second title are unticked, track 7 keeps its number and row 1
        // keeps Old2.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(d->clList()->item(i)->checkState(), Qt::Checked);
        // Untick "Tracks: " and the second title; a list that loses the focus shows no selection.
        d->clList()->item(2)->setCheckState(Qt::Unchecked);
        d->cbTracks()->item(1)->setCheckState(Qt::Unchecked);
        // Focus changes are checked in the dialog, so it has to be the active window.
        QApplication::setActiveWindow(d);
        d->clList()->setFocus();
        d->clList()->setCurrentRow(2);
        EXPECT_FALSE(d->clList()->selectedItems().isEmpty());
        d->cbTracks()->setFocus();
        QCoreApplication::processEvents();
        // Losing the focus clears the selection but leaves the tick state as it was.
        EXPECT_TRUE(d->clList()->selectedItems().isEmpty());
        EXPECT_EQ(d->clList()->item(2)->checkState(), Qt::Unchecked);
        QTest::mouseClick(d->btnOK(), Qt::LeftButton);
    });
    // The lookup, its dialog included, finishes within this key press, so the checks below see its
    // outcome.
    QTest::keyClick(w.Gev(), Qt::Key_F5);
    watch.stop();

    EXPECT_TRUE(shown);
    EXPECT_TRUE(seen.contains("アルバム検索中...")) << seen.join(" | ").toStdString();
    EXPECT_EQ(Field(0, "title"), "はじまりの歌");
    EXPECT_EQ(Field(1, "title"), "Old2");
    EXPECT_EQ(Field(1, "artist"), "架空の楽団");
    EXPECT_EQ(Field(2, "title"), "終わりの歌");
    EXPECT_EQ(Field(0, "track"), "7");
    EXPECT_EQ(Field(2, "genre"), "ロック");
    // Vote is on, so the chosen album is voted exactly once, with its genre.
    EXPECT_EQ(votes, QStringList({"架空の楽団|試験盤 第一集|ロック"}));
    // The star marks unsaved changes, and the status has returned to its default.
    EXPECT_EQ(w.windowTitle(), "Sorvane *");
    EXPECT_EQ(w.StatusText()->text(), kDefaultStatus);
    const int title = w.Gev()->GevColumns().IndexOfField(QStringLiteral("title"));
    EXPECT_EQ(w.Gev()->Cell(0, title), "はじまりの歌");
}

// Cancel changes nothing; the tool button starts the same lookup; F5 in the folder tree
// refreshes the tree and does not look anything up.
TEST_P(CddbWindowTest, CancelToolButtonAndTheTreesF5) {
    CddbServer server;
    ListAlbum(server, true);
    TfrmMain& w = *window_;
    int votes = 0;
    w.Workflows().VoteAlbum = [&votes](const QByteArray&, const QByteArray&, const QByteArray&) { return ++votes; };

    int treeRefreshed = 0;
    // Counts runs of the tree's own refresh action, showing that F5 in the tree goes there and not
    // to the lookup.
    QObject::connect(w.Action(QStringLiteral("miUpdateFolderView")), &QAction::triggered, [&] { ++treeRefreshed; });
    w.tvShell()->setFocus();
    QTest::keyClick(w.tvShell(), Qt::Key_F5);
    EXPECT_EQ(treeRefreshed, 1);
    // No traffic at all proves the tree's F5 started no lookup.
    EXPECT_EQ(Traffic(server), 0u);

    QAction* tool = nullptr;
    for (QAction* a : w.tbTool()->actions())
        if (a->toolTip() == QStringLiteral("アルバム検索(F5)")) tool = a;
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isEnabled());
    bool shown = false;
    OnDialog<TfrmSelect>([&](TfrmSelect* d) {
        shown = true;
        QTest::mouseClick(d->btnCancel(), Qt::LeftButton);
    });
    tool->trigger();
    EXPECT_TRUE(shown);
    // The query did reach the server; cancelling only discards the result.
    EXPECT_GT(Traffic(server), 0u);
    EXPECT_EQ(Field(0, "title"), "Old1");
    // Cancel applies nothing and so votes nothing, even with Vote on; the title carries no star.
    EXPECT_EQ(votes, 0);
    EXPECT_EQ(w.windowTitle(), "Sorvane");
}

// The window's own vote hook: with "Vote" off a lookup sends nothing to the web service;
// with it on, the chosen entry goes out as a handshake and a vote.
TEST_P(CddbWindowTest, LookupVotesThroughTheWebServiceOnlyWithVoteOn) {
    CddbServer server;
    test::WebServer web;
    ASSERT_TRUE(web.Running());
    ListAlbum(server, false);
    TfrmMain& w = *window_;
    // Set after the window starts, yet the vote below uses this URL.
    session_->Settings().WebServiceUrl = QString::fromStdString(web.Url());
    const auto lookUp = [&] {
        bool shown = false;
        OnDialog<TfrmSelect>([&](TfrmSelect* d) {
            shown = true;
            d->cbList()->setCurrentIndex(1);
            QTest::mouseClick(d->btnOK(), Qt::LeftButton);
        });
        w.Action(QStringLiteral("miCDDB"))->trigger();
        EXPECT_TRUE(shown);
    };
    lookUp();
    EXPECT_EQ(Field(0, "artist"), "架空の楽団");
    // With Vote off not even the handshake is sent.
    EXPECT_TRUE(web.Requests().empty());

    session_->Settings().Vote = true;
    lookUp();
    // Artist, album and genre go out as code page 932 bytes, URL-encoded, after a handshake
    // request.
    const std::string vote = "GET /sorvane/vote.php?act=vote&artist=" +
                             UrlEncode(Utf16ToAnsi(QStringLiteral("架空の楽団"))).toStdString() +
                             "&album=" + UrlEncode(Utf16ToAnsi(QStringLiteral("試験盤 第一集"))).toStdString() +
                             "&genre=" + UrlEncode(Utf16ToAnsi(QStringLiteral("ロック"))).toStdString();
    EXPECT_EQ(web.Requests(), (std::vector<std::string>{"GET /sorvane/vote.php?act=handshake", vote}));
}

// A new user's settings name no web service: a lookup with "Vote" on, as it is by
// default, takes the album over without a word about votes.
TEST_P(CddbWindowTest, ALookupWithoutAWebServiceVotesSilently) {
    CddbServer server;
    ListAlbum(server, true);
    // A fresh settings file names no web service.
    ASSERT_TRUE(session_->Settings().WebServiceUrl.isEmpty());
    ScriptedMessages messages;
    bool shown = false;
    OnDialog<TfrmSelect>([&](TfrmSelect* d) {
        shown = true;
        d->cbList()->setCurrentIndex(1);
        QTest::mouseClick(d->btnOK(), Qt::LeftButton);
    });
    QTest::keyClick(window_->Gev(), Qt::Key_F5);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Field(0, "artist"), "架空の楽団");
    // No message at all: a vote with no service URL is skipped without a word.
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text.toStdString();
    EXPECT_EQ(window_->StatusText()->text(), kDefaultStatus);
}

TEST_P(CddbWindowTest, LookupThatCannotApplyWarns) {
    // The only match's track count differs from the two files loaded; the message below gives both
    // counts.
    CddbServer server({"--reply", "cddb query=200 rock 13026c03 A / B"});
    Start(server, {"title=Only\nduration=30\n", "title=Two\nduration=40\n"});
    ScriptedMessages messages;
    OnDialog<TfrmSelect>([](TfrmSelect* d) { d->accept(); });
    QTest::keyClick(window_->Gev(), Qt::Key_F5);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "トラック数 (2) とアルバム情報の曲数 (3) が一致しないため、タグに設定できませんでした.");
    // Nothing was applied, so the title has no star.
    EXPECT_EQ(window_->windowTitle(), "Sorvane");
}

// Ctrl+W: the submit dialog offers the server's categories with the first track's genre
// selected (letter case ignored); a compilation submits "title/artist".
TEST_P(CddbWindowTest, SubmissionByCtrlWWithTheSubmitDialog) {
    CddbServer server;
    Start(server, {"title=Song\nartist=Singer\nalbum=Mix\ngenre=ROCK\nyear=2020\nduration=61\n",
                   "title=\nartist=Singer\nduration=62\n"});
    ScriptedMessages messages;
    bool shown = false;
    OnDialog<TfrmRegister>([&](TfrmRegister* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), "CDDB登録");
        EXPECT_EQ(d->edtTitle()->text(), "Mix");
        EXPECT_EQ(d->edtArtist()->text(), "Singer");
        EXPECT_EQ(d->cbCategory()->count(), 11);
        // The first track's genre ROCK selects the server's rock despite the case; since the box
        // is not editable, only server categories can be chosen.
        EXPECT_EQ(d->cbCategory()->currentText(), "rock");
        EXPECT_FALSE(d->cbCategory()->isEditable());
        d->edtTitle()->setText(QStringLiteral("Mix 2"));
        d->cbCompilation()->setChecked(true);
        QTest::mouseClick(d->btnOK(), Qt::LeftButton);
    });
    QTest::keyClick(window_->Gev(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(shown);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "アルバムをCDDBに登録しました.");
    const auto posts = server.Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    const QString body = posts[0].value("body").toString();
    // With compilation on, each track title is written as title/artist, so the untitled second
    // track becomes "/Singer"; lines end in CR LF.
    EXPECT_TRUE(body.contains("DTITLE=Singer / Mix 2\r\nDYEAR=2020\r\nDGENRE=rock\r\nTTITLE0=Song/Singer\r\n"
                              "TTITLE1=/Singer\r\n"))
        << body.toStdString();
    // The server reports whether it accepted the body; "problem" explains a refusal.
    EXPECT_TRUE(posts[0].value("accepted").toBool()) << posts[0].value("problem").toString().toStdString();
    EXPECT_EQ(window_->StatusText()->text(), kDefaultStatus);
    EXPECT_EQ(window_->windowTitle(), "Sorvane");  // a submission changes no track

    // Cancelled, and with no category chosen: nothing is sent.
    OnDialog<TfrmRegister>([](TfrmRegister* d) { QTest::mouseClick(d->btnCancel(), Qt::LeftButton); });
    window_->Action(QStringLiteral("miRegister"))->trigger();
    OnDialog<TfrmRegister>([](TfrmRegister* d) {
        // With no category chosen, accepting directly reaches the check after the dialog, which
        // refuses with the invalid-tag message.
        d->cbCategory()->setCurrentIndex(-1);
        d->accept();
    });
    window_->Action(QStringLiteral("miRegister"))->trigger();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, "タグの内容が不正です。正しく入力されているか確認して下さい。");
    // Neither the cancel nor the refusal sent anything; the only post is still the first one.
    EXPECT_EQ(server.Requests("POST").size(), 1u);
}

// A sort by a column shows the tracks in another order; the lookup still makes the disc
// of the tracks by their numbers (7, 8, 9) and gives each its own title.
TEST_P(CddbWindowTest, ALookupAfterASortUsesTheDiscOrder) {
    CddbServer server;
    Start(server, {"title=Zeta\ntrack=7\nduration=200.5\n", "title=Alpha\ntrack=8\nduration=180.25\n",
                   "title=Mid\ntrack=9\nduration=240\n"});
    TfrmMain& w = *window_;
    // Sorts by title, putting Alpha first, which was track 8.
    w.GevColumnClick(w.Gev(), w.Gev()->GevColumns().IndexOfField(QStringLiteral("title")));
    ASSERT_EQ(Field(0, "title"), "Alpha");
    ScriptedMessages messages;
    OnDialog<TfrmSelect>([](TfrmSelect* d) {
        d->cbList()->setCurrentIndex(1);
        QTest::mouseClick(d->btnOK(), Qt::LeftButton);
    });
    QTest::keyClick(w.Gev(), Qt::Key_F5);
    EXPECT_TRUE(messages.shown.empty()) << (messages.shown.empty() ? "" : messages.shown[0].text.toStdString());
    bool queried = false;
    // The query must carry the values built in disc order: space-separated in a line-protocol
    // command or plus-separated in a gateway query, so either form counts.
    for (const QJsonObject& r : server.Log()) {
        const QString text = r.value("line").toString() + r.value("query").toString();
        queried = queried || text.contains(QStringLiteral("150 15187 28706 622")) ||
                  text.contains(QStringLiteral("150+15187+28706+622"));
    }
    EXPECT_TRUE(queried);
    // The grid keeps its order (Alpha, Mid, Zeta); each track has the title of its place
    // on the disc.
    EXPECT_EQ(Field(0, "track"), "2");
    EXPECT_EQ(Field(0, "title"), "Second Song");
    EXPECT_EQ(Field(1, "title"), "終わりの歌");
    EXPECT_EQ(Field(2, "title"), "はじまりの歌");
    EXPECT_EQ(Field(2, "track"), "1");
}

// A file dropped from another program while a workflow waits on a server is no input to
// Qt, so it arrives; the list must not change under the workflow.
TEST_P(CddbWindowTest, NothingChangesTheListWhileAWorkflowWaits) {
    CddbServer server({"--stall", "cddb query=600"});
    ListAlbum(server, true);
    TfrmMain& w = *window_;
    WriteFileBytes(dir_ / "music" / "4.tst", "title=Dropped\nduration=10\n");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Q(dir_ / "music" / "4.tst"))});
    QStringList refused;
    // Tries a drop, then a sort, a tab change and a save, recording each refused enter and drop;
    // none of the other actions may take effect either.
    const auto dropNow = [&](const char* when) {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        if (!enter.isAccepted()) refused << QString::fromLatin1(when) + QStringLiteral(" enter");
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &drop);
        // The count still being 3 means the drop was refused.
        if (session_->Tracks().Count() == 3) refused << QString::fromLatin1(when) + QStringLiteral(" drop");
        // Neither a sort nor another tab nor a save may start either.
        w.GevColumnClick(w.Gev(), w.Gev()->GevColumns().IndexOfField(QStringLiteral("title")));
        w.Logic().SortBy(QStringLiteral("duration"));
        w.tsMode()->setCurrentIndex(1);
        w.RunCommand(Command::Save);
    };
    // Fires while the stalled query is still waiting for its reply.
    QTimer::singleShot(150, &w, [&] { dropNow("query"); });
    // The vote hook tries the same again at the vote step.
    w.Workflows().VoteAlbum = [&](const QByteArray&, const QByteArray&, const QByteArray&) {
        dropNow("vote");
        return 0;
    };
    ScriptedMessages messages;
    OnDialog<TfrmSelect>([&](TfrmSelect* d) {
        dropNow("dialog");
        d->cbList()->setCurrentIndex(1);
        QTest::mouseClick(d->btnOK(), Qt::LeftButton);
    });
    QTest::keyClick(w.Gev(), Qt::Key_F5);
    // All three waits refuse both the enter and the drop, in the order the workflow reaches them.
    EXPECT_EQ(refused,
              QStringList({"query enter", "query drop", "dialog enter", "dialog drop", "vote enter", "vote drop"}));
    EXPECT_TRUE(messages.shown.empty()) << (messages.shown.empty() ? "" : messages.shown[0].text.toStdString());
    ASSERT_EQ(session_->Tracks().Count(), 3);
    EXPECT_EQ(Field(0, "title"), "はじまりの歌");
    EXPECT_EQ(Field(1, "title"), "Second Song");
    // The tab change was refused as well.
    EXPECT_EQ(w.tsMode()->currentIndex(), 0);
    EXPECT_EQ(w.windowTitle(), "Sorvane *");  // applied, not saved
    // The file on disk keeps its old title, so the save was refused.
    EXPECT_NE(test::ReadFileBytes(dir_ / "music" / "1.tst").find("title=Old1"), std::string::npos);

    // Once it has ended, a drop is taken again.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The modified tracks raise a save question first; answering No lets the drop go ahead, and
    // the list grows to four.
    messages.Answer(MsgResult::No);  // the save question of the drop
    QCoreApplication::sendEvent(&w, &drop);
    EXPECT_EQ(session_->Tracks().Count(), 4);
}

// Each test runs twice, named Tcp and Http after the protocol.
INSTANTIATE_TEST_SUITE_P(BothProtocols, CddbWindowTest, ::testing::Values(pmCDDB, pmCDDBP),
                         [](const auto& info) { return info.param == pmCDDB ? "Tcp" : "Http"; });

}  // namespace
}  // namespace sorv
