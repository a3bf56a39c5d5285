#pragma once
// frmMain: the main window. It builds the window and forwards: the command logic lives in
// MainWindowLogic, EditCommands and FileCommands, the cell rules in CellRules, the server
// workflows in ServerWorkflows (app/editor); the folder tree, the address row, the grids
// and the status line are widgets of their own (FolderPane, AddressBar, EditorPane,
// StatusThrottle).
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <memory>

#include "config/ConfigData.h"
#include "core/Session.h"
#include "editor/CellRules.h"
#include "editor/CommandTable.h"
#include "editor/FileCommands.h"
#include "editor/MainWindowLogic.h"
#include "editor/ServerWorkflows.h"
#include "host/AddinServices.h"
#include "ui/GridCommands.h"
#include "ui/MainMenus.h"
#include "ui/WebCommands.h"

class QAction;
class QComboBox;
class QKeyEvent;
class QFileSystemModel;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QSlider;
class QTimer;
class QPushButton;
class QSplitter;
class QTabBar;
class QToolBar;
class QToolButton;
class QTreeView;

namespace sorv {

class TAddressBar;
class TEditorPane;
class TFolderPane;
class TGridEditableView;
class TCancelPanel;
class TStatusThrottle;
class TwinGridCoupler;
class TfrmLibConfig;
class TfrmConfig;
class TMediaFile;
struct ConfigDialogHost;

struct MainWindowOptions {
    // Where the plug-ins are looked for ("<program folder>/plugins/*.so" when empty).
    QString pluginMask;
    // The folder the tree selects and opens at start (the user's home folder when empty).
    QString startFolder;
    // Files and folders added at start as a drop adds them; the start folder is then only
    // selected in the tree, not opened.
    QStringList startPaths;
};

class TfrmMain : public QMainWindow, private IEditorView, private IAddinWindow {
    Q_OBJECT
public:
    explicit TfrmMain(Session& session, const MainWindowOptions& options = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The three guarded blocks of creation. False when one failed (its message shown):
    // the program then ends without running.
    bool FormCreate();
    bool Terminated() const { return terminated_; }

    MainWindowLogic& Logic() { return logic_; }
    TGridEditableView* Gev() const { return gev_; }
    TGridEditableView* GevHead() const { return gevHead_; }
    TwinGridCoupler* Coupler() const;
    // Gev while its in-place editor holds a cell, otherwise GevHead (the clipboard commands' target).
    TGridEditableView* ActiveGrid() const;
    QTabBar* tsMode() const;
    QTreeView* tvShell() const;
    QComboBox* cbAddress() const;
    QWidget* pnlCancel() const;
    QPushButton* btnCancel() const;
    QLabel* StatusText() const;
    QProgressBar* gProgress() const;
    QToolBar* tbTool() const { return menus_.ToolBar(); }
    QMenu* miEditing() const { return menus_.Editing(); }
    QMenu* pmShellTree() const { return menus_.ShellTree(); }
    // The menu item (or submenu action) of a component name, null when none.
    QAction* Action(const QString& name) const;
    // The filter of the open dialog, in the form "音楽ファイル(masks)|masks|すべてのファイル(*.*)|*.*".
    const QString& OpenFilter() const { return openFilter_; }
    // The plug-in list dialog; start-up makes it in its place among the windows, otherwise
    // it is made on first use.
    TfrmLibConfig* frmLibConfig();
    void SetLibConfigDialog(TfrmLibConfig* dialog) { frmLibConfig_ = dialog; }
    // The options dialog, made like the plug-in list dialog.
    TfrmConfig* frmConfig();
    void SetConfigDialog(TfrmConfig* dialog) { frmConfig_ = dialog; }
    // What the options dialog needs of this window.
    ConfigDialogHost ConfigHost();
    // What the web-site commands need of this window.
    WebCommandHost WebHost();

    // The preview (public for the tests, which drive the real window).
    TMediaFile& MediaFile();
    // A new player with these options ("ao=null" where no sound may be made), in place of
    // the default one; what was open is closed.
    void SetMediaOptions(const QStringList& options);
    QAction* tbPlay() const;
    QSlider* tbSeek() const { return tbSeek_; }
    QLabel* lblPlaying() const { return lblPlaying_; }
    QTimer* tmMedia() const { return tmMedia_; }
    QWidget* pnlPlay() const { return pnlPlay_; }
    // `origin`: the component that invoked play ("miPlay" restarts with the selected track).
    void miPlayClick(const QString& origin);
    void miStopClick();
    void tmMediaTimer();
    void tbSeekMouseDown(int x);

    // Commands and handlers (public for the tests, which drive the real window).
    // `origin`: the component name of the item that invoked it, empty when none did.
    void RunCommand(Command command, const QString& origin = QString());
    // The click handler of every item and tool button an add-in made.
    void miAddinClick(QObject* sender);
    void OpenFolder(const QString& path);
    void GevReferClick(int row, int field);
    void GevColumnClick(TGridEditableView* sender, int column);
    void miAddFiles(const QStringList& files);  // miAddClick after the dialog
    void DropPaths(const QStringList& paths);
    void SetFolderViewVisible(bool visible);
    void FitHeadArea() override;
    // Prepares miEditing before it opens: which items show, the charset mark.
    void miEditingPopup() { gridCommands_->miEditingPopup(); }
    // Moves the files of the rows selected in Gev into `folder` ("移動中..." / "完了.").
    void MoveSelectedFiles(const QString& folder);
    // Rows of the head grid dropped on the folder tree at `pos` (viewport coordinates):
    // moved into the folder there, or refused with a warning. True when moved.
    bool tvShellDragDrop(const QPoint& pos);

    // The workflows that wait on a server (CDDB lookup and submission, artwork).
    ServerWorkflows& Workflows() { return workflows_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // IEditorView
    void SetStatusText(const QString& text) override;
    void SetProgress(int maximum, int position) override;
    void SetCaption(const QString& caption) override;
    void SetCancelPanelVisible(bool visible) override;
    void ProcessEvents() override;
    void Repaint() override;
    void BuildColumns(const FieldTable& fields) override;
    void FillGrids() override;
    void RemoveGridRow(int row) override;
    void SetGridsLocked(bool locked) override;
    IColumnWidthTarget* ColumnWidths() override;
    void CloseMedia() override;

    // IAddinWindow (MainWindowAddins.cpp)
    bool ComponentExists(const QString& name) const override;
    void AddAddinItem(int placement, const QString& name, const QString& caption, TAddinProc proc, int imageKind,
                      const QString& imagePath) override;
    TTrackDataList& AddinTracks() override;
    bool IsRowSelected(int row) const override;
    int EditingCell(QByteArray* fieldName) override;
    void ShowTrackValue(int row, const QByteArray& fieldName) override;
    void SetModified() override;
    void DeleteTrack(int row) override;
    void AppendPath(const QString& path) override;
    void ReloadList() override;

    // The preview's controls (MainWindowMedia.cpp).
    void CreateMediaControls();
    void tbSeekChange();
    void miOptionClick();

    void CreateControls();
    void LoadPlugins();
    void RebuildTabs();
    void tvShellChange();
    void AddressEntered(const QString& text);
    void ShowEditingPopup(TGridEditableView* grid, const QPoint& pos);
    QString SelectedFolder() const;
    void miAddClick();
    void miListPluginClick();
    void miMoveFileClick();
    void miGetArtworkClick();
    bool DropRowsOnFolder(const QString& folder);
    // Runs a workflow that waits on a server: the window keeps painting while it waits,
    // and takes no other command until it ends.
    void RunServerWorkflow(const std::function<void()>& workflow);
    void GetCDDB();
    void RegisterCDDB();

    Session& session_;
    TConfigData& config_;
    MainWindowOptions options_;
    MainWindowLogic logic_;
    FileCommands fileCommands_{logic_};
    bool terminated_ = false;
    bool shownOnce_ = false;
    bool closePending_ = false;
    QString openFilter_;

    TMainMenus menus_;
    CellRules cellRules_{logic_};
    ServerWorkflows workflows_;
    TAddressBar* address_ = nullptr;
    QSplitter* splitter_ = nullptr;
    TFolderPane* folders_ = nullptr;
    TEditorPane* editor_ = nullptr;
    std::unique_ptr<TGridCommands> gridCommands_;
    TGridEditableView* gev_ = nullptr;      // the editor pane's body grid
    TGridEditableView* gevHead_ = nullptr;  // and its head grid
    TCancelPanel* pnlCancel_ = nullptr;
    TStatusThrottle* status_ = nullptr;
    QElapsedTimer windowPaint_;
    QElapsedTimer eventPoll_;
    TfrmLibConfig* frmLibConfig_ = nullptr;
    TfrmConfig* frmConfig_ = nullptr;
    std::unique_ptr<TMediaFile> mediaFile_;
    QWidget* pnlPlay_ = nullptr;
    QAction* pnlPlayAction_ = nullptr;
    QSlider* tbSeek_ = nullptr;
    QLabel* lblPlaying_ = nullptr;
    QTimer* tmMedia_ = nullptr;
    bool updatingSeekBar_ = false;
    QIcon playIcon_;
    QIcon pauseIcon_;
    // The procedures of the add-ins' items and buttons.
    QHash<QObject*, TAddinProc> addinProcs_;
};

}  // namespace sorv
