#pragma once
// frmConfig: the options dialog. Four tabs of settings and the shortcut editor, whose
// menu tree is built once from the main window's menus when the dialog is made.
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QAction;
class QMainWindow;
class QMenu;

namespace sorv {

class IShortcutTarget;
class Session;

// What the options dialog needs of the main window.
struct ConfigDialogHost {
    // The dialog's parent; its menu bar and `editingPopup` make the shortcut tree.
    QMainWindow* window = nullptr;
    const QMenu* editingPopup = nullptr;
    // Where the shortcuts are read from when OK stores them.
    IShortcutTarget* shortcuts = nullptr;
    // After OK changed the settings: the CDDB settings applied again, then (once stored)
    // the grids shown again.
    std::function<void()> applyCddbSettings;
    std::function<void()> refreshGrid;
    // The plug-in list dialog, run modally.
    std::function<void()> showPluginList;
};

// The hot-key box: shows one shortcut and takes the next key combination typed into it.
// A combination without a modifier, or with Shift alone, gets Ctrl instead; Backspace
// clears the box. It starts with Ctrl and no key.
class THotKeyBox final : public QLineEdit {
    Q_OBJECT
public:
    explicit THotKeyBox(QWidget* parent = nullptr);
    // Empty when no key is set.
    QKeySequence HotKey() const;
    void SetHotKey(const QKeySequence& key);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void Show(Qt::KeyboardModifiers pending = {});

    Qt::KeyboardModifiers modifiers_ = Qt::ControlModifier;
    int key_ = 0;
};

class TfrmConfig final : public QDialog {
    Q_OBJECT
public:
    TfrmConfig(ConfigDialogHost host, Session& session);

    QTabWidget* pcOption() const { return pcOption_; }
    QComboBox* cbHost() const { return cbHost_; }
    QLineEdit* edtPath() const { return edtPath_; }
    QComboBox* cbProtocol() const { return cbProtocol_; }
    QLineEdit* leMail() const { return leMail_; }
    QLineEdit* edtSubmit() const { return edtSubmit_; }
    QSpinBox* edtCddbPort() const { return edtCddbPort_; }
    QSpinBox* edtHttpPort() const { return edtHttpPort_; }
    QCheckBox* cbTwoDigs() const { return cbTwoDigs_; }
    QComboBox* cbCharset() const { return cbCharset_; }
    QTreeWidget* tvMenus() const { return tvMenus_; }
    THotKeyBox* hkShortcut() const { return hkShortcut_; }
    QPushButton* btnSetShortcut() const { return btnSetShortcut_; }
    QPushButton* btnReturnToDefault() const { return btnReturnToDefault_; }
    QLabel* lblShortcutStatus() const { return lblShortcutStatus_; }
    QCheckBox* cbKeep() const { return cbKeep_; }
    QCheckBox* cbVote() const { return cbVote_; }
    QLineEdit* edtWebService() const { return edtWebService_; }
    QLineEdit* edtWebSite() const { return edtWebSite_; }
    QLineEdit* edtContact() const { return edtContact_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button2() const { return button2_; }
    QPushButton* Button3() const { return button3_; }

    // The menu item a tree node stands for (null for "エディタメニュー").
    static QAction* NodeItem(const QTreeWidgetItem* node);

    void FormShow();
    void Button1Click();
    void Button3Click();
    void tvMenusChange();
    void btnSetShortcutClick();
    void btnReturnToDefaultClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void Flash();

    ConfigDialogHost host_;
    Session& session_;
    QTabWidget* pcOption_ = nullptr;
    QComboBox* cbHost_ = nullptr;
    QLineEdit* edtPath_ = nullptr;
    QComboBox* cbProtocol_ = nullptr;
    QLineEdit* leMail_ = nullptr;
    QLineEdit* edtSubmit_ = nullptr;
    QSpinBox* edtCddbPort_ = nullptr;
    QSpinBox* edtHttpPort_ = nullptr;
    QCheckBox* cbTwoDigs_ = nullptr;
    QComboBox* cbCharset_ = nullptr;
    QTreeWidget* tvMenus_ = nullptr;
    THotKeyBox* hkShortcut_ = nullptr;
    QPushButton* btnSetShortcut_ = nullptr;
    QPushButton* btnReturnToDefault_ = nullptr;
    QLabel* lblShortcutStatus_ = nullptr;
    QCheckBox* cbKeep_ = nullptr;
    QCheckBox* cbVote_ = nullptr;
    QLineEdit* edtWebService_ = nullptr;
    QLineEdit* edtWebSite_ = nullptr;
    QLineEdit* edtContact_ = nullptr;
    QPushButton* button1_ = nullptr;
    QPushButton* button2_ = nullptr;
    QPushButton* button3_ = nullptr;
    int shownCharsetMode_ = 0;  // "CharsetMode" when the dialog was shown
};

}  // namespace sorv
