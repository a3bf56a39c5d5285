// The options dialog on the real main window: the menu tree, the hot-key box, setting a
// shortcut, OK and the defaults button.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>

#include "FeatureWindow.h"
#include "config/ConfigData.h"
#include "data/Tracks.h"
#include "platform/IniFile.h"
#include "ui/ConfigDialog.h"

namespace sorv {
namespace {

using test::Q;
using test::ScriptedMessages;
using test::WriteFileBytes;

// The first node, depth first, for which `match` holds.
QTreeWidgetItem* FindNode(QTreeWidget* tree, const std::function<bool(QTreeWidgetItem*)>& match) {
    // The node itself is tested before its children, so a matching parent is returned ahead of any
    // matching descendant. A leaf that does not match gives nullptr, which lets the caller's loop
    // go on to the next sibling. The lambda is held in a std::function captured by reference so
    // that it can call itself.
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) -> QTreeWidgetItem* {
        if (match(node)) return node;
        for (int i = 0; i < node->childCount(); ++i)
            if (QTreeWidgetItem* found = walk(node->child(i))) return found;
        return nullptr;
    };
    // Roots are searched in order and each root's whole subtree is searched before the next root.
    // An empty tree gives nullptr.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = walk(tree->topLevelItem(i))) return found;
    return nullptr;
}

// Finds a node by the objectName of the QAction that TfrmConfig::NodeItem gives for it. Nodes with
// no action, such as the pop-up's root, never match, and if two nodes carry the same name the
// first one found depth first wins.
QTreeWidgetItem* NodeOf(QTreeWidget* tree, const char* name) {
    return FindNode(tree, [name](QTreeWidgetItem* node) {
        QAction* item = TfrmConfig::NodeItem(node);
        return item && item->objectName() == QLatin1String(name);
    });
}

class OptionsDialogTest : public test::FeatureWindow {
protected:
    // Each call shows the dialog again, and the tests call it after OK or Cancel to get a new
    // showing. Processing events afterwards delivers whatever show() posted before the test reads
    // the controls.
    TfrmConfig& Dialog() {
        TfrmConfig* dialog = window_->frmConfig();
        dialog->show();
        QCoreApplication::processEvents();
        return *dialog;
    }
};

// ScriptedMessages records any message box, and the test ends by requiring that none was shown.
TEST_F(OptionsDialogTest, TheTreeShowsTheMenusWithoutAmpersandsOrSeparators) {
    ScriptedMessages messages;
    Start();
    TfrmConfig& d = Dialog();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("コンフィグ"));
    // The dialog opens on its first tab.
    EXPECT_EQ(d.pcOption()->currentIndex(), 0);
    QStringList tabs;
    for (int i = 0; i < d.pcOption()->count(); ++i) tabs << d.pcOption()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"&CDDB", "タグ(&T)", "ショートカット(&S)", "その他(&O)"}));

    QTreeWidget* tree = d.tvMenus();
    QStringList roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) roots << tree->topLevelItem(i)->text(0);
    // The roots follow the main menu's order, and the pop-up gets its own root last under a plain
    // label.
    EXPECT_EQ(roots, (QStringList{"ファイル(F)", "リスト(L)", "タグ(T)", "機能(C)", "設定(S)", "ヘルプ(H)", "エディタメニュー"}));
    QTreeWidgetItem* file = tree->topLevelItem(0);
    QStringList fileItems;
    for (int i = 0; i < file->childCount(); ++i) fileItems << file->child(i)->text(0);
    EXPECT_EQ(fileItems, (QStringList{"タグの保存(S)", "タグの再書き込み(R)", "エクスポート(E)", "インポート(I)", "終了(X)"}));
    // Separators would show up as nodes with empty text, and mnemonics as '&', so no node of
    // either kind may exist anywhere in the tree.
    EXPECT_EQ(FindNode(tree, [](QTreeWidgetItem* n) { return n->text(0).contains(u'&') || n->text(0).isEmpty(); }),
              nullptr);
    // Nested menus keep their items; the pop-up's items sit under its own root.
    ASSERT_NE(NodeOf(tree, "miCDDB"), nullptr);
    EXPECT_EQ(NodeOf(tree, "miCDDB")->parent()->text(0), QStringLiteral("CDDB"));
    // miNumFileName sits two levels below the pop-up's root, so submenus of the pop-up are nested
    // as well.
    EXPECT_EQ(NodeOf(tree, "miNumFileName")->parent()->parent()->text(0), QStringLiteral("エディタメニュー"));
    // The text is compared exactly, full-width brackets included.
    EXPECT_EQ(NodeOf(tree, "miCopyEmAll")->text(0), QStringLiteral("上メニューの項目全て（L）"));

    // The pop-up's root stands for no command: an empty box, and setting does nothing.
    QTreeWidgetItem* popup = tree->topLevelItem(6);
    EXPECT_EQ(TfrmConfig::NodeItem(popup), nullptr);
    // Selecting miSave first loads Ctrl+S into the box, so the empty box checked next proves that
    // selecting the root cleared it.
    tree->setCurrentItem(NodeOf(tree, "miSave"));
    EXPECT_EQ(d.hkShortcut()->HotKey(), QKeySequence(QStringLiteral("Ctrl+S")));
    tree->setCurrentItem(popup);
    EXPECT_TRUE(d.hkShortcut()->HotKey().isEmpty());
    EXPECT_TRUE(d.hkShortcut()->text().isEmpty());
    // Ctrl+J with the root selected is accepted by the box, but Set must leave both the status
    // label and the message list empty.
    QTest::keyClick(d.hkShortcut(), Qt::Key_J, Qt::ControlModifier);
    d.btnSetShortcut()->click();
    EXPECT_TRUE(d.lblShortcutStatus()->text().isEmpty());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OptionsDialogTest, TheHotKeyBoxAlwaysHoldsAModifier) {
    // The box is tested on its own, without the window.
    THotKeyBox box;
    // It starts with Ctrl and no key.
    EXPECT_TRUE(box.HotKey().isEmpty());
    // The box's text is the native text of Ctrl+A with its last character cut off, which leaves
    // the Ctrl prefix and its separator. For example, "Ctrl+A" becomes "Ctrl+". The text is
    // computed rather than written out because native text differs by platform.
    EXPECT_EQ(box.text(), QKeySequence(QStringLiteral("Ctrl+A")).toString(QKeySequence::NativeText).chopped(1));
    // Each case is a key press and its modifiers, paired with the expected portable text. With no
    // modifier or Shift alone, Ctrl is added. Alt alone stays without Ctrl. A bare Backspace
    // clears the box.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    } cases[] = {
        {Qt::Key_K, Qt::NoModifier, "Ctrl+K"},
        {Qt::Key_K, Qt::ShiftModifier, "Ctrl+K"},
        {Qt::Key_F8, Qt::NoModifier, "Ctrl+F8"},
        {Qt::Key_K, Qt::AltModifier, "Alt+K"},
        {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+K"},
        {Qt::Key_Delete, Qt::ShiftModifier | Qt::AltModifier, "Alt+Shift+Del"},
        {Qt::Key_Backspace, Qt::NoModifier, ""},
        {Qt::Key_Backspace, Qt::ControlModifier, "Ctrl+Backspace"},
    };
    // All cases press keys into the same box in turn, so each result follows the one before it.
    // The empty result of a bare Backspace is replaced by the next case.
    for (const auto& c : cases) {
        QTest::keyClick(&box, c.key, c.modifiers);
        EXPECT_EQ(box.HotKey().toString(QKeySequence::PortableText), QString::fromLatin1(c.expected)) << c.expected;
    }
    // A modifier pressed alone changes nothing.
    QTest::keyClick(&box, Qt::Key_Shift, Qt::ShiftModifier);
    // The value from the last case in the table is still there.
    EXPECT_EQ(box.HotKey().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Backspace"));
}

TEST_F(OptionsDialogTest, ASetShortcutWorksAtOnceAndConflictsAreNamed) {
    ScriptedMessages messages;
    TfrmMain& w = Start();
    // Key clicks reach shortcuts only in the active window, so the window is made active and the
    // test waits for it.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    TfrmConfig& d = Dialog();
    d.tvMenus()->setCurrentItem(NodeOf(d.tvMenus(), "miFolderView"));
    // Ctrl+H starts out on miFolderView, which is why that key is checked later to be free.
    EXPECT_EQ(d.hkShortcut()->HotKey(), QKeySequence(QStringLiteral("Ctrl+H")));
    QTest::keyClick(d.hkShortcut(), Qt::Key_J, Qt::ControlModifier);
    d.btnSetShortcut()->click();
    QAction* folderView = w.Action(QStringLiteral("miFolderView"));
    EXPECT_EQ(folderView->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    // The status names the command's label and the key in native text.
    EXPECT_EQ(d.lblShortcutStatus()->text(), QStringLiteral("「フォルダビューの表示/非表示(F)」のショートカットキーを %1 にしました。")
                                                 .arg(QKeySequence(QStringLiteral("Ctrl+J")).toString(QKeySequence::NativeText)));
    // The box flashed and is back to its own colours.
    EXPECT_EQ(d.hkShortcut()->palette().color(QPalette::Base), d.palette().color(QPalette::Base));
    d.reject();  // Cancel keeps a shortcut already set

    // The window answers to the new key at once.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The visibility is recorded so that each key press can be judged by whether it toggled the
    // view.
    const bool visible = w.tvShell()->isVisible();
    QTest::keyClick(&w, Qt::Key_J, Qt::ControlModifier);
    EXPECT_NE(w.tvShell()->isVisible(), visible);
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier);  // the old key is free again
    // The view still differs from its start, so Ctrl+H no longer toggled it back.
    EXPECT_NE(w.tvShell()->isVisible(), visible);
    // Nothing reaches the settings file before OK.
    EXPECT_FALSE(IniFile(session_->Settings().FileName()).SectionExists(QStringLiteral("Shortcut")));

    // A key another command holds is accepted; the status says which command that is.
    TfrmConfig& again = Dialog();
    // The dialog is shown again and miFolderView is given Ctrl+S, which miSave already holds.
    again.tvMenus()->setCurrentItem(NodeOf(again.tvMenus(), "miFolderView"));
    QTest::keyClick(again.hkShortcut(), Qt::Key_S, Qt::ControlModifier);
    again.btnSetShortcut()->click();
    // The conflict does not block the change.
    EXPECT_EQ(folderView->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(again.lblShortcutStatus()->text(),
              QStringLiteral("%1 は 「タグの保存(S)」 にも割り当てられています。")
                  .arg(QKeySequence(QStringLiteral("Ctrl+S")).toString(QKeySequence::NativeText)));
    // The same command in two menus is no conflict: play is in the list menu and the pop-up.
    again.tvMenus()->setCurrentItem(NodeOf(again.tvMenus(), "miPlay"));
    // miPlay is given Ctrl+P, and the status must not carry the conflict wording.
    QTest::keyClick(again.hkShortcut(), Qt::Key_P, Qt::ControlModifier);
    again.btnSetShortcut()->click();
    EXPECT_FALSE(again.lblShortcutStatus()->text().contains(QStringLiteral("割り当てられています")));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OptionsDialogTest, OkStoresTheSettingsRelabelsTracksAndWritesShortcuts) {
    ScriptedMessages messages;
    // Shift-JIS bytes of "テスト" in a title.
    WriteFileBytes(Music("a.tst"), "title=\x83\x65\x83\x58\x83\x67\n");
    TfrmMain& w = Start();
    // Exactly one track is loaded with character set 0. Its raw title bytes are kept so the
    // relabelling can be compared later.
    ASSERT_EQ(session_->Tracks().Count(), 1);
    ASSERT_EQ(session_->Tracks().Item(0).GetCharset(), 0);
    const QByteArray before = session_->Tracks().Item(0).RawText("title");

    TfrmConfig& d = Dialog();
    // The host is typed into the editable combo rather than picked from its list.
    d.cbHost()->setEditText(QStringLiteral("cddb.test.example"));
    // Index 1 is the row that later reads back as UTF-8.
    d.cbCharset()->setCurrentIndex(1);
    d.cbProtocol()->setCurrentIndex(1);
    d.leMail()->setText(QStringLiteral("me@example.net"));
    d.edtPath()->setText(QStringLiteral("/gw.cgi"));
    d.edtSubmit()->setText(QStringLiteral("/sub.cgi"));
    d.edtCddbPort()->setValue(18880);
    d.edtHttpPort()->setValue(8080);
    d.cbKeep()->setChecked(false);
    d.cbVote()->setChecked(false);
    d.cbTwoDigs()->setChecked(true);
    // The web service address has a trailing space, which the stored value lacks, so OK trims it.
    d.edtWebService()->setText(QStringLiteral("http://127.0.0.1:9/svc "));
    d.edtWebSite()->setText(QStringLiteral("http://127.0.0.1:9/"));
    d.edtContact()->setText(QStringLiteral("team@example.net"));
    // Button1 is OK, and it hides the dialog.
    d.Button1()->click();
    EXPECT_FALSE(d.isVisible());

    const TConfigData& config = session_->Settings();
    EXPECT_EQ(config.Host, QStringLiteral("cddb.test.example"));
    // The typed host is put at the front of the host list.
    ASSERT_FALSE(config.Hosts.isEmpty());
    EXPECT_EQ(config.Hosts.first(), QStringLiteral("cddb.test.example"));
    EXPECT_EQ(config.CharsetMode, 1);
    EXPECT_EQ(config.ProtocolMode, 1);
    EXPECT_EQ(config.MailAddr, QStringLiteral("me@example.net"));
    EXPECT_EQ(config.CddbPort, 18880);
    EXPECT_EQ(config.HttpPort, 8080);
    EXPECT_FALSE(config.KeepDateTime);
    EXPECT_FALSE(config.Vote);
    EXPECT_TRUE(config.TrackTwoDigits);
    EXPECT_EQ(config.WebServiceUrl, QStringLiteral("http://127.0.0.1:9/svc"));
    EXPECT_EQ(config.ContactAddress, QStringLiteral("team@example.net"));
    // Relabelled, not converted.
    EXPECT_EQ(session_->Tracks().Item(0).GetCharset(), 1);
    // The raw bytes of the title are the same as before.
    EXPECT_EQ(session_->Tracks().Item(0).RawText("title"), before);

    // Written to the file, the shortcuts in use with them.
    IniFile ini(config.FileName());
    // Settings are stored under "config", and numbers are read back as text.
    EXPECT_EQ(ini.ReadString(QStringLiteral("config"), QStringLiteral("host"), QString()),
              QStringLiteral("cddb.test.example"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("config"), QStringLiteral("HttpPort"), QString()), QStringLiteral("8080"));
    // Shortcuts are stored under "Shortcut", keyed by the action's objectName, and the pop-up's
    // play item is written too.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Shortcut"), QStringLiteral("miSave"), QString()), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Shortcut"), QStringLiteral("miPopupPlay"), QString()),
              QStringLiteral("Ctrl+P"));
    // Menu nodes such as mnFile are not written, only commands.
    EXPECT_FALSE(ini.ReadSection(QStringLiteral("Shortcut")).contains(QStringLiteral("mnFile")));

    // The next showing lists the new server first and shows the stored values.
    TfrmConfig& next = Dialog();
    // The stored host is the combo's first item and also its current one.
    EXPECT_EQ(next.cbHost()->itemText(0), QStringLiteral("cddb.test.example"));
    EXPECT_EQ(next.cbHost()->currentText(), QStringLiteral("cddb.test.example"));
    EXPECT_EQ(next.cbCharset()->currentText(), QStringLiteral("UTF-8"));
    EXPECT_EQ(next.edtSubmit()->text(), QStringLiteral("/sub.cgi"));
    next.reject();
    // OK does not mark the window modified, even though the track was relabelled.
    EXPECT_EQ(w.windowTitle().endsWith(QStringLiteral(" *")), false);

    // OK without a new choice leaves each track's own character set alone.
    session_->Tracks().Item(0).SetCharset(0);
    Dialog().Button1()->click();
    EXPECT_EQ(session_->Tracks().Item(0).GetCharset(), 0);
    EXPECT_TRUE(messages.shown.empty());
}

// The list's rows and the stored codes: old files keep their meaning (2 is UTF-8 too),
// Windows-1252 is stored as its track code 3.
TEST_F(OptionsDialogTest, CharsetModeOffersWindows1252AndKeepsOldCodes) {
    // No ScriptedMessages object is created here.
    Start();
    const struct {
        int stored;
        QString shown;
    } rows[] = {{0, QStringLiteral("ShiftJIS")},
                {1, QStringLiteral("UTF-8")},
                {2, QStringLiteral("UTF-8")},
                {3, QStringLiteral("Windows-1252")}};
    // Each stored code is written straight into Settings before a new showing, and the combo must
    // show the matching row. Codes 1 and 2 both give UTF-8.
    for (const auto& row : rows) {
        session_->Settings().CharsetMode = row.stored;
        TfrmConfig& d = Dialog();
        EXPECT_EQ(d.cbCharset()->currentText(), row.shown) << row.stored;
        d.reject();
    }
    session_->Settings().CharsetMode = 0;
    TfrmConfig& d = Dialog();
    // Windows-1252 is picked by its text, so the check does not depend on the row's position.
    d.cbCharset()->setCurrentIndex(d.cbCharset()->findText(QStringLiteral("Windows-1252")));
    d.Button1()->click();
    // Code 3 is stored both in memory and in the file.
    EXPECT_EQ(session_->Settings().CharsetMode, 3);
    EXPECT_EQ(IniFile(session_->Settings().FileName())
                  .ReadString(QStringLiteral("config"), QStringLiteral("CharsetMode"), QString()),
              QStringLiteral("3"));
}

TEST_F(OptionsDialogTest, DefaultsEraseTheStoredShortcutsUntilTheNextOk) {
    ScriptedMessages messages;
    // Answer(MsgResult::Ok) is the scripted reply to the restart notice.
    messages.Answer(MsgResult::Ok);
    TfrmMain& w = Start();
    TfrmConfig& d = Dialog();
    // The first OK writes a Shortcut section for the defaults button to erase.
    d.Button1()->click();
    // The in-memory IniFile is kept so it can be checked apart from a fresh read of the file, and
    // both must lose the section.
    IniFile* ini = &session_->Settings().Ini();
    ASSERT_TRUE(IniFile(session_->Settings().FileName()).SectionExists(QStringLiteral("Shortcut")));

    TfrmConfig& again = Dialog();
    // A shortcut is set before defaults is pressed, to show that the key in use survives.
    again.tvMenus()->setCurrentItem(NodeOf(again.tvMenus(), "miRewrite"));
    QTest::keyClick(again.hkShortcut(), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    again.btnSetShortcut()->click();
    // The mail address is typed but must never be applied.
    again.leMail()->setText(QStringLiteral("not-applied@example.net"));
    again.btnReturnToDefault()->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("変更を有効にするには再起動してください。"));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("情報"));
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Information);
    EXPECT_FALSE(again.isVisible());
    EXPECT_FALSE(IniFile(session_->Settings().FileName()).SectionExists(QStringLiteral("Shortcut")));
    EXPECT_FALSE(ini->SectionExists(QStringLiteral("Shortcut")));
    // The other controls were not applied, and the shortcuts in use stay.
    EXPECT_NE(session_->Settings().MailAddr, QStringLiteral("not-applied@example.net"));
    EXPECT_EQ(w.Action(QStringLiteral("miRewrite"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+B")));

    // OK in a later showing writes the shortcuts in use back.
    Dialog().Button1()->click();
    EXPECT_EQ(IniFile(session_->Settings().FileName())
                  .ReadString(QStringLiteral("Shortcut"), QStringLiteral("miRewrite"), QString()),
              QStringLiteral("Ctrl+Alt+B"));
}

}  // namespace
}  // namespace sorv
