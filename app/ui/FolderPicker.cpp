/*
 * Shows a folder picker and returns only an existing folder with a trailing "/". A function set
 * through SetFolderPicker replaces the file dialog.
 */
#include "ui/FolderPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace sorv {

namespace {

FolderPickerFunction& Picker() {
    // One function-local replacement shared by every call; while it is empty, the file dialog is
    // used.
    static FolderPickerFunction picker;
    return picker;
}

}  // namespace

void SetFolderPicker(FolderPickerFunction picker) {
    Picker() = std::move(picker);
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& start) {
    const QString from = start.isEmpty() ? QDir::homePath() : start;
    const QString folder = Picker() ? Picker()(owner, title, from)
                                    : QFileDialog::getExistingDirectory(owner, title, from, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
    // "/music" becomes "/music/"; a folder already ending in "/" is returned as it is.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace sorv
