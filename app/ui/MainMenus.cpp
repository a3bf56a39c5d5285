/*
 * Builds the window's menus, pop-ups and tool bar from the command tables, and keeps two lookups
 * over the result: component name to action, and command to each menu item or tool button that
 * runs it. Each item or button, when triggered, calls the run callback with its command and its
 * name. Create must run once before the lookups, AttachGridShortcuts or the shortcut-target
 * methods return anything. ShortcutArbiter, installed on each menu item, settles keys that several
 * items share. BuildMenuTree walks the built menus for the options dialog and for MenuShortcuts.
 */
#include "ui/MainMenus.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <algorithm>

namespace sorv {

namespace {

// Marks the items whose keys ShortcutArbiter weighs.
constexpr char kWatchedProperty[] = "sorvaneShortcut";

// Tool button pictures for desktops without an icon theme.
QStyle::StandardPixmap FallbackIcon(Command command) {
    // Commands without a case here get the plain file picture.
    switch (command) {
        case Command::Clear:
            return QStyle::SP_DialogResetButton;
        case Command::Add:
            return QStyle::SP_DialogOpenButton;
        case Command::Save:
            return QStyle::SP_DialogSaveButton;
        case Command::Delete:
            return QStyle::SP_TrashIcon;
        case Command::Up:
            return QStyle::SP_ArrowUp;
        case Command::Down:
            return QStyle::SP_ArrowDown;
        case Command::CopyEmAll:
            return QStyle::SP_FileDialogDetailedView;
        case Command::TrackNo:
            return QStyle::SP_FileDialogListView;
        case Command::Rename:
            return QStyle::SP_FileDialogContentsView;
        case Command::GetCDDB:
            return QStyle::SP_DriveCDIcon;
        case Command::GetArtwork:
            return QStyle::SP_DesktopIcon;
        case Command::Play:
            return QStyle::SP_MediaPlay;
        case Command::Stop:
            return QStyle::SP_MediaStop;
        default:
            return QStyle::SP_FileIcon;
    }
}

}  // namespace

TMainMenus::TMainMenus(QMainWindow& window, std::function<void(Command, const QString&)> run)
    : window_(window), run_(std::move(run)), arbiter_(new ShortcutArbiter(window)) {}

void TMainMenus::WatchShortcut(QAction* action) {
    // The arbiter weighs only actions with this mark, so actions from other code that share a key
    // are never chosen by it.
    action->setProperty(kWatchedProperty, true);
    // Qt delivers the ambiguous shortcut event to an action that holds the key, so each watched
    // action carries the filter.
    action->installEventFilter(arbiter_);
}

void TMainMenus::Create() {
    CreateMenus();
    CreateToolBar();
}

QMenu* TMainMenus::BuildMenu(std::span<const MenuEntry> entries, QMenu* root, QWidget* shortcutOwner) {
    // Submenus by name, filled as the entries are read. An entry whose parent has not been read
    // yet gets a null parent: a menu then goes on the menu bar, and any other kind is dropped.
    QHash<QString, QMenu*> menus;
    for (const MenuEntry& e : entries) {
        const QString parentName = QString::fromLatin1(e.parent);
        // An empty parent name means the root passed in. For the main menu the root is null, which
        // puts the top-level menus on the menu bar.
        QMenu* parent = parentName.isEmpty() ? root : menus.value(parentName);
        const QString name = QString::fromLatin1(e.name);
        const QString caption = QString::fromUtf8(e.caption);
        // A menu of Qt has no forced second column: the entry that starts one is set off by
        // a line instead, and keeps the mark for whoever draws menus in columns.
        QAction* columnBreak = e.breakColumn && parent ? parent->addSeparator() : nullptr;
        if (columnBreak) columnBreak->setProperty(kBreakColumnProperty, true);
        switch (e.kind) {
            case MenuKind::Menu: {
                QMenu* menu = parent ? parent->addMenu(caption) : window_.menuBar()->addMenu(caption);
                menu->setObjectName(name);
                menu->menuAction()->setObjectName(name);
                if (e.breakColumn) menu->menuAction()->setProperty(kBreakColumnProperty, true);
                // The menu is registered so later entries can name it as their parent. A duplicate
                // name replaces the earlier entry in both hashes.
                menus.insert(name, menu);
                actionsByName_.insert(name, menu->menuAction());
                break;
            }
            case MenuKind::Separator:
                if (parent) parent->addSeparator();
                break;
            case MenuKind::Slot: {
                // Slots and items need a parent menu, so at menu-bar level they are skipped.
                if (!parent) break;
                if (caption.isEmpty()) {
                    // A separator after which add-ins put their items.
                    QAction* line = parent->addSeparator();
                    line->setObjectName(name);
                    actionsByName_.insert(name, line);
                } else {
                    QMenu* menu = parent->addMenu(caption);
                    menu->setObjectName(name);
                    menu->menuAction()->setObjectName(name);
                    // A captioned slot is a submenu that starts disabled. FormCreate enables
                    // miExport and miImport only when they hold actions.
                    menu->menuAction()->setEnabled(false);
                    actionsByName_.insert(name, menu->menuAction());
                }
                break;
            }
            case MenuKind::Item: {
                if (!parent) break;
                auto* action = new QAction(caption, &window_);
                action->setObjectName(name);
                if (e.breakColumn) action->setProperty(kBreakColumnProperty, true);
                WatchShortcut(action);
                // PortableText reads the table's shortcut text; an empty text gives an item with
                // no key.
                action->setShortcut(
                    QKeySequence::fromString(QString::fromLatin1(e.shortcut), QKeySequence::PortableText));
                // Unavailable commands are shown greyed out, and RunCommand refuses them as well.
                action->setEnabled(CommandAvailable(e.command));
                if (e.command == Command::FolderView) action->setCheckable(true);
                // With an owner (the window, for the main menu), the item is added to it and its
                // key uses the default window context. Without an owner, the key works only in a
                // widget the action is added to; CreateMenus later widens this for the editing
                // pop-up, and CreateFolderTree adds the tree pop-up's items to the tree.
                if (shortcutOwner) {
                    shortcutOwner->addAction(action);
                } else {
                    action->setShortcutContext(Qt::WidgetShortcut);
                }
                const Command command = e.command;
                // The name is captured so the handler can tell the main menu's play item from the
                // pop-up's play item or the tool bar's.
                QObject::connect(action, &QAction::triggered, &window_, [this, command, name] { run_(command, name); });
                parent->addAction(action);
                // This is a multimap because one command may have a main-menu item, a pop-up item
                // and a tool button.
                commandActions_.emplace(command, action);
                actionsByName_.insert(name, action);
                break;
            }
        }
    }
    return root;
}

void TMainMenus::CreateMenus() {
    // The main menu is built first, so its items come before the pop-up's among the window's
    // children. The arbiter's tie-break on order relies on this.
    BuildMenu(MainMenuEntries(), nullptr, &window_);
    miEditing_ = new QMenu(&window_);
    miEditing_->setObjectName(QStringLiteral("miEditing"));
    // Pop-up items that the main menu does not repeat take their shortcuts in the grids
    // only (AttachGridShortcuts): Shift+Del in the folder tree or the address bar must not
    // delete the selected tracks' files.
    BuildMenu(EditingPopupEntries(), miEditing_, nullptr);
    // For each pop-up item, this looks in the main menu for an item with the same command.
    for (const MenuEntry& e : EditingPopupEntries()) {
        if (e.kind != MenuKind::Item) continue;
        bool inMain = false;
        for (const MenuEntry& m : MainMenuEntries())
            inMain = inMain || (m.kind == MenuKind::Item && m.command == e.command);
        QAction* a = Action(QString::fromLatin1(e.name));
        if (!a) continue;
        if (inMain) {
            // Repeats a command of the main menu, which works anywhere in the window: a
            // key set on this item does too.
            a->setShortcutContext(Qt::WindowShortcut);
            // The action is added to the window so its key works even before the pop-up has ever
            // opened. A QAction's key acts only while the action belongs to some widget.
            window_.addAction(a);
        } else {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // These actions are collected here, and AttachGridShortcuts adds them to each grid.
            gridActions_.push_back(a);
        }
    }
    pmShellTree_ = new QMenu(&window_);
    pmShellTree_->setObjectName(QStringLiteral("pmShellTree"));
    // The folder-tree pop-up's items get their shortcut context and widget from CreateFolderTree.
    BuildMenu(ShellTreePopupEntries(), pmShellTree_, nullptr);
}

void TMainMenus::CreateToolBar() {
    tbTool_ = new QToolBar(&window_);
    tbTool_->setObjectName(QStringLiteral("tbTool"));
    tbTool_->setMovable(false);
    tbTool_->setFloatable(false);
    tbTool_->setIconSize(QSize(16, 16));
    for (const ToolButtonEntry& e : ToolBarEntries()) {
        // Command::None in the tool-bar table marks a separator.
        if (e.command == Command::None) {
            tbTool_->addSeparator();
            continue;
        }
        // A theme icon is preferred; FallbackIcon is used when the desktop has none.
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(e.icon));
        if (icon.isNull()) icon = window_.style()->standardIcon(FallbackIcon(e.command));
        auto* action = new QAction(icon, QString::fromUtf8(e.hint), tbTool_);
        action->setToolTip(QString::fromUtf8(e.hint));
        action->setEnabled(CommandAvailable(e.command));
        const Command command = e.command;
        // The preview's two buttons carry their component names.
        const QString name = command == Command::Play   ? QStringLiteral("tbPlay")
                             : command == Command::Stop ? QStringLiteral("tbStop")
                                                        : QString();
        // Every button other than play and stop gets an empty name, so FindComponent cannot find
        // it by name.
        action->setObjectName(name);
        QObject::connect(action, &QAction::triggered, &window_, [this, command, name] { run_(command, name); });
        tbTool_->addAction(action);
        // Tool buttons share commandActions_ with menu items, and ToolAction tells them apart by
        // their parent.
        commandActions_.emplace(command, action);
    }
}

void TMainMenus::AttachGridShortcuts(QWidget* grid) {
    // The same actions may be added to several grids; each grid then holds their keys while it or
    // one of its children has the focus.
    for (QAction* a : gridActions_) grid->addAction(a);
}

IShortcutTarget::Kind TMainMenus::FindComponent(const QString& name) const {
    // The result is Missing for an empty name, MenuItem for a plain item, and Other for a submenu,
    // a separator or any child object of the window with that name.
    if (name.isEmpty()) return Kind::Missing;
    if (QAction* a = Action(name); a && !a->menu() && !a->isSeparator()) return Kind::MenuItem;
    if (Action(name) || window_.findChild<QObject*>(name)) return Kind::Other;
    return Kind::Missing;
}

bool TMainMenus::SetMenuShortcut(const QString& name, const QString& text) {
    QAction* action = Action(name);
    if (!action) return false;
    // A blank text clears the item's key and counts as success.
    if (text.trimmed().isEmpty()) {
        action->setShortcut(QKeySequence());
        return true;
    }
    // A text Qt cannot read gives an empty sequence or one of unknown keys.
    const QKeySequence key = QKeySequence::fromString(text, QKeySequence::PortableText);
    bool valid = !key.isEmpty();
    // Every chord of the sequence must be a known key; one unknown chord rejects the whole text.
    for (int i = 0; i < key.count(); ++i) valid = valid && key[i].key() != Qt::Key_unknown;
    // A rejected text clears the item's key instead of leaving the old one, and false reports the
    // rejection.
    action->setShortcut(valid ? key : QKeySequence());
    return valid;
}

ShortcutArbiter::ShortcutArbiter(QWidget& window) : QObject(&window), window_(window) {}

bool ShortcutArbiter::eventFilter(QObject* watched, QEvent* event) {
    // Only ambiguous shortcut events are handled here; every other event passes on unchanged.
    if (event->type() != QEvent::Shortcut || !static_cast<QShortcutEvent*>(event)->isAmbiguous())
        return QObject::eventFilter(watched, event);
    // Qt runs nothing for a key that several items hold. One of them runs instead: an item
    // of the grids' own (the narrowest place), else the first in menu order, so the main
    // menu's item wins over the pop-up's repetition of the same command.
    const QKeySequence key = static_cast<QShortcutEvent*>(event)->key();
    QWidget* focus = QApplication::focusWidget();
    QAction* best = nullptr;
    // Rank 0 means the item's widget has the focus, or contains it for the children context. Rank
    // 1 means the widget lies in the active window. An item left at rank 3 is never chosen. Only a
    // strictly lower rank replaces the best, so the first item found wins a tie.
    int bestRank = 3;
    for (QAction* a : window_.findChildren<QAction*>()) {
        // Disabled, hidden and unwatched items are skipped, as are items without this key.
        if (!a->isEnabled() || !a->isVisible() || !a->shortcuts().contains(key) ||
            !a->property(kWatchedProperty).toBool())
            continue;
        int rank = 3;
        for (QObject* o : a->associatedObjects()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Menus are skipped, because an item's place in a menu says nothing about where its
            // key works.
            if (!w || qobject_cast<QMenu*>(w)) continue;
            switch (a->shortcutContext()) {
                case Qt::WidgetShortcut:
                    if (w == focus) rank = std::min(rank, 0);
                    break;
                case Qt::WidgetWithChildrenShortcut:
                    if (focus && (w == focus || w->isAncestorOf(focus))) rank = std::min(rank, 0);
                    break;
                default:
                    // Window and application contexts count only when the widget's window is the
                    // active one.
                    if (w->window() == QApplication::activeWindow()) rank = std::min(rank, 1);
                    break;
            }
        }
        if (rank < bestRank) {
            best = a;
            bestRank = rank;
        }
    }
    // When no item ranks below 3, the action that received the event runs.
    if (!best) best = qobject_cast<QAction*>(watched);
    if (best) best->trigger();
    // The event counts as handled here whether or not anything ran.
    return true;
}

namespace {

void CollectShortcuts(const std::vector<MenuTreeNode>& nodes, std::vector<IShortcutTarget::MenuShortcut>& out) {
    for (const MenuTreeNode& node : nodes) {
        // Submenu entries are left out. Each plain item is listed, with an empty text when it has
        // no key.
        if (node.item && !node.item->menu())
            out.push_back({node.item->objectName(), node.item->shortcut().toString(QKeySequence::PortableText)});
        CollectShortcuts(node.children, out);
    }
}

void AddTreeNode(QAction* item, bool hasParent, std::vector<MenuTreeNode>& into) {
    if (item->isSeparator()) return;
    // Below the top level, unnamed items are skipped, because shortcuts are stored and looked up
    // by component name.
    if (hasParent && item->objectName().isEmpty()) return;
    MenuTreeNode node;
    // Every '&' is removed, so a literal "&&" in a caption loses both characters.
    node.text = item->text().remove(QLatin1Char('&'));
    node.item = item;
    if (QMenu* sub = item->menu())
        for (QAction* child : sub->actions()) AddTreeNode(child, true, node.children);
    into.push_back(std::move(node));
}

}  // namespace

std::vector<MenuTreeNode> BuildMenuTree(const QMainWindow& window, const QMenu* popup) {
    std::vector<MenuTreeNode> roots;
    if (QMenuBar* bar = window.menuBar())
        for (QAction* item : bar->actions()) AddTreeNode(item, false, roots);
    if (popup) {
        MenuTreeNode root;
        // This root node has no item of its own (item stays null) and holds the editing pop-up's
        // entries.
        root.text = QStringLiteral("エディタメニュー");
        for (QAction* child : popup->actions()) AddTreeNode(child, true, root.children);
        roots.push_back(std::move(root));
    }
    return roots;
}

std::vector<IShortcutTarget::MenuShortcut> TMainMenus::MenuShortcuts() const {
    std::vector<MenuShortcut> result;
    // The keys come from the same tree the options dialog shows, so the folder-tree pop-up's keys
    // are not part of it.
    CollectShortcuts(BuildMenuTree(window_, miEditing_), result);
    return result;
}

QAction* TMainMenus::ToolAction(Command command) const {
    if (!tbTool_) return nullptr;
    // equal_range gives every action of the command; the one whose parent is the tool bar is its
    // button.
    for (auto [it, end] = commandActions_.equal_range(command); it != end; ++it)
        if (it->second->parent() == tbTool_) return it->second;
    return nullptr;
}

Command TMainMenus::CommandOf(const QAction* action) const {
    // This is a linear search over every menu item and tool button that has a command.
    for (const auto& [command, a] : commandActions_)
        if (a == action) return command;
    return Command::None;
}

}  // namespace sorv
