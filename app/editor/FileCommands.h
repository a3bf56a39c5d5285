#pragma once
// The file operations of the main window without any widget: deleting the files of the
// selected tracks and moving them to another folder. Both act on the files at once and
// stop at the first file that fails, with its message; the window passes the rows
// selected in its grids and shows the folder picker.
#include <QString>
#include <vector>

namespace sorv {

class MainWindowLogic;

class FileCommands {
public:
    explicit FileCommands(MainWindowLogic& logic) : logic_(logic) {}

    // miRemoveFileClick: asks, then deletes the files of `rows` from the last row to the
    // first, each deleted track leaving the list; the grids then show the rows' new
    // numbers. Returns the number of files deleted. Both commands do nothing while a
    // workflow runs (MainWindowLogic::WorkflowRunning).
    int DeleteFiles(const std::vector<int>& rows);

    // MoveSelectedFiles: moves the files of `rows` (last row first) into `folder`; a file
    // already there is skipped, an existing name is never replaced. Returns the number
    // moved.
    int MoveFiles(const QString& folder, const std::vector<int>& rows);

private:
    MainWindowLogic& logic_;
};

}  // namespace sorv
