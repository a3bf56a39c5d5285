// TGevInplaceEdit: the one in-place editor of a grid.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include "controls/FlatComboBox.h"
#include "controls/GridEditableView.h"

namespace sorv {

// Routes the memo's keys through the grid's key moves; Enter never inserts a line break.
class TGevInplaceEdit::KeyFilter : public QObject {
public:
    explicit KeyFilter(TGevInplaceEdit* owner) : owner_(owner) {}

protected:
    // Non-key events go to the base filter unchanged. A key press is first offered to
    // EditorKeyDown, which may move the edit to another cell.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (owner_->EditorKeyDown(key)) return true;
        // Return and Enter are swallowed even when no move happened (on the last row), so the memo
        // never receives a line break. All other keys reach the memo.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
        return false;
    }

private:
    TGevInplaceEdit* owner_;
};

namespace {

// Looks at the window's focus widget, so a combo whose inner edit holds the focus still counts as
// focused.
bool HasFocusWithin(const QWidget* widget) {
    if (!widget) return false;
    const QWidget* fw = widget->window()->focusWidget();
    return fw && (fw == widget || widget->isAncestorOf(fw));
}

}  // namespace

// All three editors are children of the grid's viewport, so they are placed in viewport
// coordinates and clipped with it. The memo is stripped of frame, wrapping, scroll bars and
// margins so it sits flush in a cell.
TGevInplaceEdit::TGevInplaceEdit(TGridEditableView* grid)
    : grid_(grid),
      memo_(new QPlainTextEdit(grid->viewport())),
      combo_(new TFlatComboBox(grid->viewport())),
      refer_(new TFlatReferEdit(grid->viewport())),
      keyFilter_(std::make_unique<KeyFilter>(this)) {
    memo_->setFrameShape(QFrame::NoFrame);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the memo instead of inserting a tab character.
    memo_->setTabChangesFocus(true);
    memo_->document()->setDocumentMargin(0);
    memo_->setContentsMargins(0, 0, 0, 0);
    memo_->setBackgroundVisible(false);
    memo_->installEventFilter(keyFilter_.get());
    // Uses the grid as the context object, so the connection is dropped when the grid is
    // destroyed.
    QObject::connect(memo_, &QPlainTextEdit::textChanged, grid, [this] { EditorChange(); });

    combo_->SetBorderColor(QApplication::palette().color(QPalette::Button));
    // Both combos share one change handler and one key handler. `handled` is set only when
    // EditorKeyDown actually moved the edit.
    for (TCustomFlatCombo* c : {static_cast<TCustomFlatCombo*>(combo_), static_cast<TCustomFlatCombo*>(refer_)}) {
        QObject::connect(c, &TCustomFlatCombo::OnChange, grid, [this] { EditorChange(); });
        QObject::connect(c, &TCustomFlatCombo::OnKeyDown, grid, [this](QKeyEvent* e, bool& handled) {
            if (EditorKeyDown(e)) handled = true;
        });
    }
    QObject::connect(refer_, &TCustomFlatCombo::OnClick, grid, [this] { ReferButtonClick(); });

    for (QWidget* w : {static_cast<QWidget*>(memo_), static_cast<QWidget*>(combo_), static_cast<QWidget*>(refer_)}) {
        w->hide();
        // Parked above the viewport until UpdatePosition places the editor over a cell.
        w->move(0, -50);
    }
}

// The filter is removed before the memo is deleted. `keyFilter_` itself is freed only after this
// body runs.
TGevInplaceEdit::~TGevInplaceEdit() {
    memo_->removeEventFilter(keyFilter_.get());
    delete memo_;
    delete combo_;
    delete refer_;
}

// Rejects a stale row: if editRow_ is 5 and only 5 rows remain, it is reset to -1, which every
// caller reads as "not editing".
int TGevInplaceEdit::EditingItem() {
    if (editRow_ >= 0 && editRow_ < grid_->RowCount()) return editRow_;
    editRow_ = -1;
    return -1;
}

// Both drop-down kinds share combo_. gekMemo and any unlisted kind use the memo.
QWidget* TGevInplaceEdit::ActiveEditor() const {
    switch (editKind_) {
        case gekDropDownList:
        case gekDropDown:
            return combo_;
        case gekRefer:
            return refer_;
        default:
            return memo_;
    }
}

// The widget that holds text and caret. For the combos it is the inner edit, which focus, caret
// checks and clipboard commands use.
QWidget* TGevInplaceEdit::ActiveTextControl() const {
    switch (editKind_) {
        case gekDropDownList:
        case gekDropDown:
            return combo_->InnerEdit();
        case gekRefer:
            return refer_->InnerEdit();
        default:
            return memo_;
    }
}

QString TGevInplaceEdit::EditorText() const {
    if (editKind_ == gekMemo) return memo_->toPlainText();
    // Relies on the combos' inner edit being a QLineEdit.
    return static_cast<QLineEdit*>(ActiveTextControl())->text();
}

void TGevInplaceEdit::EndEditing() {
    // The row is saved and editRow_ cleared before OnEditLeft is emitted, so handlers already see
    // no edit in progress.
    const int row = editRow_;
    if (editRow_ >= 0 && editRow_ < grid_->RowCount()) grid_->SetSelected(editRow_, false);
    editRow_ = -1;
    if (row >= 0) emit grid_->OnEditLeft(row, editField_);
    QWidget* editor = ActiveEditor();
    // Focus is handed to the grid before the editor hides, so it stays in the grid.
    if (HasFocusWithin(editor)) grid_->setFocus();
    editor->hide();
    UpdatePosition(false);
}

void TGevInplaceEdit::EditCell(int row, int field) {
    // Row -1, an out-of-range row or a locked grid all end the edit below.
    if (row >= grid_->RowCount() || grid_->EditingLocked()) row = -1;
    bool allow = true;
    // Handlers may veto the edit through `allow`.
    if (row >= 0) grid_->DoEditField(row, field, allow);
    const bool columnOk = field >= 0 && field < grid_->GevColumns().Count() && grid_->GevColumns()[field].Visible() &&
                          !grid_->GevColumns()[field].ReadOnly();
    // A handler may have changed the rows meanwhile.
    if (row >= grid_->RowCount()) row = -1;
    if (!allow || row < 0 || !columnOk) {
        EndEditing();
        return;
    }

    const int leftRow = editRow_;
    const int leftField = editField_;
    editRow_ = row;
    // OnEditLeft fires only when the cell actually changes. Its handler may start or end another
    // edit, which the check after it detects.
    if (leftRow >= 0 && (leftRow != row || leftField != field)) emit grid_->OnEditLeft(leftRow, leftField);
    if (editRow_ != row) return;  // a handler ended or moved the edit
    QItemSelectionModel* sm = grid_->selectionModel();
    // Making the cell current with ClearAndSelect|Rows selects the whole row and drops the
    // previous selection.
    sm->setCurrentIndex(grid_->model()->index(row, field),
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    editField_ = field;
    if (editRow_ != row) return;  // a selection handler ended or moved the edit

    const QString text = grid_->Cell(row, field);
    // All three editors are hidden first, because the new column may use a different kind.
    memo_->hide();
    combo_->hide();
    refer_->hide();
    editKind_ = grid_->GevColumns()[field].EditorKind();
    LoadEditor(text);

    UpdatePosition(true);
    QWidget* editor = ActiveEditor();
    // A drop-down list takes no typing, so the combo itself gets the focus. The other kinds focus
    // their text control.
    if (editor->isVisible()) {
        if (editKind_ == gekDropDownList)
            editor->setFocus();
        else
            ActiveTextControl()->setFocus();
    }
    grid_->DoEditFieldMoved(row, field);
}

void TGevInplaceEdit::LoadEditor(const QString& text) {
    // While loading_ is set, EditorChange ignores the editor's change signals, so filling the
    // editor does not write back to the cell. accepted_ becomes the baseline that refused edits
    // revert to.
    loading_ = true;
    accepted_ = text;
    const TGevColumnItem& col = grid_->GevColumns()[editField_];
    const QStringList choices = col.Choices() ? *col.Choices() : QStringList();
    switch (editKind_) {
        case gekMemo:
            memo_->setPlainText(text);
            memo_->selectAll();
            break;
        case gekDropDownList: {
            combo_->SetStyle(tcsDropDownList);
            combo_->SetItems(choices);
            bool ok = false;
            // Cells of this kind store the item index as text: " 2 " selects item 2, while "abc"
            // gives -1.
            const int index = text.trimmed().toInt(&ok);
            combo_->SetItemIndex(ok ? index : -1);
            // When no item ends up selected, the visible text is blanked.
            if (combo_->ItemIndex() < 0) combo_->SetText(QString());
            combo_->SetDropDownCount(20);
            break;
        }
        case gekDropDown:
            combo_->SetStyle(tcsDropDown);
            combo_->SetText(text);
            combo_->InnerEdit()->selectAll();
            combo_->SetItems(choices);
            combo_->SetDropDownCount(20);
            break;
        case gekRefer:
            refer_->SetText(text);
            refer_->InnerEdit()->selectAll();
            break;
    }
    loading_ = false;
}

// Updates the editor from outside without writing back to the cell. The previous loading_ is
// restored, so a call made during LoadEditor keeps the flag set.
void TGevInplaceEdit::SetEditorTextQuietly(const QString& text) {
    if (editRow_ < 0) return;
    const bool wasLoading = loading_;
    loading_ = true;
    accepted_ = text;
    switch (editKind_) {
        case gekMemo:
            // Only when it differs, so a write that came from the editor leaves the caret alone.
            if (memo_->toPlainText() != text) memo_->setPlainText(text);
            break;
        case gekDropDownList: {
            bool ok = false;
            int index = text.trimmed().toInt(&ok);
            if (!ok) index = -1;
            // The combo is touched only when the index differs.
            if (combo_->ItemIndex() != index) {
                combo_->SetItemIndex(index);
                if (combo_->ItemIndex() < 0) combo_->SetText(QString());
            }
            break;
        }
        case gekDropDown:
            if (combo_->Text() != text) combo_->SetText(text);
            break;
        case gekRefer:
            if (refer_->Text() != text) refer_->SetText(text);
            break;
    }
    loading_ = wasLoading;
}

// Only a write to the cell under edit updates the editor.
void TGevInplaceEdit::CellWritten(int row, int field, const QString& text) {
    if (row == editRow_ && field == editField_) SetEditorTextQuietly(text);
}

// Shifts the edit up by one when the passed row is the edited row: editing row 7 becomes row 6.
void TGevInplaceEdit::RowRemovedAbove(int editRow) {
    if (editRow_ != editRow) return;
    editRow_ = editRow - 1;
    UpdatePosition(false);
}

void TGevInplaceEdit::EditorChange() {
    if (loading_) return;
    const int row = EditingItem();
    if (row < 0) return;
    // A drop-down list produces no typed text, so the length check is skipped for it.
    if (editKind_ != gekDropDownList) {
        const QString text = EditorText();
        if (!grid_->TextFits(row, editField_, text)) {
            // Refused like a key beyond a length limit: the text stays as it was.
            QWidget* control = ActiveTextControl();
            int caret = 0;
            if (auto* edit = qobject_cast<QLineEdit*>(control)) caret = edit->cursorPosition();
            if (editKind_ == gekMemo) caret = memo_->textCursor().position();
            // Moves the caret back by the number of characters the refused change added. With the
            // caret at 8, a 10-character text and 7 accepted characters, the caret goes to 8 - 3 =
            // 5, never below 0.
            caret = qMax(0, caret - static_cast<int>(text.size() - accepted_.size()));
            SetEditorTextQuietly(accepted_);
            if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setCursorPosition(caret);
            if (editKind_ == gekMemo) {
                QTextCursor cursor = memo_->textCursor();
                // Clamped so the caret cannot pass the end of the restored text.
                cursor.setPosition(qMin(caret, static_cast<int>(accepted_.size())));
                memo_->setTextCursor(cursor);
            }
            QApplication::beep();
            return;
        }
        accepted_ = text;
    }
    // A drop-down list writes its item index as an int. The other kinds write their text.
    if (editKind_ == gekDropDownList)
        grid_->SetCell(row, editField_, QVariant(combo_->ItemIndex()));
    else
        grid_->SetCell(row, editField_, QVariant(EditorText()));
}

bool TGevInplaceEdit::CaretAtStart() const {
    // For the memo the check uses the position within the current line, so Left at the start of
    // any line counts.
    if (editKind_ == gekMemo) return memo_->textCursor().positionInBlock() == 0;
    const auto* edit = static_cast<const QLineEdit*>(ActiveTextControl());
    return edit->cursorPosition() == 0;
}

bool TGevInplaceEdit::CaretAtEnd() const {
    if (editKind_ == gekMemo) return memo_->textCursor().atBlockEnd();
    const auto* edit = static_cast<const QLineEdit*>(ActiveTextControl());
    return edit->cursorPosition() == edit->text().size();
}

// Returns true only when it moved the edit, which tells the caller to consume the key. Down and
// Enter on the last row, Up on the first, and Left/Right away from the caret edge return false.
bool TGevInplaceEdit::EditorKeyDown(QKeyEvent* event) {
    const int row = EditingItem();
    if (row < 0) return false;
    const int field = editField_;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            if (row < grid_->RowCount() - 1) {
                EditCell(row + 1, field);
                return true;
            }
            return false;
        case Qt::Key_Up:
            if (row > 0) {
                EditCell(row - 1, field);
                return true;
            }
            return false;
        case Qt::Key_Left:
            if (field > 0 && CaretAtStart()) {
                EditCell(row, field - 1);
                return true;
            }
            return false;
        case Qt::Key_Right:
            if (field + 1 < grid_->GevColumns().Count() && CaretAtEnd()) {
                EditCell(row, field + 1);
                return true;
            }
            return false;
        default:
            return false;
    }
}

void TGevInplaceEdit::ReferButtonClick() {
    const int row = EditingItem();
    if (row >= 0) emit grid_->OnReferClick(row, editField_);
}

void TGevInplaceEdit::UpdatePosition(bool show) {
    const int row = EditingItem();
    if (row < 0) return;
    QWidget* editor = ActiveEditor();
    // A field index no longer in the columns ends the edit through EditCell(-1, 0).
    if (editField_ < 0 || editField_ >= grid_->GevColumns().Count()) {
        EditCell(-1, 0);
        return;
    }
    const QModelIndex index = grid_->model()->index(row, editField_);
    if (show) grid_->scrollTo(index, QAbstractItemView::EnsureVisible);
    const int top = grid_->rowViewportPosition(row);
    const int rowHeight = grid_->rowHeight(row);
    // Without `show`, a row scrolled above the viewport only hides the editor, leaving the edit
    // itself open.
    if (!show && top < 0) {  // the row is above the visible area
        editor->hide();
        return;
    }
    const int x = grid_->columnViewportPosition(editField_);
    const int columnWidth = grid_->columnWidth(editField_);
    // Column 0 leaves 16 px at its left and the other columns 1 px. A 100 px column 0 gives an 84
    // px editor at x + 16. The height is the row height minus one, at least 1.
    const int width = std::max(0, columnWidth - (editField_ == 0 ? 16 : 1));
    const int left = x + (editField_ == 0 ? 16 : 1);
    editor->setGeometry(left, top, width, std::max(1, rowHeight - 1));
    editor->show();
    editor->raise();
    // A drop-down gets the focus in its inner edit once shown.
    if (show && editKind_ == gekDropDown) combo_->InnerEdit()->setFocus();
}

// Each clipboard and undo command goes to the memo or to the active combo's inner line edit.
void TGevInplaceEdit::Undo() {
    if (editKind_ == gekMemo)
        memo_->undo();
    else
        static_cast<QLineEdit*>(ActiveTextControl())->undo();
}

void TGevInplaceEdit::Cut() {
    if (editKind_ == gekMemo)
        memo_->cut();
    else
        static_cast<QLineEdit*>(ActiveTextControl())->cut();
}

void TGevInplaceEdit::Copy() {
    if (editKind_ == gekMemo)
        memo_->copy();
    else
        static_cast<QLineEdit*>(ActiveTextControl())->copy();
}

void TGevInplaceEdit::Paste() {
    if (editKind_ == gekMemo)
        memo_->paste();
    else
        static_cast<QLineEdit*>(ActiveTextControl())->paste();
}

// QLineEdit::del removes the selection, or the character right of the caret when nothing is
// selected.
void TGevInplaceEdit::DeleteSelection() {
    if (editKind_ == gekMemo)
        memo_->textCursor().removeSelectedText();
    else
        static_cast<QLineEdit*>(ActiveTextControl())->del();
}

void TGevInplaceEdit::SelectAll() {
    if (editKind_ == gekMemo)
        memo_->selectAll();
    else
        static_cast<QLineEdit*>(ActiveTextControl())->selectAll();
}

}  // namespace sorv
