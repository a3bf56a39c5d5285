/*
 * Builds the track editor pane: a strip of move buttons on top, a tab bar of modes at the bottom,
 * and two grids in one area between them. The head grid (row number, file name) sits in a panel
 * laid over the body grid's first column, which is a spacer. The two grids are joined by a
 * TwinGridCoupler, and HeadColumnResized and BodyColumnResized copy widths from one grid to the
 * other before LayoutGrids places both. BuildColumns has to run before FillGrids, because
 * FillGrids reads the body's column field names and installs row sources that make each row's
 * texts from the logic's track list when asked. Cell edits, column clicks, refer clicks and tab
 * changes are handed to CellRules or MainWindowLogic.
 */
#include "ui/EditorPane.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/GridEditableView.h"
#include "controls/TwinGridCoupler.h"
#include "data/FieldIndex.h"
#include "data/FieldText.h"
#include "editor/CellRules.h"
#include "editor/MainWindowLogic.h"
#include "platform/PathParts.h"
#include "text/Charset.h"
#include "ui/GridColumnWidths.h"
#include "ui/TextEditDialog.h"

namespace sorv {

namespace {

// Selection, focus and read-only colours that StyleGrid gives to both grids.
const QColor kSelectedColor(200, 220, 255);
const QColor kFocusedColor(255, 230, 180);
const QColor kReadOnlyColor(230, 250, 230);
// Starting width of the head's row-number column; together with the file-name width it is also the
// fallback panel width in HeadColumnResized.
constexpr int kHeadIndexWidth = 36;
constexpr int kHeadFileNameWidth = TGridColumnWidths::kHeadFileNameWidth;

// Both grids get the same look, multi-select and Qt::CustomContextMenu, so a right-click emits
// customContextMenuRequested instead of opening a default menu.
void StyleGrid(TGridEditableView* grid) {
    grid->SetMultiSelect(true);
    grid->SetSelectedColor(kSelectedColor);
    grid->SetFocusedColor(kFocusedColor);
    grid->SetReadOnlyColor(kReadOnlyColor);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The field name of a grid's column, empty when there is no such column.
QString FieldOfColumn(TGridEditableView* grid, int column) {
    const TGevColumns& columns = grid->GevColumns();
    return column >= 0 && column < columns.Count() ? columns[column].FieldName() : QString();
}

}  // namespace

// Format of the dragged head rows: each row index in decimal followed by a newline, so rows 2 and
// 5 give "2\n5\n".
QString TrackRowsMimeType() {
    return QStringLiteral("application/x-sorvane-track-rows");
}

TEditorPane::TEditorPane(MainWindowLogic& logic, CellRules& cells, std::function<void(Command)> runCommand,
                         QWidget* parent)
    : QWidget(parent), logic_(logic), cells_(cells) {
    setObjectName(QStringLiteral("pnlEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* strip = new QWidget(this);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(2, 1, 2, 1);
    // Each entry makes one tool button; its enabled state is read once here from CommandAvailable.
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
        // The command and runCommand are captured by value because the constructor's parameter is
        // gone by the time a click arrives.
        const Command command = m.command;
        connect(button, &QToolButton::clicked, this, [runCommand, command] { runCommand(command); });
        stripLayout->addWidget(button);
    }
    stripLayout->addStretch();
    layout->addWidget(strip);

    // The grids in this area have no layout of their own; the event filter catches the area's
    // resizes and places them with LayoutGrids.
    gridArea_ = new QWidget(this);
    gridArea_->installEventFilter(this);
    layout->addWidget(gridArea_, 1);
    gev_ = new TGridEditableView(gridArea_);
    gev_->setObjectName(QStringLiteral("Gev"));
    StyleGrid(gev_);
    pnlHead_ = new QWidget(gridArea_);
    pnlHead_->setObjectName(QStringLiteral("pnlHead"));
    gevHead_ = new TGridEditableView(pnlHead_);
    gevHead_->setObjectName(QStringLiteral("GevHead"));
    StyleGrid(gevHead_);
    // The head keeps a vertical bar but no horizontal one. LayoutGrids widens the head grid by the
    // bar's extent so that bar falls outside the panel.
    gevHead_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gevHead_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gev_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    gev_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Puts the head panel above the body grid, which was created first and would otherwise cover
    // it.
    pnlHead_->raise();
    coupler_ = new TwinGridCoupler(gevHead_, gev_, this);
    columnWidths_ = std::make_unique<TGridColumnWidths>(*gev_, *gevHead_);

    // A cell takes no more than a value record carries; values that are only the start of
    // a longer text in the file are marked.
    for (TGridEditableView* grid : {gev_, gevHead_}) {
        // FieldOfColumn gives an empty name for a column without a field, such as the body's
        // spacer, and Fits receives that name as is.
        grid->SetTextFits([&cells, grid](int row, int field, const QString& text) {
            return cells.Fits(row, FieldOfColumn(grid, field), text);
        });
    }
    // Only the body grid marks cut values; the head shows no field values.
    gev_->SetCellMark([this, &cells](int row, int field) { return cells.CutMark(row, FieldOfColumn(gev_, field)); });
    // Rows of the head grid are dragged onto the folder tree to move their files.
    gevHead_->SetDragDataFactory([](const std::vector<int>& rows) {
        auto* data = new QMimeData;
        QByteArray list;
        for (int r : rows) list += QByteArray::number(r) + '\n';
        data->setData(TrackRowsMimeType(), list);
        return data;
    });
    // Each lambda passes its own grid on, so the handlers read that grid's columns and in-place
    // editor.
    for (TGridEditableView* grid : {gev_, gevHead_}) {
        connect(grid, &TGridEditableView::OnChange, this,
                [this, grid](int row, int field) { CellChanged(grid, row, field); });
        connect(grid, &TGridEditableView::OnColumnClick, this,
                [this, grid](int column) { ColumnClicked(grid, column); });
        connect(grid, &TGridEditableView::OnEditLeft, this,
                [this, grid](int row, int field) { EditLeft(grid, row, field); });
    }
    // Refer buttons and the spacer width sync are wired on the body only. Head resizes go the
    // other way, through HeadColumnResized.
    connect(gev_, &TGridEditableView::OnReferClick, this, &TEditorPane::ReferClick);
    connect(gev_, &TGridEditableView::OnColumnResize, this, &TEditorPane::BodyColumnResized);
    connect(gevHead_, &TGridEditableView::OnColumnResize, this, [this](int) { HeadColumnResized(); });

    tsMode_ = new QTabBar(this);
    tsMode_->setObjectName(QStringLiteral("tsMode"));
    tsMode_->setShape(QTabBar::RoundedSouth);
    tsMode_->setExpanding(false);
    tsMode_->setDrawBase(true);
    // RebuildTabs and SelectTab block this signal while they set the bar themselves, so only a
    // user's tab change reaches SelectTab.
    connect(tsMode_, &QTabBar::currentChanged, this, &TEditorPane::SelectTab);
    layout->addWidget(tsMode_);
}

TEditorPane::~TEditorPane() {
    // The grids outlive this object's own members (the base class deletes them).
    if (coupler_) coupler_->disconnect();
    for (QObject* sender : std::initializer_list<QObject*>{gev_, gevHead_, tsMode_}) sender->disconnect(this);
    gridArea_->removeEventFilter(this);
}

void TEditorPane::RebuildTabs() {
    // With signals blocked, removing and adding tabs never calls SelectTab, so the logic's current
    // tab is not changed by a rebuild.
    const QSignalBlocker block(tsMode_);
    while (tsMode_->count() > 0) tsMode_->removeTab(0);
    for (const QString& caption : logic_.Tabs()) tsMode_->addTab(caption);
    // A tab bar filled before the window is shown does not tell its layout its new size.
    tsMode_->updateGeometry();
}

// The head always gets three columns: a read-only index, the file name, and a trailing column with
// no caption, field or width. The body gets a spacer column and then one column per visible field.
void TEditorPane::BuildColumns(const FieldTable& fields) {
    {
        // The head's update scope ends at the closing brace, before the body's scope opens.
        TGridEditableView::UpdateScope update(*gevHead_);
        gevHead_->Clear();
        TGevColumns& head = gevHead_->GevColumns();
        head.Clear();
        head.Add(QString(), QStringLiteral("index"), kHeadIndexWidth).SetReadOnly(true);
        head.Add(QStringLiteral("ファイル名"), QStringLiteral("filename"), kHeadFileNameWidth, gekMemo);
        head.Add(QString(), QString(), 0, gekMemo);
    }
    TGridEditableView::UpdateScope update(*gev_);
    gev_->Clear();
    TGevColumns& columns = gev_->GevColumns();
    columns.Clear();
    // The spacer lies under the head panel. Its width here is only a start; HeadColumnResized
    // later sets it to the exact sum of the head's widths.
    columns.Add(QString(), QString(), pnlHead_->width() + 1);
    for (const TTagFieldRec& f : fields) {
        if (f.Visible == 0) continue;
        // The caption is fixed-size ANSI text and the name is fixed-size UTF-8; FixedTextLength
        // limits each to TagNameSize bytes.
        const QString caption =
            AnsiToUtf16(QByteArray(f.Caption, static_cast<qsizetype>(FixedTextLength(f.Caption, TagNameSize))));
        const QString name = QString::fromUtf8(f.Name, static_cast<qsizetype>(FixedTextLength(f.Name, TagNameSize)));
        TGevColumnItem& c = columns.Add(caption, name, 100, EditorKindForValueType(f.ValueType));
        c.SetReadOnly(f.Editable == 0);
        // Only the two list value types get drop-down choices.
        if (f.ValueType == tvListIndex || f.ValueType == tvListText) c.SetChoices(FieldChoices(f));
    }
}

void TEditorPane::FitHeadArea() {
    HeadColumnResized();
}

// Sums the head's widths into the panel width and the body's spacer width. For example, 36 + 120 +
// 0 gives a 156-pixel panel and spacer; a sum of zero or less falls back to the two constants.
void TEditorPane::HeadColumnResized() {
    int sum = 0;
    const TGevColumns& head = gevHead_->GevColumns();
    for (int i = 0; i < head.Count(); ++i) sum += head[i].Width();
    if (sum <= 0) sum = kHeadIndexWidth + kHeadFileNameWidth;
    pnlHead_->resize(sum, pnlHead_->height());
    if (gev_->GevColumns().Count() > 0 && gev_->GevColumns()[0].Width() != sum) gev_->GevColumns()[0].SetWidth(sum);
    LayoutGrids();
}

void TEditorPane::BodyColumnResized(int column) {
    // Only the spacer column matters. Head column 1 takes up the difference: a spacer dragged to
    // 300 with a 40-pixel index column makes the file-name column 260. If the spacer is narrower
    // than the index column, only the panel is resized.
    if (column != 0 || gevHead_->GevColumns().Count() < 2) return;
    const int width = gev_->GevColumns()[0].Width();
    pnlHead_->resize(width, pnlHead_->height());
    const int rest = width - gevHead_->GevColumns()[0].Width();
    if (rest >= 0 && gevHead_->GevColumns()[1].Width() != rest) gevHead_->GevColumns()[1].SetWidth(rest);
    LayoutGrids();
}

void TEditorPane::LayoutGrids() {
    gev_->setGeometry(gridArea_->rect());
    // For example, a 600-pixel area with a 16-pixel scroll bar extent gives a 584-pixel head,
    // which leaves the body's horizontal bar showing below it.
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The head lies over the body's spacer column and leaves the body's horizontal bar free;
    // its own vertical bar lies outside the panel, so the rows keep one geometry.
    const int height = qMax(0, gridArea_->height() - scroll);
    pnlHead_->setGeometry(0, 0, pnlHead_->width(), height);
    gevHead_->setGeometry(0, 0, pnlHead_->width() + scroll, height);
}

bool TEditorPane::eventFilter(QObject* watched, QEvent* event) {
    // The filter only watches for resizes and never consumes the event.
    if (watched == gridArea_ && event->type() == QEvent::Resize) LayoutGrids();
    return QWidget::eventFilter(watched, event);
}

void TEditorPane::FillGrids() {
    const TTrackDataList& tracks = logic_.Tracks();
    const int n = tracks.Count();
    const TGevColumns& columns = gev_->GevColumns();
    // One CellColumn per body column, looked up once per fill. It is shared by pointer so every
    // copy of the row source uses the same vector.
    auto cells = std::make_shared<std::vector<MainWindowLogic::CellColumn>>();
    for (int j = 0; j < columns.Count(); ++j) cells->push_back(logic_.ColumnFor(columns[j].FieldName()));
    // Signals are blocked and updates held while both row counts change together, so the grids
    // never differ in row count on screen.
    const QSignalBlocker quietBody(gev_);
    const QSignalBlocker quietHead(gevHead_);
    TGridEditableView::UpdateScope updateBody(*gev_);
    TGridEditableView::UpdateScope updateHead(*gevHead_);
    gev_->SetRowCount(n);
    gevHead_->SetRowCount(n);
    // The row-number column widens to its highest number (after the 18-pixel icon).
    if (gevHead_->GevColumns().Count() > 0) {
        TGevColumnItem& index = gevHead_->GevColumns()[0];
        // For example, 250 rows whose "250" measures 21 pixels need 18 + 21 + 4 = 43 pixels. The
        // column only ever widens, and FitHeadArea then resizes the panel and spacer to match.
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
    // Returns null once the list's generation has moved on or the row is past its end, so an
    // out-of-date row gets no texts.
    const auto track = [this, generation](int row) -> const TTrackData* {
        const TTrackDataList& list = logic_.Tracks();
        return list.Generation() == generation && row < list.Count() ? &list.Item(row) : nullptr;
    };
    // One cache object per fill, shared by every body row call.
    auto fields = std::make_shared<FieldIndexCache>();
    gev_->SetRowSource([this, track, cells, fields](int row, QStringList& texts, QIcon&) {
        if (const TTrackData* t = track(row)) logic_.RowTexts(*t, *cells, *fields, texts);
    });
    gevHead_->SetRowSource([this, track](int row, QStringList& texts, QIcon& icon) {
        const TTrackData* t = track(row);
        if (!t) return;
        // A 1-based row number, the file name, and an empty text for the trailing column.
        texts = {QString::number(row + 1), t->FileNameText(), QString()};
        icon = FileIcon(t->FileName());
    });
}

void TEditorPane::CellChanged(TGridEditableView* sender, int row, int field) {
    const TGevColumns& columns = sender->GevColumns();
    if (field < 0 || field >= columns.Count()) return;
    TGevInplaceEdit& edit = sender->InplaceEdit();
    // True while a drop-down cell of this very row and field is still open in the in-place editor,
    // so the rules know the user is still typing a choice.
    const bool typingChoice =
        columns[field].EditorKind() == gekDropDown && edit.EditingItem() == row && edit.EditField() == field;
    if (const auto writeBack =
            cells_.Changed(sender, row, columns[field].FieldName(), sender->Cell(row, field), typingChoice)) {
        // The write-back is done with the grid's signals blocked so SetCell does not raise
        // OnChange and run CellChanged again.
        const QSignalBlocker quiet(sender);
        sender->SetCell(row, field, *writeBack);
    }
}

void TEditorPane::EditLeft(TGridEditableView* sender, int row, int field) {
    if (const auto text = cells_.EditLeft(sender, row, FieldOfColumn(sender, field))) {
        const QSignalBlocker quiet(sender);
        sender->SetCell(row, field, *text);
    }
}

void TEditorPane::ReferClick(int row, int field) {
    const CellRules::Refer refer = cells_.ReferClick(row, FieldOfColumn(gev_, field));
    if (refer.action == CellRules::Refer::Action::EditMemo) {
        QString text = gev_->Cell(row, field);
        // The memo text is set with signals on, so OnChange runs CellChanged and the cell rules
        // see the edited text. A Show result is written quietly instead, and any other action does
        // nothing.
        if (EditText(window(), refer.caption, text, 255)) gev_->SetCell(row, field, text);
    } else if (refer.action == CellRules::Refer::Action::Show) {
        const QSignalBlocker quiet(gev_);
        gev_->SetCell(row, field, refer.text);
    }
}

void TEditorPane::ColumnClicked(TGridEditableView* sender, int column) {
    const TGevColumns& columns = sender->GevColumns();
    // Columns without a field name, such as the spacer and the head's trailing column, do not
    // sort.
    if (column < 0 || column >= columns.Count() || columns[column].FieldName().isEmpty()) return;
    logic_.SortBy(columns[column].FieldName());
}

void TEditorPane::SelectTab(int index) {
    // Index -1 comes from a bar with no tabs.
    if (index < 0) return;
    // Re-selecting the logic's current tab only brings the bar back in step, without asking the
    // logic.
    if (index == logic_.CurrentTab()) {
        if (tsMode_->currentIndex() != index) {
            const QSignalBlocker block(tsMode_);
            tsMode_->setCurrentIndex(index);
        }
        return;
    }
    const int previous = logic_.CurrentTab();
    {
        // The bar moves before ChangeTab is called and moves back below if the change is refused.
        const QSignalBlocker block(tsMode_);
        tsMode_->setCurrentIndex(index);
    }
    if (!logic_.ChangeTab(index)) {
        // Refused: the old tab stays, with its columns and values.
        const QSignalBlocker block(tsMode_);
        if (previous >= 0) tsMode_->setCurrentIndex(previous);
    }
}

void TEditorPane::SetGridsLocked(bool locked) {
    // Both grids are always locked and unlocked together.
    gev_->SetEditingLocked(locked);
    gevHead_->SetEditingLocked(locked);
}

void TEditorPane::RemoveRow(int row) {
    // A row is removed from both grids so that row numbers keep matching.
    gev_->DeleteRow(row);
    gevHead_->DeleteRow(row);
}

// Icons are cached by extension. The MIME type is matched by extension alone on a made-up name of
// "x" and the extension, so no file is read. The theme icon is tried first, then the generic one,
// then the style's plain file icon.
QIcon TEditorPane::FileIcon(const QString& path) {
    const QString ext = FileExtension(path);
    auto it = iconCache_.constFind(ext);
    if (it != iconCache_.constEnd()) return *it;
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x") + ext, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_FileIcon);
    iconCache_.insert(ext, icon);
    return icon;
}

}  // namespace sorv
