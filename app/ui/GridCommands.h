#pragma once
// The editing commands of the main window as they act on the grids: the selection
// commands, moving tracks up and down, the copy, numbering, charset and file-name
// commands on the selected rows, the cell editor's clipboard commands and the dialogs
// some of them open (rename, readings, plural paste). What they change is EditCommands'
// and FileCommands' work; this picks the rows and shows the answers.
#include <QString>
#include <functional>
#include <vector>

#include "editor/CommandTable.h"
#include "editor/EditCommands.h"

class QAction;
class QWidget;

namespace sorv {

class FileCommands;
class MainWindowLogic;
class TGridEditableView;

class TGridCommands {
public:
    // What the commands need of the window.
    struct Host {
        QWidget* window = nullptr;  // the dialogs' parent
        TGridEditableView* body = nullptr;
        TGridEditableView* head = nullptr;
        // The menu item of a component name, null when none.
        std::function<QAction*(const QString&)> action;
        // Closes the preview's file before files are deleted.
        std::function<void()> closeMedia;
    };

    TGridCommands(MainWindowLogic& logic, FileCommands& files, Host host)
        : logic_(logic), edit_(logic), files_(files), host_(std::move(host)) {}

    // Runs an editing command (the window runs the others).
    void Run(Command command);
    // Prepares the editing pop-up before it opens: which items show, the charset mark.
    void miEditingPopup();
    // The body while its in-place editor holds a cell, otherwise the head.
    TGridEditableView* ActiveGrid() const;

private:
    void SelectRows(const std::vector<int>& rows);
    void miRenameClick();
    void miReadingsClick();
    void miPasteClick();
    void miPluralPasteClick();

    MainWindowLogic& logic_;
    EditCommands edit_;
    FileCommands& files_;
    Host host_;
};

}  // namespace sorv
