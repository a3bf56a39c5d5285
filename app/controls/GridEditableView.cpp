/*
 * Implements the track grid: column descriptors, the cell-painting delegate and the QTableView
 * that wraps a TGevModel and a TGevInplaceEdit. Each column setter stores its value and calls back
 * into the grid (ColumnLookChanged), which refreshes the model and ends editing when the edited
 * column turns invisible or read-only. Cell writes go to the model first, then to the in-place
 * editor (CellWritten), then out as OnChange. Row removal, header resizes, scrolling, widget
 * resizes and the end of a batch update reposition the editor. Selection is whole rows, and Qt's
 * cell ranges are reduced to sorted, duplicate-free row lists before anything is reported.
 */
#include "controls/GridEditableView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <algorithm>
#include <iterator>

#include "TagEditorLibConsts.h"
#include "controls/FlatComboBox.h"
#include "controls/GevModel.h"

namespace sorv {

// tvMemo gets the refer-button editor just as tvRefer does; only the two list codes get a combo.
TGevEditorKind EditorKindForValueType(int valueType) {
    switch (valueType) {
        case tvListIndex:
            return gekDropDownList;
        case tvListText:
            return gekDropDown;
        case tvMemo:
        case tvRefer:
            return gekRefer;
        default:
            return gekMemo;  // tvInteger, tvFloat, tvText and unknown codes
    }
}

// ---------------------------------------------------------------------------
// Cell painting: row colour, read-only colour, choice text for choose-only columns, icon in column 0.
// ---------------------------------------------------------------------------

class TGevDelegate : public QStyledItemDelegate {
public:
    // The grid pointer is kept so that every paint reads the current descriptors, colours, font
    // and cell marks.
    explicit TGevDelegate(TGridEditableView* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int col = index.column();
        // A column with no descriptor gets nothing painted, not even its background.
        if (col < 0 || col >= grid_->GevColumns().Count()) return;
        const TGevColumnItem& item = grid_->GevColumns()[col];
        const bool selected = option.state & QStyle::State_Selected;
        const QColor rowColour = selected ? grid_->SelectedColor() : grid_->Color();
        const QRect r = option.rect;
        painter->save();
        // An invisible column is filled with the row colour only, so it keeps its width but shows
        // no text or icon.
        if (!item.Visible()) {
            painter->fillRect(r, rowColour);
            painter->restore();
            return;
        }
        // The selection colour wins over read-only shading, so a selected row looks the same in
        // every column.
        const QColor cellColour = item.ReadOnly() && !selected ? grid_->ReadOnlyColor() : rowColour;
        painter->fillRect(r, cellColour);
        painter->setClipRect(r);
        // Text starts 3 px in. Column 0 starts at the left edge instead and moves 18 px right (a
        // 16 px icon plus a 2 px gap) only when a non-null icon is actually painted.
        int x = r.left() + 3;
        if (col == 0) {
            x = r.left();
            const QVariant deco = index.data(Qt::DecorationRole);
            if (deco.canConvert<QIcon>()) {
                const QIcon icon = deco.value<QIcon>();
                if (!icon.isNull()) {
                    // The icon sits in a 16×16 square at the cell's top-left corner; it is not
                    // centred on the row height.
                    icon.paint(painter, QRect(r.left(), r.top(), 16, 16), Qt::AlignCenter,
                               selected ? QIcon::Selected : QIcon::Normal);
                    x += 18;
                }
            }
        }
        painter->setPen(Qt::black);
        painter->setFont(grid_->font());
        const QString text = index.data(Qt::DisplayRole).toString();
        // One baseline for every cell, whichever fallback fonts the text needs.
        const int baseline = r.top() + 2 + QFontMetrics(grid_->font()).ascent();
        // Line breaks become spaces, so a multi-line value paints on one line; for example
        // "a\r\nb" is drawn as "a  b".
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        painter->drawText(QPoint(x, baseline), line);
        if (grid_->CellMarked(index.row(), col)) {
            // A cell holding only the start of its value: dotted frame, "…" at the right.
            const QString more = QStringLiteral("…");
            const QFontMetrics metrics(grid_->font());
            const int w = metrics.horizontalAdvance(more) + 4;
            const QRect tail(r.right() - w, r.top(), w + 1, r.height());
            // Painting the tail in the cell colour hides the end of the text under the "…".
            painter->fillRect(tail, cellColour);
            painter->setPen(QColor(200, 60, 0));
            painter->drawText(tail, Qt::AlignCenter, more);
            painter->setPen(QPen(QColor(200, 60, 0), 1, Qt::DotLine));
            painter->drawRect(r.adjusted(0, 0, -1, -1));
        }
        // Restoring the painter undoes the clip, pen and font set for this cell before the next
        // cell is painted.
        painter->restore();
    }

private:
    TGridEditableView* grid_;
};

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------

void TGevColumnItem::SetCaption(const QString& caption) {
    caption_ = caption;
    // Every look setter notifies the grid, so the model repaints the column and an edit in this
    // column may end.
    grid_->ColumnLookChanged(index_);
}

int TGevColumnItem::Width() const {
    // The width is not stored in the item. It is read from the header, so a divider dragged by the
    // user shows up here.
    return grid_->horizontalHeader()->sectionSize(index_);
}

void TGevColumnItem::SetWidth(int width) {
    // A negative width becomes 0. Zero is allowed because the constructor sets the header's
    // minimum section size to 0.
    grid_->horizontalHeader()->resizeSection(index_, std::max(0, width));
}

void TGevColumnItem::SetChoices(const QStringList& choices) {
    // Once the list exists it is assigned in place, so a pointer taken from Choices() stays valid
    // across later SetChoices calls.
    if (choices_)
        *choices_ = choices;
    else
        choices_ = std::make_unique<QStringList>(choices);
    grid_->ColumnLookChanged(index_);
}

void TGevColumnItem::SetVisible(bool visible) {
    visible_ = visible;
    grid_->ColumnLookChanged(index_);
}

void TGevColumnItem::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    grid_->ColumnLookChanged(index_);
}

// Example with choices {"Rock","Pop"}: " 1 " trims to "1" and gives "Pop"; "abc" reads as 0 and
// gives "Rock"; "5" gives "". With no choices assigned every text gives "".
QString TGevColumnItem::DisplayText(const QString& cellText) const {
    if (editorKind_ != gekDropDownList) return cellText;
    bool ok = false;
    int i = cellText.trimmed().toInt(&ok);
    if (!ok) i = 0;
    if (!choices_ || i < 0 || i >= choices_->size()) return QString();
    return choices_->at(i);
}

TGevColumns::~TGevColumns() = default;

TGevColumnItem& TGevColumns::Add(const QString& caption, const QString& fieldName, int width, TGevEditorKind kind) {
    // The index is the count before the push, so an item's index always equals its position. A
    // plain new is used because make_unique cannot reach the private constructor.
    auto item = std::unique_ptr<TGevColumnItem>(new TGevColumnItem(grid_, Count()));
    item->caption_ = caption;
    item->fieldName_ = fieldName;
    item->editorKind_ = kind;
    items_.push_back(std::move(item));
    TGevColumnItem& added = *items_.back();
    // The grid is told only after the item is in the list, so the model's new column and the
    // descriptor count agree when the header section is sized.
    grid_->ColumnAdded(added, width);
    return added;
}

int TGevColumns::IndexOfField(const QString& name) const {
    // A linear scan where the first match wins, so duplicate field names resolve to the lowest
    // index.
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)]->FieldName() == name) return i;
    return -1;
}

void TGevColumns::Clear() {
    // The order matters: editing ends while the edited column's descriptor still exists, the model
    // then drops its columns, and only after that are the items destroyed.
    grid_->EditCell(-1, 0);
    grid_->ColumnsCleared();
    items_.clear();
}

// ---------------------------------------------------------------------------
// Grid
// ---------------------------------------------------------------------------

TGridEditableView::TGridEditableView(QWidget* parent)
    : QTableView(parent), model_(std::make_unique<TGevModel>(this)), columns_(std::make_unique<TGevColumns>(this)) {
    setModel(model_.get());
    setItemDelegate(new TGevDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own edit triggers are off. All editing goes through the in-place editor, started by
    // mousePressEvent or EditCell.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Per-item vertical scrolling makes the vertical scroll value a row number, and per-pixel
    // horizontal scrolling makes the horizontal value pixels; VerticalScrollPos and ColumnAtX rely
    // on these units.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(false);
    setAutoScroll(false);

    // Rows are at least kRowHeight tall, or the font height plus 2 when that is larger; for
    // example a 20 px font gives 22 px rows.
    const int rowHeight = std::max(kRowHeight, fontMetrics().height() + 2);
    QHeaderView* vh = verticalHeader();
    vh->hide();
    vh->setMinimumSectionSize(1);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setDefaultSectionSize(rowHeight);

    QHeaderView* hh = horizontalHeader();
    // A minimum of 0 lets SetWidth(0) collapse a column completely.
    hh->setMinimumSectionSize(0);
    hh->setHighlightSections(false);
    hh->setSectionsClickable(true);
    hh->setSectionsMovable(false);
    hh->setStretchLastSection(false);
    hh->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The handlers check inplace_ because these signals can arrive before the editor is created at
    // the end of the constructor, or after the destructor has reset it.
    connect(hh, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        emit OnColumnResize(logical);
        if (inplace_) inplace_->UpdatePosition(false);
    });
    connect(hh, &QHeaderView::sectionClicked, this, [this](int logical) { emit OnColumnClick(logical); });
    connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, [this] {
        if (inplace_) inplace_->UpdatePosition(false);
    });
    connect(model_.get(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (inplace_) inplace_->UpdatePosition(false);
    });

    QPalette pal = palette();
    // The Base colour set here is what Color() returns as the unselected row background.
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);

    inplace_ = std::make_unique<TGevInplaceEdit>(this);
}

TGridEditableView::~TGridEditableView() {
    // Nothing is reported while the view lets go of its model.
    blockSignals(true);
    // The view is detached from its model before the editor and then the model are destroyed, so
    // it never points at a freed model.
    setModel(nullptr);
    inplace_.reset();
    model_.reset();
}

void TGridEditableView::SetSelectedColor(const QColor& c) {
    selectedColor_ = c;
    viewport()->update();
}

void TGridEditableView::SetEditingLocked(bool locked) {
    editingLocked_ = locked;
    // Lifting the lock does not resume editing; a later EditCell has to start it again.
    if (locked) inplace_->EditCell(-1, 0);
}

void TGridEditableView::SetReadOnlyColor(const QColor& c) {
    readOnlyColor_ = c;
    viewport()->update();
}

QColor TGridEditableView::Color() const {
    return palette().color(QPalette::Base);
}

void TGridEditableView::SetDragDataFactory(DragDataFactory factory) {
    // An empty function converts to false, which turns dragging off.
    const bool on = static_cast<bool>(factory);
    model_->dragFactory = std::move(factory);
    setDragEnabled(on);
    setDragDropMode(on ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

int TGridEditableView::RowCount() const {
    return model_->rowCount();
}

void TGridEditableView::SetRowCount(int rows) {
    rows = std::max(0, rows);
    // Example: while row 5 is edited, SetRowCount(5) keeps rows 0..4, so editing ends before the
    // model shrinks.
    if (inplace_->EditRow() >= rows) inplace_->EditCell(-1, 0);
    model_->SetRowCount(rows);
}

void TGridEditableView::DeleteRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    const int editRow = inplace_->EditRow();
    // editRow was taken before the removal, so it still names the old position when
    // RowRemovedAbove shifts it.
    if (row == editRow) inplace_->EditCell(-1, 0);
    model_->RemoveRow(row);
    // Keep editing the same track when a row above it goes away.
    if (editRow > row) inplace_->RowRemovedAbove(editRow);
}

void TGridEditableView::Clear() {
    inplace_->EditCell(-1, 0);
    model_->SetRowCount(0);
    model_->SetRowSource(nullptr);
}

void TGridEditableView::SetRowSource(RowSource source) {
    model_->SetRowSource(std::move(source));
    // The editor shows what its cell holds now.
    const int row = inplace_->EditRow();
    if (row >= 0 && row < RowCount())
        inplace_->CellWritten(row, inplace_->EditField(), model_->Text(row, inplace_->EditField()));
}

QString TGridEditableView::Cell(int row, int field) const {
    return model_->Text(row, field);
}

void TGridEditableView::SetCell(int row, int field, const QVariant& value) {
    if (row < 0 || row >= RowCount() || field < 0) return;
    // A Null value becomes "". Any other value goes through QVariant::toString, so 42 is stored as
    // "42".
    const QString text = value.isNull() ? QString() : value.toString();
    model_->SetText(row, field, text);
    // The order is model, then editor, then OnChange, so a handler that reads Cell gets the new
    // text and the editor already shows it.
    inplace_->CellWritten(row, field, text);
    DoChange(row, field);
}

void TGridEditableView::SetRowTexts(int row, const QStringList& texts) {
    if (row < 0 || row >= RowCount()) return;
    model_->SetRowTexts(row, texts);
    // No OnChange fires here. The editor is refreshed with whatever its field now holds, if it is
    // on this row.
    inplace_->CellWritten(row, inplace_->EditField(), model_->Text(row, inplace_->EditField()));
}

void TGridEditableView::SetRowIcon(int row, const QIcon& icon) {
    if (row < 0 || row >= RowCount()) return;
    model_->SetIcon(row, icon);
}

QIcon TGridEditableView::RowIcon(int row) const {
    if (row < 0 || row >= RowCount()) return {};
    return model_->Icon(row);
}

void TGridEditableView::BeginUpdate() {
    model_->BeginUpdate();
    // Updates are switched off on every call; nesting is counted by the model, not here.
    setUpdatesEnabled(false);
}

void TGridEditableView::EndUpdate() {
    model_->EndUpdate();
    if (model_->Updating()) return;  // an outer scope is still open
    setUpdatesEnabled(true);
    // The editor is repositioned once after the batch, because row changes inside the scope may
    // have moved its cell.
    inplace_->UpdatePosition(false);
}

bool TGridEditableView::MultiSelect() const {
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TGridEditableView::SetMultiSelect(bool on) {
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TGridEditableView::IsSelected(int row) const {
    // A grid without columns has no index to select, so every row reports unselected.
    if (row < 0 || row >= RowCount() || model_->columnCount() == 0) return false;
    return selectionModel()->isRowSelected(row, QModelIndex());
}

void TGridEditableView::SetSelected(int row, bool selected) {
    if (row < 0 || row >= RowCount() || model_->columnCount() == 0) return;
    selectionModel()->select(
        model_->index(row, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

// Example: {7,3,4,4,5,-1} sorts to {-1,3,4,4,5,7}. The runs are [-1] (clamped to an empty range
// and skipped), [3..5] (the duplicate 4 joins the run) and [7]. Each range spans every column.
void TGridEditableView::SetRowsSelected(const std::vector<int>& rows, bool selected) {
    const int cols = model_->columnCount();
    if (rows.empty() || cols == 0) return;
    std::vector<int> sorted(rows);
    std::sort(sorted.begin(), sorted.end());
    QItemSelection sel;
    size_t i = 0;
    while (i < sorted.size()) {
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] <= sorted[j] + 1) ++j;
        const int top = std::max(0, sorted[i]);
        const int bottom = std::min(RowCount() - 1, sorted[j]);
        if (top <= bottom) sel.select(model_->index(top, 0), model_->index(bottom, cols - 1));
        i = j + 1;
    }
    // A single select call produces a single selectionChanged, and so one OnSelectionRowsChanged.
    selectionModel()->select(sel, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

std::vector<int> TGridEditableView::SelectedRows() const {
    std::vector<int> out;
    // Ranges cover cells and may overlap, so rows are collected, then sorted and made unique.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) out.push_back(r);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int TGridEditableView::SelectedCount() const {
    return static_cast<int>(SelectedRows().size());
}

int TGridEditableView::FocusedRow() const {
    const QModelIndex i = selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TGridEditableView::SetFocusedRow(int row) {
    if (row < 0 || row >= RowCount() || model_->columnCount() == 0) {
        selectionModel()->clearCurrentIndex();
        return;
    }
    // NoUpdate moves the current index without touching the selection.
    selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
}

int TGridEditableView::VerticalScrollPos() const {
    return verticalScrollBar()->value();
}

void TGridEditableView::SetVerticalScrollPos(int topRow) {
    verticalScrollBar()->setValue(topRow);
}

int TGridEditableView::HorizontalScrollPos() const {
    return horizontalScrollBar()->value();
}

void TGridEditableView::SetHorizontalScrollPos(int pixels) {
    horizontalScrollBar()->setValue(pixels);
}

void TGridEditableView::ScrollHorizontallyBy(int pixels) {
    SetHorizontalScrollPos(HorizontalScrollPos() + pixels);
}

int TGridEditableView::ColumnWidth(int column) const {
    return horizontalHeader()->sectionSize(column);
}

// Widths are summed from column 0, and the bounds are strict. With widths 37 and 100, x=37 lies on
// the divider and gives -1, while x=38 gives column 1.
int TGridEditableView::ColumnAtX(int x) const {
    int left = 0;
    for (int c = 0; c < model_->columnCount(); ++c) {
        const int w = ColumnWidth(c);
        if (left < x && x < left + w) return c;
        left += w;
    }
    return -1;
}

int TGridEditableView::RowTop(int row) const {
    return rowViewportPosition(row);
}

void TGridEditableView::DoChange(int row, int field) {
    emit OnChange(row, field);
}

void TGridEditableView::DoEditField(int row, int field, bool& allowEdit) {
    emit OnEditField(row, field, allowEdit);
}

void TGridEditableView::DoEditFieldMoved(int row, int field) {
    emit OnEditFieldMoved(row, field);
}

void TGridEditableView::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    // The base handler runs first, so Qt has already updated the selection and the current index
    // when editing begins.
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    // In multi-select mode, Ctrl and Shift clicks only change the selection and start no edit.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) && MultiSelect()) return;
    // A click exactly on a column divider gives -1 and starts no edit.
    const int column = ColumnAtX(event->position().toPoint().x() + HorizontalScrollPos());
    if (column >= 0) EditCell(index.row(), column);
}

void TGridEditableView::keyPressEvent(QKeyEvent* event) {
    bool handled = false;
    // Handlers get the key first. When one sets handled, the table's own key handling is skipped.
    emit OnKeyDown(event, handled);
    if (handled) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TGridEditableView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Bar 1 reports the top row number and bar 0 reports pixels, following the scroll modes set in
    // the constructor.
    if (dy != 0) emit OnScroll(1, VerticalScrollPos());
    if (dx != 0) emit OnScroll(0, HorizontalScrollPos());
    if (inplace_) inplace_->UpdatePosition(false);
}

void TGridEditableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (inplace_) inplace_->UpdatePosition(false);
}

void TGridEditableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    auto rowsOf = [](const QItemSelection& s) {
        std::vector<int> rows;
        for (const QItemSelectionRange& range : s)
            for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    };
    // Example: on={2,3} and off={3,4} give both={3}. If row 3 is still selected it is dropped from
    // off, so the report is on={2,3}, off={4}.
    std::vector<int> on = rowsOf(selected);
    std::vector<int> off = rowsOf(deselected);
    // A row named on both sides (cells of it came and went) counts by its final state.
    std::vector<int> both;
    std::set_intersection(on.begin(), on.end(), off.begin(), off.end(), std::back_inserter(both));
    for (int r : both) {
        auto& loser = IsSelected(r) ? off : on;
        loser.erase(std::lower_bound(loser.begin(), loser.end(), r));
    }
    // Nothing is emitted when the net change is empty.
    if (on.empty() && off.empty()) return;
    emit OnSelectionRowsChanged(on, off);
}

void TGridEditableView::ColumnAdded(TGevColumnItem& item, int width) {
    model_->ColumnAdded();
    // The model's column has to exist before the header section at item.Index() can be resized.
    horizontalHeader()->resizeSection(item.Index(), std::max(0, width));
}

void TGridEditableView::ColumnsCleared() {
    model_->ColumnsCleared();
}

void TGridEditableView::ColumnLookChanged(int column) {
    model_->ColumnLookChanged(column);
    // Editing ends only when the changed column is the edited one and it is now invisible or
    // read-only; a caption change leaves the edit in place.
    if (column == inplace_->EditField() && inplace_->EditRow() >= 0) {
        const TGevColumnItem& c = columns_->Items(column);
        if (!c.Visible() || c.ReadOnly()) inplace_->EditCell(-1, 0);
    }
}

}  // namespace sorv
