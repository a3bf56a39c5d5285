#pragma once
// BrowseForFolder: the folder picker of the file commands.
#include <QString>
#include <functional>

class QWidget;

namespace sorv {

// Shows the folder picker captioned `title`, starting at `start` (the home folder when
// empty). Returns the chosen folder ending in "/", or "" when the user cancels or picks
// something that is not an existing folder.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& start = QString());

// Replaces the picker (tests answer it without a dialog); an empty function restores it.
using FolderPickerFunction = std::function<QString(QWidget* owner, const QString& title, const QString& start)>;
void SetFolderPicker(FolderPickerFunction picker);

}  // namespace sorv
