#include "ui/FolderPane.h"

#include <QAction>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

#include "ui/EditorPane.h"

namespace sorv {

TFolderPane::TFolderPane(QMenu* popup, QWidget* parent)
    : QTreeView(parent), popup_(popup), model_(new QFileSystemModel(this)) {
    setObjectName(QStringLiteral("tvShell"));
    model_->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
    model_->setRootPath(QStringLiteral("/"));
    setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
    setHeaderHidden(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup_->popup(viewport()->mapToGlobal(pos)); });
    // Rows dragged from the head grid are dropped on a folder of the tree.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The keys of the pop-up act only while the tree has the focus, and there they win
    // over the window's items with the same key (F5 refreshes the tree here and looks
    // albums up everywhere else).
    for (QAction* a : popup_->actions()) {
        a->setShortcutContext(Qt::WidgetShortcut);
        addAction(a);
    }
}

QString TFolderPane::SelectedFolder() const {
    const QModelIndex index = currentIndex();
    return index.isValid() ? model_->filePath(index) : QString();
}

void TFolderPane::SelectFolder(const QString& path) {
    const QModelIndex index = model_->index(path);
    if (!index.isValid()) return;
    const QSignalBlocker block(selectionModel());
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) expand(p);
    setCurrentIndex(index);
    scrollTo(index);
}

QString TFolderPane::FolderAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? model_->filePath(index) : QString();
}

void TFolderPane::Refresh() {
    // QFileSystemModel watches what it shows; re-rooting it makes it read the folders again.
    const QString current = SelectedFolder();
    model_->setRootPath(QString());
    model_->setRootPath(QStringLiteral("/"));
    if (!current.isEmpty()) SelectFolder(current);
}

void TFolderPane::FollowStartFolder() {
    // The tree reads folders in the background; show the start folder once it is there.
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
        if (!startShown_ && currentIndex().isValid()) scrollTo(currentIndex());
    });
    QTimer::singleShot(3000, this, [this] { startShown_ = true; });
}

QAction* TFolderPane::PopupKey(const QKeyEvent* key) const {
    const QKeySequence pressed(key->keyCombination());
    for (QAction* a : popup_->actions())
        if (a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed) return a;
    return nullptr;
}

bool TFolderPane::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Two actions with one key are ambiguous to Qt, which then runs neither: the tree
        // claims its own keys before the window's shortcuts are looked at.
        if (PopupKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QTreeView::event(event);
}

void TFolderPane::keyPressEvent(QKeyEvent* event) {
    if (QAction* a = PopupKey(event)) {
        event->accept();
        a->trigger();
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool TFolderPane::AcceptRows(QDropEvent* event) {
    if (!event->mimeData() || !event->mimeData()->hasFormat(TrackRowsMimeType()) || (dropRefused_ && dropRefused_())) {
        event->ignore();
        return false;
    }
    // A copy as far as the drag knows: the grid must not remove the dragged rows itself.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void TFolderPane::dragEnterEvent(QDragEnterEvent* event) {
    AcceptRows(event);
}

void TFolderPane::dragMoveEvent(QDragMoveEvent* event) {
    AcceptRows(event);
}

void TFolderPane::dropEvent(QDropEvent* event) {
    if (!AcceptRows(event)) return;
    // The drag's own loop still runs; the move (and its messages) follow it, into the
    // folder under the drop point now (the tree may scroll meanwhile).
    const QString folder = FolderAt(event->position().toPoint());
    QTimer::singleShot(0, this, [this, folder] { emit RowsDropped(folder); });
}

}  // namespace sorv
