#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "controls/GridEditableView.h"
#include "host/TagEditorLib.h"
#include "media/MediaFile.h"
#include "platform/AppPaths.h"
#include "platform/MessageService.h"
#include "ui/AddressBar.h"
#include "ui/ArtworkDialog.h"
#include "ui/CancelPanel.h"
#include "ui/ConfigDialog.h"
#include "ui/EditorPane.h"
#include "ui/FolderPane.h"
#include "ui/FolderPicker.h"
#include "ui/GridColumnWidths.h"
#include "ui/LibConfigDialog.h"
#include "ui/RegisterDialog.h"
#include "ui/SelectDialog.h"
#include "ui/StatusThrottle.h"
#include "ui/WebCommands.h"

namespace sorv {

namespace {

QString StripTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// The open dialog's filter in Qt's form: the description keeps the masks as they are,
// the patterns follow in the parentheses Qt reads.
QStringList QtFilters(const QString& masks) {
    QString patterns = masks;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return {QStringLiteral("音楽ファイル(%1) (%2)").arg(masks, patterns), QStringLiteral("すべてのファイル(*.*) (*)")};
}

}  // namespace

TfrmMain::TfrmMain(Session& session, const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent),
      session_(session),
      config_(session.Settings()),
      options_(options),
      logic_(*this, session),
      menus_(*this, [this](Command command, const QString& origin) { RunCommand(command, origin); }),
      workflows_(logic_, config_) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Sorvane"));
    // Paint events (the status line's steps among them) are handled while a server is
    // waited for; input is not, so nothing else starts meanwhile.
    workflows_.SetWaitHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    // The add-in services are there before any plug-in is loaded, and act on this window.
    if (session_.Services().Find(AddinMenuServiceName) != reinterpret_cast<void*>(&AddinMenu))
        RegisterAddinServices(session_.Services());
    SetAddinWindow(this);
}

TfrmMain::~TfrmMain() {
    if (AddinWindow() == static_cast<IAddinWindow*>(this)) SetAddinWindow(nullptr);
    if (tmMedia_) tmMedia_->stop();
    // The child widgets outlive this object's own members (the base class deletes them), so
    // nothing they do while going may reach the window's handlers any more.
    for (QObject* sender : std::initializer_list<QObject*>{gev_, gevHead_, splitter_, folders_, address_})
        if (sender) sender->disconnect(this);
    if (folders_ && folders_->selectionModel()) folders_->selectionModel()->disconnect(this);
}

bool TfrmMain::FormCreate() {
    try {
        CreateControls();
        setAcceptDrops(true);
        logic_.SetModified(false);
        logic_.SortField = config_.SortType;
        folders_->setVisible(config_.FolderViewVisible);
        splitter_->setSizes({config_.FolderViewWidth, qMax(1, config_.FormWidth - config_.FolderViewWidth)});
        if (QAction* a = Action(QStringLiteral("miFolderView"))) a->setChecked(config_.FolderViewVisible);
    } catch (const std::exception&) {
        Messages().Show(QStringLiteral("コントロールの初期化に失敗しました。"), QStringLiteral("起動エラー001"),
                        MsgIcon::Error, MsgButtons::Ok);
        terminated_ = true;
        return false;
    }
    try {
        LoadPlugins();
    } catch (const HostError& e) {
        Messages().Show(e.Message(), QStringLiteral("起動エラー002"), MsgIcon::Error, MsgButtons::Ok);
        terminated_ = true;
        return false;
    } catch (const std::exception& e) {
        Messages().Show(QString::fromUtf8(e.what()), QStringLiteral("起動エラー002"), MsgIcon::Error, MsgButtons::Ok);
        terminated_ = true;
        return false;
    }
    try {
        RebuildTabs();
        // No tab is current after the rebuild, so this always builds the columns.
        const int tab = logic_.FindModeTab(config_.Mode);
        editor_->SelectTab(tab);
        // The tree's change handler is attached only now, then run once for the start folder.
        folders_->SelectFolder(options_.startFolder.isEmpty() ? QDir::homePath() : options_.startFolder);
        connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { tvShellChange(); });
        if (options_.startPaths.isEmpty())
            tvShellChange();
        else
            DropPaths(options_.startPaths);
        folders_->FollowStartFolder();
        // Export and import hold add-in items only; none have been added.
        for (const char* name : {"miExport", "miImport"})
            if (QAction* a = Action(QString::fromLatin1(name))) a->setEnabled(a->menu() && !a->menu()->isEmpty());
    } catch (const std::exception&) {
        Messages().Show(QStringLiteral("初期化に失敗しました。"), QStringLiteral("起動エラー003"), MsgIcon::Error,
                        MsgButtons::Ok);
        terminated_ = true;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

void TfrmMain::CreateControls() {
    setMinimumSize(240, 120);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    setFont(font);
    menus_.Create();
    CreateMediaControls();

    // The tool bar, and the address row under it.
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(menus_.ToolBar());
    address_ = new TAddressBar(central);
    connect(address_, &TAddressBar::Entered, this, &TfrmMain::AddressEntered);
    centralLayout->addWidget(address_);
    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    splitter_->setChildrenCollapsible(false);
    centralLayout->addWidget(splitter_, 1);
    setCentralWidget(central);

    folders_ = new TFolderPane(menus_.ShellTree(), splitter_);
    folders_->SetDropRefused([this] { return workflows_.Busy(); });
    connect(folders_, &TFolderPane::RowsDropped, this, &TfrmMain::DropRowsOnFolder);
    splitter_->addWidget(folders_);

    editor_ = new TEditorPane(
        logic_, cellRules_, [this](Command command) { RunCommand(command); }, splitter_);
    gev_ = editor_->Body();
    gevHead_ = editor_->Head();
    gridCommands_ = std::make_unique<TGridCommands>(
        logic_, fileCommands_,
        TGridCommands::Host{this, gev_, gevHead_, [this](const QString& name) { return Action(name); },
                            [this] { CloseMedia(); }});
    for (TGridEditableView* grid : {gev_, gevHead_}) {
        connect(grid, &QWidget::customContextMenuRequested, this,
                [this, grid](const QPoint& pos) { ShowEditingPopup(grid, pos); });
        // The pop-up's own shortcuts act while one of the grids (or its cell editor) has the focus.
        menus_.AttachGridShortcuts(grid);
    }
    for (const char* name : {"miModeShiftJIS", "miModeUTF8", "miModeWindows1252"})
        if (QAction* a = Action(QString::fromLatin1(name))) a->setCheckable(true);
    // Items hidden for one opening of the pop-up keep their shortcuts afterwards.
    connect(menus_.Editing(), &QMenu::aboutToHide, this, [this] {
        for (QAction* a : menus_.Editing()->actions()) a->setVisible(true);
    });
    splitter_->addWidget(editor_);
    splitter_->setStretchFactor(1, 1);
    pnlCancel_ = new TCancelPanel(centralWidget());
    connect(pnlCancel_->Button(), &QPushButton::clicked, this, [this] { logic_.CancelRequested = true; });
    status_ = new TStatusThrottle(statusBar(), [this] { return logic_.Busy(); });
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { config_.FolderViewWidth = folders_->width(); });
}

QWidget* TfrmMain::pnlCancel() const {
    return pnlCancel_;
}

QPushButton* TfrmMain::btnCancel() const {
    return pnlCancel_->Button();
}

TwinGridCoupler* TfrmMain::Coupler() const {
    return editor_->Coupler();
}

QTabBar* TfrmMain::tsMode() const {
    return editor_->Tabs();
}

QTreeView* TfrmMain::tvShell() const {
    return folders_;
}

QComboBox* TfrmMain::cbAddress() const {
    return address_->Combo();
}

QLabel* TfrmMain::StatusText() const {
    return status_->Text();
}

QProgressBar* TfrmMain::gProgress() const {
    return status_->Gauge();
}

IColumnWidthTarget* TfrmMain::ColumnWidths() {
    return editor_ ? editor_->ColumnWidths() : nullptr;
}

TfrmConfig* TfrmMain::frmConfig() {
    if (!frmConfig_) frmConfig_ = new TfrmConfig(ConfigHost(), session_);
    return frmConfig_;
}

ConfigDialogHost TfrmMain::ConfigHost() {
    return {this,
            menus_.Editing(),
            &menus_,
            [this] { workflows_.ApplySettings(); },
            [this] { logic_.RefreshGrid(); },
            [this] { frmLibConfig()->exec(); }};
}

WebCommandHost TfrmMain::WebHost() {
    return {config_, [this](const QString& text) { logic_.ShowStatus(text); }, this};
}

void TfrmMain::miOptionClick() {
    frmConfig()->exec();
}

TfrmLibConfig* TfrmMain::frmLibConfig() {
    if (!frmLibConfig_) frmLibConfig_ = new TfrmLibConfig(session_.Plugins(), this);
    return frmLibConfig_;
}

QAction* TfrmMain::Action(const QString& name) const {
    return menus_.Action(name);
}

TGridEditableView* TfrmMain::ActiveGrid() const {
    return gridCommands_->ActiveGrid();
}

void TfrmMain::LoadPlugins() {
    QString mask = options_.pluginMask;
    if (mask.isEmpty()) mask = DefaultPluginMask();
    session_.Plugins().LoadPlugins(mask);
    const QString masks = session_.Plugins().ExtensionMasks();
    openFilter_ = QStringLiteral("音楽ファイル(") + masks + QStringLiteral(")|") + masks +
                  QStringLiteral("|すべてのファイル(*.*)|*.*");
}

// ---------------------------------------------------------------------------
// Tabs and columns
// ---------------------------------------------------------------------------

void TfrmMain::RebuildTabs() {
    logic_.RebuildTabs();
    editor_->RebuildTabs();
}

void TfrmMain::BuildColumns(const FieldTable& fields) {
    editor_->BuildColumns(fields);
}

void TfrmMain::FitHeadArea() {
    editor_->FitHeadArea();
}

void TfrmMain::FillGrids() {
    editor_->FillGrids();
}

void TfrmMain::SetGridsLocked(bool locked) {
    editor_->SetGridsLocked(locked);
}

void TfrmMain::RemoveGridRow(int row) {
    editor_->RemoveRow(row);
}

// ---------------------------------------------------------------------------
// IEditorView
// ---------------------------------------------------------------------------

void TfrmMain::SetStatusText(const QString& text) {
    status_->SetText(text);
}

void TfrmMain::SetProgress(int maximum, int position) {
    status_->SetProgress(maximum, position);
}

void TfrmMain::SetCaption(const QString& caption) {
    setWindowTitle(caption);
}

void TfrmMain::SetCancelPanelVisible(bool visible) {
    if (visible) {
        eventPoll_.invalidate();  // a new load looks for input after its first file
        pnlCancel_->Place();
        pnlCancel_->raise();
        pnlCancel_->show();
    } else {
        pnlCancel_->hide();
        status_->Flush(true);
    }
}

void TfrmMain::ProcessEvents() {
    // A load asks after every file; looking for input more often than every 10 ms lets
    // no click through sooner and costs a poll of the event sources each time.
    if (logic_.Busy() && eventPoll_.isValid() && eventPoll_.elapsed() < 10) return;
    eventPoll_.restart();
    QCoreApplication::processEvents();
}

void TfrmMain::Repaint() {
    // A save repaints after every file; painting the window more often than every 40 ms
    // shows nothing more.
    if (!isVisible() || (logic_.Busy() && windowPaint_.isValid() && windowPaint_.elapsed() < 40)) return;
    repaint();
    windowPaint_.start();
}

// ---------------------------------------------------------------------------
// Window events
// ---------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    setGeometry(config_.FormLeft, config_.FormTop, config_.FormWidth, config_.FormHeight);
    logic_.ShowStatus(QStringLiteral("Ready."));
    if (!config_.ApplyShortcuts(menus_))
        Messages().Show(QStringLiteral("ショートカットの適用に失敗しました。"), QStringLiteral("エラー"),
                        MsgIcon::Error, MsgButtons::Ok);
    FitHeadArea();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (workflows_.Busy()) {
        // The workflow's own end (disconnect, refresh) comes first; the user closes again.
        event->ignore();
        return;
    }
    if (logic_.Loading()) {
        // Stop the load first; the window closes once it has returned.
        logic_.CancelRequested = true;
        if (!closePending_) {
            closePending_ = true;
            QTimer::singleShot(20, this, [this] {
                closePending_ = false;
                close();
            });
        }
        event->ignore();
        return;
    }
    if (!logic_.ConfirmSave()) {
        event->ignore();
        return;
    }
    const QRect normal = isMaximized() || isMinimized() || isFullScreen() ? normalGeometry() : geometry();
    config_.FormLeft = normal.x();
    config_.FormTop = normal.y();
    config_.FormWidth = normal.width();
    config_.FormHeight = normal.height();
    config_.SortType = logic_.SortField;
    config_.SaveColumnWidths(config_.Mode, *ColumnWidths());
    CloseMedia();
    event->accept();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (pnlCancel_ && pnlCancel_->isVisible()) pnlCancel_->Place();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    // A drop from another program reaches the window even while a workflow waits (it is
    // no input event to Qt): the list then must not change.
    if (workflows_.Busy()) {
        event->ignore();
        return;
    }
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (workflows_.Busy())
        event->ignore();
    else
        QMainWindow::dragMoveEvent(event);
}

void TfrmMain::dropEvent(QDropEvent* event) {
    if (workflows_.Busy()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    DropPaths(paths);
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void TfrmMain::RunCommand(Command command, const QString& origin) {
    if (!CommandAvailable(command) || workflows_.Busy()) return;
    // While a load runs only what the load itself allows gets through (cancel, tabs, drops).
    if (logic_.Loading() && command != Command::FolderView) return;
    switch (command) {
        case Command::Save:
            logic_.SaveTags();
            break;
        case Command::Rewrite:
            logic_.RewriteTags();
            break;
        case Command::Exit:
            close();
            break;
        case Command::Add:
            miAddClick();
            break;
        case Command::Clear: {
            if (!logic_.ConfirmSave()) break;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            logic_.ClearList();
            QApplication::restoreOverrideCursor();
            gev_->EditCell(-1, 0);
            gevHead_->EditCell(-1, 0);
            gev_->viewport()->update();
            break;
        }
        case Command::FolderView:
            SetFolderViewVisible(!folders_->isVisible());
            break;
        case Command::ListPlugin:
            miListPluginClick();
            break;
        case Command::GetCDDB:
            GetCDDB();
            break;
        case Command::RegisterCDDB:
            RegisterCDDB();
            break;
        case Command::Play:
            miPlayClick(origin);
            break;
        case Command::Stop:
            miStopClick();
            break;
        case Command::Option:
            miOptionClick();
            break;
        case Command::ForceFolder: {
            const QString folder = SelectedFolder();
            if (!folder.isEmpty()) logic_.AddFolderWithSubfolders(folder);
            break;
        }
        case Command::UpdateFolderView:
            folders_->Refresh();
            break;
        case Command::GetArtwork:
            // The download waits on a server as the CDDB workflows do.
            RunServerWorkflow([this] { miGetArtworkClick(); });
            break;
        case Command::ShowRanking:
            miShowRankingClick(WebHost());
            break;
        case Command::Version:
            miVersionClick(WebHost());
            break;
        case Command::OpenWithExplorer: {
            const QString folder = SelectedFolder();
            if (!folder.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            break;
        }
        case Command::MoveFile:
            miMoveFileClick();
            break;
        default:
            gridCommands_->Run(command);
            break;
    }
}

// ---------------------------------------------------------------------------
// File operations (the editing commands are GridCommands')
// ---------------------------------------------------------------------------

void TfrmMain::miMoveFileClick() {
    if (session_.Tracks().Count() == 0) return;
    const QString folder = BrowseForFolder(this, QStringLiteral("移動先を指定してください"), SelectedFolder());
    if (!folder.isEmpty()) MoveSelectedFiles(folder);
}

void TfrmMain::MoveSelectedFiles(const QString& folder) {
    fileCommands_.MoveFiles(folder, gev_->SelectedRows());
    // The tree shows the files' new folder the next time it is read.
}

bool TfrmMain::tvShellDragDrop(const QPoint& pos) {
    return DropRowsOnFolder(folders_->FolderAt(pos));
}

bool TfrmMain::DropRowsOnFolder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Messages().Show(QStringLiteral("フォルダ以外へは移動できません。"), QStringLiteral("警告"), MsgIcon::Warning,
                        MsgButtons::Ok);
        return false;
    }
    MoveSelectedFiles(folder);
    return true;
}

void TfrmMain::SetFolderViewVisible(bool visible) {
    folders_->setVisible(visible);
    if (QAction* a = Action(QStringLiteral("miFolderView"))) a->setChecked(visible);
    config_.FolderViewVisible = visible;
}

void TfrmMain::miAddClick() {
    QStringList filters = QtFilters(session_.Plugins().ExtensionMasks());
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("ファイルをリストに追加する"),
                                                            SelectedFolder(), filters.join(QStringLiteral(";;")));
    if (!files.isEmpty()) miAddFiles(files);
}

void TfrmMain::miAddFiles(const QStringList& files) {
    if (!workflows_.Busy()) logic_.AddFiles(files);
}

void TfrmMain::DropPaths(const QStringList& paths) {
    if (!workflows_.Busy()) logic_.DropPaths(paths);
}

void TfrmMain::miListPluginClick() {
    TfrmLibConfig* dialog = frmLibConfig();
    if (QAction* a = Action(QStringLiteral("miListPlugin"))) dialog->setWindowIcon(a->icon());
    dialog->exec();
}

// ---------------------------------------------------------------------------
// Server workflows
// ---------------------------------------------------------------------------

void TfrmMain::RunServerWorkflow(const std::function<void()>& workflow) {
    workflows_.Run(workflow);
}

void TfrmMain::GetCDDB() {
    RunServerWorkflow([this] {
        gev_->EditCell(-1, 0);
        TfrmSelect dialog(this);
        workflows_.GetCddb(dialog);
    });
}

void TfrmMain::RegisterCDDB() {
    RunServerWorkflow([this] {
        TfrmRegister dialog(this);
        workflows_.RegisterCddb(dialog);
    });
}

void TfrmMain::miGetArtworkClick() {
    const std::vector<int> rows = gev_->SelectedRows();
    workflows_.GetArtwork(rows.empty() ? -1 : rows.front(), [this](const ArtworkQuery& query, const ArtworkHost& host) {
        FindArtwork(query, config_, host, this);
    });
}

// ---------------------------------------------------------------------------
// Folder tree and address bar
// ---------------------------------------------------------------------------

QString TfrmMain::SelectedFolder() const {
    return folders_->SelectedFolder();
}

void TfrmMain::tvShellChange() {
    if (workflows_.Busy()) return;
    const QString folder = SelectedFolder();
    if (!folder.isEmpty()) OpenFolder(folder);
}

void TfrmMain::OpenFolder(const QString& folder) {
    if (workflows_.Busy()) return;
    QWidget* focus = QApplication::focusWidget();
    const auto giveFocusBack = [focus] {
        if (focus) focus->setFocus();
    };
    if (!logic_.ConfirmSave()) {
        giveFocusBack();
        return;
    }
    folders_->setEnabled(false);
    const QString path = StripTrailingSlash(folder);
    if (QFileInfo(path).isDir()) {
        if (StripTrailingSlash(SelectedFolder()) != path) folders_->SelectFolder(path);
        address_->ShowFolder(path);
    }
    logic_.LoadFolder(path);
    folders_->setEnabled(true);
    giveFocusBack();
}

void TfrmMain::AddressEntered(const QString& text) {
    OpenFolder(text);
    address_->Remember(text);
}

// ---------------------------------------------------------------------------
// Grid events (the editor pane and the cell rules handle them)
// ---------------------------------------------------------------------------

void TfrmMain::GevReferClick(int row, int field) {
    editor_->ReferClick(row, field);
}

void TfrmMain::GevColumnClick(TGridEditableView* sender, int column) {
    editor_->ColumnClicked(sender, column);
}

void TfrmMain::ShowEditingPopup(TGridEditableView* grid, const QPoint& pos) {
    miEditingPopup();
    menus_.Editing()->popup(grid->viewport()->mapToGlobal(pos));
}

}  // namespace sorv
