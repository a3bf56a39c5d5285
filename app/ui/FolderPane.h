#pragma once
// The folder pane of the main window: the tree of the file system's folders with its
// pop-up menu, whose keys act while the tree has the focus (and there win over the
// window's items with the same key), and the drop of head-grid rows on a folder.
#include <QTreeView>
#include <functional>

class QFileSystemModel;
class QMenu;

namespace sorv {

class TFolderPane final : public QTreeView {
    Q_OBJECT
public:
    // `popup`: the pop-up menu, whose actions become the tree's own.
    TFolderPane(QMenu* popup, QWidget* parent = nullptr);

    // The folder of the current item; empty when none.
    QString SelectedFolder() const;
    // Makes `path` current (its parents expanded, scrolled to) without reporting the change.
    void SelectFolder(const QString& path);
    // The folder of the item at `pos` (viewport coordinates); empty when none.
    QString FolderAt(const QPoint& pos) const;
    // Reads the folders again.
    void Refresh();
    // Shows the current item once the tree has read its folders, for a while after start.
    void FollowStartFolder();
    // While it answers true, no rows may be dropped.
    void SetDropRefused(std::function<bool()> refused) { dropRefused_ = std::move(refused); }

signals:
    // Head-grid rows were dropped on `folder` (empty when there is none at the drop
    // point); reported once the drag has ended.
    void RowsDropped(const QString& folder);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The pop-up's action whose shortcut is this key, null when none.
    QAction* PopupKey(const QKeyEvent* key) const;
    bool AcceptRows(QDropEvent* event);

    QMenu* popup_;
    QFileSystemModel* model_;
    std::function<bool()> dropRefused_;
    bool startShown_ = false;
};

}  // namespace sorv
