// The editing commands and file operations in the real main window under Qt's offscreen
// platform: shortcuts scoped to the grids, the pop-up's rules, the rename and paste
// dialogs, deleting and moving files (by the folder picker and by a drop on the tree).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <map>

#include "TestSupport.h"
#include "config/ConfigData.h"
#include "controls/GridEditableView.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "ui/FileNameDialog.h"
#include "ui/FolderPicker.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"
#include "ui/PluralCopyDialog.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::Q;
using test::ReadFileBytes;
using test::ScriptedMessages;
using test::TempDir;
using test::WriteFileBytes;

// Glob of shared objects in the basic folder under the test plugin directory, passed as the first
// MainWindowOptions field of every window these tests build.
const QString kTestPlugins = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");

// Each test gets a fresh temporary directory holding config.ini and a music folder, a Session
// built on that config, and at most one main window, opened on the music folder by StartWith.
class EditWindowTest : public ::testing::Test {
protected:
    // The session must exist before StartWith builds the window, which takes it by reference. The
    // music folder is created empty so the window has a folder to open even when a test writes no
    // files.
    void SetUp() override {
        session_ = std::make_unique<Session>(Q(dir_ / "config.ini"));
        fs::create_directory(Music(""));
    }
    // Order matters here. The folder picker hook is cleared so a lambda capturing a test's locals
    // can't outlive that test. Then the window is destroyed before the session it refers to.
    void TearDown() override {
        SetFolderPicker({});
        window_.reset();
        session_.reset();
    }

    // With an empty name this gives the music folder itself.
    fs::path Music(const std::string& name) const { return dir_ / "music" / name; }
    // Files a.tst, b.tst, ... titled as given.
    TfrmMain& StartWith(const QStringList& titles) {
        // The letter comes from the index, so titles {"1","2","3"} give a.tst, b.tst and c.tst
        // with track=1, 2 and 3. Each file gets album Best, which the rename test relies on.
        for (int i = 0; i < titles.size(); ++i)
            WriteFileBytes(Music(std::string(1, static_cast<char>('a' + i)) + ".tst"),
                           "title=" + titles[i].toStdString() + "\nalbum=Best\ntrack=" + std::to_string(i + 1) + "\n");
        // The window is created only after the files exist, so the folder it opens already holds
        // them. Waiting until it is active lets the key clicks below reach the widgets that take
        // focus.
        window_ = std::make_unique<TfrmMain>(*session_, MainWindowOptions{kTestPlugins, Q(Music("")), {}});
        EXPECT_TRUE(window_->FormCreate());
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        return *window_;
    }
    // Reads one field of every track, in the session's list order, through FieldText. Tests
    // therefore compare the data itself, not the grid's cells.
    QStringList Column(const char* field) const {
        QStringList texts;
        for (int i = 0; i < session_->Tracks().Count(); ++i) texts << FieldText(session_->Tracks().Item(i), field);
        return texts;
    }
    // The head grid's current rows are unselected first, so rows picked by an earlier step don't
    // stay selected. An empty list just clears the selection.
    void Select(const std::vector<int>& rows) {
        window_->GevHead()->SetRowsSelected(window_->GevHead()->SelectedRows(), false);
        window_->GevHead()->SetRowsSelected(rows, true);
    }

    // Declared before the session and window, so it is destroyed after both and the files outlive
    // them.
    TempDir dir_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<TfrmMain> window_;
};

TEST_F(EditWindowTest, PopupShortcutsActOnlyInTheGrids) {
    TfrmMain& w = StartWith({"1", "2", "3"});
    Select({0});
    // Records each message the window asks for in shown, answering with the queued result. Nothing
    // may be recorded while the tree or the address bar has focus.
    ScriptedMessages messages;
    // In the folder tree and the address bar, Shift+Del and Ctrl+Del do nothing to the tracks.
    for (QWidget* place : {static_cast<QWidget*>(w.tvShell()), static_cast<QWidget*>(w.cbAddress())}) {
        place->setFocus();
        QTest::keyClick(place, Qt::Key_Delete, Qt::ShiftModifier);
        QTest::keyClick(place, Qt::Key_Delete, Qt::ControlModifier);
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(session_->Tracks().Count(), 3);
    EXPECT_TRUE(fs::exists(Music("a.tst")));

    // In either grid they act: the delete question (answered No), then the removal from the list.
    for (TGridEditableView* grid : {w.GevHead(), w.Gev()}) {
        grid->setFocus();
        // A No answer is queued before each Shift+Del because each grid asks its own question.
        // With No, a.tst stays on disk.
        messages.Answer(MsgResult::No);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
    }
    // Two questions are expected, one per grid. Both concern a single file, since only row 0 is
    // selected.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("1個のファイルを削除します。よろしいですか？"));
    EXPECT_TRUE(fs::exists(Music("a.tst")));
    w.Gev()->setFocus();
    // Ctrl+Del in the data grid drops the row from the list only: title "1" is gone, but a.tst is
    // still on disk.
    QTest::keyClick(w.Gev(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Column("title"), QStringList({"2", "3"}));
    EXPECT_TRUE(fs::exists(Music("a.tst")));
    // Ctrl+N numbers the selected file names, from the grid only.
    Select({0, 1});
    w.tvShell()->setFocus();
    // With the tree focused, Ctrl+N leaves the names untouched.
    QTest::keyClick(w.tvShell(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Column("filename"), QStringList({"b.tst", "c.tst"}));
    w.GevHead()->setFocus();
    // In the head grid, the selected names get zero-padded numbers in row order: b.tst becomes
    // 01b.tst and c.tst 02c.tst. Column 1 shows the new name, and the window title gains the
    // unsaved mark.
    QTest::keyClick(w.GevHead(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(Column("filename"), QStringList({"01b.tst", "02c.tst"}));
    EXPECT_EQ(w.GevHead()->Cell(1, 1), QStringLiteral("02c.tst"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane *"));
}

TEST_F(EditWindowTest, EveryKeyTheShortcutEditorTakesWorksAtOnce) {
    TfrmMain& w = StartWith({"1", "2", "3"});
    w.SetMediaOptions({QStringLiteral("ao=null")});  // the play item must make no sound
    Select({0});
    QApplication::clipboard()->setText(QString());
    std::map<QString, int> fired;
    QSet<QAction*> counted;
    // Returns the named action, connecting its triggered signal only the first time. The counted
    // set stops a second call for the same action from connecting again and doubling its count.
    const auto count = [&](const char* name) {
        QAction* a = w.Action(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        if (a && !counted.contains(a)) {
            counted.insert(a);
            QObject::connect(a, &QAction::triggered, &w, [&fired, a] { ++fired[a->objectName()]; });
        }
        return a;
    };
    // The default keys the pop-up shares with the main menu run the command once, through
    // the main menu's item.
    count("miTrackNo");
    count("pmTrackNo");
    w.Gev()->setFocus();
    QTest::keyClick(w.Gev(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(fired, (std::map<QString, int>{{"miTrackNo", 1}}));
    fired.clear();

    // Keys of their own on the pop-up's items that repeat main-menu commands (the last one
    // clears the list), set as the shortcut editor sets them.
    const char* items[] = {"pmPluralPaste", "pmInvertSel", "miPopupPlay", "miPopupStop",
                           "pmCopyArtist",  "pmCopyAlbum", "pmCopyYear",  "pmCopyComment",
                           "pmCopyGenre",   "pmCopyEmAll", "pmTrackNo",   "pmClear"};
    // Item i gets Ctrl+Alt plus the i-th letter: pmPluralPaste takes Ctrl+Alt+A, pmInvertSel
    // Ctrl+Alt+B, and so on to pmClear on Ctrl+Alt+L.
    for (size_t i = 0; i < std::size(items); ++i)
        if (QAction* a = count(items[i]))
            a->setShortcut(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key(Qt::Key_A + int(i))));
    ScriptedMessages messages;
    messages.Answer(MsgResult::No);  // the clear asks about the numbers and copies
    for (size_t i = 0; i < std::size(items); ++i) {
        // Index 1, pmInvertSel, is pressed with the tree focused and the rest in the data grid.
        // Each item is still expected to fire exactly once.
        QWidget* place = i == 1 ? static_cast<QWidget*>(w.tvShell()) : static_cast<QWidget*>(w.Gev());
        place->setFocus();
        QTest::keyClick(place, Qt::Key(Qt::Key_A + int(i)), Qt::ControlModifier | Qt::AltModifier);
    }
    // operator[] inserts zero for an item that never fired, so a missing trigger fails as a count
    // of 0.
    for (const char* name : items) EXPECT_EQ(fired[QString::fromLatin1(name)], 1) << name;
    // The only message is the clear's question. The list is empty afterwards even though it was
    // answered No.
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(session_->Tracks().Count(), 0);

    // A grid item given a key of the main menu takes it in the grids; elsewhere the main
    // menu's item does.
    w.OpenFolder(Q(Music("")));
    Select({0});
    fired.clear();
    // Only miNumFileName gets Ctrl+H here; miFolderView keeps its own key. The expectation shows
    // Ctrl+H reaching the grid item in the head grid and miFolderView in the address bar.
    count("miNumFileName")->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    count("miFolderView");
    w.GevHead()->setFocus();
    QTest::keyClick(w.GevHead(), Qt::Key_H, Qt::ControlModifier);
    w.cbAddress()->setFocus();
    QTest::keyClick(w.cbAddress(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(fired, (std::map<QString, int>{{"miNumFileName", 1}, {"miFolderView", 1}}));
    // Numbering with only row 0 selected turns a.tst into 01a.tst.
    EXPECT_EQ(Column("filename").first(), QStringLiteral("01a.tst"));
}

TEST_F(EditWindowTest, DeletedFilesLeaveTheRowsNumberedAnew) {
    TfrmMain& w = StartWith({"1", "2", "3"});
    // Column 0 of the head grid holds 1-based row numbers.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(w.GevHead()->Cell(r, 0), QString::number(r + 1));
    Select({0});
    ScriptedMessages messages;
    // Answering Yes deletes the file from disk as well as from the list.
    messages.Answer(MsgResult::Yes);
    w.GevHead()->setFocus();
    QTest::keyClick(w.GevHead(), Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(session_->Tracks().Count(), 2);
    EXPECT_FALSE(fs::exists(Music("a.tst")));
    // The remaining rows are numbered 1 and 2, not left as 2 and 3, and b.tst moves up to row 0.
    EXPECT_EQ(w.GevHead()->Cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(w.GevHead()->Cell(1, 0), QStringLiteral("2"));
    EXPECT_EQ(w.GevHead()->Cell(0, 1), QStringLiteral("b.tst"));
}

TEST_F(EditWindowTest, NumberingThatWouldCutANameIsRefused) {
    // A two-digit prefix would make 256 bytes, one over the 255-byte limit the message names.
    const std::string longName = std::string(250, 'b') + ".tst";  // 254 bytes
    // Written before StartWith, so the window lists it as the second row, after a.tst.
    WriteFileBytes(Music(longName), "title=long\n");
    TfrmMain& w = StartWith({"1"});
    Select({0, 1});
    ScriptedMessages messages;
    w.GevHead()->setFocus();
    QTest::keyClick(w.GevHead(), Qt::Key_N, Qt::ControlModifier);
    // The whole batch is refused: a.tst also keeps its name, and the title shows no unsaved mark.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith(
        QStringLiteral("連番を付けるとファイル名が255バイトを超えるため、連番を付けませんでした。\r\n")));
    EXPECT_EQ(Column("filename"), QStringList({"a.tst", QString::fromStdString(longName)}));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane"));
}

TEST_F(EditWindowTest, PopupShowsWhatTheSelectionAndTheEditorAllow) {
    TfrmMain& w = StartWith({"1", "2"});
    const auto visible = [&](const char* name) { return w.Action(QString::fromLatin1(name))->isVisible(); };
    Select({});
    // With nothing selected, opening the pop-up hides the file, playback and editor items.
    w.miEditingPopup();
    for (const char* name : {"miDelete", "miRemoveFile", "miMoveFile", "miPopupPlay", "miPopupStop", "miCopy", "miUndo",
                             "miCut", "miPaste", "miErase"})
        EXPECT_FALSE(visible(name)) << name;
    // Hidden items come back when the pop-up closes, so their shortcuts still work.
    QMetaObject::invokeMethod(w.miEditing(), "aboutToHide");
    EXPECT_TRUE(visible("miDelete"));

    // The checks below show that charset 1 checks the UTF-8 mode item and not the Shift JIS one.
    session_->Tracks().Item(1).SetCharset(1);
    Select({1});
    QApplication::clipboard()->setText(QString());
    // With the cell editor open on the title, the editor items show as well. Paste stays disabled
    // while the clipboard is empty and is enabled once it holds text and the pop-up is opened
    // again.
    w.Gev()->EditCell(1, w.Gev()->GevColumns().IndexOfField(QStringLiteral("title")));
    w.miEditingPopup();
    for (const char* name : {"miDelete", "miRemoveFile", "miMoveFile", "miCopy", "miUndo", "miCut", "miPaste", "miErase"})
        EXPECT_TRUE(visible(name)) << name;
    EXPECT_FALSE(w.Action(QStringLiteral("miPaste"))->isEnabled());
    EXPECT_TRUE(w.Action(QStringLiteral("miModeUTF8"))->isChecked());
    EXPECT_FALSE(w.Action(QStringLiteral("miModeShiftJIS"))->isChecked());
    QApplication::clipboard()->setText(QStringLiteral("x"));
    w.miEditingPopup();
    EXPECT_TRUE(w.Action(QStringLiteral("miPaste"))->isEnabled());

    // The copy-to-all submenu starts the pop-up's second part, set off by a line.
    const QList<QAction*> items = w.miEditing()->actions();
    // indexOf gives -1 when the action is absent, which the assert rejects before the neighbours
    // are indexed.
    const qsizetype copyFirst = items.indexOf(w.Action(QStringLiteral("pmCopyFirst")));
    ASSERT_GT(copyFirst, 0);
    EXPECT_TRUE(items[copyFirst]->property(kBreakColumnProperty).toBool());
    EXPECT_TRUE(items[copyFirst - 1]->isSeparator());
    EXPECT_EQ(items[copyFirst - 2], w.Action(QStringLiteral("miPopupStop")));
}

TEST_F(EditWindowTest, RenameDialogPreviewsAndApplies) {
    TfrmMain& w = StartWith({"One", "Two", "Three"});
    Select({1});
    QString label, pattern, summary;
    int previewRows = -1;
    // The dialog is modal and RunCommand blocks until it closes, so the dialog is driven from a
    // zero-delay timer that fires inside its event loop. Captured values are checked after
    // RunCommand returns.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmFileName*>(QApplication::activeModalWidget());
        // An assert failing here returns only from the lambda.
        ASSERT_NE(dialog, nullptr);
        label = dialog->Label1()->text();
        pattern = dialog->edtRename()->text();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("ファイル名の一括変更"));
        // Unchecked means the preview covers all tracks, not just the selection.
        EXPECT_FALSE(dialog->cbSelected()->isChecked());
        // The preview follows the pattern as it is typed.
        dialog->edtRename()->setText(QStringLiteral("%t"));
        dialog->cbSelected()->setChecked(true);
        previewRows = dialog->lvPreview()->topLevelItemCount();
        EXPECT_EQ(dialog->lvPreview()->topLevelItem(0)->text(1), QStringLiteral("Two.tst"));
        // Every track would get the same new name, and the summary read with this pattern is
        // compared after the dialog closes.
        dialog->edtRename()->setText(QStringLiteral("same"));
        dialog->cbSelected()->setChecked(false);
        summary = dialog->lblPreview()->text();
        // %a_%n gives album, underscore and a two-digit track number, Best_01.tst to Best_03.tst.
        // Pressing Button1 applies them and stores the pattern in the settings.
        dialog->edtRename()->setText(QStringLiteral("%a_%n"));
        QTest::mouseClick(dialog->Button1(), Qt::LeftButton);
    });
    w.RunCommand(Command::Rename);
    EXPECT_TRUE(label.startsWith(QStringLiteral("ファイル名を一括で変更します。\r\n")));
    EXPECT_EQ(pattern, QStringLiteral("%a_%n"));
    EXPECT_EQ(previewRows, 1);
    EXPECT_EQ(summary, QStringLiteral("変更: 3 件　変更なし: 0 件　重複: 3 件"));
    EXPECT_EQ(Column("filename"), QStringList({"Best_01.tst", "Best_02.tst", "Best_03.tst"}));
    EXPECT_EQ(w.GevHead()->Cell(2, 1), QStringLiteral("Best_03.tst"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane *"));
    EXPECT_EQ(session_->Settings().RenamePattern, QStringLiteral("%a_%n"));

    // Cancel changes nothing, and the dialog shows the stored pattern again.
    session_->Settings().RenamePattern = QStringLiteral("%t");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmFileName*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        pattern = dialog->edtRename()->text();
        QTest::mouseClick(dialog->Button2(), Qt::LeftButton);
    });
    w.RunCommand(Command::Rename);
    EXPECT_EQ(pattern, QStringLiteral("%t"));
    EXPECT_EQ(Column("filename"), QStringList({"Best_01.tst", "Best_02.tst", "Best_03.tst"}));
    ScriptedMessages messages;
    // Save writes the pending renames without any question, after which Best_02.tst exists on
    // disk.
    w.RunCommand(Command::Save);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(fs::exists(Music("Best_02.tst")));
}

TEST_F(EditWindowTest, PluralPasteTrimsInTheDialogAndFillsFromTheSelectedRow) {
    TfrmMain& w = StartWith({"t1", "t2", "t3", "t4", "t5", "t6"});
    const int title = w.Gev()->GevColumns().IndexOfField(QStringLiteral("title"));
    Select({4});
    // The editor on row 4's title makes pasting start at row 4.
    w.Gev()->EditCell(4, title);
    // Three numbered lines. The dialog is expected to show them as A, B and C, with the leading
    // numbers and the final line break dropped.
    QApplication::clipboard()->setText(QStringLiteral("1. A\r\n2. B\r\n3. C\r\n"));
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmPluralCopy*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->mmLines()->toPlainText();
        dialog->tbConfirm()->trigger();
    });
    w.RunCommand(Command::PluralPaste);
    EXPECT_EQ(shown, QStringLiteral("A\nB\nC"));
    // Only rows 4 and 5 lie from row 4 to the end, so A and B fill them and C is left unused.
    EXPECT_EQ(Column("title"), QStringList({"t1", "t2", "t3", "t4", "A", "B"}));
    EXPECT_EQ(w.Gev()->Cell(5, title), QStringLiteral("B"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane *"));

    // Escape cancels: nothing is pasted.
    QTimer::singleShot(0, [&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    Select({0});
    w.RunCommand(Command::PluralPaste);
    EXPECT_EQ(Column("title"), QStringList({"t1", "t2", "t3", "t4", "A", "B"}));
}

TEST_F(EditWindowTest, TracksMoveUpAndDownAndStaySelected) {
    TfrmMain& w = StartWith({"1", "2", "3", "4"});
    Select({1, 2});
    // Moving rows 1 and 2 up past row 0 gives 2,3,1,4, and the selection follows to rows 0 and 1
    // in both grids.
    w.RunCommand(Command::Up);
    EXPECT_EQ(Column("title"), QStringList({"2", "3", "1", "4"}));
    EXPECT_EQ(w.GevHead()->SelectedRows(), std::vector<int>({0, 1}));
    EXPECT_EQ(w.Gev()->SelectedRows(), std::vector<int>({0, 1}));
    w.RunCommand(Command::Up);  // the first track is selected: nothing moves
    EXPECT_EQ(Column("title"), QStringList({"2", "3", "1", "4"}));
    // From 2,3,1,4 with rows 0 and 1 selected, one Down gives 1,2,3,4 with rows 1 and 2, and the
    // next gives 1,4,2,3 with rows 2 and 3.
    w.RunCommand(Command::Down);
    w.RunCommand(Command::Down);
    EXPECT_EQ(Column("title"), QStringList({"1", "4", "2", "3"}));
    EXPECT_EQ(w.Gev()->SelectedRows(), std::vector<int>({2, 3}));
    EXPECT_EQ(w.Gev()->Cell(1, w.Gev()->GevColumns().IndexOfField(QStringLiteral("title"))), QStringLiteral("4"));
    // Of four rows with 2 and 3 selected, inverting leaves 0 and 1.
    w.RunCommand(Command::InvertSel);
    EXPECT_EQ(w.Gev()->SelectedRows(), std::vector<int>({0, 1}));
    w.RunCommand(Command::SelectAll);
    EXPECT_EQ(w.Gev()->SelectedCount(), 4);
    // Moving, inverting and selecting add no unsaved mark.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane"));
}

TEST_F(EditWindowTest, FilesMoveByThePickerAndByADropOnTheTree) {
    TfrmMain& w = StartWith({"1", "2", "3"});
    fs::create_directory(dir_ / "dest");
    QString askedTitle;
    // Replaces the folder dialog with a lambda that records the title it is asked with. TearDown
    // clears it.
    SetFolderPicker([&](QWidget*, const QString& title, const QString&) {
        askedTitle = title;
        return Q(dir_ / "dest");
    });
    Select({0});
    // a.tst goes into dest, and the track's file name follows it there.
    w.RunCommand(Command::MoveFile);
    EXPECT_EQ(askedTitle, QStringLiteral("移動先を指定してください"));
    EXPECT_TRUE(fs::exists(dir_ / "dest" / "a.tst"));
    EXPECT_EQ(session_->Tracks().Item(0).FileName(), Q(dir_ / "dest" / "a.tst"));
    EXPECT_EQ(w.StatusText()->text(), QStringLiteral("完了."));
    // A cancelled picker moves nothing.
    SetFolderPicker([](QWidget*, const QString&, const QString&) { return QString(); });
    Select({1});
    w.RunCommand(Command::MoveFile);
    EXPECT_TRUE(fs::exists(Music("b.tst")));

    // Rows of the head grid dropped on a folder of the tree.
    auto* model = static_cast<QFileSystemModel*>(w.tvShell()->model());
    const QModelIndex dest = model->index(Q(dir_ / "dest"));
    ASSERT_TRUE(dest.isValid());
    // Expanding the parent is what gives dest a row the view can lay out.
    w.tvShell()->expand(dest.parent());
    Select({1, 2});
    QModelIndexList rows;
    // Column 1 of the head grid is the file name column.
    for (int r : {1, 2}) rows << w.GevHead()->model()->index(r, 1);
    // mimeData returns a new object, which the unique_ptr owns and frees.
    std::unique_ptr<QMimeData> data(w.GevHead()->model()->mimeData(rows));
    ASSERT_NE(data, nullptr);
    // The tree reads folders in the background, and the temporary folder's neighbours
    // come and go while other tests run: the folder's place is taken from a laid-out
    // tree, and the drop follows at once, with no events in between.
    QPoint at;
    // Up to 500 tries of 20 ms each, about ten seconds, before giving up.
    for (int i = 0; i < 500; ++i) {
        w.tvShell()->doItemsLayout();
        w.tvShell()->scrollTo(dest);
        at = w.tvShell()->visualRect(dest).center();
        // Stops only once the point is inside the viewport and really hits dest.
        if (w.tvShell()->viewport()->rect().contains(at) && w.tvShell()->indexAt(at) == dest) break;
        QTest::qWait(20);
    }
    ASSERT_EQ(w.tvShell()->indexAt(at), dest);
    // The enter event goes first; the drop below is sent only after the view accepts it.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.tvShell()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.tvShell()->viewport(), &drop);
    // The drop is expected to report CopyAction, while the files themselves are checked in dest.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // Lets work queued by the drop run before the files are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::exists(dir_ / "dest" / "b.tst"));
    EXPECT_TRUE(fs::exists(dir_ / "dest" / "c.tst"));
    EXPECT_EQ(session_->Tracks().Count(), 3);

    // A drop beside every folder is refused with a warning.
    ScriptedMessages messages;
    // Called directly with a point outside every folder: it returns false after one warning, whose
    // caption and icon are checked too.
    EXPECT_FALSE(w.tvShellDragDrop(QPoint(-5, -5)));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("フォルダ以外へは移動できません。"));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Warning);
}

TEST_F(EditWindowTest, ClipboardCommandsWorkOnTheCellEditor) {
    TfrmMain& w = StartWith({"Hello", "x"});
    const int title = w.Gev()->GevColumns().IndexOfField(QStringLiteral("title"));
    Select({0});
    w.Gev()->EditCell(0, title);
    // The editor must be open, or the clipboard commands below would act on whole rows instead of
    // the cell text.
    ASSERT_TRUE(w.Gev()->InplaceEdit().IsEditing());
    // With all of the text selected, Copy puts Hello on the clipboard and Erase leaves the title
    // empty.
    w.Gev()->InplaceEdit().SelectAll();
    w.RunCommand(Command::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Hello"));
    w.RunCommand(Command::Erase);
    EXPECT_EQ(Column("title")[0], QString());
    // One line pastes into the editor as usual.
    QApplication::clipboard()->setText(QStringLiteral("  Pasted \r\n"));
    // Only the presence of Pasted is checked, so the padding and line break in the clipboard text
    // are not asserted either way.
    w.RunCommand(Command::Paste);
    EXPECT_TRUE(Column("title")[0].contains(QStringLiteral("Pasted")));
    // Undo in the editor takes back the paste.
    w.RunCommand(Command::Undo);
    EXPECT_FALSE(Column("title")[0].contains(QStringLiteral("Pasted")));
    // Title from the file name, for the selected rows.
    w.Gev()->EditCell(-1, 0);
    Select({1});
    w.RunCommand(Command::CopyTitle);
    EXPECT_EQ(Column("title")[1], QStringLiteral("b"));
}

}  // namespace
}  // namespace sorv
