#include "ui/MainMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>

namespace sorv {

namespace {

// Tool button pictures for desktops without an icon theme.
QStyle::StandardPixmap FallbackIcon(Command command) {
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

TMainMenus::TMainMenus(QMainWindow& window, std::function<void(Command)> run)
    : window_(window), run_(std::move(run)) {}

void TMainMenus::Create() {
    CreateMenus();
    CreateToolBar();
}

QMenu* TMainMenus::BuildMenu(std::span<const MenuEntry> entries, QMenu* root, QWidget* shortcutOwner) {
    QHash<QString, QMenu*> menus;
    for (const MenuEntry& e : entries) {
        const QString parentName = QString::fromLatin1(e.parent);
        QMenu* parent = parentName.isEmpty() ? root : menus.value(parentName);
        const QString name = QString::fromLatin1(e.name);
        const QString caption = QString::fromUtf8(e.caption);
        switch (e.kind) {
            case MenuKind::Menu: {
                QMenu* menu = parent ? parent->addMenu(caption) : window_.menuBar()->addMenu(caption);
                menu->setObjectName(name);
                menu->menuAction()->setObjectName(name);
                menus.insert(name, menu);
                actionsByName_.insert(name, menu->menuAction());
                break;
            }
            case MenuKind::Separator:
                if (parent) parent->addSeparator();
                break;
            case MenuKind::Slot: {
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
                    menu->menuAction()->setEnabled(false);
                    actionsByName_.insert(name, menu->menuAction());
                }
                break;
            }
            case MenuKind::Item: {
                if (!parent) break;
                auto* action = new QAction(caption, &window_);
                action->setObjectName(name);
                action->setShortcut(
                    QKeySequence::fromString(QString::fromLatin1(e.shortcut), QKeySequence::PortableText));
                action->setEnabled(CommandAvailable(e.command));
                if (e.command == Command::FolderView) action->setCheckable(true);
                if (shortcutOwner) {
                    shortcutOwner->addAction(action);
                } else {
                    action->setShortcutContext(Qt::WidgetShortcut);
                }
                const Command command = e.command;
                QObject::connect(action, &QAction::triggered, &window_, [this, command] { run_(command); });
                parent->addAction(action);
                commandActions_.emplace(command, action);
                actionsByName_.insert(name, action);
                break;
            }
        }
    }
    return root;
}

void TMainMenus::CreateMenus() {
    BuildMenu(MainMenuEntries(), nullptr, &window_);
    miEditing_ = new QMenu(&window_);
    miEditing_->setObjectName(QStringLiteral("miEditing"));
    // Pop-up items that the main menu does not repeat take their shortcuts in the grids
    // only (AttachGridShortcuts): Shift+Del in the folder tree or the address bar must not
    // delete the selected tracks' files.
    BuildMenu(EditingPopupEntries(), miEditing_, nullptr);
    for (const MenuEntry& e : EditingPopupEntries()) {
        if (e.kind != MenuKind::Item) continue;
        bool inMain = false;
        for (const MenuEntry& m : MainMenuEntries())
            inMain = inMain || (m.kind == MenuKind::Item && m.command == e.command);
        if (!inMain)
            if (QAction* a = Action(QString::fromLatin1(e.name))) {
                a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
                gridActions_.push_back(a);
            }
    }
    pmShellTree_ = new QMenu(&window_);
    pmShellTree_->setObjectName(QStringLiteral("pmShellTree"));
    BuildMenu(ShellTreePopupEntries(), pmShellTree_, nullptr);
}

void TMainMenus::CreateToolBar() {
    tbTool_ = new QToolBar(&window_);
    tbTool_->setObjectName(QStringLiteral("tbTool"));
    tbTool_->setMovable(false);
    tbTool_->setFloatable(false);
    tbTool_->setIconSize(QSize(16, 16));
    for (const ToolButtonEntry& e : ToolBarEntries()) {
        if (e.command == Command::None) {
            tbTool_->addSeparator();
            continue;
        }
        QIcon icon = QIcon::fromTheme(QString::fromLatin1(e.icon));
        if (icon.isNull()) icon = window_.style()->standardIcon(FallbackIcon(e.command));
        auto* action = new QAction(icon, QString::fromUtf8(e.hint), tbTool_);
        action->setToolTip(QString::fromUtf8(e.hint));
        action->setEnabled(CommandAvailable(e.command));
        const Command command = e.command;
        QObject::connect(action, &QAction::triggered, &window_, [this, command] { run_(command); });
        tbTool_->addAction(action);
        commandActions_.emplace(command, action);
    }
}

void TMainMenus::AttachGridShortcuts(QWidget* grid) {
    for (QAction* a : gridActions_) grid->addAction(a);
}

IShortcutTarget::Kind TMainMenus::FindComponent(const QString& name) const {
    if (name.isEmpty()) return Kind::Missing;
    if (QAction* a = Action(name); a && !a->menu() && !a->isSeparator()) return Kind::MenuItem;
    if (Action(name) || window_.findChild<QObject*>(name)) return Kind::Other;
    return Kind::Missing;
}

bool TMainMenus::SetMenuShortcut(const QString& name, const QString& text) {
    QAction* action = Action(name);
    if (!action) return false;
    if (text.trimmed().isEmpty()) {
        action->setShortcut(QKeySequence());
        return true;
    }
    // A text Qt cannot read gives an empty sequence or one of unknown keys.
    const QKeySequence key = QKeySequence::fromString(text, QKeySequence::PortableText);
    bool valid = !key.isEmpty();
    for (int i = 0; i < key.count(); ++i) valid = valid && key[i].key() != Qt::Key_unknown;
    action->setShortcut(valid ? key : QKeySequence());
    return valid;
}

std::vector<IShortcutTarget::MenuShortcut> TMainMenus::MenuShortcuts() const {
    std::vector<MenuShortcut> result;
    for (auto table : {MainMenuEntries(), EditingPopupEntries(), ShellTreePopupEntries()})
        for (const MenuEntry& e : table)
            if (e.kind == MenuKind::Item)
                if (QAction* a = Action(QString::fromLatin1(e.name)))
                    result.push_back({a->objectName(), a->shortcut().toString(QKeySequence::PortableText)});
    return result;
}

}  // namespace sorv
