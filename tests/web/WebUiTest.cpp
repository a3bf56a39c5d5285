// The artwork dialog, the ranking command and the About box in the real main window
// (offscreen platform), against tests/web/web_server.py; message boxes answered by a script.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "WebServer.h"
#include "WebTestSupport.h"
#include "cddb/CDDBCommunicator.h"
#include "controls/GridEditableView.h"
#include "core/AppInfo.h"
#include "ui/AboutForm.h"
#include "ui/ArtworkDialog.h"
#include "ui/MainWindow.h"
#include "version.h"

namespace sorv {

// Takes the URLs the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registers this object for the http, https and mailto schemes, so QDesktopServices::openUrl
    // calls Open instead of the desktop and each address lands in urls. The destructor removes the
    // handlers again.
    explicit UrlCatcher() {
        for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList urls;
public slots:
    void Open(const QUrl& url) { urls << url.toString(); }
};

namespace {

namespace fs = std::filesystem;
using test::Picture;
using test::Q;
using test::ScriptedMessages;
using test::TempDir;
using test::WebServer;
using test::WritePicture;

const QString kTestPlugins = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");

class WebUiTest : public ::testing::Test {
protected:
    // One track whose artist "A&B" and album "Best Of" show how the artwork request and the
    // proposed file name treat "&" and a blank. config_ points into the session's settings, so the
    // tests change what the window reads by writing through it.
    void SetUp() override {
        fs::create_directory(dir_ / "music");
        test::WriteFileBytes(dir_ / "music" / "01.tst", "title=One\nartist=A&B\nalbum=Best Of\n");
        session_ = std::make_unique<Session>(Q(dir_ / "config.ini"));
        config_ = &session_->Settings();
    }
    void TearDown() override {
        // The window was given the session by reference, so the window goes first.
        window_.reset();
        session_.reset();
    }

    // FormCreate must succeed before the window is shown, and processEvents lets the show take
    // effect before the test acts.
    TfrmMain& Start() {
        window_ = std::make_unique<TfrmMain>(*session_, MainWindowOptions{kTestPlugins, Q(dir_ / "music"), {}});
        EXPECT_TRUE(window_->FormCreate());
        window_->show();
        QCoreApplication::processEvents();
        return *window_;
    }
    // The three JPEGs differ only in size (8, 16 and 32 pixels), so a picture's width tells which
    // one was downloaded; the 24-pixel PNG covers the non-JPEG case.
    void UseServer(const WebServer& server) {
        config_->WebServiceUrl = QString::fromStdString(server.Url());
        WritePicture(Picture(8, 8, Qt::red), server.FilesDir() / "small.jpg", "jpeg");
        WritePicture(Picture(16, 16, Qt::green), server.FilesDir() / "medium.jpg", "jpeg");
        WritePicture(Picture(32, 32, Qt::blue), server.FilesDir() / "large.jpg", "jpeg");
        WritePicture(Picture(24, 24, Qt::yellow), server.FilesDir() / "picture.png", "png");
    }
    void SelectFirst() {
        // A failed ASSERT here ends only this helper, not the calling test.
        ASSERT_GE(session_->Tracks().Count(), 1);
        window_->Gev()->SetSelected(0, true);
    }
    // Runs the artwork command; `inDialog` runs while the dialog is open (it is closed after).
    // The window handles its timers while it waits for the download, so the dialog is
    // looked for until it shows (or the command ends without one).
    bool RunArtwork(const std::function<void(TfrmArtwork&)>& inDialog) {
        // RunCommand does not return while the dialog is open, so a 10 ms timer on the window
        // looks for the dialog. The opened flag keeps inDialog to a single run, and reject closes
        // the dialog so the command can end. If no dialog ever shows, the command ends by itself
        // and false comes back.
        bool opened = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, window_.get(), [&] {
            auto* dialog = qobject_cast<TfrmArtwork*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || opened) return;
            opened = true;
            poll.stop();
            inDialog(*dialog);
            dialog->reject();
        });
        poll.start();
        window_->RunCommand(Command::GetArtwork);
        poll.stop();
        return opened;
    }
    // Runs `handle` on the next modal widget of type T once it is shown.
    template <typename T>
    static void OnModal(const std::function<void(T*)>& handle) {
        // The timer is made on the heap because it must outlive this call. It stops and deletes
        // itself on the first visible match, and the handler is copied into the lambda.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, handle] {
            auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!widget || !widget->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            handle(widget);
        });
        timer->start();
    }
    QString Status() const { return window_->StatusText()->text(); }

    TempDir dir_;
    std::unique_ptr<Session> session_;
    TConfigData* config_ = nullptr;
    std::unique_ptr<TfrmMain> window_;
};

TEST_F(WebUiTest, ArtworkOfTheSelectedTrackShownSwitchedAndSaved) {
    WebServer server;
    ASSERT_TRUE(server.Running());
    UseServer(server);
    TfrmMain& w = Start();
    QAction* action = w.Action(QStringLiteral("miGetArtwork"));
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isEnabled());
    // F9 is the shortcut that AFreshInstallSaysWhatIsNotSet later presses on the grid.
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::Key_F9));
    SelectFirst();

    ScriptedMessages messages;
    const QString music = Q(dir_ / "music") + QLatin1Char('/');
    const bool opened = RunArtwork([&](TfrmArtwork& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("アートワーク取得"));
        EXPECT_EQ(d.tcSize->count(), 3);
        EXPECT_EQ(d.tcSize->tabText(0), QStringLiteral("&Small"));
        EXPECT_EQ(d.tcSize->tabText(2), QStringLiteral("&Large"));
        EXPECT_EQ(d.btnSave->text(), QStringLiteral("保存(&S)"));
        EXPECT_EQ(d.btnCancel->text(), QStringLiteral("キャンセル(&C)"));
        // The large tab is selected at the start and shows the 32-pixel picture.
        EXPECT_EQ(d.tcSize->currentIndex(), 2);
        EXPECT_EQ(d.Picture().width(), 32);
        EXPECT_EQ(Status(), QStringLiteral("ダウンロード中.."));
        // The gauge went to the image's full size.
        const qint64 size = static_cast<qint64>(fs::file_size(server.FilesDir() / "large.jpg"));
        EXPECT_EQ(w.gProgress()->maximum(), size);
        EXPECT_EQ(w.gProgress()->value(), size);
        // BaseName is the track's folder plus "artist-album", with "&" and the blank kept. The
        // proposal adds the size word of the current tab.
        EXPECT_EQ(d.BaseName, music + QStringLiteral("A&B-Best Of"));
        EXPECT_EQ(d.ProposedFileName(), music + QStringLiteral("A&B-Best Of-Large.jpg"));

        // Switching to the medium tab downloads the 16-pixel picture.
        d.tcSize->setCurrentIndex(1);
        EXPECT_EQ(d.Picture().width(), 16);
        QString proposed;
        // Replacing AskSaveFileName skips the file dialog and records the name the dialog would
        // have offered.
        d.AskSaveFileName = [&](const QString& p) {
            proposed = p;
            return p;
        };
        QTest::mouseClick(d.btnSave, Qt::LeftButton);
        EXPECT_EQ(proposed, music + QStringLiteral("A&B-Best Of-Medium.jpg"));
        EXPECT_EQ(Status(), QStringLiteral("保存完了."));

        // A name that cannot be written.
        d.AskSaveFileName = [&](const QString&) { return Q(dir_ / "no such folder" / "x.jpg"); };
        messages.Answer(MsgResult::Ok);
        QTest::mouseClick(d.btnSave, Qt::LeftButton);
    });
    EXPECT_TRUE(opened);
    QImageReader saved(music + QStringLiteral("A&B-Best Of-Medium.jpg"));
    EXPECT_EQ(saved.format(), QByteArray("jpeg"));
    EXPECT_EQ(saved.size(), QSize(16, 16));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("保存に失敗しました"));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("エラー"));
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Error);
    EXPECT_EQ(messages.unexpected, 0);

    // The search asked for the track's artist and album; each tab change downloaded again.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_GE(requests.size(), 5u);
    // The artwork query encodes "&" as %26 and the blank as "+" and asks for Shift-JIS. Each image
    // is asked for with HEAD, for its size, before the GET.
    EXPECT_EQ(requests[0], "GET /sorvane/artwork.cgi?act=get&artist=A%26B&album=Best+Of&encode=SJIS");
    EXPECT_EQ(requests[1], "HEAD /files/large.jpg");
    EXPECT_EQ(requests[2], "GET /files/large.jpg");
    EXPECT_EQ(requests[4], "GET /files/medium.jpg");
}

TEST_F(WebUiTest, OnlyTheSmallImageExists) {
    // The artwork reply names only the small image; the other lines are empty.
    WebServer server({"--artwork", "{base}/files/small.jpg\\n\\n\\n"});
    ASSERT_TRUE(server.Running());
    UseServer(server);
    Start();
    SelectFirst();
    ScriptedMessages messages;
    messages.Answer(MsgResult::Ok);
    const bool opened = RunArtwork([&](TfrmArtwork& d) {
        // With no large image, the large tab stays selected and shows the small picture, and the
        // proposed name still ends in "-Large.jpg".
        EXPECT_EQ(d.tcSize->currentIndex(), 2) << "the large tab stays selected";
        EXPECT_EQ(d.Picture().width(), 8);
        EXPECT_EQ(d.ProposedFileName().right(10), QStringLiteral("-Large.jpg"));
        // Leaving the tab and coming back shows nothing, since no large image exists.
        d.tcSize->setCurrentIndex(0);
        d.tcSize->setCurrentIndex(2);
        EXPECT_TRUE(d.Picture().isNull());
        EXPECT_TRUE(d.imgPicture->pixmap().isNull());
        bool asked = false;
        d.AskSaveFileName = [&](const QString&) {
            asked = true;
            return QString();
        };
        // With no picture, the save ends in an error box before any file name is asked for.
        QTest::mouseClick(d.btnSave, Qt::LeftButton);
        EXPECT_FALSE(asked) << "nothing to save: no save dialog";
    });
    EXPECT_TRUE(opened);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("保存する画像がありません。"));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("エラー"));
}

TEST_F(WebUiTest, NonJpegLargeFallsBackToMedium) {
    // The large entry is a PNG, so the medium JPEG is shown in its place and no message appears.
    WebServer server({"--artwork", "{base}/files/small.jpg\\n{base}/files/medium.jpg\\n{base}/files/picture.png\\n"});
    ASSERT_TRUE(server.Running());
    UseServer(server);
    Start();
    SelectFirst();
    ScriptedMessages messages;
    EXPECT_TRUE(RunArtwork([&](TfrmArtwork& d) { EXPECT_EQ(d.Picture().width(), 16); }));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(WebUiTest, ArtworkCommandMessages) {
    // The artwork reply names no image at all.
    WebServer server({"--artwork", "\\n\\n\\n"});
    ASSERT_TRUE(server.Running());
    UseServer(server);
    Start();
    // Each run answers one box with Ok and expects the command to end without opening the dialog.
    const auto runExpecting = [&](const char* text, const char* caption, MsgIcon icon) {
        ScriptedMessages messages;
        messages.Answer(MsgResult::Ok);
        EXPECT_FALSE(RunArtwork([](TfrmArtwork&) {}));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(text));
        EXPECT_EQ(messages.shown[0].caption, QString::fromUtf8(caption));
        EXPECT_EQ(messages.shown[0].icon, icon);
    };
    // With nothing selected, a warning appears and the server is not asked.
    runExpecting("項目を選択してください。", "注意", MsgIcon::Warning);
    EXPECT_TRUE(server.Requests().empty());
    SelectFirst();
    runExpecting("アートワークは見つかりませんでした。", "エラー", MsgIcon::Error);
    // The status line still shows the search state after the not-found box.
    EXPECT_EQ(Status(), QStringLiteral("検索中.."));
    EXPECT_EQ(server.Requests().size(), 1u);

    config_->WebServiceUrl.clear();
    // With no service address set, the command stops before any request.
    runExpecting("アートワークサービスが設定されていません。", "注意", MsgIcon::Warning);
    EXPECT_EQ(server.Requests().size(), 1u);

    config_->WebServiceUrl = QStringLiteral("http://127.0.0.1:%1").arg(test::ClosedPort());
    // A service on a closed port fails when the address is opened, and the box carries the
    // application's caption.
    runExpecting("InternetOpenUrl エラー", "Sorvane", MsgIcon::Error);
}

// A new user has no web service, web site or contact address: each feature that needs
// one says so, and nothing is requested anywhere.
TEST_F(WebUiTest, AFreshInstallSaysWhatIsNotSet) {
    // The config is the fresh one from SetUp, with no service, site or contact address set.
    UrlCatcher catcher;
    TfrmMain& w = Start();
    QApplication::setActiveWindow(&w);
    w.Gev()->setFocus();
    SelectFirst();
    {
        ScriptedMessages messages;
        messages.Answer(MsgResult::Ok);
        // The key goes to the grid, so the shortcut itself is exercised and not just the action.
        QTest::keyClick(w.Gev(), Qt::Key_F9);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("アートワークサービスが設定されていません。"));
        EXPECT_EQ(messages.shown[0].caption, QStringLiteral("注意"));
    }
    QTest::keyClick(w.Gev(), Qt::Key_F6);
    EXPECT_EQ(Status(), QString::fromUtf8(kNoWebSiteStatus));
    // Clearing the status lets the check after the About box show that the banner click wrote it
    // again.
    w.Logic().ShowStatus(QString());

    bool opened = false;
    // The handler must be set up before trigger, which does not return while the About box is
    // open.
    OnModal<TAboutForm>([&](TAboutForm* f) {
        opened = true;
        EXPECT_TRUE(f->lblMail->text().isEmpty());
        EXPECT_FALSE(f->Label2->isVisibleTo(f)) << "no \"mail:\" caption without an address";
        EXPECT_FALSE(f->lblMail->isVisibleTo(f));
        QTest::mouseClick(f->lblMail, Qt::LeftButton);
        QTest::mouseClick(f->imgBanner, Qt::LeftButton, {}, QPoint(10, 10));
        f->accept();
    });
    w.Action(QStringLiteral("miVersion"))->trigger();
    EXPECT_TRUE(opened);
    EXPECT_EQ(Status(), QString::fromUtf8(kNoWebSiteStatus));
    // Neither the mail label nor the banner opened anything.
    EXPECT_TRUE(catcher.urls.isEmpty()) << catcher.urls.join(' ').toStdString();
}

// An image server that sends a byte now and then: the window keeps painting, the user is
// asked whether to keep waiting once the download has had its time, and "no" ends the
// command with the time-out message (the smaller sizes are not tried).
TEST_F(WebUiTest, ASlowDownloadKeepsTheWindowPaintedAndAsksToWait) {
    // Only the large image is sent slowly, and its download gets a 1000 ms time limit.
    WebServer server({"--drip", "/files/large=150"});
    ASSERT_TRUE(server.Running());
    UseServer(server);
    HttpLimits limits;
    limits.downloadTimeoutMs = 1000;
    test::ScopedHttpLimits scoped(limits);
    TfrmMain& w = Start();
    SelectFirst();
    ScriptedMessages messages;
    // Yes answers the first question, No the second, and Ok the time-out error box.
    messages.Answer(MsgResult::Yes);
    messages.Answer(MsgResult::No);
    messages.Answer(MsgResult::Ok);
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunArtwork([](TfrmArtwork&) {}));
    const double seconds = test::SecondsSince(start);
    clock.stop();
    // At least 1.9 s: the first period, then the second one granted by Yes, before No ends the
    // download.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 5.0);
    // At 20 ms a tick, 10 ticks need about 200 ms of running event loop during the download.
    EXPECT_GE(ticks, 10) << "the window's timers ran (and it painted) while it waited";
    ASSERT_EQ(messages.shown.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(messages.shown[i].text, QStringLiteral("サーバーからの応答がありません。続けて待ちますか？"));
        EXPECT_EQ(messages.shown[i].caption, QStringLiteral("データ受信"));
        EXPECT_EQ(messages.shown[i].buttons, MsgButtons::YesNo);
    }
    EXPECT_EQ(messages.shown[2].text, QStringLiteral("InternetReadFile タイムアウト"));
    EXPECT_EQ(messages.shown[2].caption, QStringLiteral("Sorvane"));
    EXPECT_EQ(messages.shown[2].icon, MsgIcon::Error);
    const std::vector<std::string> requests = server.Requests();
    // After giving up, the command does not ask for the medium image.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /files/medium.jpg"), 0);
    // The window takes commands again.
    EXPECT_TRUE(w.Action(QStringLiteral("miGetArtwork"))->isEnabled());
}

// Tags from outside cannot take the proposed name out of the track's folder, and the save
// dialog asks before it replaces a file.
TEST_F(WebUiTest, SavingProposesANameInTheFolderAndAsksBeforeReplacing) {
    // An artist tag with "../" parts, which must not lead the proposed file out of the music
    // folder.
    test::WriteFileBytes(dir_ / "music" / "01.tst", "title=One\nartist=../../victim\nalbum=x\n");
    WebServer server;
    ASSERT_TRUE(server.Running());
    UseServer(server);
    Start();
    SelectFirst();
    const QString music = Q(dir_ / "music") + QLatin1Char('/');
    // Each "/" and the leading "." of "../../victim" become "_", so the name stays inside the
    // folder.
    const QString taken = music + QStringLiteral("_._.._victim-x-Large.jpg");
    test::WriteFileBytes(fs::path(taken.toStdString()), "mine");
    // The file dialog is accepted with its proposed name, and the question about replacing comes
    // as a QMessageBox. The inner OnModal is set up before the accept, so it is already waiting
    // when the box shows. A No leaves the file dialog open, so it is rejected 50 ms later.
    const auto saveAnswering = [&](QMessageBox::StandardButton answer) {
        bool asked = false;
        EXPECT_TRUE(RunArtwork([&](TfrmArtwork& d) {
            EXPECT_EQ(d.ProposedFileName(), taken);
            OnModal<QFileDialog>([&](QFileDialog* files) {
                OnModal<QMessageBox>([&, files](QMessageBox* box) {
                    asked = true;
                    box->button(answer)->click();
                    // Declined: the file dialog stays for another name; it is closed here.
                    if (answer == QMessageBox::No) QTimer::singleShot(50, files, &QFileDialog::reject);
                });
                QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
            });
            QTest::mouseClick(d.btnSave, Qt::LeftButton);
        }));
        EXPECT_TRUE(asked);
    };
    saveAnswering(QMessageBox::No);
    // After the No, the existing file keeps its bytes.
    EXPECT_EQ(test::ReadFileBytes(fs::path(taken.toStdString())), "mine");
    saveAnswering(QMessageBox::Yes);
    // After the Yes, the file holds the 32-pixel large picture.
    EXPECT_EQ(QImageReader(taken).size(), QSize(32, 32));
    EXPECT_EQ(Status(), QStringLiteral("保存完了."));
    // Nothing was written at the place the raw tag pointed to.
    EXPECT_FALSE(fs::exists(dir_ / "victim-x-Large.jpg"));
}

TEST_F(WebUiTest, UnknownSizeShowsABusyGauge) {
    TfrmMain& w = Start();
    // With a zero maximum, position 0 sets the gauge maximum to 1, an empty gauge. A nonzero
    // position sets the maximum to 0, which QProgressBar draws as busy. A known size is used as
    // given.
    w.Logic().SetProgress(0, 0);
    EXPECT_EQ(w.gProgress()->maximum(), 1);
    w.Logic().SetProgress(0, 4096);
    EXPECT_EQ(w.gProgress()->maximum(), 0);
    w.Logic().SetProgress(4096, 4096);
    EXPECT_EQ(w.gProgress()->maximum(), 4096);
    EXPECT_EQ(w.gProgress()->value(), 4096);
}

TEST_F(WebUiTest, RankingOpensTheWebSitePage) {
    UrlCatcher catcher;
    // The trailing slash of the site leaves no double slash in the ranking address.
    config_->WebSiteUrl = QStringLiteral("https://site.example/");
    TfrmMain& w = Start();
    QAction* action = w.Action(QStringLiteral("miShowRanking"));
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::Key_F6));
    action->trigger();
    EXPECT_EQ(catcher.urls, QStringList{QStringLiteral("https://site.example/app/Sorvane/ranking/view.php")});
    // Without a site, triggering opens nothing more and only sets the status.
    config_->WebSiteUrl.clear();
    action->trigger();
    EXPECT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(Status(), QString::fromUtf8(kNoWebSiteStatus));
}

TEST_F(WebUiTest, AboutBoxTexts) {
    UrlCatcher catcher;
    config_->ContactAddress = QStringLiteral("team@sorvane.example");
    config_->WebSiteUrl = QStringLiteral("https://sorvane.example/");
    TfrmMain& w = Start();
    QAction* action = w.Action(QStringLiteral("miVersion"));
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::Key_F1));
    bool opened = false;
    // A zero-time single shot runs once the About box's event loop is going, when the box is the
    // active modal widget. If the box is not active then, the checks are skipped and opened stays
    // false.
    QTimer::singleShot(0, &w, [&] {
        auto* f = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
        if (!f) return;
        opened = true;
        EXPECT_EQ(f->windowTitle(), QStringLiteral("バージョン情報"));
        EXPECT_EQ(f->size(), QSize(311, 129));
        EXPECT_EQ(f->lnlName->text(), QStringLiteral("Sorvane"));
        EXPECT_TRUE(f->lnlName->font().bold());
        EXPECT_EQ(f->lblVer->text(), QStringLiteral("Version " SORVANE_FILE_VERSION));
        EXPECT_EQ(f->lblHolder->text(), QStringLiteral("Copyright (C) 2026 Sorvane developers"));
        EXPECT_EQ(f->Label2->text(), QStringLiteral("mail: "));
        EXPECT_FALSE(f->Label2->isEnabled());
        EXPECT_EQ(f->lblMail->text(), QStringLiteral("team@sorvane.example"));
        EXPECT_TRUE(f->Label2->isVisibleTo(f));
        EXPECT_TRUE(f->lblMail->isVisibleTo(f));
        EXPECT_EQ(f->imgBanner->pixmap().size(), QSize(88, 31));
        EXPECT_EQ(f->imgBanner->toolTip(), QStringLiteral("HomePage"));
        EXPECT_EQ(f->Image1->pixmap().size(), QSize(32, 32));
        EXPECT_EQ(f->Button1->text(), QStringLiteral("&OK"));
        EXPECT_TRUE(f->Button1->isDefault());
        // The mail label opens a mailto address and the banner opens the site, in that order; the
        // OK button closes the box.
        QTest::mouseClick(f->lblMail, Qt::LeftButton);
        QTest::mouseClick(f->imgBanner, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseClick(f->Button1, Qt::LeftButton);
    });
    action->trigger();
    EXPECT_TRUE(opened);
    EXPECT_EQ(catcher.urls,
              (QStringList{QStringLiteral("mailto:team@sorvane.example"), QStringLiteral("https://sorvane.example/")}));

    // Without a site the banner only says so in the status line.
    config_->WebSiteUrl.clear();
    // A form made directly, with a status callback that writes to the window's status line.
    TAboutForm form(
        *config_, [&](const QString& text) { w.Logic().ShowStatus(text); }, &w);
    // With the site cleared, the banner click opens nothing and only writes the status.
    form.imgBannerClick();
    EXPECT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(Status(), QString::fromUtf8(kNoWebSiteStatus));
}

TEST(WebVersion, TheBuildVersionIsTheCddbClientVersion) {
    const TAppInfo info = ReadAppInfo();
    // The file version has four dot-separated parts.
    EXPECT_EQ(info.FileVersion.split(QLatin1Char('.')).size(), 4) << info.FileVersion.toStdString();
    TConfigData config{QString()};
    EXPECT_EQ(config.Version, info.FileVersion);
    TCDDBCommunicator communicator;
    // The CDDB client takes its version from the config, whose fresh value is the build's file
    // version.
    communicator.ApplyConfig(config);
    EXPECT_EQ(QString::fromStdString(communicator.ActiveClient().Version()), info.FileVersion);
}

}  // namespace
}  // namespace sorv

#include "WebUiTest.moc"
