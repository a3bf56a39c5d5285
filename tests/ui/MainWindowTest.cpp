// The real main window under Qt's offscreen platform: start-up, the tabs, loading,
// editing in the grids, saving and closing. Message boxes are answered by a script.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include "TestSupport.h"
#include "config/ConfigData.h"
#include "controls/GridEditableView.h"
#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "platform/IniFile.h"
#include "ui/LibConfigDialog.h"
#include "ui/MainWindow.h"
#include "ui/QtMessageService.h"
#include "ui/StartUp.h"
#include "ui/TextEditDialog.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScriptedMessages;
using test::TempDir;
using test::WriteFileBytes;

using test::Q;
const QString kTestPlugins = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<Session>(Q(dir_ / "config.ini"));
        config_ = &session_->Settings();
        fs::create_directory(Music(""));
    }
    void TearDown() override {
        window_.reset();
        session_.reset();
    }

    fs::path Music(const std::string& name) const { return dir_ / "music" / name; }
    void Make(const std::string& name, const std::string& title) {
        WriteFileBytes(Music(name), "title=" + title + "\n");
    }

    TfrmMain& Start(const QString& plugins = kTestPlugins) {
        window_ = std::make_unique<TfrmMain>(*session_, MainWindowOptions{plugins, Q(Music("")), {}});
        EXPECT_TRUE(window_->FormCreate());
        window_->show();
        QCoreApplication::processEvents();
        return *window_;
    }
    int Column(const char* field) const {
        return window_->Gev()->GevColumns().IndexOfField(QString::fromLatin1(field));
    }

    TempDir dir_;
    std::unique_ptr<Session> session_;
    TConfigData* config_ = nullptr;
    std::unique_ptr<TfrmMain> window_;
};

TEST_F(MainWindowTest, StartsWithTabsFromThePlugins) {
    TempDir empty;
    const struct {
        QString plugins;
        QString mode;
        QStringList tabs;
        int current;
        QString filter;
    } cases[] = {
        {Q(empty.path()) + "/*.so", "", {"全般"}, 0, "音楽ファイル()||すべてのファイル(*.*)|*.*"},
        {kTestPlugins,
         "Test tags",
         {"全般", "Test tags"},
         1,
         "音楽ファイル(*.tst;*.tsx)|*.tst;*.tsx|すべてのファイル(*.*)|*.*"},
        {kTestPlugins,
         "Gone",
         {"全般", "Test tags"},
         0,
         "音楽ファイル(*.tst;*.tsx)|*.tst;*.tsx|すべてのファイル(*.*)|*.*"},
    };
    for (const auto& c : cases) {
        ScriptedMessages messages;
        session_->Plugins().Clear();
        config_->Mode = c.mode;
        TfrmMain& w = Start(c.plugins);
        QStringList tabs;
        for (int i = 0; i < w.tsMode()->count(); ++i) tabs << w.tsMode()->tabText(i);
        EXPECT_EQ(tabs, c.tabs);
        EXPECT_EQ(w.tsMode()->currentIndex(), c.current);
        EXPECT_EQ(w.OpenFilter(), c.filter);
        EXPECT_TRUE(w.tsMode()->isVisible());
        EXPECT_GT(w.tsMode()->height(), 0);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane"));
        EXPECT_EQ(w.StatusText()->text(), QStringLiteral("Ready."));
        EXPECT_TRUE(messages.shown.empty());
        // Head grid: index, file name, landing column.
        ASSERT_EQ(w.GevHead()->GevColumns().Count(), 3);
        EXPECT_EQ(w.GevHead()->GevColumns()[1].Caption(), QStringLiteral("ファイル名"));
        window_.reset();
    }
}

// X11 and Wayland append a pinned display name to every window title that does not end
// with it ("Sorvane * — Sorvane", "確認 — Sorvane"); the application's name must leave
// the titles as the window and the message boxes set them.
TEST(StartUpTest, ApplicationNameLeavesWindowTitlesAlone) {
    const QString before = QCoreApplication::applicationName();
    InitApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Sorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
    QCoreApplication::setApplicationName(before);
}

TEST(StartUpTest, TheSplashIsOnTheScreenAndPaintedBeforeStartUpWork) {
    // ShowSplash returns before any start-up work; by then the window system shows the
    // window and its picture is painted (not a black or empty rectangle).
    std::unique_ptr<QWidget> splash = ShowSplash();
    ASSERT_NE(splash->windowHandle(), nullptr);
    EXPECT_TRUE(splash->windowHandle()->isExposed());
    const QImage shot = splash->screen()->grabWindow(splash->winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    // The picture's background colour fills much of the window.
    int background = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            if (shot.pixelColor(x, y) == QColor(255, 248, 240)) ++background;
    EXPECT_GT(background, (shot.width() / 4) * (shot.height() / 4) / 3);
}

TEST(StartUpTest, QtsOwnTextsAreJapanese) {
    // Message-box buttons and the file dialog speak Japanese like the rest of the window.
    ASSERT_TRUE(InstallJapaneseQtTexts());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
}

TEST_F(MainWindowTest, CommandTableReachesTheWindow) {
    TfrmMain& w = Start();
    const struct {
        const char* name;
        const char* caption;
        const char* shortcut;
        bool enabled;
    } cases[] = {
        {"miSave", "タグの保存(&S)", "Ctrl+S", true},
        {"miExit", "終了(&X)", "Alt+F4", true},
        {"miFolderView", "フォルダビューの表示/非表示(&F)", "Ctrl+H", true},
        {"miListPlugin", "プラグイン一覧(&L)", "Ctrl+L", true},
        {"miCDDB", "アルバム検索(&S)", "F5", true},
        {"miRegister", "アルバム情報をサーバーへ登録する(&R)", "Ctrl+W", true},
        {"miCopyEmAll", "上メニューの項目全て（&L）", "Ctrl+D", true},
        {"miDelete", "項目の削除(&D)", "Ctrl+Del", true},
        {"miUpdateFolderView", "フォルダを更新する(&R)", "F5", true},
    };
    for (const auto& c : cases) {
        QAction* a = w.Action(QString::fromLatin1(c.name));
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(c.shortcut)) << c.name;
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.name;
    }
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"ファイル(&F)", "リスト(&L)", "タグ(&T)", "機能(&C)", "設定(&S)", "ヘルプ(&H)"}));
    EXPECT_EQ(w.tbTool()->actions().first()->toolTip(), QStringLiteral("リストのクリア(Ctrl+E)"));
    // The folder view toggle goes to the settings.
    w.Action(QStringLiteral("miFolderView"))->trigger();
    EXPECT_FALSE(config_->FolderViewVisible);
    EXPECT_FALSE(w.tvShell()->isVisible());
}

TEST_F(MainWindowTest, StoredShortcutsApplyAtFirstShow) {
    IniFile& ini = config_->Ini();
    ini.WriteString(QStringLiteral("Shortcut"), QStringLiteral("miSave"), QStringLiteral("Ctrl+Shift+S"));
    ini.WriteString(QStringLiteral("Shortcut"), QStringLiteral("miClear"), QString());
    ini.WriteString(QStringLiteral("Shortcut"), QStringLiteral("miExit"), QStringLiteral("Bogus+Key"));
    ini.WriteString(QStringLiteral("Shortcut"), QStringLiteral("mnFile"), QStringLiteral("Ctrl+K"));
    ini.WriteString(QStringLiteral("Shortcut"), QStringLiteral("miNoSuchItem"), QStringLiteral("Ctrl+J"));
    ScriptedMessages messages;
    TfrmMain& w = Start();
    const struct {
        const char* name;
        const char* shortcut;
    } cases[] = {{"miSave", "Ctrl+Shift+S"}, {"miClear", ""}, {"miExit", ""}, {"miAdd", "Ctrl+O"}};
    for (const auto& c : cases)
        EXPECT_EQ(w.Action(QString::fromLatin1(c.name))->shortcut().toString(QKeySequence::PortableText),
                  QString::fromLatin1(c.shortcut))
            << c.name;
    // Unknown keys give no shortcut, without a word at every start.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindowTest, EditsInTheGridAreStoredAndSaved) {
    Make("b.tst", "Two");
    Make("a.tst", "One");
    TfrmMain& w = Start();
    ASSERT_EQ(w.Gev()->RowCount(), 2);
    ASSERT_EQ(w.GevHead()->RowCount(), 2);
    EXPECT_EQ(w.GevHead()->Cell(0, 1), QStringLiteral("a.tst"));
    EXPECT_EQ(w.GevHead()->Cell(1, 0), QStringLiteral("2"));
    const int title = Column("title");
    ASSERT_GT(title, 0);
    EXPECT_EQ(w.Gev()->Cell(0, title), QStringLiteral("One"));

    // Typing in the in-place editor writes through at once.
    w.Gev()->EditCell(0, title);
    QWidget* editor = w.Gev()->InplaceEdit().ActiveTextControl();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "X");
    EXPECT_EQ(window_->Logic().CellText(session_->Tracks().Item(0), QStringLiteral("title")), QStringLiteral("OneX"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane *"));

    // The file name column of the head grid renames on save.
    w.GevHead()->SetCell(1, 1, QStringLiteral("曲.tst"));
    ScriptedMessages messages;
    w.RunCommand(Command::Save);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane"));
    EXPECT_NE(ReadFileBytes(Music("a.tst")).find("title=OneX"), std::string::npos);
    EXPECT_TRUE(fs::exists(Music("曲.tst")));
    EXPECT_FALSE(fs::exists(Music("b.tst")));
    EXPECT_EQ(w.GevHead()->Cell(1, 1), QStringLiteral("曲.tst"));

    // A column click sorts by its field.
    w.GevColumnClick(w.Gev(), title);
    EXPECT_EQ(w.Logic().SortField, QStringLiteral("title"));
    EXPECT_EQ(w.Gev()->Cell(0, title), QStringLiteral("OneX"));
    EXPECT_EQ(w.Gev()->Cell(1, title), QStringLiteral("Two"));
}

TEST_F(MainWindowTest, RightAtTheEndOfTheFileNameMovesIntoTheTags) {
    Make("a.tst", "One");
    TfrmMain& w = Start();
    w.GevHead()->EditCell(0, 1);
    QWidget* editor = w.GevHead()->InplaceEdit().ActiveTextControl();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Right);
    EXPECT_EQ(w.Gev()->InplaceEdit().EditingItem(), 0);
    EXPECT_EQ(w.Gev()->InplaceEdit().EditField(), 1);
    EXPECT_FALSE(w.GevHead()->InplaceEdit().IsEditing());
}

TEST_F(MainWindowTest, PluginTabsTakeTheirColumnsAndKeepTheirWidths) {
    Make("a.tst", "One");
    TfrmMain& w = Start();
    w.Gev()->GevColumns()[Column("title")].SetWidth(150);
    w.tsMode()->setCurrentIndex(1);
    ASSERT_EQ(w.Logic().CurrentTab(), 1);
    EXPECT_EQ(config_->Mode, QStringLiteral("Test tags"));
    const struct {
        const char* field;
        TGevEditorKind kind;
        bool readOnly;
    } cases[] = {{"title", gekMemo, false},    {"genre", gekDropDown, false}, {"mood", gekDropDownList, false},
                 {"comment", gekRefer, false}, {"duration", gekMemo, true},   {"rating", gekMemo, false}};
    for (const auto& c : cases) {
        const int col = Column(c.field);
        ASSERT_GT(col, 0) << c.field;
        EXPECT_EQ(w.Gev()->GevColumns()[col].EditorKind(), c.kind) << c.field;
        EXPECT_EQ(w.Gev()->GevColumns()[col].ReadOnly(), c.readOnly) << c.field;
    }
    ASSERT_NE(w.Gev()->GevColumns()[Column("mood")].Choices(), nullptr);
    EXPECT_EQ(*w.Gev()->GevColumns()[Column("mood")].Choices(), QStringList({"calm", "happy", "sad"}));
    EXPECT_EQ(w.Gev()->RowCount(), 1);
    w.tsMode()->setCurrentIndex(0);
    EXPECT_EQ(w.Gev()->GevColumns()[Column("title")].Width(), 150);
}

TEST_F(MainWindowTest, ATabChangeSortsTheReloadedList) {
    // Title order b, d, f, a, c, e: neither the order of creation nor its reverse, and
    // unlikely to be the order the folder lists them in.
    const char* titles[] = {"4", "1", "5", "2", "6", "3"};
    for (int i = 0; i < 6; ++i) Make(std::string(1, char('a' + i)) + ".tst", titles[i]);
    const QStringList byTitle = {"b.tst", "d.tst", "f.tst", "a.tst", "c.tst", "e.tst"};
    TfrmMain& w = Start();
    w.GevColumnClick(w.Gev(), Column("title"));
    const auto names = [&] {
        QStringList list;
        for (int i = 0; i < w.GevHead()->RowCount(); ++i) list << w.GevHead()->Cell(i, 1);
        return list;
    };
    ASSERT_EQ(names(), byTitle);
    for (int tab : {1, 0}) {
        w.tsMode()->setCurrentIndex(tab);
        ASSERT_EQ(w.Logic().CurrentTab(), tab);
        EXPECT_EQ(names(), byTitle) << tab;
        EXPECT_EQ(w.GevHead()->Cell(0, 0), QStringLiteral("1"));
    }
}

TEST_F(MainWindowTest, TheRowNumberColumnFitsItsNumbers) {
    for (int i = 0; i < 1000; ++i) Make("t" + std::to_string(i) + ".tst", "T");
    TfrmMain& w = Start();
    ASSERT_EQ(w.GevHead()->RowCount(), 1000);
    const QFontMetrics metrics(w.GevHead()->font());
    // The number is drawn after the 18-pixel icon; "1000" must not be cut.
    EXPECT_GE(w.GevHead()->GevColumns()[0].Width(), 18 + metrics.horizontalAdvance(QStringLiteral("1000")));
    // The head area follows, so the body's spacer still lies under it.
    int head = 0;
    for (int c = 0; c < w.GevHead()->GevColumns().Count(); ++c) head += w.GevHead()->GevColumns()[c].Width();
    EXPECT_EQ(w.Gev()->GevColumns()[0].Width(), head);
}

TEST_F(MainWindowTest, RowsOutOfViewShowTheirOwnTracksOrNothing) {
    // Rows are made when first shown or read. Far rows must show their own track; once
    // the list changes under the grid, rows not made yet show nothing rather than the
    // track that now sits at their number, until the refresh.
    for (int i = 0; i < 400; ++i) Make("t" + std::to_string(1000 + i) + ".tst", "T" + std::to_string(i));
    TfrmMain& w = Start();
    const int title = Column("title");
    ASSERT_EQ(w.Gev()->RowCount(), 400);
    const auto expectRow = [&](int row, const QString& number, const QString& name, const QString& text) {
        EXPECT_EQ(w.GevHead()->Cell(row, 0), number) << row;
        EXPECT_EQ(w.GevHead()->Cell(row, 1), name) << row;
        EXPECT_EQ(w.Gev()->Cell(row, title), text) << row;
    };
    expectRow(0, "1", "t1000.tst", "T0");
    expectRow(398, "399", "t1398.tst", "T398");
    EXPECT_FALSE(w.GevHead()->RowIcon(397).isNull());

    session_->Tracks().MoveTrack(399, 0);
    expectRow(0, "1", "t1000.tst", "T0");  // made before the move: as it was
    expectRow(398, "399", "t1398.tst", "T398");
    expectRow(350, "", "", "");  // not made yet: nothing
    w.Logic().RefreshGrid();
    expectRow(0, "1", "t1399.tst", "T399");
    expectRow(350, "351", "t1349.tst", "T349");
}

TEST_F(MainWindowTest, TypingDuringALoadWritesIntoNoTrack) {
    // The grids show a.tst and b.tst; a drop reloads the list in another order. A key
    // typed while the load runs must not land in whichever track then sits at its row.
    Make("b.tst", "Two");
    Make("a.tst", "One");
    fs::create_directory(dir_ / "drop");
    WriteFileBytes(dir_ / "drop" / "0.tst", "title=Zero\n");
    TfrmMain& w = Start();
    const int title = Column("title");
    w.Gev()->EditCell(0, title);
    ASSERT_TRUE(w.Gev()->InplaceEdit().IsEditing());
    bool editorLive = true, editAllowed = true;
    int typed = 0;
    QTimer::singleShot(0, &w, [&] {
        // Inside the load: the open editor and a new edit of row 0.
        editorLive = w.Gev()->InplaceEdit().IsEditing();
        if (QWidget* editor = w.Gev()->InplaceEdit().ActiveTextControl()) {
            QTest::keyClicks(editor, "X");
            ++typed;
        }
        w.Gev()->EditCell(0, title);
        editAllowed = w.Gev()->InplaceEdit().IsEditing();
        w.Gev()->SetCell(0, title, QStringLiteral("Typed"));
    });
    ScriptedMessages messages;
    w.DropPaths({Q(dir_ / "drop")});
    EXPECT_EQ(typed, 1);
    EXPECT_FALSE(editorLive);
    EXPECT_FALSE(editAllowed);
    ASSERT_EQ(session_->Tracks().Count(), 3);
    for (int i = 0; i < session_->Tracks().Count(); ++i) {
        const QString text = w.Logic().CellText(session_->Tracks().Item(i), QStringLiteral("title"));
        EXPECT_TRUE(text == "One" || text == "Two" || text == "Zero") << text.toStdString();
        EXPECT_EQ(w.Gev()->Cell(i, title), text);
    }
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane"));
    // Editing works again after the load.
    w.Gev()->EditCell(0, title);
    EXPECT_TRUE(w.Gev()->InplaceEdit().IsEditing());
}

TEST_F(MainWindowTest, CellsTakeAt255BytesAndCutValuesAreMarked) {
    std::string comment;
    for (int i = 0; i < 74; ++i) comment += "長い説明文";  // 1,110 bytes, handed out cut
    WriteFileBytes(Music("a.tst"), "title=" + std::string(250, 't') + "\ncomment=" + comment + "\n");
    TfrmMain& w = Start();
    const int title = Column("title"), note = Column("comment");
    ASSERT_GT(title, 0);
    ASSERT_GT(note, 0);
    EXPECT_TRUE(w.Gev()->CellMarked(0, note));
    EXPECT_FALSE(w.Gev()->CellMarked(0, title));

    // Typing stops at 255 bytes.
    w.Gev()->EditCell(0, title);
    QWidget* editor = w.Gev()->InplaceEdit().ActiveTextControl();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "123456789");
    EXPECT_EQ(w.Gev()->InplaceEdit().EditorText(), QString(250, u't') + QStringLiteral("12345"));
    EXPECT_EQ(w.Logic().CellText(session_->Tracks().Item(0), QStringLiteral("title")),
              QString(250, u't') + QStringLiteral("12345"));

    // The cut comment: a character more does not fit; taking one away asks, and No
    // puts it back as it was.
    const QString shown = w.Gev()->Cell(0, note);
    ScriptedMessages messages;
    messages.Answer(MsgResult::No);
    w.Gev()->EditCell(0, note);
    editor = w.Gev()->InplaceEdit().ActiveTextControl();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "X");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(w.Gev()->InplaceEdit().EditorText(), shown);
    QTest::keyClick(editor, Qt::Key_Backspace);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(w.Gev()->Cell(0, note), shown);
    EXPECT_EQ(w.Gev()->InplaceEdit().EditorText(), shown);
    EXPECT_TRUE(session_->Tracks().Item(0).IsTruncated("comment"));
    EXPECT_TRUE(w.Gev()->CellMarked(0, note));
}

TEST_F(MainWindowTest, CancelInTheSaveQuestionKeepsTheTab) {
    Make("a.tst", "One");
    TfrmMain& w = Start();
    const int columns = w.Gev()->GevColumns().Count();
    w.Gev()->SetCell(0, Column("title"), QStringLiteral("Changed"));
    ScriptedMessages messages;
    messages.Answer(MsgResult::Cancel);
    w.tsMode()->setCurrentIndex(1);
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(w.tsMode()->currentIndex(), 0);
    EXPECT_EQ(w.Logic().CurrentTab(), 0);
    EXPECT_EQ(w.Gev()->GevColumns().Count(), columns);
    EXPECT_EQ(w.Gev()->Cell(0, Column("title")), QStringLiteral("Changed"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane *"));
}

TEST_F(MainWindowTest, CancelButtonStopsALoad) {
    for (int i = 0; i < 6; ++i) Make("t" + std::to_string(i) + ".tst", "T");
    TempDir empty;
    TfrmMain& w = Start();
    w.Logic().ClearItems();
    // Pressed while the load waits for input after its first file.
    QMetaObject::invokeMethod(w.btnCancel(), &QPushButton::click, Qt::QueuedConnection);
    w.DropPaths({Q(Music(""))});
    EXPECT_EQ(session_->Tracks().Count(), 1);
    EXPECT_EQ(w.Logic().PathList.Count(), 6);
    EXPECT_FALSE(w.pnlCancel()->isVisible());
    EXPECT_EQ(w.StatusText()->text(), QStringLiteral("完了."));
}

TEST_F(MainWindowTest, ClosingDuringALoadStopsItFirst) {
    for (int i = 0; i < 6; ++i) Make("t" + std::to_string(i) + ".tst", "T");
    TfrmMain& w = Start();
    w.Logic().ClearItems();
    QMetaObject::invokeMethod(&w, &QWidget::close, Qt::QueuedConnection);
    w.DropPaths({Q(Music(""))});
    EXPECT_EQ(session_->Tracks().Count(), 1);  // the load stopped after its first file
    EXPECT_TRUE(w.isVisible());                // and the window waited for it
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
}

TEST_F(MainWindowTest, ClosingStoresTheNormalGeometryAndTheSortField) {
    config_->FormLeft = 30;
    config_->FormTop = 40;
    config_->FormWidth = 600;
    config_->FormHeight = 300;
    TfrmMain& w = Start();
    w.Logic().SortField = QStringLiteral("title");
    w.showMaximized();
    QCoreApplication::processEvents();
    ASSERT_NE(w.geometry().width(), 600);  // really maximised
    config_->FormWidth = 0;
    ASSERT_TRUE(w.close());
    EXPECT_EQ(config_->FormWidth, 600);
    EXPECT_EQ(config_->FormHeight, 300);
    EXPECT_EQ(config_->SortType, QStringLiteral("title"));
}

TEST_F(MainWindowTest, AFailedWriteIsAskedAboutAtClose) {
    Make("a.tst", "One");
    TfrmMain& w = Start();
    w.Gev()->SetCell(0, Column("title"), QStringLiteral("Changed"));
    fs::remove(Music("a.tst"));
    fs::create_directory(Music("a.tst"));  // the file can no longer be written
    {
        ScriptedMessages messages;
        messages.Answer(MsgResult::Ok);
        w.RunCommand(Command::Save);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, QStringLiteral("保存"));
    }
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane *"));
    const struct {
        MsgResult answer;
        bool open;
    } cases[] = {{MsgResult::Cancel, true}, {MsgResult::No, false}};
    for (const auto& c : cases) {
        ScriptedMessages messages;
        messages.Answer(c.answer);
        w.close();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("タグ情報は変更されています。保存しますか？"));
        EXPECT_EQ(w.isVisible(), c.open);
    }
}

TEST_F(MainWindowTest, AddressBarOpensFoldersAndRemembersThem) {
    Make("a.tst", "One");
    fs::create_directory(dir_ / "other");
    WriteFileBytes(dir_ / "other" / "x.tst", "title=X\n");
    WriteFileBytes(dir_ / "other" / "y.tst", "title=Y\n");
    TfrmMain& w = Start();
    const QString other = Q(dir_ / "other");
    // Unsaved values and Cancel: the list stays as it was.
    w.Gev()->SetCell(0, Column("title"), QStringLiteral("Changed"));
    const struct {
        MsgResult answer;
        int rows;
        QString firstName;
    } cases[] = {{MsgResult::Cancel, 1, "a.tst"}, {MsgResult::No, 2, "x.tst"}};
    for (const auto& c : cases) {
        ScriptedMessages messages;
        messages.Answer(c.answer);
        w.cbAddress()->setEditText(other);
        QTest::keyClick(w.cbAddress()->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(w.Gev()->RowCount(), c.rows);
        EXPECT_EQ(w.GevHead()->Cell(0, 1), c.firstName);
    }
    EXPECT_EQ(w.cbAddress()->currentText(), other + "/");
    EXPECT_GE(w.cbAddress()->findText(other), 0);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane"));
}

// Keys as the user types them: to the widget that has the keyboard focus.
void TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
}

TEST_F(MainWindowTest, EnterInTheAddressBarOpensTheTypedFolder) {
    Make("a.tst", "One");
    fs::create_directory(dir_ / "other");
    WriteFileBytes(dir_ / "other" / "x.tst", "title=X\n");
    TfrmMain& w = Start();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const struct {
        fs::path folder;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* first;
    } cases[] = {{dir_ / "other", Qt::Key_Return, Qt::NoModifier, "x.tst"},
                 {dir_ / "music", Qt::Key_Enter, Qt::KeypadModifier, "a.tst"}};
    for (const auto& c : cases) {
        w.cbAddress()->setFocus();
        w.cbAddress()->setEditText(Q(c.folder));
        TypeKey(c.key, c.modifiers);
        ASSERT_EQ(w.GevHead()->RowCount(), 1);
        EXPECT_EQ(w.GevHead()->Cell(0, 1), QString::fromLatin1(c.first));
        EXPECT_EQ(w.cbAddress()->currentText(), Q(c.folder) + "/");
    }
}

TEST_F(MainWindowTest, TheAddressIsSelectedWholeWhenItTakesTheFocus) {
    // By its key (Alt+D) or by Tab, typing then replaces the old path.
    Make("a.tst", "One");
    TfrmMain& w = Start();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const QString old = w.cbAddress()->currentText();
    ASSERT_FALSE(old.isEmpty());
    QWidget* before = w.cbAddress()->previousInFocusChain();
    while (before && (before->focusPolicy() & Qt::TabFocus) == 0) before = before->previousInFocusChain();
    ASSERT_NE(before, nullptr);
    // 0, 1: from the grid by Alt+D and by Tab, with part of the old text still selected
    // from an earlier visit; 2: Alt+D while the caret already stands inside the address.
    for (int how = 0; how < 3; ++how) {
        w.cbAddress()->setFocus();
        w.cbAddress()->lineEdit()->setSelection(1, 3);
        if (how < 2) w.GevHead()->setFocus();
        if (how == 1) {
            before->setFocus(Qt::OtherFocusReason);
            TypeKey(Qt::Key_Tab);
        } else {
            if (how == 2) w.cbAddress()->lineEdit()->setCursorPosition(4);
            TypeKey(Qt::Key_D, Qt::AltModifier);
        }
        ASSERT_TRUE(w.cbAddress()->hasFocus()) << how;
        QTest::keyClicks(QApplication::focusWidget(), "/tmp");
        EXPECT_EQ(w.cbAddress()->currentText(), QStringLiteral("/tmp")) << how;
        w.cbAddress()->setEditText(old);
    }
}

TEST_F(MainWindowTest, DroppingFilesAsksAboutUnsavedEdits) {
    Make("a.tst", "One");
    fs::create_directory(dir_ / "drop");
    WriteFileBytes(dir_ / "drop" / "z.tst", "title=Z\n");
    TfrmMain& w = Start();
    {
        // Nothing changed: the drop joins the list without a question.
        ScriptedMessages messages;
        w.DropPaths({Q(dir_ / "drop")});
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(w.Gev()->RowCount(), 2);
        EXPECT_EQ(w.Logic().PathList.Count(), 2);
    }
    // A drop reads every track again from its file, so unsaved values are asked about;
    // Cancel keeps the list and the edit.
    w.Gev()->SetCell(0, Column("title"), QStringLiteral("Changed"));
    ScriptedMessages messages;
    messages.Answer(MsgResult::Cancel);
    w.DropPaths({Q(Music(""))});
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("確認"));
    EXPECT_EQ(w.Gev()->RowCount(), 2);
    EXPECT_EQ(w.Gev()->Cell(0, Column("title")), QStringLiteral("Changed"));
}

TEST_F(MainWindowTest, PluginListDialogShowsEveryPlugin) {
    TfrmMain& w = Start();
    QTreeWidget* list = w.frmLibConfig()->lvLib();
    w.frmLibConfig()->Refill();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c) texts << list->topLevelItem(0)->text(c);
    EXPECT_EQ(texts, QStringList({"tstplug.so", ".tst,.tsx", "Test tags", "1.0", "Sorvane tests"}));
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("ライブラリ名"));
    ScriptedMessages messages;
    w.frmLibConfig()->btnConfigClick();  // no row selected: nothing
    EXPECT_TRUE(messages.shown.empty());
    list->setCurrentItem(list->topLevelItem(0));
    w.frmLibConfig()->btnConfigClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("設定項目はありません"));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("ライブラリ設定"));
}

TEST_F(MainWindowTest, MemoCellsAreEditedInTheTextDialog) {
    Make("a.tst", "One");
    TfrmMain& w = Start();
    const int comment = Column("comment");
    ASSERT_GT(comment, 0);
    const struct {
        bool accept;
        QString expected;
    } cases[] = {{false, ""}, {true, "line 1\nline 2"}};
    for (const auto& c : cases) {
        QString caption;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TfrmTextEdit*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            caption = dialog->windowTitle();
            dialog->mmText()->setPlainText(QStringLiteral("line 1\nline 2"));
            c.accept ? dialog->accept() : dialog->reject();
        });
        w.GevReferClick(0, comment);
        EXPECT_EQ(caption, QStringLiteral("commentの編集"));
        EXPECT_EQ(w.Gev()->Cell(0, comment), c.expected);
        EXPECT_EQ(window_->Logic().CellText(session_->Tracks().Item(0), QStringLiteral("comment")), c.expected);
        EXPECT_EQ(w.windowTitle(), c.accept ? QStringLiteral("Sorvane *") : QStringLiteral("Sorvane"));
    }
}

// A genre kept as an index into the plug-in's own list, whose indexes are not the host's.
TEST_F(MainWindowTest, ListIndexGenreShowsAndStoresItsChoiceOnBothTabs) {
    WriteFileBytes(Music("a.tig"), "title=A\ngenre=4\n");
    TfrmMain& w = Start(sorv::test::Q(sorv::test::TestPluginDir() / "index_genre/*.so"));
    ASSERT_EQ(w.tsMode()->count(), 2);
    ASSERT_EQ(w.Gev()->RowCount(), 1);
    const TTrackData& track = session_->Tracks().Item(0);
    int genre = Column("genre");
    ASSERT_GT(genre, 0);

    // "全般": a list-text column over the host's genres shows the track's choice.
    EXPECT_EQ(w.Gev()->Cell(0, genre), QStringLiteral("Rock"));
    const struct {
        const char* typed;
        const char* shown;
        int32_t stored;
    } general[] = {
        {"classic rock", "classic rock", 1},  // a choice, matched without regard to case
        {"Jazz", "Classic Rock", 1},          // a host genre but no choice of the track: refused
        {"17", "Classic Rock", 1},            // no index is typed into a text column
        {"", "", -1},
        {"COUNTRY", "COUNTRY", 2},
    };
    for (const auto& c : general) {
        w.Gev()->SetCell(0, genre, QString::fromUtf8(c.typed));
        EXPECT_EQ(w.Gev()->Cell(0, genre), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(track.GetValue("genre"), TagValue(c.stored)) << c.typed;
    }

    // Typed letter by letter in the cell editor: an incomplete text stays in the editor
    // and is taken back when editing leaves the cell.
    w.Gev()->EditCell(0, genre);
    auto* edit = qobject_cast<QLineEdit*>(w.Gev()->InplaceEdit().ActiveTextControl());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Zq"));
    EXPECT_EQ(edit->text(), QStringLiteral("Zq"));
    EXPECT_EQ(track.GetValue("genre"), TagValue(int32_t{2}));
    w.Gev()->EditCell(-1, 0);
    EXPECT_EQ(w.Gev()->Cell(0, genre), QStringLiteral("Country"));

    ScriptedMessages messages;
    w.RunCommand(Command::Save);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadFileBytes(Music("a.tig")), "title=A\ngenre=2\n");

    // The plug-in's tab: a list-index column; the cell holds the index, shows the choice.
    w.tsMode()->setCurrentIndex(1);
    genre = Column("genre");
    ASSERT_GT(genre, 0);
    EXPECT_EQ(w.Gev()->Cell(0, genre), QStringLiteral("2"));
    EXPECT_EQ(w.Gev()->GevColumns()[genre].DisplayText(w.Gev()->Cell(0, genre)), QStringLiteral("Country"));
    w.Gev()->SetCell(0, genre, QStringLiteral("4"));
    EXPECT_EQ(session_->Tracks().Item(0).GetValue("genre"), TagValue(int32_t{4}));
    w.RunCommand(Command::Save);
    EXPECT_EQ(ReadFileBytes(Music("a.tig")), "title=A\ngenre=4\n");
}

// The MP4 genre in "全般" is the genre chosen there, whatever the plug-in stores it as.
TEST_F(MainWindowTest, Mp4GenreChosenOnTheGeneralTab) {
    const QString m4a = Q(Music("song.m4a"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t",
                                            "0.3", "-c:a", "aac", "-metadata", "title=Old", m4a});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    TfrmMain& w = Start(Q(test::BinDir() / "plugins") + "/*.so");
    ASSERT_EQ(w.Gev()->RowCount(), 1);
    ASSERT_EQ(w.tsMode()->currentIndex(), 0);
    const int genre = Column("genre");
    ASSERT_GT(genre, 0);
    EXPECT_EQ(w.Gev()->Cell(0, genre), QString());  // no genre: no number either
    w.Gev()->SetCell(0, genre, QStringLiteral("rock"));
    ScriptedMessages messages;
    w.RunCommand(Command::Save);
    EXPECT_TRUE(messages.shown.empty());

    w.OpenFolder(Q(Music("")));
    EXPECT_EQ(w.Gev()->Cell(0, genre), QStringLiteral("Rock"));
    // The MP4 plug-in's own tab (other plug-ins beside it have tabs of their own).
    int mp4Tab = -1;
    for (int i = 1; i < w.tsMode()->count(); ++i)
        if (w.tsMode()->tabText(i) == QStringLiteral("AAC/M4A")) mp4Tab = i;
    ASSERT_GT(mp4Tab, 0);
    w.tsMode()->setCurrentIndex(mp4Tab);
    const int own = Column("genre");
    ASSERT_GT(own, 0);
    EXPECT_EQ(w.Gev()->GevColumns()[own].DisplayText(w.Gev()->Cell(0, own)), QStringLiteral("Rock"));
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {"-c",
                  "import sys; from mutagen.mp4 import MP4; "
                  "sys.stdout.buffer.write(MP4(sys.argv[1])['\\xa9gen'][0].encode())",
                  m4a});
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("Rock"))
        << reader.readAllStandardError().toStdString();
}

TEST_F(MainWindowTest, Mp4FilesChangeOnDisk) {
    const QString m4a = Q(Music("song.m4a"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t",
                                            "0.3", "-c:a", "aac", "-metadata", "title=Old", m4a});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    TfrmMain& w = Start(Q(test::BinDir() / "plugins") + "/*.so");
    ASSERT_EQ(w.Gev()->RowCount(), 1);
    const int title = Column("title");
    ASSERT_GT(title, 0);
    EXPECT_EQ(w.Gev()->Cell(0, title), QStringLiteral("Old"));
    w.Gev()->SetCell(0, title, QStringLiteral("新しい題"));
    ScriptedMessages messages;
    w.RunCommand(Command::Save);
    EXPECT_TRUE(messages.shown.empty());
    QProcess reader;
    reader.start(
        QStringLiteral("/usr/bin/python3"),
        {"-c",
         "import sys; from mutagen.mp4 import MP4; sys.stdout.buffer.write(MP4(sys.argv[1])['\\xa9nam'][0].encode())",
         m4a});
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("新しい題"))
        << reader.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace sorv

namespace sorv {
namespace {

TEST_F(MainWindowTest, StartPathsAreAddedAndOpenedFoldersRemembered) {
    ScriptedMessages messages;
    Make("a.tst", "A");
    Make("b.tst", "B");
    fs::create_directories(Music("sub"));
    WriteFileBytes(Music("sub") / "c.tst", "title=C\n");
    // Paths given at start: only they are listed, the folder's other files are not.
    window_ = std::make_unique<TfrmMain>(
        *session_, MainWindowOptions{kTestPlugins, Q(Music("")), {Q(Music("b.tst")), Q(Music("sub"))}});
    ASSERT_TRUE(window_->FormCreate());
    EXPECT_EQ(session_->Tracks().Count(), 2);
    EXPECT_EQ(config_->LastFolder, QString());
    // Opening a folder makes it the one opened at the next start.
    window_->OpenFolder(Q(Music("sub")));
    EXPECT_EQ(session_->Tracks().Count(), 1);
    EXPECT_EQ(config_->LastFolder, Q(Music("sub")));
}

}  // namespace
}  // namespace sorv

namespace sorv {
namespace {

TEST(ApplicationIconTest, EverySizeIsBuiltIn) {
    const QIcon icon = ApplicationIcon();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // Transparent corners, an opaque middle: the picture itself, not a blank.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
    }
}

// A closed message box or dialog hands the keys back to the window it was shown over,
// also where no window manager does it (the window stayed inactive and took no key).
TEST(StartUpTest, TheWindowTakesKeysAgainWhenAModalWindowCloses) {
    const std::unique_ptr<QObject> focusReturn = ReturnFocusAfterModalWindows();
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto closeNextModal = [](QTimer& watch) {
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&watch] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible()) return;
            watch.stop();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Ok)->click();
            else
                modal->accept();
        });
        watch.start();
    };
    {
        QTimer watch;
        closeNextModal(watch);
        QtMessageService messages;
        EXPECT_EQ(messages.Show(QStringLiteral("text"), QStringLiteral("caption"), MsgIcon::Warning, MsgButtons::Ok),
                  MsgResult::Ok);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 2000));
        EXPECT_EQ(QApplication::activeWindow(), &window);
    }
    {
        QTimer watch;
        closeNextModal(watch);
        QDialog dialog(&window);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 2000));
        EXPECT_EQ(QApplication::activeWindow(), &window);
    }
}

}  // namespace
}  // namespace sorv
