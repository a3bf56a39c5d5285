// The main window as the add-in services see it: the items and tool buttons add-ins make,
// and the track and grid operations behind the TrackDataTable entries.
#include <QAction>
#include <QBitmap>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QStyle>
#include <QToolBar>

#include "controls/GridEditableView.h"
#include "ui/MainWindow.h"
#include "web/ArtworkImage.h"

namespace sorv {

namespace {

// An add-in's picture file, read within the bounds of pictures from outside.
QImage ReadAddinPicture(const QString& path) {
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    return ReadBoundedPicture(reader);
}

// The picture of an add-in's command: none, an image file, the same with its top-left
// pixel's colour transparent, or the stock add-in picture for any other kind.
QIcon AddinIcon(const QStyle* style, int imageKind, const QString& imagePath) {
    switch (imageKind) {
        case aiNone:
            return QIcon();
        case aiIcon: {
            const QImage image = ReadAddinPicture(imagePath);
            return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
        }
        case aiBitmap: {
            const QImage image = ReadAddinPicture(imagePath);
            if (image.isNull()) return QIcon();
            QPixmap pixmap = QPixmap::fromImage(image);
            pixmap.setMask(pixmap.createMaskFromColor(image.pixelColor(0, 0), Qt::MaskInColor));
            return QIcon(pixmap);
        }
        default: {
            QIcon icon = QIcon::fromTheme(QStringLiteral("application-x-addon"));
            return icon.isNull() ? style->standardIcon(QStyle::SP_FileDialogInfoView) : icon;
        }
    }
}

}  // namespace

bool TfrmMain::ComponentExists(const QString& name) const {
    return name == objectName() || menus_.FindComponent(name) != IShortcutTarget::Kind::Missing;
}

void TfrmMain::AddAddinItem(int placement, const QString& name, const QString& caption, TAddinProc proc,
                            int imageKind, const QString& imagePath) {
    auto* action = new QAction(AddinIcon(style(), imageKind, imagePath), caption, this);
    menus_.WatchShortcut(action);
    addinProcs_.insert(action, proc);
    connect(action, &QAction::triggered, this, [this, action] { miAddinClick(action); });
    if (placement == apToolButton) {
        // A tool button at the right end; it has no component name.
        action->setToolTip(caption);
        tbTool()->addAction(action);
        return;
    }
    if (!name.isEmpty()) {
        action->setObjectName(name);
        menus_.AddNamedAction(name, action);
    }
    const char* target = nullptr;
    switch (placement) {
        case apExportMenu:
            target = "miExport";
            break;
        case apImportMenu:
            target = "miImport";
            break;
        case apFunctionMenu:
            target = "mnFunction";
            break;
        case apTagEditMenu:
            target = "mnTagEdit";
            break;
        case apSettingsMenu:
            target = "mnSetting";
            break;
        default:
            return;  // made, never shown
    }
    if (QAction* holder = Action(QString::fromLatin1(target)); holder && holder->menu()) {
        holder->menu()->addAction(action);
        // Its shortcut works wherever the window has the focus.
        addAction(action);
    }
}

void TfrmMain::miAddinClick(QObject* sender) {
    // An add-in may reload or change the list, which a waiting workflow still works on.
    if (!qobject_cast<QAction*>(sender) || workflows_.Busy()) return;
    if (TAddinProc proc = addinProcs_.value(sender)) proc();
}

TTrackDataList& TfrmMain::AddinTracks() {
    return session_.Tracks();
}

bool TfrmMain::IsRowSelected(int row) const {
    return gev_->IsSelected(row);
}

int TfrmMain::EditingCell(QByteArray* fieldName) {
    TGridEditableView* grid = gev_;
    int row = gev_->InplaceEdit().EditingItem();
    if (row < 0) {
        grid = gevHead_;
        row = gevHead_->InplaceEdit().EditingItem();
    }
    const int field = grid->InplaceEdit().EditField();
    const TGevColumns& columns = grid->GevColumns();
    if (fieldName)
        *fieldName = field >= 0 && field < columns.Count() ? columns[field].FieldName().toUtf8() : QByteArray();
    return row;
}

void TfrmMain::ShowTrackValue(int row, const QByteArray& fieldName) {
    if (row < 0 || row >= session_.Tracks().Count()) return;
    const QString name = QString::fromUtf8(fieldName);
    for (TGridEditableView* grid : {gev_, gevHead_}) {
        const int column = grid->GevColumns().IndexOfField(name);
        if (column < 0 || row >= grid->RowCount()) continue;
        const QSignalBlocker quiet(grid);
        grid->SetCell(row, column, logic_.CellText(session_.Tracks().Item(row), name));
        return;
    }
}

void TfrmMain::SetModified() {
    logic_.SetModified(true);
}

void TfrmMain::DeleteTrack(int row) {
    logic_.RemoveTrack(row);
    logic_.RefreshGrid();
}

void TfrmMain::AppendPath(const QString& path) {
    logic_.PathList.Append(path);
}

void TfrmMain::ReloadList() {
    logic_.LoadTracks();
    logic_.RefreshGrid();
}

}  // namespace sorv
