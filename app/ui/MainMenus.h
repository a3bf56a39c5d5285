#pragma once
// The main window's menus and tool bar, built from the command tables, and the shortcut
// target the settings store reads and writes them through.
#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "config/ConfigData.h"
#include "editor/CommandTable.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;

namespace sorv {

class TMainMenus final : public IShortcutTarget {
public:
    // `run` is called with the command of a triggered item or tool button.
    TMainMenus(QMainWindow& window, std::function<void(Command)> run);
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

    // IShortcutTarget
    Kind FindComponent(const QString& name) const override;
    bool SetMenuShortcut(const QString& name, const QString& text) override;
    std::vector<MenuShortcut> MenuShortcuts() const override;

private:
    QMenu* BuildMenu(std::span<const MenuEntry> entries, QMenu* root, QWidget* shortcutOwner);
    void CreateMenus();
    void CreateToolBar();

    QMainWindow& window_;
    std::function<void(Command)> run_;
    std::multimap<Command, QAction*> commandActions_;
    QHash<QString, QAction*> actionsByName_;
    std::vector<QAction*> gridActions_;
    QMenu* miEditing_ = nullptr;
    QMenu* pmShellTree_ = nullptr;
    QToolBar* tbTool_ = nullptr;
};

}  // namespace sorv
