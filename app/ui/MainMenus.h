#pragma once
// The main window's menus and tool bar, built from the command tables, and the shortcut
// target the settings store reads and writes them through.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "config/ConfigData.h"
#include "editor/CommandTable.h"

class QAction;
class QEvent;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;

namespace sorv {

// One node of the options dialog's menu tree: the caption without "&" and the menu item
// it stands for (null for the pop-up menu's root).
struct MenuTreeNode {
    QString text;
    QAction* item = nullptr;
    std::vector<MenuTreeNode> children;
};

// The menu tree: the menu bar's menus in order, then the pop-up menu `popup` as the node
// "エディタメニュー". Separators are left out with everything under them, and so are
// unnamed items below the top level.
std::vector<MenuTreeNode> BuildMenuTree(const QMainWindow& window, const QMenu* popup);

// The property set on the entry that starts a new column of its menu (breakColumn of the
// command table); Qt draws a line before it.
inline constexpr char kBreakColumnProperty[] = "breakColumn";

// Runs one item when a key that several watched items hold is pressed (Qt would run none).
class ShortcutArbiter final : public QObject {
public:
    explicit ShortcutArbiter(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
};

class TMainMenus final : public IShortcutTarget {
public:
    // `run` is called with the command of a triggered item or tool button and the
    // component name of what triggered it ("miPlay", "tbPlay", ...).
    TMainMenus(QMainWindow& window, std::function<void(Command, const QString&)> run);
    TMainMenus(const TMainMenus&) = delete;
    TMainMenus& operator=(const TMainMenus&) = delete;

    // Builds the menu bar, the editing and folder-tree pop-ups and the tool bar (once).
    void Create();

    // Gives the editing pop-up's own items (those the main menu does not repeat) their
    // shortcuts while the focus is in `grid` or its in-place editor.
    void AttachGridShortcuts(QWidget* grid);

    // The menu item (or submenu action) of a component name, null when none.
    QAction* Action(const QString& name) const { return actionsByName_.value(name); }
    QMenu* Editing() const { return miEditing_; }
    QMenu* ShellTree() const { return pmShellTree_; }
    QToolBar* ToolBar() const { return tbTool_; }
    // The tool bar's button of a command (the first one), null when none.
    QAction* ToolAction(Command command) const;
    // Makes a named item (an add-in's) known by its component name.
    void AddNamedAction(const QString& name, QAction* action) { actionsByName_.insert(name, action); }
    // Lets a key of `action` work when another item holds the same key (ShortcutArbiter).
    void WatchShortcut(QAction* action);
    // The command of a menu item or tool button, Command::None for others.
    Command CommandOf(const QAction* action) const;

    // IShortcutTarget
    Kind FindComponent(const QString& name) const override;
    bool SetMenuShortcut(const QString& name, const QString& text) override;
    std::vector<MenuShortcut> MenuShortcuts() const override;

private:
    QMenu* BuildMenu(std::span<const MenuEntry> entries, QMenu* root, QWidget* shortcutOwner);
    void CreateMenus();
    void CreateToolBar();

    QMainWindow& window_;
    std::function<void(Command, const QString&)> run_;
    std::multimap<Command, QAction*> commandActions_;
    QHash<QString, QAction*> actionsByName_;
    std::vector<QAction*> gridActions_;
    QMenu* miEditing_ = nullptr;
    QMenu* pmShellTree_ = nullptr;
    QToolBar* tbTool_ = nullptr;
    ShortcutArbiter* arbiter_;
};

}  // namespace sorv
