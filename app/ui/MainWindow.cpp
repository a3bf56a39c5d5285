/*
 * TfrmMain is the main window. It builds the folder tree, the address bar, the body grid with a
 * head grid of row numbers and file names laid over its first column, the mode tabs, the cancel
 * panel and the status bar, and it serves as the view MainWindowLogic calls back into. FormCreate
 * must run once after construction; any failure shows an error, sets terminated_ and returns
 * false. Menus, buttons and keys all go through RunCommand, which passes editing commands to
 * RunEditCommand. Grid rows are filled lazily from the session's track list, tied to its
 * generation.
 */
#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "cddb/CDDBCommunicator.h"
#include "cddb/Submission.h"
#include "controls/Gradation.h"
#include "controls/GridEditableView.h"
#include "controls/TwinGridCoupler.h"
#include "data/FieldText.h"
#include "host/TagEditorLib.h"
#include "media/MediaFile.h"
#include "platform/AppPaths.h"
#include "platform/MessageService.h"
#include "platform/WaitHook.h"
#include "text/Charset.h"
#include "ui/ConfigDialog.h"
#include "ui/FileNameDialog.h"
#include "ui/FolderPicker.h"
#include "ui/GridColumnWidths.h"
#include "ui/LibConfigDialog.h"
#include "ui/MojibakeDialog.h"
#include "ui/PluralCopyDialog.h"
#include "ui/ReadingsDialog.h"
#include "ui/RegisterDialog.h"
#include "ui/SelectDialog.h"
#include "ui/TextEditDialog.h"
#include "ui/WebCommands.h"
#include "web/Voter.h"

namespace sorv {

namespace {

// Both grids share these colours through StyleGrid.
const QColor kSelectedColor(200, 220, 255);
const QColor kFocusedColor(255, 230, 180);
const QColor kReadOnlyColor(230, 250, 230);
// This is the row-number column's starting width; FillGrids widens it when the highest row number
// needs more room.
constexpr int kHeadIndexWidth = 36;
constexpr int kHeadFileNameWidth = TGridColumnWidths::kHeadFileNameWidth;
// The drag of head-grid rows carries this format only, so that the window's own drop of
// files from other programs never takes it for a list of files.
const QString kRowsMime = QStringLiteral("application/x-sorvane-track-rows");

// A fixed-size 8-bit text of a descriptor (code page 932) as a string.
QString DecodeFixedText(const char* text, std::size_t size) {
    return AnsiToUtf16(QByteArray(text, static_cast<qsizetype>(FixedTextLength(text, size))));
}

QString StripTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// The open dialog's filter in Qt's form: the description keeps the masks as they are,
// the patterns follow in the parentheses Qt reads.
QStringList QtFilters(const QString& masks) {
    QString patterns = masks;
    // For example, masks "*.mp3;*.ogg" give "音楽ファイル(*.mp3;*.ogg) (*.mp3 *.ogg)", because Qt reads
    // patterns separated by spaces.
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return {QStringLiteral("音楽ファイル(%1) (%2)").arg(masks, patterns), QStringLiteral("すべてのファイル(*.*) (*)")};
}

void StyleGrid(TGridEditableView* grid) {
    grid->SetMultiSelect(true);
    grid->SetSelectedColor(kSelectedColor);
    grid->SetFocusedColor(kFocusedColor);
    grid->SetReadOnlyColor(kReadOnlyColor);
    grid->setFrameShape(QFrame::NoFrame);
    // CustomContextMenu makes the grids emit customContextMenuRequested, which CreateEditor
    // connects to ShowEditingPopup.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The main window as the CDDB workflows see it.
class CddbWindow final : public ICddbWindow {
public:
    // Lets the CDDB workflows report status, mark the list changed and refresh the grids without
    // access to the window itself.
    explicit CddbWindow(MainWindowLogic& logic) : logic_(logic) {}
    void ShowStatus(const QString& text) override { logic_.ShowStatus(text); }
    void SetModified() override { logic_.SetModified(true); }
    void RefreshGrid() override { logic_.RefreshGrid(); }

private:
    MainWindowLogic& logic_;
};

}  // namespace

TfrmMain::TfrmMain(Session& session, const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent),
      session_(session),
      config_(session.Settings()),
      options_(options),
      logic_(*this, session),
      menus_(*this, [this](Command command, const QString& origin) { RunCommand(command, origin); }) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Sorvane"));
    // statusPaint_ starts now so FlushStatus has a valid elapsed time from the first status text
    // on.
    statusPaint_.start();
    // The add-in services are there before any plug-in is loaded, and act on this window.
    if (session_.Services().Find(AddinMenuServiceName) != reinterpret_cast<void*>(&AddinMenu))
        RegisterAddinServices(session_.Services());
    // From here on, add-in calls act on this window; the destructor clears this again.
    SetAddinWindow(this);
}

TfrmMain::~TfrmMain() {
    // The registration is cleared only while it still points at this window, so a later window's
    // registration is kept.
    if (AddinWindow() == static_cast<IAddinWindow*>(this)) SetAddinWindow(nullptr);
    if (tmMedia_) tmMedia_->stop();
    // The child widgets outlive this object's own members (the base class deletes them), so
    // nothing they do while going may reach the window's handlers any more.
    if (coupler_) coupler_->disconnect();
    // Each disconnect(this) drops only this child's connections to the window; other receivers
    // keep theirs.
    for (QObject* sender : std::initializer_list<QObject*>{gev_, gevHead_, tsMode_, shellModel_, splitter_})
        if (sender) sender->disconnect(this);
    if (tvShell_ && tvShell_->selectionModel()) tvShell_->selectionModel()->disconnect(this);
    if (gridArea_) gridArea_->removeEventFilter(this);
    if (tvShell_) tvShell_->viewport()->removeEventFilter(this);
    if (tvShell_) tvShell_->removeEventFilter(this);
    if (lblAddress_) lblAddress_->removeEventFilter(this);
    if (cbAddress_) {
        cbAddress_->removeEventFilter(this);
        cbAddress_->lineEdit()->removeEventFilter(this);
    }
}

bool TfrmMain::FormCreate() {
    // Each stage has its own try block and error code, so the message names the stage that failed,
    // and nothing after a failure runs.
    try {
        CreateControls();
        setAcceptDrops(true);
        logic_.SetModified(false);
        logic_.SortField = config_.SortType;
        // The communicator is created before ApplyCddbSettings, which does nothing while cddb_ is
        // null.
        cddb_ = std::make_unique<TCDDBCommunicator>();
        ApplyCddbSettings();
        // A looked-up album is voted for when "Vote" is on and a web service is set.
        VoteAlbum = MakeVoteHook(config_);
        tvShell_->setVisible(config_.FolderViewVisible);
        // The tree gets its stored width and the editor gets the rest of the stored window width,
        // at least 1. For example, window 800 and tree 200 give sizes 200 and 600.
        splitter_->setSizes({config_.FolderViewWidth, qMax(1, config_.FormWidth - config_.FolderViewWidth)});
        if (QAction* a = Action(QStringLiteral("miFolderView"))) a->setChecked(config_.FolderViewVisible);
    } catch (const std::exception&) {
        Messages().Show(QStringLiteral("コントロールの初期化に失敗しました。"), QStringLiteral("起動エラー001"),
                        MsgIcon::Error, MsgButtons::Ok);
        terminated_ = true;
        return false;
    }
    try {
        // A HostError carries its own message, while other exceptions show what().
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
        tsModeChange(tab);
        // The tree's change handler is attached only now, then run once for the start folder.
        SelectFolderInTree(options_.startFolder.isEmpty() ? QDir::homePath() : options_.startFolder);
        connect(tvShell_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { tvShellChange(); });
        // With no start paths the start folder is opened; otherwise the given paths are dropped on
        // the list instead.
        if (options_.startPaths.isEmpty())
            tvShellChange();
        else
            DropPaths(options_.startPaths);
        // The tree reads folders in the background; show the start folder once it is there.
        connect(shellModel_, &QFileSystemModel::directoryLoaded, this, [this] {
            // Each time the model finishes a folder, the tree scrolls back to the current one so
            // it stays in view while its parents load.
            if (!startShown_ && tvShell_->currentIndex().isValid()) tvShell_->scrollTo(tvShell_->currentIndex());
        });
        // After three seconds the handler above stops scrolling, so the user's own scrolling is no
        // longer undone.
        QTimer::singleShot(3000, this, [this] { startShown_ = true; });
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
    // A 12-pixel font for the whole window, which its children inherit.
    font.setPixelSize(12);
    setFont(font);
    // The menus and tool bar come first: the top row below takes the tool bar, and later steps
    // look items up by name.
    menus_.Create();
    CreateMediaControls();

    // Address row under the tool bar.
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    topLayout->addWidget(menus_.ToolBar());
    auto* address = new QWidget(top);
    auto* addressLayout = new QHBoxLayout(address);
    addressLayout->setContentsMargins(4, 2, 4, 2);
    // The label's "&D" mnemonic sends a Shortcut event to the label, which eventFilter turns into
    // focusing the combo with its text selected.
    auto* label = lblAddress_ = new QLabel(QStringLiteral("アドレス(&D): "), address);
    cbAddress_ = new QComboBox(address);
    cbAddress_->setObjectName(QStringLiteral("cbAddress"));
    cbAddress_->setEditable(true);
    // NoInsert is used because AddressEntered adds typed folders to the list itself.
    cbAddress_->setInsertPolicy(QComboBox::NoInsert);
    cbAddress_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setBuddy(cbAddress_);
    sbMove_ = new QToolButton(address);
    sbMove_->setObjectName(QStringLiteral("sbMove"));
    sbMove_->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    sbMove_->setAutoRaise(true);
    addressLayout->addWidget(label);
    addressLayout->addWidget(cbAddress_);
    addressLayout->addWidget(sbMove_);
    topLayout->addWidget(address);
    connect(sbMove_, &QToolButton::clicked, this, &TfrmMain::AddressEntered);
    // The combo holds the keyboard focus for its line edit and hands keys to it directly,
    // past the edit's event filters: Enter is caught at the combo.
    cbAddress_->installEventFilter(this);
    cbAddress_->lineEdit()->installEventFilter(this);
    // Its key selects the whole address, also when the caret is already in it.
    label->installEventFilter(this);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(top);
    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    // Neither side of the splitter can be collapsed to zero width.
    splitter_->setChildrenCollapsible(false);
    centralLayout->addWidget(splitter_, 1);
    setCentralWidget(central);

    CreateFolderTree();
    CreateEditor();
    CreateStatusBar();
    // The tree's width is stored whenever the splitter moves, and FormCreate restores it at the
    // next start.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { config_.FolderViewWidth = tvShell_->width(); });
}

void TfrmMain::CreateFolderTree() {
    shellModel_ = new QFileSystemModel(this);
    // Shows folders and drives only, without "." and "..".
    shellModel_->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot);
    shellModel_->setRootPath(QStringLiteral("/"));
    tvShell_ = new QTreeView(splitter_);
    tvShell_->setObjectName(QStringLiteral("tvShell"));
    tvShell_->setModel(shellModel_);
    // Only the name column is shown.
    for (int c = 1; c < shellModel_->columnCount(); ++c) tvShell_->hideColumn(c);
    tvShell_->setHeaderHidden(true);
    tvShell_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The pop-up opens at the click point, mapped from viewport to global coordinates.
    connect(tvShell_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menus_.ShellTree()->popup(tvShell_->viewport()->mapToGlobal(pos)); });
    // Rows dragged from the head grid are dropped on a folder of the tree.
    tvShell_->setAcceptDrops(true);
    tvShell_->viewport()->setAcceptDrops(true);
    // Drag events reach the viewport rather than the view, so the filter sits on the viewport.
    tvShell_->viewport()->installEventFilter(this);
    // The keys of the tree's pop-up act only while the tree has the focus, and there they
    // win over the window's items with the same key (F5 refreshes the tree there and looks
    // albums up everywhere else): see ShellTreeKey.
    for (QAction* a : menus_.ShellTree()->actions()) {
        a->setShortcutContext(Qt::WidgetShortcut);
        tvShell_->addAction(a);
    }
    // Key events on the tree pass through eventFilter, where ShellTreeKey claims the pop-up's
    // keys.
    tvShell_->installEventFilter(this);
    splitter_->addWidget(tvShell_);
}

void TfrmMain::CreateEditor() {
    pnlEditor_ = new QWidget(splitter_);
    pnlEditor_->setObjectName(QStringLiteral("pnlEditor"));
    auto* layout = new QVBoxLayout(pnlEditor_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* strip = new QWidget(pnlEditor_);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(2, 1, 2, 1);
    // The two move buttons above the grids run the same commands as the menu items, through
    // RunCommand.
    const struct {
        Command command;
        const char* hint;
        QStyle::StandardPixmap icon;
    } moves[] = {{Command::Up, "上へトラックを移動", QStyle::SP_ArrowUp},
                 {Command::Down, "下へトラックを移動", QStyle::SP_ArrowDown}};
    for (const auto& m : moves) {
        auto* button = new QToolButton(strip);
        button->setIcon(style()->standardIcon(m.icon));
        button->setToolTip(QString::fromUtf8(m.hint));
        button->setAutoRaise(true);
        button->setEnabled(CommandAvailable(m.command));
        const Command command = m.command;
        connect(button, &QToolButton::clicked, this, [this, command] { RunCommand(command); });
        stripLayout->addWidget(button);
    }
    stripLayout->addStretch();
    layout->addWidget(strip);

    gridArea_ = new QWidget(pnlEditor_);
    gridArea_->installEventFilter(this);
    layout->addWidget(gridArea_, 1);
    // The body grid fills gridArea_, and the head panel lies over its top-left corner, sized by
    // LayoutEditor.
    gev_ = new TGridEditableView(gridArea_);
    gev_->setObjectName(QStringLiteral("Gev"));
    StyleGrid(gev_);
    pnlHead_ = new QWidget(gridArea_);
    pnlHead_->setObjectName(QStringLiteral("pnlHead"));
    gevHead_ = new TGridEditableView(pnlHead_);
    gevHead_->setObjectName(QStringLiteral("GevHead"));
    StyleGrid(gevHead_);
    // Both grids always show a vertical bar, so their viewports keep matching heights whatever the
    // row count. pnlHead_ clips the head's own bar away (see LayoutEditor).
    gevHead_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gevHead_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gev_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gev_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Raised so the head panel paints above the part of the body it covers.
    pnlHead_->raise();
    coupler_ = new TwinGridCoupler(gevHead_, gev_, this);
    columnWidths_ = std::make_unique<TGridColumnWidths>(*gev_, *gevHead_);

    for (TGridEditableView* grid : {gev_, gevHead_}) {
        // Both grids report to the same handlers, which are given the sending grid so they read
        // that grid's own columns.
        connect(grid, &TGridEditableView::OnChange, this,
                [this, grid](int row, int field) { GevChange(grid, row, field); });
        connect(grid, &TGridEditableView::OnColumnClick, this,
                [this, grid](int column) { GevColumnClick(grid, column); });
        connect(grid, &TGridEditableView::OnEditLeft, this,
                [this, grid](int row, int field) { GevEditLeft(grid, row, field); });
        connect(grid, &QWidget::customContextMenuRequested, this,
                [this, grid](const QPoint& pos) { ShowEditingPopup(grid, pos); });
    }
    // A cell takes no more than the 255 bytes a value record carries, counted in the
    // encoding its track stores it in; values that are only the start of a longer text
    // in the file are marked.
    const auto fits = [this](TGridEditableView* grid) {
        return [this, grid](int row, int field, const QString& text) {
            const TTrackDataList& tracks = session_.Tracks();
            if (row < 0 || row >= tracks.Count() || field < 0 || field >= grid->GevColumns().Count()) return true;
            const QByteArray name = grid->GevColumns()[field].FieldName().toUtf8();
            const TTrackData& track = tracks.Item(row);
            const int d = track.FindField(name);
            if (name.isEmpty() || d < 0) return true;
            if (name == "filename") return Utf16ToUtf8(text).size() <= MaxTagTextBytes;
            const int32_t type = track.Field(d).ValueType;
            if (type != tvText && type != tvListText && type != tvMemo && type != tvRefer) return true;
            return TagValueToBytes(TagValue(text), track.GetCharset()).size() <= MaxTagTextBytes;
        };
    };
    gev_->SetTextFits(fits(gev_));
    gevHead_->SetTextFits(fits(gevHead_));
    // Only the body grid marks cells; a cell is marked when its track reports that field as
    // truncated.
    gev_->SetCellMark([this](int row, int field) {
        const TTrackDataList& tracks = session_.Tracks();
        if (row < 0 || row >= tracks.Count() || field < 0 || field >= gev_->GevColumns().Count()) return false;
        const QString& name = gev_->GevColumns()[field].FieldName();
        return !name.isEmpty() && tracks.Item(row).IsTruncated(name.toUtf8());
    });
    // The pop-up's own shortcuts act while one of the grids (or its cell editor) has the focus.
    menus_.AttachGridShortcuts(gev_);
    menus_.AttachGridShortcuts(gevHead_);
    // These items are made checkable so miEditingPopup can tick the charset of the first selected
    // track.
    for (const char* name : {"miModeShiftJIS", "miModeUTF8", "miModeWindows1252"})
        if (QAction* a = Action(QString::fromLatin1(name))) a->setCheckable(true);
    // Items hidden for one opening of the pop-up keep their shortcuts afterwards.
    connect(menus_.Editing(), &QMenu::aboutToHide, this, [this] {
        for (QAction* a : menus_.Editing()->actions()) a->setVisible(true);
    });
    // Rows of the head grid are dragged onto the folder tree to move their files.
    gevHead_->SetDragDataFactory([](const std::vector<int>& rows) {
        auto* data = new QMimeData;
        QByteArray list;
        for (int r : rows) list += QByteArray::number(r) + '\n';
        data->setData(kRowsMime, list);
        return data;
    });
    connect(gev_, &TGridEditableView::OnReferClick, this, &TfrmMain::GevReferClick);
    connect(gev_, &TGridEditableView::OnColumnResize, this, &TfrmMain::GevColumnResize);
    connect(gevHead_, &TGridEditableView::OnColumnResize, this, [this](int) { GevHeadColumnResize(); });

    tsMode_ = new QTabBar(pnlEditor_);
    tsMode_->setObjectName(QStringLiteral("tsMode"));
    // The mode tabs sit below the grids, with their tabs facing down.
    tsMode_->setShape(QTabBar::RoundedSouth);
    tsMode_->setExpanding(false);
    tsMode_->setDrawBase(true);
    connect(tsMode_, &QTabBar::currentChanged, this, &TfrmMain::tsModeChange);
    layout->addWidget(tsMode_);
    splitter_->addWidget(pnlEditor_);
    // The editor side takes any extra width when the window grows.
    splitter_->setStretchFactor(1, 1);

    // The panel shown while files are being added: it keeps its place relative to the
    // window's centre.
    pnlCancel_ = new TGradationBox(centralWidget() ? centralWidget() : this);
    pnlCancel_->setObjectName(QStringLiteral("pnlCancel"));
    pnlCancel_->SetBeginColor(QColor(255, 248, 240));
    pnlCancel_->SetFinishColor(QColor(209, 197, 171));
    pnlCancel_->SetDirection(gdVertical);
    pnlCancel_->setFixedSize(289, 65);
    auto* cancelLayout = new QHBoxLayout(pnlCancel_);
    auto* picture = new QLabel(pnlCancel_);
    picture->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("ファイル追加中..."), pnlCancel_);
    btnCancel_ = new QPushButton(QStringLiteral("キャンセル"), pnlCancel_);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    // The button only sets a flag for the logic to read; nothing is stopped here directly.
    connect(btnCancel_, &QPushButton::clicked, this, [this] { logic_.CancelRequested = true; });
    cancelLayout->addWidget(picture);
    cancelLayout->addWidget(text, 1);
    cancelLayout->addWidget(btnCancel_);
    // The panel stays hidden until SetCancelPanelVisible(true).
    pnlCancel_->hide();
}

void TfrmMain::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("sbStatus"));
    bar->setSizeGripEnabled(true);
    gProgress_ = new QProgressBar(bar);
    gProgress_->setObjectName(QStringLiteral("gProgress"));
    gProgress_->setFixedWidth(98);
    gProgress_->setTextVisible(false);
    // A range of 0 to 1 at value 0 shows an empty gauge until SetProgress sets a real range.
    gProgress_->setRange(0, 1);
    gProgress_->setValue(0);
    statusText_ = new QLabel(bar);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    bar->addWidget(gProgress_);
    bar->addWidget(statusText_, 1);
}

QWidget* TfrmMain::pnlCancel() const {
    return pnlCancel_;
}

TfrmConfig* TfrmMain::frmConfig() {
    // The dialog is created on first use and reused afterwards.
    if (!frmConfig_) frmConfig_ = new TfrmConfig(*this, session_);
    return frmConfig_;
}

void TfrmMain::ApplyCddbProtocol(int /*setting*/) {
    // The dialog has stored the protocol, the ports and the user's address in the
    // settings already; the communicator takes them all from there.
    ApplyCddbSettings();
}

void TfrmMain::miOptionClick() {
    frmConfig()->exec();
}

TfrmLibConfig* TfrmMain::frmLibConfig() {
    // The dialog is built once with this window as its parent; its refill on each showing keeps
    // the list current.
    if (!frmLibConfig_) frmLibConfig_ = new TfrmLibConfig(session_.Plugins(), this);
    return frmLibConfig_;
}

QAction* TfrmMain::Action(const QString& name) const {
    return menus_.Action(name);
}

TGridEditableView* TfrmMain::ActiveGrid() const {
    // The body counts only while its cell editor is open; otherwise commands act on the head grid.
    return gev_->InplaceEdit().IsEditing() ? gev_ : gevHead_;
}

void TfrmMain::LoadPlugins() {
    QString mask = options_.pluginMask;
    // An empty mask from the options means DefaultPluginMask.
    if (mask.isEmpty()) mask = DefaultPluginMask();
    session_.Plugins().LoadPlugins(mask);
    const QString masks = session_.Plugins().ExtensionMasks();
    // openFilter_ keeps the "description|patterns" form, while miAddClick builds its own filter
    // through QtFilters.
    openFilter_ = QStringLiteral("音楽ファイル(") + masks + QStringLiteral(")|") + masks +
                  QStringLiteral("|すべてのファイル(*.*)|*.*");
}

// ---------------------------------------------------------------------------
// Tabs and columns
// ---------------------------------------------------------------------------

void TfrmMain::RebuildTabs() {
    // rebuildingTabs_ makes tsModeChange ignore the currentChanged signals that removing and
    // adding tabs emit.
    rebuildingTabs_ = true;
    while (tsMode_->count() > 0) tsMode_->removeTab(0);
    logic_.RebuildTabs();
    for (const QString& caption : logic_.Tabs()) tsMode_->addTab(caption);
    // A tab bar filled before the window is shown does not tell its layout its new size.
    tsMode_->updateGeometry();
    rebuildingTabs_ = false;
}

void TfrmMain::tsModeChange(int index) {
    if (rebuildingTabs_ || index < 0) return;
    // Choosing the tab that is already current changes nothing in the logic; only the bar is
    // brought back in line, with its signal blocked.
    if (index == logic_.CurrentTab()) {
        if (tsMode_->currentIndex() != index) {
            const QSignalBlocker block(tsMode_);
            tsMode_->setCurrentIndex(index);
        }
        return;
    }
    const int previous = logic_.CurrentTab();
    {
        // The bar shows the new tab before the logic switches. Its signal is blocked so this
        // handler is not entered again.
        const QSignalBlocker block(tsMode_);
        tsMode_->setCurrentIndex(index);
    }
    if (!logic_.ChangeTab(index)) {
        // Refused: the old tab stays, with its columns and values.
        const QSignalBlocker block(tsMode_);
        // previous is -1 when no tab was current (after a rebuild); the bar then stays on the
        // refused tab.
        if (previous >= 0) tsMode_->setCurrentIndex(previous);
    }
}

void TfrmMain::BuildColumns(const FieldTable& fields) {
    {
        // The head is rebuilt in its own scope, which closes before the body's scope opens.
        TGridEditableView::UpdateScope update(*gevHead_);
        gevHead_->Clear();
        TGevColumns& head = gevHead_->GevColumns();
        head.Clear();
        // The head has three columns: a read-only row number, the file name, and a last column
        // with no caption, field or width.
        head.Add(QString(), QStringLiteral("index"), kHeadIndexWidth).SetReadOnly(true);
        head.Add(QStringLiteral("ファイル名"), QStringLiteral("filename"), kHeadFileNameWidth, gekMemo);
        head.Add(QString(), QString(), 0, gekMemo);
    }
    TGridEditableView::UpdateScope update(*gev_);
    gev_->Clear();
    TGevColumns& columns = gev_->GevColumns();
    columns.Clear();
    // The body's first column is an empty spacer as wide as the head panel plus one pixel, so the
    // head covers it. GevHeadColumnResize and GevColumnResize keep the two widths in step
    // afterwards.
    columns.Add(QString(), QString(), pnlHead_->width() + 1);
    for (const TTagFieldRec& f : fields) {
        // Fields with Visible set to 0 get no column.
        if (f.Visible == 0) continue;
        const QString caption = DecodeFixedText(f.Caption, TagNameSize);
        // The field name is read as UTF-8, within TagNameSize bytes; the caption above goes
        // through DecodeFixedText.
        const QString name = QString::fromUtf8(f.Name, static_cast<qsizetype>(FixedTextLength(f.Name, TagNameSize)));
        TGevColumnItem& c = columns.Add(caption, name, 100, EditorKindForValueType(f.ValueType));
        c.SetReadOnly(f.Editable == 0);
        // Only list-valued fields get a list of choices.
        if (f.ValueType == tvListIndex || f.ValueType == tvListText) c.SetChoices(FieldChoices(f));
    }
}

void TfrmMain::FitHeadArea() {
    GevHeadColumnResize();
}

void TfrmMain::GevHeadColumnResize() {
    // The head panel is as wide as the sum of the head's columns. For example, 36 for the row
    // number, plus the file-name width, plus 0 for the last column. A sum of zero or less falls
    // back to the two default widths.
    int sum = 0;
    const TGevColumns& head = gevHead_->GevColumns();
    for (int i = 0; i < head.Count(); ++i) sum += head[i].Width();
    if (sum <= 0) sum = kHeadIndexWidth + kHeadFileNameWidth;
    pnlHead_->resize(sum, pnlHead_->height());
    if (gev_->GevColumns().Count() > 0 && gev_->GevColumns()[0].Width() != sum) gev_->GevColumns()[0].SetWidth(sum);
    LayoutEditor();
}

void TfrmMain::GevColumnResize(int column) {
    // Only the body's spacer column (0) matters here, and only once the head has its columns. Any
    // extra width goes to the head's file-name column: a spacer of 300 with a row-number column of
    // 36 gives the file name 264.
    if (column != 0 || gevHead_->GevColumns().Count() < 2) return;
    const int width = gev_->GevColumns()[0].Width();
    pnlHead_->resize(width, pnlHead_->height());
    const int rest = width - gevHead_->GevColumns()[0].Width();
    // A spacer narrower than the row-number column leaves the file-name column as it was.
    if (rest >= 0 && gevHead_->GevColumns()[1].Width() != rest) gevHead_->GevColumns()[1].SetWidth(rest);
    LayoutEditor();
}

void TfrmMain::LayoutEditor() {
    if (!gridArea_) return;
    gev_->setGeometry(gridArea_->rect());
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The head lies over the body's spacer column and leaves the body's horizontal bar free;
    // its own vertical bar lies outside the panel, so the rows keep one geometry.
    const int height = qMax(0, gridArea_->height() - scroll);
    pnlHead_->setGeometry(0, 0, pnlHead_->width(), height);
    gevHead_->setGeometry(0, 0, pnlHead_->width() + scroll, height);
}

void TfrmMain::PlaceCancelPanel() {
    QWidget* host = pnlCancel_->parentWidget();
    // For example, a host of 800 by 600 and a panel of 289 by 65 put the panel at (255, 267).
    pnlCancel_->move((host->width() - pnlCancel_->width()) / 2, (host->height() - pnlCancel_->height()) / 2);
}

// ---------------------------------------------------------------------------
// IEditorView
// ---------------------------------------------------------------------------

// The status line and the gauge change once per file of a load or a save. Painting and laying out
// the status bar that often would cost more than reading the files, so while a load runs
// they are brought up to date at most every 40 ms (and once more when it ends).
void TfrmMain::SetStatusText(const QString& text) {
    // The text is only recorded here; FlushStatus decides whether to paint it now or later.
    pendingStatus_ = text;
    FlushStatus(false);
}

void TfrmMain::SetProgress(int maximum, int position) {
    // A positive position with no maximum means an unknown size, and a range of 0 to 0 makes
    // QProgressBar show its busy indicator.
    if (maximum <= 0 && position > 0) {
        // Progress of unknown size (a download that names none): the gauge shows busy.
        pendingProgressMax_ = 0;
        pendingProgress_ = 0;
    } else {
        // Otherwise the maximum is at least 1 and the position is clamped into range, so (10, 15)
        // shows 10 of 10 and (0, 0) shows 0 of 1.
        pendingProgressMax_ = qMax(1, maximum);
        pendingProgress_ = qBound(0, position, pendingProgressMax_);
    }
    FlushStatus(false);
}

constexpr int kBusyStatusMs = 100;

void TfrmMain::FlushStatus(bool force) {
    // While busy the status line changes after every file; ten paints a second show all a
    // reader can take in (each one lays out and paints the bar anew).
    if (!force && logic_.Busy() && statusPaint_.elapsed() < kBusyStatusMs) {
        if (!statusTimer_.isActive()) statusTimer_.start(kBusyStatusMs, this);
        return;
    }
    statusTimer_.stop();
    statusPaint_.restart();
    // Each setter runs only when its value differs, which spares a layout when nothing changed.
    if (statusText_->text() != pendingStatus_) statusText_->setText(pendingStatus_);
    if (gProgress_->maximum() != pendingProgressMax_) gProgress_->setRange(0, pendingProgressMax_);
    if (gProgress_->value() != pendingProgress_) gProgress_->setValue(pendingProgress_);
    // The bar is painted at once rather than queued.
    if (isVisible()) statusBar()->repaint();
}

void TfrmMain::timerEvent(QTimerEvent* event) {
    if (event->timerId() == statusTimer_.timerId()) {
        FlushStatus(true);
        return;
    }
    QMainWindow::timerEvent(event);
}

void TfrmMain::SetCaption(const QString& caption) {
    setWindowTitle(caption);
}

void TfrmMain::SetCancelPanelVisible(bool visible) {
    if (visible) {
        eventPoll_.invalidate();  // a new load looks for input after its first file
        PlaceCancelPanel();
        pnlCancel_->raise();
        pnlCancel_->show();
    } else {
        // Hiding the panel also forces a flush, so the final status shows even if the last update
        // was throttled.
        pnlCancel_->hide();
        FlushStatus(true);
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
    // start() also restarts a timer that is already running, so the 40 ms count begins at this
    // paint.
    windowPaint_.start();
}

void TfrmMain::FillGrids() {
    const TTrackDataList& tracks = session_.Tracks();
    const int n = tracks.Count();
    const TGevColumns& columns = gev_->GevColumns();
    auto cells = std::make_shared<std::vector<MainWindowLogic::CellColumn>>();
    // One column description per body column, worked out once and shared by every row the source
    // makes.
    for (int j = 0; j < columns.Count(); ++j) cells->push_back(logic_.ColumnFor(columns[j].FieldName()));
    // Both grids' signals stay blocked while the row counts are reset.
    const QSignalBlocker quietBody(gev_);
    const QSignalBlocker quietHead(gevHead_);
    TGridEditableView::UpdateScope updateBody(*gev_);
    TGridEditableView::UpdateScope updateHead(*gevHead_);
    gev_->SetRowCount(n);
    gevHead_->SetRowCount(n);
    // The row-number column widens to its highest number (after the 18-pixel icon).
    if (gevHead_->GevColumns().Count() > 0) {
        TGevColumnItem& index = gevHead_->GevColumns()[0];
        // For example, 120 rows need 18 plus the width of "120" plus 4. The column only grows, and
        // FitHeadArea then moves the head panel and the spacer with it.
        const int needed = 18 + QFontMetrics(gevHead_->font()).horizontalAdvance(QString::number(qMax(n, 1))) + 4;
        if (index.Width() < needed) {
            index.SetWidth(needed);
            FitHeadArea();
        }
    }
    // The rows are made as they are shown or read. They stand for the tracks as listed
    // now: once tracks are added, removed or reordered (a load, say), rows not made yet
    // stay empty until the refresh that follows.
    const uint64_t generation = tracks.Generation();
    const auto track = [this, generation](int row) -> const TTrackData* {
        const TTrackDataList& list = session_.Tracks();
        // A row from an older list, or past the end of the current one, gets null, and that row
        // stays empty.
        return list.Generation() == generation && row < list.Count() ? &list.Item(row) : nullptr;
    };
    // One cache shared by all rows made from this filling.
    auto fields = std::make_shared<FieldIndexCache>();
    gev_->SetRowSource([this, track, cells, fields](int row, QStringList& texts, QIcon&) {
        if (const TTrackData* t = track(row)) logic_.RowTexts(*t, *cells, *fields, texts);
    });
    gevHead_->SetRowSource([this, track](int row, QStringList& texts, QIcon& icon) {
        const TTrackData* t = track(row);
        if (!t) return;
        // Row numbers start at 1, and the third, empty column gets no text.
        texts = {QString::number(row + 1), FieldText(*t, "filename"), QString()};
        icon = FileIcon(t->FileName());
    });
}

void TfrmMain::SetGridsLocked(bool locked) {
    gev_->SetEditingLocked(locked);
    gevHead_->SetEditingLocked(locked);
}

void TfrmMain::RemoveGridRow(int row) {
    // Both grids lose the row, so their rows stay aligned.
    gev_->DeleteRow(row);
    gevHead_->DeleteRow(row);
}

QIcon TfrmMain::FileIcon(const QString& path) {
    // Icons are cached per extension, so all files with one extension share one icon.
    const QString ext = FileExtension(path);
    auto it = iconCache_.constFind(ext);
    if (it != iconCache_.constEnd()) return *it;
    static const QMimeDatabase mimes;
    // The "x" prefix gives a file name the database can match by extension alone; no file is read.
    const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x") + ext, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    // The fallbacks run from the type's own icon, to its generic icon, to the style's file icon.
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon);
    iconCache_.insert(ext, icon);
    return icon;
}

// ---------------------------------------------------------------------------
// Window events
// ---------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The stored geometry, the status and the shortcuts are applied at the first showing only.
    if (shownOnce_) return;
    shownOnce_ = true;
    setGeometry(config_.FormLeft, config_.FormTop, config_.FormWidth, config_.FormHeight);
    logic_.ShowStatus(QStringLiteral("Ready."));
    // A failure to apply the stored shortcuts is reported, but the window still opens.
    if (!config_.ApplyShortcuts(menus_))
        Messages().Show(QStringLiteral("ショートカットの適用に失敗しました。"), QStringLiteral("エラー"),
                        MsgIcon::Error, MsgButtons::Ok);
    // The head area is fitted again now that the window has its size.
    FitHeadArea();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (cddbBusy_) {
        // The workflow's own end (disconnect, refresh) comes first; the user closes again.
        event->ignore();
        return;
    }
    if (logic_.Loading()) {
        // Stop the load first; the window closes once it has returned.
        logic_.CancelRequested = true;
        // closePending_ keeps repeated closes to one retry timer. Each retry runs closeEvent again
        // and waits again while the load still runs.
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
    // When ConfirmSave returns false the window stays open, and nothing is written to the
    // settings.
    if (!logic_.ConfirmSave()) {
        event->ignore();
        return;
    }
    // For a maximised, minimised or full-screen window the normal geometry is stored, so the next
    // start opens at the normal size.
    const QRect normal = isMaximized() || isMinimized() || isFullScreen() ? normalGeometry() : geometry();
    config_.FormLeft = normal.x();
    config_.FormTop = normal.y();
    config_.FormWidth = normal.width();
    config_.FormHeight = normal.height();
    config_.SortType = logic_.SortField;
    // Column widths are stored under the current mode.
    if (columnWidths_) config_.SaveColumnWidths(config_.Mode, *columnWidths_);
    CloseMedia();
    event->accept();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (pnlCancel_ && pnlCancel_->isVisible()) PlaceCancelPanel();
}

QAction* TfrmMain::ShellTreeKey(const QKeyEvent* key) const {
    // The whole key combination is compared with each enabled item's first key, and the first
    // match wins.
    const QKeySequence pressed(key->keyCombination());
    for (QAction* a : menus_.ShellTree()->actions())
        if (a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed) return a;
    return nullptr;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (tvShell_ && watched == tvShell_->viewport() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto* drag = static_cast<QDropEvent*>(event);
        // Only the head grid's own row drags are taken, and none while a workflow runs; any other
        // drag is refused on the tree.
        if (!HasOwnDrag(drag->mimeData()) || cddbBusy_) {
            event->ignore();
            return true;
        }
        // A copy as far as the drag knows: the grid must not remove the dragged rows itself.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        if (event->type() == QEvent::Drop) {
            // The drag's own loop still runs; the move (and its messages) follow it, into the
            // folder under the drop point now (the tree may scroll meanwhile).
            const QString folder = TreeFolderAt(drag->position().toPoint());
            QTimer::singleShot(0, this, [this, folder] { DropRowsOnFolder(folder); });
        }
        return true;
    }
    if (watched == tvShell_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        // Two actions with one key are ambiguous to Qt, which then runs neither: the tree
        // claims its own keys before the window's shortcuts are looked at.
        if (QAction* a = ShellTreeKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            // A ShortcutOverride is only accepted, so Qt sends the key on as a KeyPress instead of
            // running a window shortcut, and that KeyPress then runs the tree's item.
            if (event->type() == QEvent::KeyPress) a->trigger();
            return true;
        }
    }
    if (watched == gridArea_ && event->type() == QEvent::Resize) {
        // The grids are laid out again, and the event goes on to the base class.
        LayoutEditor();
    } else if (watched == lblAddress_ && event->type() == QEvent::Shortcut) {
        // As address bars do: the address taken by its key is selected whole, so typing
        // replaces it.
        cbAddress_->setFocus(Qt::ShortcutFocusReason);
        cbAddress_->lineEdit()->selectAll();
        return true;
    } else if (watched == cbAddress_ && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus by Tab or by a shortcut selects the whole address once the line edit's own focus
        // handling is done; a mouse click keeps the caret where it was placed.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            QTimer::singleShot(0, cbAddress_->lineEdit(), &QLineEdit::selectAll);
    } else if (cbAddress_ && (watched == cbAddress_ || watched == cbAddress_->lineEdit()) &&
               event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            AddressEntered();
            return true;  // swallowed
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    // A drop from another program reaches the window even while a workflow waits (it is
    // no input event to Qt): the list then must not change.
    if (cddbBusy_) {
        event->ignore();
        return;
    }
    // Any drag carrying URLs is accepted on entry; dropEvent later keeps only the local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (cddbBusy_)
        event->ignore();
    else
        QMainWindow::dragMoveEvent(event);
}

void TfrmMain::dropEvent(QDropEvent* event) {
    if (cddbBusy_) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    // With no local file the drop is left unaccepted.
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    DropPaths(paths);
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void TfrmMain::RunCommand(Command command, const QString& origin) {
    // Commands marked unavailable never run, whatever triggered them.
    if (!CommandAvailable(command) || cddbBusy_) return;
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
            // The wait cursor is shown only around the clearing itself.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            logic_.ClearList();
            QApplication::restoreOverrideCursor();
            // Row -1 leaves any open cell editor in both grids, so no old text is written into the
            // emptied list.
            gev_->EditCell(-1, 0);
            gevHead_->EditCell(-1, 0);
            gev_->viewport()->update();
            break;
        }
        case Command::FolderView:
            // The folder view toggles from its current visibility.
            SetFolderViewVisible(!tvShell_->isVisible());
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
            // The selected tree folder is added with its subfolders; with no folder selected
            // nothing happens.
            if (!folder.isEmpty()) logic_.AddFolderWithSubfolders(folder);
            break;
        }
        case Command::UpdateFolderView:
            miUpdateFolderViewClick();
            break;
        case Command::GetArtwork:
            // The download waits on a server as the CDDB workflows do.
            RunCddbWorkflow([this] { miGetArtworkClick(*this); });
            break;
        case Command::ShowRanking:
            miShowRankingClick(*this);
            break;
        case Command::Version:
            miVersionClick(*this);
            break;
        case Command::OpenWithExplorer: {
            const QString folder = SelectedFolder();
            // The selected folder opens in the desktop's file manager.
            if (!folder.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            break;
        }
        default:
            RunEditCommand(command);
            break;
    }
}

// ---------------------------------------------------------------------------
// Editing commands and file operations (the logic is EditCommands / FileCommands)
// ---------------------------------------------------------------------------

void TfrmMain::RunEditCommand(Command command) {
    // gevRows reads the body's selection when called, so each case sees the selection as it is at
    // that moment.
    const auto gevRows = [this] { return gev_->SelectedRows(); };
    const bool listed = session_.Tracks().Count() > 0;
    switch (command) {
        case Command::SelectAll: {
            // Select all covers every head-grid row, 0 to n-1.
            std::vector<int> all(static_cast<size_t>(gevHead_->RowCount()));
            for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
            gevHead_->SetRowsSelected(all, true);
            break;
        }
        case Command::InvertSel: {
            const std::vector<int> selected = gevHead_->SelectedRows();
            std::vector<int> others;
            // This walk needs SelectedRows in ascending order. For example, rows 0 to 4 with 1 and
            // 3 selected give others 0, 2 and 4.
            size_t k = 0;
            for (int i = 0; i < gevHead_->RowCount(); ++i) {
                if (k < selected.size() && selected[k] == i)
                    ++k;
                else
                    others.push_back(i);
            }
            gevHead_->SetRowsSelected(selected, false);
            gevHead_->SetRowsSelected(others, true);
            break;
        }
        case Command::Up:
        case Command::Down: {
            const std::vector<int> rows = gevRows();
            if (rows.empty()) break;
            // The scroll position is kept so the view does not jump to follow the moved rows.
            const int top = gev_->VerticalScrollPos();
            const std::vector<int> moved =
                command == Command::Up ? editCommands_.MoveUp(rows) : editCommands_.MoveDown(rows);
            // When the move returns the same rows, the selection and the scroll position are left
            // as they are.
            if (moved == rows) break;
            SelectRows(moved);
            // The scroll is restored after SelectRows, because focusing the first row may scroll
            // the grid.
            gev_->SetVerticalScrollPos(top);
            break;
        }
        case Command::Delete:
            // Runs only with tracks listed; afterwards the selection is emptied.
            if (listed) {
                editCommands_.RemoveTracks(gevRows());
                SelectRows({});
            }
            break;
        case Command::CopyArtist:
            editCommands_.CopyFirst("artist");
            break;
        case Command::CopyAlbum:
            editCommands_.CopyFirst("album");
            break;
        case Command::CopyYear:
            editCommands_.CopyFirst("year");
            break;
        case Command::CopyComment:
            editCommands_.CopyFirst("comment");
            break;
        case Command::CopyGenre:
            editCommands_.CopyFirst("genre");
            break;
        case Command::CopyEmAll:
            editCommands_.CopyAllFirst();
            break;
        case Command::TrackNo:
            editCommands_.NumberTracks();
            break;
        case Command::ModeShiftJIS:
        case Command::ModeUTF8:
        case Command::ModeWindows1252:
            // Shift_JIS is used for the remaining mode command.
            editCommands_.SetCharsetMode(gevRows(), command == Command::ModeUTF8          ? csUtf8
                                                    : command == Command::ModeWindows1252 ? csWindows1252
                                                                                          : csShiftJis);
            break;
        case Command::ConvToShiftJIS:
        case Command::ConvToUTF8:
        case Command::ConvToWindows1252: {
            const int to = command == Command::ConvToUTF8          ? csUtf8
                           : command == Command::ConvToWindows1252 ? csWindows1252
                                                                   : csShiftJis;
            // Rows whose text cannot be converted are left unchanged and listed by file name in
            // the status line.
            const std::vector<int> refused = editCommands_.ConvertCharset(gevRows(), to);
            if (!refused.empty()) {
                QStringList names;
                for (int row : refused) names << QString::fromUtf8(session_.Tracks().Item(row).RawText("filename"));
                logic_.ShowStatus(QStringLiteral("変換できない文字があるため変換しませんでした: ") +
                                  names.join(QStringLiteral(", ")));
            }
            break;
        }
        case Command::CopyTitle:
            // Both title copying and serial numbering act on the active grid's selection, and only
            // when it has one.
            if (ActiveGrid()->SelectedCount() > 0) editCommands_.CopyTitleFromFileName(ActiveGrid()->SelectedRows());
            break;
        case Command::SerialNumber:
            if (ActiveGrid()->SelectedCount() > 0) editCommands_.NumberFileNames(ActiveGrid()->SelectedRows());
            break;
        case Command::Rename:
            miRenameClick();
            break;
        case Command::Readings:
            miReadingsClick();
            break;
        case Command::RepairMojibake:
            RunMojibakeRepair(this, logic_, ActiveGrid()->SelectedRows());
            break;
        case Command::PluralPaste:
            miPluralPasteClick();
            break;
        case Command::DeleteFile:
            if (listed) {
                // CloseMedia runs first, closing the preview's file before files are deleted.
                CloseMedia();
                fileCommands_.DeleteFiles(gevRows());
            }
            break;
        case Command::MoveFile:
            miMoveFileClick();
            break;
        case Command::Undo:
        case Command::Cut:
        case Command::Copy:
        case Command::Paste:
        case Command::Erase: {
            // Clipboard commands act only while the active grid's cell editor is open, and a paste
            // may turn into the plural paste.
            TGevInplaceEdit& edit = ActiveGrid()->InplaceEdit();
            if (!edit.IsEditing()) break;
            if (command == Command::Undo) edit.Undo();
            if (command == Command::Cut) edit.Cut();
            if (command == Command::Copy) edit.Copy();
            if (command == Command::Erase) edit.DeleteSelection();
            if (command == Command::Paste) miPasteClick();
            break;
        }
        default:
            break;
    }
}

void TfrmMain::SelectRows(const std::vector<int>& rows) {
    // Clears the old head selection, selects the given rows, and focuses the first of them in both
    // grids.
    gevHead_->SetRowsSelected(gevHead_->SelectedRows(), false);
    gevHead_->SetRowsSelected(rows, true);
    if (!rows.empty()) {
        gevHead_->SetFocusedRow(rows.front());
        gev_->SetFocusedRow(rows.front());
    }
}

void TfrmMain::miRenameClick() {
    TfrmFileName dialog(
        session_.Tracks(), gevHead_->SelectedRows(),
        [this](const QString& pattern, bool onlySelected) {
            // The selection is read again when the dialog applies, not when it opened.
            editCommands_.Rename(pattern, onlySelected, gevHead_->SelectedRows());
        },
        this);
    // The dialog starts with the rename pattern stored in the settings.
    dialog.SetPattern(config_.RenamePattern);
    dialog.exec();
}

void TfrmMain::miReadingsClick() {
    const QString caption = QStringLiteral("読みを自動入力");
    const std::vector<int> rows = gevHead_->SelectedRows();
    if (rows.empty()) {
        Messages().Show(QStringLiteral("読みを入力するトラックを選択して下さい。"), caption, MsgIcon::Information,
                        MsgButtons::Ok);
        return;
    }
    TfrmReadings dialog(
        session_.Readings(), session_.Tracks(), rows,
        [this](const ReadingPlan& plan) { return editCommands_.ApplyReadings(plan); }, this);
    // Propose runs before the dialog shows, so a missing engine or a cancel never opens it.
    const ProposeResult proposed = dialog.Propose();
    if (proposed == ProposeResult::NoEngine) {
        // MeCab or its dictionary is missing: say which, change nothing.
        Messages().Show(session_.Readings().ErrorText(), caption, MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    if (proposed == ProposeResult::Cancelled) return;
    dialog.exec();
}

void TfrmMain::miPasteClick() {
    const QString text = QApplication::clipboard()->text();
    // A single line after TrimControls goes into the cell editor, while two or more lines open the
    // plural paste; "a\nb", for example, has two lines.
    if (SplitLines(TrimControls(text)).size() < 2) {
        ActiveGrid()->InplaceEdit().Paste();
        return;
    }
    miPluralPasteClick();
}

void TfrmMain::miPluralPasteClick() {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return;
    QStringList lines = SplitLines(text);
    // lines is handed to the dialog by reference, and a false return stops the paste here.
    if (!ShowPluralCopy(this, lines)) return;
    TGridEditableView* grid = ActiveGrid();
    const int field = grid->InplaceEdit().EditField();
    const std::vector<int> selected = grid->SelectedRows();
    // The paste needs a selected row and an edited field inside the columns.
    if (selected.empty() || field < 0 || field >= grid->GevColumns().Count()) return;
    const TGevColumnItem& column = grid->GevColumns()[field];
    if (column.ReadOnly() || !column.Visible() || column.FieldName().isEmpty()) return;
    // The cells are stored through the tracks; the grids show them again afterwards, and
    // an editor still open on one of them would write its old text back.
    grid->EditCell(-1, 0);
    // The lines are pasted starting at the first selected row.
    editCommands_.PasteLines(lines, selected.front(), column.FieldName());
}

void TfrmMain::miMoveFileClick() {
    if (session_.Tracks().Count() == 0) return;
    // The folder dialog starts at the tree's folder, and cancelling it gives an empty path.
    const QString folder = BrowseForFolder(this, QStringLiteral("移動先を指定してください"), SelectedFolder());
    if (!folder.isEmpty()) MoveSelectedFiles(folder);
}

void TfrmMain::MoveSelectedFiles(const QString& folder) {
    // The body grid's selection decides which files move.
    fileCommands_.MoveFiles(folder, gev_->SelectedRows());
    // The tree shows the files' new folder the next time it is read.
}

void TfrmMain::miEditingPopup() {
    const bool rowSelected = gev_->SelectedCount() > 0;
    // Row items are shown only when the body has a selection; CreateEditor's aboutToHide handler
    // shows them all again afterwards.
    for (const char* name : {"miDelete", "miRemoveFile", "miMoveFile", "miPopupPlay", "miPopupStop"})
        if (QAction* a = Action(QString::fromLatin1(name))) a->setVisible(rowSelected);
    const bool editing = gev_->InplaceEdit().IsEditing() || gevHead_->InplaceEdit().IsEditing();
    for (const char* name : {"miUndo", "miCut", "miCopy", "miPaste", "miErase"})
        if (QAction* a = Action(QString::fromLatin1(name))) a->setVisible(editing);
    if (QAction* paste = Action(QStringLiteral("miPaste")))
        paste->setEnabled(!QApplication::clipboard()->text().isEmpty());
    const std::vector<int> headRows = gevHead_->SelectedRows();
    // The charset ticks follow the first selected head row; with no selection they keep their last
    // state.
    if (!headRows.empty() && headRows.front() < session_.Tracks().Count()) {
        const int charset = session_.Tracks().Item(headRows.front()).GetCharset();
        const bool utf8 = IsUtf8Charset(charset), windows1252 = IsWindows1252Charset(charset);
        if (QAction* a = Action(QStringLiteral("miModeUTF8"))) a->setChecked(utf8);
        if (QAction* a = Action(QStringLiteral("miModeWindows1252"))) a->setChecked(windows1252);
        if (QAction* a = Action(QStringLiteral("miModeShiftJIS"))) a->setChecked(!utf8 && !windows1252);
    }
}

bool TfrmMain::HasOwnDrag(const QMimeData* data) const {
    return data && data->hasFormat(kRowsMime);
}

bool TfrmMain::tvShellDragDrop(const QPoint& pos) {
    return DropRowsOnFolder(TreeFolderAt(pos));
}

QString TfrmMain::TreeFolderAt(const QPoint& pos) const {
    const QModelIndex index = tvShell_->indexAt(pos);
    return index.isValid() ? shellModel_->filePath(index) : QString();
}

bool TfrmMain::DropRowsOnFolder(const QString& folder) {
    // An empty path, as from a drop beside the folders, or any path that is not a folder is
    // refused with a warning.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Messages().Show(QStringLiteral("フォルダ以外へは移動できません。"), QStringLiteral("警告"), MsgIcon::Warning,
                        MsgButtons::Ok);
        return false;
    }
    MoveSelectedFiles(folder);
    return true;
}

void TfrmMain::SetFolderViewVisible(bool visible) {
    tvShell_->setVisible(visible);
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
    // Files are added only while no workflow runs.
    if (!cddbBusy_) logic_.AddFiles(files);
}

void TfrmMain::DropPaths(const QStringList& paths) {
    if (!cddbBusy_) logic_.DropPaths(paths);
}

void TfrmMain::miListPluginClick() {
    TfrmLibConfig* dialog = frmLibConfig();
    // The dialog takes the menu item's icon each time it opens.
    if (QAction* a = Action(QStringLiteral("miListPlugin"))) dialog->setWindowIcon(a->icon());
    dialog->exec();
}

// ---------------------------------------------------------------------------
// CDDB
// ---------------------------------------------------------------------------

void TfrmMain::ApplyCddbSettings() {
    if (cddb_) cddb_->ApplyConfig(config_);
}

void TfrmMain::RunCddbWorkflow(const std::function<void()>& workflow) {
    // Workflows do not nest, so a second start while one runs does nothing.
    if (cddbBusy_) return;
    cddbBusy_ = true;
    logic_.SetWorkflowRunning(true);
    // Done's destructor clears the flag and the logic's running state even when the workflow
    // throws.
    struct Done {
        bool& busy;
        MainWindowLogic& logic;
        ~Done() {
            busy = false;
            logic.SetWorkflowRunning(false);
        }
    } done{cddbBusy_, logic_};
    // Paint events (the status line's steps among them) are handled while the server is
    // waited for; input is not, so nothing else starts meanwhile.
    const ScopedWaitHook paint([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    workflow();
}

void TfrmMain::GetCDDB() {
    RunCddbWorkflow([this] {
        // Any cell editing ends first, so an open editor cannot write old text over the looked-up
        // values.
        gev_->EditCell(-1, 0);
        CddbWindow window(logic_);
        TfrmSelect dialog(this);
        sorv::GetCDDB(*cddb_, session_.Tracks(), window, dialog,
                      TLookupRequest{config_.Host, config_.Path, config_.Vote, VoteAlbum});
    });
}

void TfrmMain::RegisterCDDB() {
    RunCddbWorkflow([this] {
        CddbWindow window(logic_);
        TfrmRegister dialog(this);
        sorv::RegisterCDDB(cddb_->ActiveClient(), session_.Tracks(), window, dialog,
                           TSubmissionRequest{config_.Host, config_.Path, config_.Submit});
    });
}

// ---------------------------------------------------------------------------
// Folder tree and address bar
// ---------------------------------------------------------------------------

QString TfrmMain::SelectedFolder() const {
    const QModelIndex index = tvShell_->currentIndex();
    // The result is empty when the tree has no current folder.
    return index.isValid() ? shellModel_->filePath(index) : QString();
}

void TfrmMain::SelectFolderInTree(const QString& path) {
    const QModelIndex index = shellModel_->index(path);
    if (!index.isValid()) return;
    // The signals are blocked so that selecting here does not call tvShellChange and load the
    // folder again.
    const QSignalBlocker block(tvShell_->selectionModel());
    // Every parent is expanded so the folder can be shown and scrolled to.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) tvShell_->expand(p);
    tvShell_->setCurrentIndex(index);
    tvShell_->scrollTo(index);
}

void TfrmMain::tvShellChange() {
    if (cddbBusy_) return;
    const QString folder = SelectedFolder();
    if (!folder.isEmpty()) OpenFolder(folder);
}

void TfrmMain::OpenFolder(const QString& folder) {
    if (cddbBusy_) return;
    // The focus is remembered and given back, because disabling the tree during the load may move
    // it.
    QWidget* focus = QApplication::focusWidget();
    const auto giveFocusBack = [focus] {
        if (focus) focus->setFocus();
    };
    if (!logic_.ConfirmSave()) {
        giveFocusBack();
        return;
    }
    // The tree is disabled while the folder loads, so no other folder can be picked meanwhile.
    tvShell_->setEnabled(false);
    const QString path = StripTrailingSlash(folder);
    if (QFileInfo(path).isDir()) {
        // The tree follows a folder typed in the address bar. The address then shows one trailing
        // "/": "/music" shows as "/music/", while the root stays "/".
        if (StripTrailingSlash(SelectedFolder()) != path) SelectFolderInTree(path);
        cbAddress_->setEditText(path == QLatin1String("/") ? path : path + QLatin1Char('/'));
    }
    // The logic receives the path even when it is not a folder.
    logic_.LoadFolder(path);
    tvShell_->setEnabled(true);
    giveFocusBack();
}

void TfrmMain::AddressEntered() {
    const QString text = cbAddress_->currentText();
    OpenFolder(text);
    if (cbAddress_->findText(text, Qt::MatchExactly) < 0) {
        // The first item of an empty list would become the shown text.
        const QString shown = cbAddress_->currentText();
        cbAddress_->addItem(text);
        cbAddress_->setEditText(shown);
    }
    // The address is selected whole again, so the next typing replaces it.
    cbAddress_->lineEdit()->selectAll();
}

void TfrmMain::miUpdateFolderViewClick() {
    // QFileSystemModel watches what it shows; re-rooting it makes it read the folders again.
    const QString current = SelectedFolder();
    shellModel_->setRootPath(QString());
    shellModel_->setRootPath(QStringLiteral("/"));
    if (!current.isEmpty()) SelectFolderInTree(current);
}

// ---------------------------------------------------------------------------
// Grid events
// ---------------------------------------------------------------------------

void TfrmMain::GevChange(TGridEditableView* sender, int row, int field) {
    const TGevColumns& columns = sender->GevColumns();
    if (field < 0 || field >= columns.Count()) return;
    QString writeBack;
    // When StoreCellEdit returns false, and the row has a track and the column a field, the cell
    // is set to writeBack.
    if (logic_.StoreCellEdit(row, columns[field].FieldName(), sender->Cell(row, field), &writeBack) ||
        row >= session_.Tracks().Count() || columns[field].FieldName().isEmpty())
        return;
    // A list text typed letter by letter is no choice until it is complete: it stays in the
    // editor, and the cell shows the stored value once editing leaves it.
    TGevInplaceEdit& edit = sender->InplaceEdit();
    if (columns[field].EditorKind() == gekDropDown && edit.EditingItem() == row && edit.EditField() == field) {
        // The cell is remembered so GevEditLeft can put the stored value back once the editor
        // leaves it.
        refusedCell_ = {sender, row, field};
        return;
    }
    // Signals are blocked so that setting the cell does not come back as another change.
    const QSignalBlocker quiet(sender);
    sender->SetCell(row, field, writeBack);
}

void TfrmMain::GevEditLeft(TGridEditableView* sender, int row, int field) {
    // Only the cell remembered by GevChange is rewritten, and only once.
    if (refusedCell_.grid != sender || refusedCell_.row != row || refusedCell_.field != field) return;
    refusedCell_ = {};
    const TGevColumns& columns = sender->GevColumns();
    if (row >= session_.Tracks().Count() || field >= columns.Count()) return;
    const QSignalBlocker quiet(sender);
    sender->SetCell(row, field, logic_.CellText(session_.Tracks().Item(row), columns[field].FieldName()));
}

void TfrmMain::GevReferClick(int row, int field) {
    const TGevColumns& columns = gev_->GevColumns();
    if (row < 0 || row >= session_.Tracks().Count() || field < 0 || field >= columns.Count()) return;
    const TTrackData& track = session_.Tracks().Item(row);
    const int d = track.FindField(columns[field].FieldName().toUtf8());
    if (d < 0) return;
    const TTagFieldRec& desc = track.Field(d);
    // Memo fields open a text dialog limited to 255 and set the cell when it is confirmed.
    if (desc.ValueType == tvMemo) {
        QString text = gev_->Cell(row, field);
        if (EditText(this, DecodeFixedText(desc.Caption, TagNameSize), text, 255)) gev_->SetCell(row, field, text);
        return;
    }
    QString text;
    // The logic handles other referred fields; the cell is updated only when it reports a new
    // text, with the signals blocked.
    if (logic_.ReferClick(row, columns[field].FieldName(), &text)) {
        const QSignalBlocker quiet(gev_);
        gev_->SetCell(row, field, text);
    }
}

void TfrmMain::GevColumnClick(TGridEditableView* sender, int column) {
    const TGevColumns& columns = sender->GevColumns();
    // Sorting needs a named field, so the spacer, empty and out-of-range columns do nothing.
    if (column < 0 || column >= columns.Count() || columns[column].FieldName().isEmpty()) return;
    logic_.SortBy(columns[column].FieldName());
}

void TfrmMain::ShowEditingPopup(TGridEditableView* grid, const QPoint& pos) {
    // The pop-up's items are prepared first and then shown at the click point, mapped from the
    // grid's viewport.
    miEditingPopup();
    menus_.Editing()->popup(grid->viewport()->mapToGlobal(pos));
}

}  // namespace sorv
