/*
 * Provides the settings dialog and THotKeyBox, the read-only box that records a key combination.
 * TfrmConfig builds four tabs once in FormCreate. FormShow refills the controls from the session
 * settings on every show, so edits thrown away by Cancel are gone the next time. Button1Click
 * writes the controls back, relabels the tracks' charset only when the choice changed, applies the
 * protocol, saves settings and shortcuts, and refreshes the grid. The shortcut tab lists the menu
 * actions in a tree. Picking a node loads its key into the box, and the set button assigns the key
 * to that QAction at once and names the other commands that share it.
 */
#include "ui/ConfigDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/Session.h"
#include "editor/CommandTable.h"
#include "platform/MessageService.h"
#include "text/Charset.h"
#include "ui/LibConfigDialog.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"

namespace sorv {

namespace {

// "CharsetMode" is stored as the track charset code (0 Shift-JIS, 1 UTF-8, 3 Windows-1252;
// older files may hold 2, another name for UTF-8); the list shows them in rows 0, 1, 2.
int CharsetModeRow(int code) {
    // Maps a stored code to a list row. The legacy code 2 shares row 1 with UTF-8, and any unknown
    // code gives -1, so nothing is selected and OK keeps the stored value.
    switch (code) {
        case csShiftJis:
            return 0;
        case csUtf8:
        case csUtf16:
            return 1;
        case csWindows1252:
            return 2;
        default:
            return -1;
    }
}

int CharsetModeCode(int row) {
    // The inverse for rows 0–2: row 1 always saves 1, so a stored 2 shown in row 1 is written back
    // as 1, and then it differs from shownCharsetMode_ in Button1Click.
    return row == 2 ? csWindows1252 : row == 1 ? csUtf8 : csShiftJis;
}

// Only these four modifiers count; keypad and group-switch flags are dropped from every
// combination.
constexpr Qt::KeyboardModifiers kModifierMask =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

bool IsModifierKey(int key) {
    // Key_unknown is treated like a modifier, so a press the platform cannot name never becomes a
    // hot key.
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_unknown;
}

// A label for a control: the mnemonic goes to the control.
QLabel* Label(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

// The caption of a command as the tree shows it.
QString PlainCaption(const QAction* item) {
    // Removes every '&' from the caption, so "&Open" shows as "Open".
    return item->text().remove(QLatin1Char('&'));
}

// The command an item stands for; items of no table (an add-in's) are their own command.
const void* CommandKey(const QAction* item) {
    // The object name looks up a table entry. Actions of the same table entry map to one key, so
    // they are named once in the list of other users of a shortcut.
    const MenuEntry* entry = FindMenuEntry(item->objectName().toLatin1().constData());
    return entry && entry->command != Command::None ? static_cast<const void*>(entry) : item;
}

bool SameCommand(const QAction* a, const QAction* b) {
    if (a == b) return true;
    const MenuEntry* ea = FindMenuEntry(a->objectName().toLatin1().constData());
    const MenuEntry* eb = FindMenuEntry(b->objectName().toLatin1().constData());
    // Compares the command values of the two table entries; an action with no entry, or whose
    // entry has no command, is the same only as itself.
    return ea && eb && ea->command != Command::None && ea->command == eb->command;
}

void AddNodes(const std::vector<MenuTreeNode>& nodes, QTreeWidgetItem* parent, QTreeWidget* tree) {
    for (const MenuTreeNode& node : nodes) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, node.text);
        // The action is stored as a QObject in UserRole, and NodeItem reads it back with
        // qobject_cast.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(node.item)));
        AddNodes(node.children, item, tree);
    }
}

void CollectItems(const QTreeWidgetItem* node, std::vector<QAction*>& out) {
    // Depth first, parents before children; nodes without an action add nothing but their children
    // are still visited.
    if (QAction* a = TfrmConfig::NodeItem(node)) out.push_back(a);
    for (int i = 0; i < node->childCount(); ++i) CollectItems(node->child(i), out);
}

}  // namespace

// ---------------------------------------------------------------------------
// THotKeyBox
// ---------------------------------------------------------------------------

THotKeyBox::THotKeyBox(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Read-only with no input method, so typing only reaches keyPressEvent and never inserts text.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    Show();
}

QKeySequence THotKeyBox::HotKey() const {
    // Zero is the "no key" value; modifiers alone never make a sequence.
    if (key_ == 0) return QKeySequence();
    return QKeySequence(QKeyCombination(modifiers_, static_cast<Qt::Key>(key_)));
}

void THotKeyBox::SetHotKey(const QKeySequence& key) {
    if (key.isEmpty()) {
        modifiers_ = {};
        key_ = 0;
    } else {
        // Only the first combination of a multi-key sequence is kept.
        modifiers_ = key[0].keyboardModifiers() & kModifierMask;
        key_ = key[0].key();
    }
    Show();
}

void THotKeyBox::Show(Qt::KeyboardModifiers pending) {
    // Modifiers still held are shown only while no key is set; a recorded key always shows as
    // stored.
    const Qt::KeyboardModifiers mods = key_ == 0 && pending ? pending : modifiers_;
    if (key_ != 0) {
        setText(HotKey().toString(QKeySequence::NativeText));
    } else if (mods) {
        // Modifiers alone: "Ctrl+" and so on.
        setText(QKeySequence(QKeyCombination(mods, Qt::Key_A)).toString(QKeySequence::NativeText).chopped(1));
    } else {
        setText(QString());
    }
}

bool THotKeyBox::event(QEvent* event) {
    // Combinations typed here are the box's, not shortcuts of the dialog or the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting ShortcutOverride sends the press to keyPressEvent instead of any shortcut. Tab
        // and Backtab still move focus, and unmodified Escape, Return and Enter still reach the
        // dialog; with a modifier they are recorded too.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab &&
            !((key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
              !(key->modifiers() & kModifierMask))) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void THotKeyBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & kModifierMask;
    // Ignored so the press goes on to the dialog, where Escape cancels and Return presses OK.
    if (!mods && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->ignore();  // the dialog's buttons
        return;
    }
    event->accept();
    // Unmodified Backspace clears the box; with a modifier it is recorded like any other key.
    if (key == Qt::Key_Backspace && !mods) {
        modifiers_ = {};
        key_ = 0;
        Show();
        return;
    }
    if (IsModifierKey(key)) {
        // A modifier press alone records nothing; it only shows what is held while no key is set.
        if (key_ == 0) Show(mods);
        return;
    }
    // No modifier, or Shift alone, is no hot key: Ctrl stands in.
    modifiers_ = (mods == Qt::NoModifier || mods == Qt::ShiftModifier) ? Qt::KeyboardModifiers(Qt::ControlModifier)
                                                                        : mods;
    // Examples: F5 alone is stored as Ctrl+F5, and Shift+A as Ctrl+A, with the Shift dropped.
    key_ = key;
    Show();
}

void THotKeyBox::keyReleaseEvent(QKeyEvent* event) {
    // After a release, the modifiers still held are shown while no key is set, so releasing all of
    // them empties the box.
    if (key_ == 0) Show(event->modifiers() & kModifierMask);
    event->accept();
}

// ---------------------------------------------------------------------------
// TfrmConfig
// ---------------------------------------------------------------------------

TfrmConfig::TfrmConfig(TfrmMain& main, Session& session) : QDialog(&main), main_(main), session_(session) {
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("コンフィグ"));
    // The controls are built once here; their values come from FormShow at each show.
    FormCreate();
}

QAction* TfrmConfig::NodeItem(const QTreeWidgetItem* node) {
    // Null for a null node, and for a node whose data holds no QAction.
    return node ? qobject_cast<QAction*>(node->data(0, Qt::UserRole).value<QObject*>()) : nullptr;
}

void TfrmConfig::FormCreate() {
    auto* layout = new QVBoxLayout(this);
    pcOption_ = new QTabWidget(this);
    pcOption_->setObjectName(QStringLiteral("pcOption"));
    layout->addWidget(pcOption_, 1);

    // --- CDDB ---
    auto* tsCDDB = new QWidget;
    tsCDDB->setObjectName(QStringLiteral("tsCDDB"));
    auto* cddbLayout = new QVBoxLayout(tsCDDB);
    auto* connection = new QGroupBox(QStringLiteral("接続(&C)"), tsCDDB);
    auto* connectionForm = new QFormLayout(connection);
    cbHost_ = new QComboBox;
    cbHost_->setObjectName(QStringLiteral("cbHost"));
    cbHost_->setEditable(true);
    cbHost_->setInsertPolicy(QComboBox::NoInsert);
    edtPath_ = new QLineEdit;
    edtPath_->setObjectName(QStringLiteral("edtPath"));
    cbProtocol_ = new QComboBox;
    cbProtocol_->setObjectName(QStringLiteral("cbProtocol"));
    // The row order is the stored ProtocolMode value: 0 for CDDBP(HTTP), 1 for CDDB(TCP/IP).
    cbProtocol_->addItems({QStringLiteral("CDDBP(HTTP)"), QStringLiteral("CDDB(TCP/IP)")});
    edtCddbPort_ = new QSpinBox;
    edtCddbPort_->setObjectName(QStringLiteral("edtCddbPort"));
    edtCddbPort_->setRange(1, 65535);
    edtHttpPort_ = new QSpinBox;
    edtHttpPort_->setObjectName(QStringLiteral("edtHttpPort"));
    edtHttpPort_->setRange(1, 65535);
    connectionForm->addRow(Label(QStringLiteral("サーバー(&S): "), cbHost_), cbHost_);
    connectionForm->addRow(Label(QStringLiteral("パス(&P): "), edtPath_), edtPath_);
    connectionForm->addRow(Label(QStringLiteral("プロトコル(&P):"), cbProtocol_), cbProtocol_);
    connectionForm->addRow(Label(QStringLiteral("CDDBポート(&O): "), edtCddbPort_), edtCddbPort_);
    connectionForm->addRow(Label(QStringLiteral("HTTPポート(&H): "), edtHttpPort_), edtHttpPort_);
    cddbLayout->addWidget(connection);
    auto* cddbForm = new QFormLayout;
    leMail_ = new QLineEdit;
    leMail_->setObjectName(QStringLiteral("leMail"));
    edtSubmit_ = new QLineEdit;
    edtSubmit_->setObjectName(QStringLiteral("edtSubmit"));
    cddbForm->addRow(Label(QStringLiteral("あなたのメールアドレス: "), leMail_), leMail_);
    cddbForm->addRow(Label(QStringLiteral("サブミットパス(&S):"), edtSubmit_), edtSubmit_);
    cddbLayout->addLayout(cddbForm);
    cddbLayout->addStretch();
    pcOption_->addTab(tsCDDB, QStringLiteral("&CDDB"));

    // --- tags ---
    auto* tsTag = new QWidget;
    tsTag->setObjectName(QStringLiteral("tsTag"));
    auto* tagLayout = new QVBoxLayout(tsTag);
    cbTwoDigs_ = new QCheckBox(QStringLiteral("トラック番号を2桁表示で保存する(&D)"));
    cbTwoDigs_->setObjectName(QStringLiteral("cbTwoDigs"));
    tagLayout->addWidget(cbTwoDigs_);
    cbCharset_ = new QComboBox;
    cbCharset_->setObjectName(QStringLiteral("cbCharset"));
    // These rows are the ones CharsetModeRow and CharsetModeCode translate; their order must match
    // those functions.
    cbCharset_->addItems({QStringLiteral("ShiftJIS"), QStringLiteral("UTF-8"), QStringLiteral("Windows-1252")});
    auto* charsetRow = new QHBoxLayout;
    charsetRow->addWidget(Label(QStringLiteral("扱う文字コード: "), cbCharset_));
    charsetRow->addWidget(cbCharset_);
    charsetRow->addStretch();
    tagLayout->addLayout(charsetRow);
    tagLayout->addStretch();
    pcOption_->addTab(tsTag, QStringLiteral("タグ(&T)"));

    // --- shortcuts ---
    auto* tsShortcut = new QWidget;
    tsShortcut->setObjectName(QStringLiteral("tsShortcut"));
    auto* shortcutLayout = new QVBoxLayout(tsShortcut);
    auto* hint = new QLabel(QStringLiteral("ショートカットキーを設定したいメニューを左から選択して下のボックスに入力してくだ"
                                           "さい。(BackSpaceで解除)"));
    hint->setWordWrap(true);
    shortcutLayout->addWidget(hint);
    tvMenus_ = new QTreeWidget;
    tvMenus_->setObjectName(QStringLiteral("tvMenus"));
    tvMenus_->setHeaderHidden(true);
    tvMenus_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree is built once, so actions added after the dialog was created do not appear in it.
    AddNodes(BuildMenuTree(main_, main_.miEditing()), nullptr, tvMenus_);
    shortcutLayout->addWidget(tvMenus_, 1);
    auto* keyRow = new QHBoxLayout;
    hkShortcut_ = new THotKeyBox;
    hkShortcut_->setObjectName(QStringLiteral("hkShortcut"));
    btnSetShortcut_ = new QPushButton(QStringLiteral("設定(&A)"));
    btnSetShortcut_->setObjectName(QStringLiteral("btnSetShortcut"));
    btnSetShortcut_->setAutoDefault(false);
    btnReturnToDefault_ = new QPushButton(QStringLiteral("デフォルトに戻す(&R)"));
    btnReturnToDefault_->setObjectName(QStringLiteral("btnReturnToDefault"));
    btnReturnToDefault_->setAutoDefault(false);
    keyRow->addWidget(hkShortcut_, 1);
    keyRow->addWidget(btnSetShortcut_);
    keyRow->addWidget(btnReturnToDefault_);
    shortcutLayout->addLayout(keyRow);
    lblShortcutStatus_ = new QLabel;
    lblShortcutStatus_->setObjectName(QStringLiteral("lblShortcutStatus"));
    lblShortcutStatus_->setWordWrap(true);
    // Room for two lines, so the controls above do not move when a message appears.
    lblShortcutStatus_->setMinimumHeight(2 * lblShortcutStatus_->fontMetrics().lineSpacing() + 4);
    lblShortcutStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    shortcutLayout->addWidget(lblShortcutStatus_);
    pcOption_->addTab(tsShortcut, QStringLiteral("ショートカット(&S)"));
    // The lambda drops the signal's arguments, and tvMenusChange reads the current item itself.
    connect(tvMenus_, &QTreeWidget::currentItemChanged, this, [this] { tvMenusChange(); });
    connect(btnSetShortcut_, &QPushButton::clicked, this, &TfrmConfig::btnSetShortcutClick);
    connect(btnReturnToDefault_, &QPushButton::clicked, this, &TfrmConfig::btnReturnToDefaultClick);

    // --- other ---
    auto* tsOther = new QWidget;
    tsOther->setObjectName(QStringLiteral("tsOther"));
    auto* otherLayout = new QVBoxLayout(tsOther);
    auto* saving = new QGroupBox(QStringLiteral("ファイルの保存(&T)"));
    auto* savingLayout = new QVBoxLayout(saving);
    cbKeep_ = new QCheckBox(QStringLiteral("ファイルのタイムスタンプを保持する(&K)"));
    cbKeep_->setObjectName(QStringLiteral("cbKeep"));
    savingLayout->addWidget(cbKeep_);
    otherLayout->addWidget(saving);
    cbVote_ = new QCheckBox(QStringLiteral("検索したアルバムを投票する(&V)"));
    cbVote_->setObjectName(QStringLiteral("cbVote"));
    otherLayout->addWidget(cbVote_);
    auto* web = new QGroupBox(QStringLiteral("ウェブサービス(&W)"));
    auto* webForm = new QFormLayout(web);
    edtWebService_ = new QLineEdit;
    edtWebService_->setObjectName(QStringLiteral("edtWebService"));
    edtWebSite_ = new QLineEdit;
    edtWebSite_->setObjectName(QStringLiteral("edtWebSite"));
    edtContact_ = new QLineEdit;
    edtContact_->setObjectName(QStringLiteral("edtContact"));
    webForm->addRow(Label(QStringLiteral("サービスのアドレス(&A): "), edtWebService_), edtWebService_);
    webForm->addRow(Label(QStringLiteral("ウェブサイト(&I): "), edtWebSite_), edtWebSite_);
    webForm->addRow(Label(QStringLiteral("連絡先(&M): "), edtContact_), edtContact_);
    otherLayout->addWidget(web);
    button3_ = new QPushButton(QStringLiteral("ライブラリの設定(&L)"));
    button3_->setObjectName(QStringLiteral("Button3"));
    button3_->setAutoDefault(false);
    auto* libRow = new QHBoxLayout;
    libRow->addWidget(button3_);
    libRow->addStretch();
    otherLayout->addLayout(libRow);
    otherLayout->addStretch();
    pcOption_->addTab(tsOther, QStringLiteral("その他(&O)"));
    connect(button3_, &QPushButton::clicked, this, &TfrmConfig::Button3Click);

    // --- OK / Cancel ---
    auto* buttons = new QHBoxLayout;
    button1_ = new QPushButton(QStringLiteral("&OK"));
    button1_->setObjectName(QStringLiteral("Button1"));
    button1_->setDefault(true);
    button2_ = new QPushButton(QStringLiteral("&Cancel"));
    button2_->setObjectName(QStringLiteral("Button2"));
    button2_->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    layout->addLayout(buttons);
    connect(button1_, &QPushButton::clicked, this, &TfrmConfig::Button1Click);
    connect(button2_, &QPushButton::clicked, this, &QDialog::reject);

    // The first tab is selected only when the dialog is built; later shows keep whichever tab was
    // last open.
    pcOption_->setCurrentIndex(0);
    resize(460, 420);
}

void TfrmConfig::showEvent(QShowEvent* event) {
    // Filled before the base handler shows the widget, so the old values are never seen.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmConfig::FormShow() {
    const TConfigData& config = session_.Settings();
    cbHost_->clear();
    cbHost_->addItems(config.Hosts);
    cbHost_->setEditText(config.Host);
    leMail_->setText(config.MailAddr);
    edtPath_->setText(config.Path);
    edtSubmit_->setText(config.Submit);
    // An out-of-range stored mode selects nothing rather than a wrong row.
    cbProtocol_->setCurrentIndex(config.ProtocolMode >= 0 && config.ProtocolMode < cbProtocol_->count()
                                     ? config.ProtocolMode
                                     : -1);
    edtCddbPort_->setValue(config.CddbPort);
    edtHttpPort_->setValue(config.HttpPort);
    cbKeep_->setChecked(config.KeepDateTime);
    cbVote_->setChecked(config.Vote);
    cbTwoDigs_->setChecked(config.TrackTwoDigits);
    // Shown for the stored code; a value that maps to -1 leaves the list without a selection.
    cbCharset_->setCurrentIndex(CharsetModeRow(config.CharsetMode));
    edtWebService_->setText(config.WebServiceUrl);
    edtWebSite_->setText(config.WebSiteUrl);
    edtContact_->setText(config.ContactAddress);
    lblShortcutStatus_->clear();
    // The code as loaded, not as shown: Button1Click compares against it to detect a real change.
    shownCharsetMode_ = config.CharsetMode;
}

void TfrmConfig::Button1Click() {
    TConfigData& config = session_.Settings();
    config.Host = cbHost_->currentText();
    config.MailAddr = leMail_->text();
    config.Path = edtPath_->text();
    config.Submit = edtSubmit_->text();
    // A list without a chosen item keeps the stored value.
    if (cbProtocol_->currentIndex() >= 0) config.ProtocolMode = cbProtocol_->currentIndex();
    config.KeepDateTime = cbKeep_->isChecked();
    config.Vote = cbVote_->isChecked();
    config.TrackTwoDigits = cbTwoDigs_->isChecked();
    // An empty selection keeps the stored charset, and then no relabelling follows.
    if (cbCharset_->currentIndex() >= 0) config.CharsetMode = CharsetModeCode(cbCharset_->currentIndex());
    config.CddbPort = edtCddbPort_->value();
    config.HttpPort = edtHttpPort_->value();
    config.WebServiceUrl = edtWebService_->text().trimmed();
    config.WebSiteUrl = edtWebSite_->text().trimmed();
    config.ContactAddress = edtContact_->text().trimmed();

    // Relabelling only: the stored bytes stay as they are. Only a changed choice relabels:
    // otherwise every OK would relabel tracks whose plug-in reported their own character
    // set (UTF-8 MP4 tags shown as Shift-JIS, and text typed into them then stored in the
    // wrong encoding).
    if (config.CharsetMode != shownCharsetMode_) session_.Tracks().SetCharsetAll(config.CharsetMode);
    // The protocol is applied to the main window only after every field has been copied into the
    // settings.
    main_.ApplyCddbProtocol(config.ProtocolMode);
    // The shortcuts are written into the settings before Save, so they are stored in the same
    // write.
    config.SaveShortcuts(main_.ShortcutTarget());
    config.Save();
    // The grid is refreshed last, after the relabelling and the save.
    main_.Logic().RefreshGrid();
    accept();
}

void TfrmConfig::Button3Click() {
    // The library settings dialog runs modally over this one; its result is not used here.
    main_.frmLibConfig()->exec();
}

void TfrmConfig::tvMenusChange() {
    QAction* item = NodeItem(tvMenus_->currentItem());
    // A node without an action clears the box, so the set button then removes nothing by accident:
    // btnSetShortcutClick returns early for such nodes.
    hkShortcut_->SetHotKey(item ? item->shortcut() : QKeySequence());
}

void TfrmConfig::btnSetShortcutClick() {
    QAction* item = NodeItem(tvMenus_->currentItem());
    if (!item) return;
    const QKeySequence key = hkShortcut_->HotKey();
    // The action's shortcut changes at once, before OK; an empty box removes it.
    item->setShortcut(key);
    // Accepted whatever else uses it; the user is told which other commands do.
    QStringList others;
    if (!key.isEmpty()) {
        std::vector<QAction*> items;
        for (int i = 0; i < tvMenus_->topLevelItemCount(); ++i) CollectItems(tvMenus_->topLevelItem(i), items);
        std::vector<const void*> named;
        for (QAction* other : items) {
            // Skips submenus, actions of the same command as the chosen one (itself included), and
            // actions with another key.
            if (other->menu() || SameCommand(other, item) || other->shortcut() != key) continue;
            const void* command = CommandKey(other);
            // Each command is named once, even when several of its actions hold the key.
            if (std::find(named.begin(), named.end(), command) != named.end()) continue;
            named.push_back(command);
            others.append(QStringLiteral("「%1」").arg(PlainCaption(other)));
        }
    }
    const QString keyText = key.toString(QKeySequence::NativeText);
    // One message for a removed key, one for a key used nowhere else, and one listing the others,
    // joined with "、".
    if (key.isEmpty())
        lblShortcutStatus_->setText(QStringLiteral("「%1」のショートカットキーを解除しました。").arg(PlainCaption(item)));
    else if (others.isEmpty())
        lblShortcutStatus_->setText(
            QStringLiteral("「%1」のショートカットキーを %2 にしました。").arg(PlainCaption(item), keyText));
    else
        lblShortcutStatus_->setText(QStringLiteral("%1 は %2 にも割り当てられています。").arg(keyText, others.join(u'、')));
    // The flash runs after the label text is set, as a visible sign that the key was taken.
    Flash();
}

void TfrmConfig::Flash() {
    const QPalette normal = hkShortcut_->palette();
    // Blue, white, blue, 100 ms each: about 300 ms in which the event loop does not run. repaint
    // paints at once, since the sleep leaves no chance for a queued update.
    for (const QColor& colour : {QColor(Qt::blue), QColor(Qt::white), QColor(Qt::blue)}) {
        QPalette p = normal;
        p.setColor(QPalette::Base, colour);
        hkShortcut_->setPalette(p);
        hkShortcut_->repaint();
        QThread::msleep(100);
    }
    // The palette saved at the start is put back, so the flash leaves no colour behind.
    hkShortcut_->setPalette(normal);
    hkShortcut_->repaint();
}

void TfrmConfig::btnReturnToDefaultClick() {
    // The stored shortcuts are erased from the settings; the actions keep their current keys until
    // the restart the message asks for.
    session_.Settings().EraseShortcuts();
    Messages().Show(QStringLiteral("変更を有効にするには再起動してください。"), QStringLiteral("情報"),
                    MsgIcon::Information, MsgButtons::Ok);
    // Closing with reject skips Button1Click, whose SaveShortcuts would write the current keys
    // back over the erased ones; any other edits in the dialog are dropped too.
    reject();
}

}  // namespace sorv
