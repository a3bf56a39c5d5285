#pragma once
// TGridEditableView: the track grid. A table whose every row is one track and every column one
// tag field, drawn by the control itself and edited cell by cell in place. The grid holds display
// texts only (one QString per cell in a flat row store, no widget or item object per cell),
// written up front or made on demand by a row source.
//
// Usage (main window):
//
//   auto* gev = new sorv::TGridEditableView(parent);
//   gev->GevColumns().Add(QString(), QString(), 37);                  // spacer under the head grid
//   auto& c = gev->GevColumns().Add(caption, "genre", 100, sorv::gekDropDownList);
//   c.SetChoices(genreNames);                                          // cell text = decimal index
//   gev->GevColumns().Add(caption2, "comment", 100, sorv::EditorKindForValueType(tvRefer));
//
//   {   // RefreshGrid: bulk fill, no OnChange, one repaint at the end
//       QSignalBlocker quiet(gev);        // detaches the change events as a whole
//       sorv::TGridEditableView::UpdateScope update(*gev);
//       gev->SetRowCount(tracks);
//       for (...) gev->SetCell(row, col, text);     // or SetRowTexts(row, texts)
//   }
//   gev->SetRowSource([&](int row, QStringList& texts, QIcon&) { ... });  // or rows on demand
//
//   connect(gev, &TGridEditableView::OnChange, this, [&](int row, int field) {
//       SetValue(row, gev->GevColumns()[field].FieldName(), gev->Cell(row, field)); });
//   gev->EditCell(row, field);            // begin / move editing; EditCell(-1, 0) ends it
//
// Events are Qt signals named after the control's events. OnEditField and OnKeyDown carry a
// bool& that handlers (connected directly, same thread) set to refuse the edit / consume the key.
// Two grids side by side are kept in step by TwinGridCoupler (TwinGridCoupler.h).
#include <QColor>
#include <QIcon>
#include <QStringList>
#include <QTableView>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QMimeData;
class QPlainTextEdit;

namespace sorv {

class TGridEditableView;
class TGevModel;
class TFlatComboBox;
class TFlatReferEdit;

// Which in-place editor edits a column.
enum TGevEditorKind : std::uint8_t {
    gekMemo = 0,          // plain text editor; cell text is the text itself
    gekDropDownList = 1,  // flat combo, choose only; cell text is the decimal index into Choices
    gekDropDown = 2,      // flat combo, typing allowed, Choices as suggestions; cell text is the text
    gekRefer = 3,         // flat edit with a refer button (OnReferClick)
};

// Editor kind for a plug-in field's value type code (tvInteger..tvRefer); unknown codes give gekMemo.
TGevEditorKind EditorKindForValueType(int valueType);

// One column descriptor. Column i of the grid and item i of TGevColumns describe the same column.
class TGevColumnItem {
public:
    int Index() const { return index_; }

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name) { fieldName_ = name; }
    int Width() const;  // the header section's current width
    void SetWidth(int width);
    TGevEditorKind EditorKind() const { return editorKind_; }
    void SetEditorKind(TGevEditorKind kind) { editorKind_ = kind; }
    // Choice texts of the two drop-down kinds; null until first assigned (the list is copied).
    const QStringList* Choices() const { return choices_.get(); }
    void SetChoices(const QStringList& choices);
    bool Visible() const { return visible_; }  // invisible: keeps its width, draws nothing, refuses edits
    void SetVisible(bool visible);
    bool ReadOnly() const { return readOnly_; }  // refuses edits, drawn in ReadOnlyColor when unselected
    void SetReadOnly(bool readOnly);

    // Display text of a cell of this column: for gekDropDownList the choice whose index the text
    // reads as (no number reads as 0; out of range gives ""), otherwise the text itself.
    QString DisplayText(const QString& cellText) const;

private:
    friend class TGevColumns;
    TGevColumnItem(TGridEditableView* grid, int index) : grid_(grid), index_(index) {}

    TGridEditableView* grid_;
    int index_;
    TGevEditorKind editorKind_ = gekMemo;
    std::unique_ptr<QStringList> choices_;
    QString caption_;
    QString fieldName_;
    bool visible_ = true;
    bool readOnly_ = false;
};

// The column descriptors of one grid. Adding an item adds a column to the grid.
class TGevColumns {
public:
    explicit TGevColumns(TGridEditableView* grid) : grid_(grid) {}
    ~TGevColumns();

    TGevColumnItem& Add(const QString& caption = QString(), const QString& fieldName = QString(), int width = 100,
                        TGevEditorKind kind = gekMemo);
    int Count() const { return static_cast<int>(items_.size()); }
    TGevColumnItem& Items(int index) { return *items_.at(static_cast<size_t>(index)); }
    const TGevColumnItem& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
    TGevColumnItem& operator[](int index) { return Items(index); }
    const TGevColumnItem& operator[](int index) const { return Items(index); }
    // Index of the first column whose FieldName equals name exactly (case-sensitive); -1 when none.
    int IndexOfField(const QString& name) const;
    // Removes every column (ends editing first). Row texts stay but are no longer shown.
    void Clear();

private:
    TGridEditableView* grid_;
    std::vector<std::unique_ptr<TGevColumnItem>> items_;
};

// The one in-place editor of a grid: owns a memo, a flat combo and a refer edit and moves the
// right one over the cell being edited. Every change in the editor is written straight into the
// cell (SetCell, so OnChange fires); there is no separate commit or cancel step.
class TGevInplaceEdit {
public:
    explicit TGevInplaceEdit(TGridEditableView* grid);
    ~TGevInplaceEdit();
    TGevInplaceEdit(const TGevInplaceEdit&) = delete;
    TGevInplaceEdit& operator=(const TGevInplaceEdit&) = delete;

    // Begin editing a cell, move editing to it, or end editing (row < 0, or the cell refused).
    void EditCell(int row, int field);
    int EditRow() const { return editRow_; }  // -1 when idle (may be stale; see EditingItem)
    int EditField() const { return editField_; }
    TGevEditorKind EditKind() const { return editKind_; }
    // The row being edited, or -1 (a stale EditRow beyond the row count is reset to -1).
    int EditingItem();
    bool IsEditing() { return EditingItem() >= 0; }

    QWidget* ActiveEditor() const;       // memo, combo (both list kinds) or refer edit
    QWidget* ActiveTextControl() const;  // memo, or the inner line edit of the combo / refer edit
    QString EditorText() const;
    // Place the active editor over its cell; with show also scroll the cell into view.
    void UpdatePosition(bool show);
    // The grid wrote a cell: the editor shows the new text when it holds that cell.
    void CellWritten(int row, int field, const QString& text);
    // A row above the edited one (`editRow`) was removed: editing stays with the same track.
    void RowRemovedAbove(int editRow);

    // Text commands on ActiveTextControl, for the main window's clipboard and undo commands.
    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void DeleteSelection();
    void SelectAll();

    QPlainTextEdit* Memo() const { return memo_; }
    TFlatComboBox* Combo() const { return combo_; }
    TFlatReferEdit* ReferEdit() const { return refer_; }

private:
    void EndEditing();
    void LoadEditor(const QString& text);
    void SetEditorTextQuietly(const QString& text);
    void EditorChange();
    bool EditorKeyDown(QKeyEvent* event);  // true: the key moved the edit and is consumed
    bool CaretAtStart() const;
    bool CaretAtEnd() const;
    void ReferButtonClick();

    TGridEditableView* grid_;
    int editRow_ = -1;
    int editField_ = 0;
    TGevEditorKind editKind_ = gekMemo;
    QPlainTextEdit* memo_;
    TFlatComboBox* combo_;
    TFlatReferEdit* refer_;
    bool loading_ = false;  // change handler detached while the editor is loaded
    QString accepted_;      // the editor's last text that fitted the cell
    class KeyFilter;
    std::unique_ptr<KeyFilter> keyFilter_;
};

class TGridEditableView : public QTableView {
    Q_OBJECT
public:
    explicit TGridEditableView(QWidget* parent = nullptr);
    ~TGridEditableView() override;

    static constexpr int kRowHeight = 17;

    // Colours (defaults: selected RGB(200,220,255), focused RGB(255,230,180), read-only RGB(230,250,230)).
    QColor SelectedColor() const { return selectedColor_; }
    void SetSelectedColor(const QColor& c);
    QColor FocusedColor() const { return focusedColor_; }  // stored only; drawing does not use it
    void SetFocusedColor(const QColor& c) { focusedColor_ = c; }
    QColor ReadOnlyColor() const { return readOnlyColor_; }
    void SetReadOnlyColor(const QColor& c);
    QColor Color() const;  // background of an unselected row

    TGevColumns& GevColumns() { return *columns_; }
    TGevInplaceEdit& InplaceEdit() { return *inplace_; }

    // While locked, no cell can be edited: locking ends the edit in progress, and EditCell
    // refuses every cell until the lock is lifted (the rows may not match the data then).
    bool EditingLocked() const { return editingLocked_; }
    void SetEditingLocked(bool locked);

    // Rows.
    int RowCount() const;
    void SetRowCount(int rows);  // new rows are empty; removing the edited row ends editing
    void DeleteRow(int row);     // ends editing first when row is the edited one
    void Clear();                // ends editing, removes every row

    // Cells. Reading pads nothing; a cell never written reads as "".
    QString Cell(int row, int field) const;
    // Writes a cell (Null → "", numbers in decimal), refreshes the editor when it holds that cell
    // (without a second OnChange), then fires OnChange — for every write, from the editor or not.
    void SetCell(int row, int field, const QVariant& value);
    void SetCell(int row, int field, const QString& text) { SetCell(row, field, QVariant(text)); }
    void SetCell(int row, int field, const char* utf8) { SetCell(row, field, QVariant(QString::fromUtf8(utf8))); }
    // Bulk write of one row's texts (field 0 first); fires no OnChange.
    void SetRowTexts(int row, const QStringList& texts);
    void SetRowIcon(int row, const QIcon& icon);  // drawn at the left of column 0
    QIcon RowIcon(int row) const;
    // Rows on demand: every row's texts (field 0 first) and icon are made by `source` the
    // first time the row is painted, read or written, instead of all up front; a row made
    // once keeps what it holds until the next SetRowSource. Setting a source (or an empty
    // one, which leaves the rows not made yet empty) drops what every row holds. The
    // source is asked by the row's current index and must not change the grid. Clear
    // drops it. Fires no OnChange.
    using RowSource = std::function<void(int row, QStringList& texts, QIcon& icon)>;
    void SetRowSource(RowSource source);

    // Batch updates: inside a scope the model sends no per-cell notifications; one repaint at the end.
    void BeginUpdate();
    void EndUpdate();
    class UpdateScope {
    public:
        explicit UpdateScope(TGridEditableView& g) : g_(g) { g_.BeginUpdate(); }
        ~UpdateScope() { g_.EndUpdate(); }
        UpdateScope(const UpdateScope&) = delete;
        UpdateScope& operator=(const UpdateScope&) = delete;

    private:
        TGridEditableView& g_;
    };

    // Rows can be dragged out once a factory is set: it makes the drag's data from the dragged
    // (selected) rows, ascending; returning null cancels the drag. An empty factory turns dragging off.
    using DragDataFactory = std::function<QMimeData*(const std::vector<int>& rows)>;
    void SetDragDataFactory(DragDataFactory factory);

    // What a cell may hold: an edit whose text the check refuses does not happen (the
    // editor keeps its text before the key and beeps, as a length-limited edit does).
    // None set: every text fits.
    using TextFitsCheck = std::function<bool(int row, int field, const QString& text)>;
    void SetTextFits(TextFitsCheck fits) { textFits_ = std::move(fits); }
    bool TextFits(int row, int field, const QString& text) const { return !textFits_ || textFits_(row, field, text); }
    // Cells to mark (a dotted frame and a "…" at the right edge), for example values that
    // are only the start of a longer text. None set: nothing is marked.
    using CellMarkCheck = std::function<bool(int row, int field)>;
    void SetCellMark(CellMarkCheck mark) {
        cellMark_ = std::move(mark);
        viewport()->update();
    }
    bool CellMarked(int row, int field) const { return cellMark_ && cellMark_(row, field); }

    // Selection (whole rows).
    bool MultiSelect() const;
    void SetMultiSelect(bool on);
    bool IsSelected(int row) const;
    void SetSelected(int row, bool selected);
    void SetRowsSelected(const std::vector<int>& rows, bool selected);  // one selection update
    std::vector<int> SelectedRows() const;                              // ascending
    int SelectedCount() const;
    int FocusedRow() const;       // -1 when none
    void SetFocusedRow(int row);  // -1 clears the focused item, keeping the selection

    // Geometry and scrolling. The vertical position counts rows (top row), the horizontal one pixels.
    int VerticalScrollPos() const;
    void SetVerticalScrollPos(int topRow);
    int HorizontalScrollPos() const;
    void SetHorizontalScrollPos(int pixels);
    void ScrollHorizontallyBy(int pixels);
    int ColumnWidth(int column) const;
    // Column whose span has left < x < left + width (strict), x in content coordinates (mouse x
    // in the viewport plus HorizontalScrollPos); -1 when none.
    int ColumnAtX(int x) const;
    // Top of a row in viewport coordinates.
    int RowTop(int row) const;

    void EditCell(int row, int field) { inplace_->EditCell(row, field); }

signals:
    void OnChange(int row, int field);                      // a cell's text was set
    void OnReferClick(int row, int field);                  // refer button of the edited cell
    void OnScroll(int bar, int pos);                        // bar 1: vertical (pos = top row), 0: horizontal
    void OnColumnResize(int column);                        // a divider is dragged or released
    void OnEditField(int row, int field, bool& allowEdit);  // asked before a cell is edited
    void OnEditFieldMoved(int row, int field);              // editing has moved to a cell
    void OnEditLeft(int row, int field);                    // editing has left a cell (moved or ended)
    void OnColumnClick(int column);
    void OnKeyDown(QKeyEvent* event, bool& handled);  // keys while the grid itself has the focus
    // A change of the selection in one piece (ascending rows).
    void OnSelectionRowsChanged(const std::vector<int>& selected, const std::vector<int>& deselected);

protected:
    virtual void DoChange(int row, int field);
    virtual void DoEditField(int row, int field, bool& allowEdit);
    virtual void DoEditFieldMoved(int row, int field);

    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    friend class TGevColumns;
    friend class TGevColumnItem;
    friend class TGevInplaceEdit;
    friend class TGevDelegate;
    void ColumnAdded(TGevColumnItem& item, int width);
    void ColumnsCleared();
    void ColumnLookChanged(int column);

    std::unique_ptr<TGevModel> model_;
    std::unique_ptr<TGevColumns> columns_;
    std::unique_ptr<TGevInplaceEdit> inplace_;
    QColor selectedColor_{200, 220, 255};
    QColor focusedColor_{255, 230, 180};
    QColor readOnlyColor_{230, 250, 230};
    bool editingLocked_ = false;
    TextFitsCheck textFits_;
    CellMarkCheck cellMark_;
};

}  // namespace sorv
