#include "controls/TwinGridCoupler.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include "controls/GridEditableView.h"

namespace sorv {

TwinGridCoupler::TwinGridCoupler(TGridEditableView* head, TGridEditableView* body, QObject* parent)
    : QObject(parent), head_(head), body_(body) {
    Connect(head_);
    Connect(body_);
}

TwinGridCoupler::~TwinGridCoupler() {
    // The grids may already be gone when the coupler is destroyed after them.
    if (!head_.isNull()) head_->viewport()->removeEventFilter(this);
    if (!body_.isNull()) body_->viewport()->removeEventFilter(this);
}

void TwinGridCoupler::Connect(TGridEditableView* grid) {
    connect(grid, &TGridEditableView::OnScroll, this, [this, grid](int bar, int pos) { GevScroll(grid, bar, pos); });
    connect(
        grid, &TGridEditableView::OnSelectionRowsChanged, this,
        [this, grid](const std::vector<int>& on, const std::vector<int>& off) { GevSelectionChanged(grid, on, off); });
    connect(grid, &TGridEditableView::OnEditFieldMoved, this,
            [this, grid](int row, int field) { GevEditFieldMoved(grid, row, field); });
    connect(grid, &TGridEditableView::OnEditField, this, [this, grid](int row, int field, bool& allow) {
        // Hand the edit across: the body's spacer belongs to the head's file name, the head's
        // landing column to the body's first tag field.
        if (grid == body_ && field == BodySpacerField) {
            allow = false;
            head_->setFocus();
            head_->EditCell(row, HeadFileNameField);
        } else if (grid == head_ && field == HeadLandingField) {
            allow = false;
            body_->setFocus();
            body_->EditCell(row, BodyFirstTagField);
        }
    });
    connect(grid, &TGridEditableView::OnKeyDown, this, [this](QKeyEvent* event, bool& handled) {
        if (event->key() == Qt::Key_Escape) {
            ClearBothSelections();
            handled = true;
        }
    });
    grid->viewport()->installEventFilter(this);
}

void TwinGridCoupler::GevScroll(TGridEditableView* sender, int bar, int pos) {
    if (syncingScroll_ || bar != 1) return;  // horizontal scrolling is not mirrored
    syncingScroll_ = true;
    TGridEditableView* other = Other(sender);
    if (other->VerticalScrollPos() != pos) other->SetVerticalScrollPos(pos);
    other->viewport()->update();
    syncingScroll_ = false;
}

void TwinGridCoupler::GevSelectionChanged(TGridEditableView* sender, const std::vector<int>& selected,
                                          const std::vector<int>& deselected) {
    if (syncingSelection_) return;
    syncingSelection_ = true;
    TGridEditableView* other = Other(sender);
    if (!selected.empty()) {
        other->EditCell(-1, 0);
        other->SetFocusedRow(-1);
        GevScroll(sender, 1, sender->VerticalScrollPos());
    }
    if (!selected.empty() || !deselected.empty()) {
        // The other grid takes exactly this grid's selection, so the two never drift apart.
        other->clearSelection();
        other->SetRowsSelected(sender->SelectedRows(), true);
    }
    syncingSelection_ = false;
}

void TwinGridCoupler::GevEditFieldMoved(TGridEditableView* sender, int row, int field) {
    if (!syncingSelection_ && sender->IsSelected(row)) GevSelectionChanged(sender, {row}, {});
    if (sender != body_) return;
    // A cell whose left edge lies under the head area is scrolled out from under it.
    int left = 0;
    for (int c = 0; c < field; ++c) left += body_->ColumnWidth(c);
    const int shift = left - body_->HorizontalScrollPos() - body_->ColumnWidth(0);
    if (shift < 0) {
        body_->ScrollHorizontallyBy(shift);
        body_->InplaceEdit().UpdatePosition(false);
    }
}

void TwinGridCoupler::ClearBothSelections() {
    syncingSelection_ = true;
    head_->clearSelection();
    body_->clearSelection();
    syncingSelection_ = false;
}

bool TwinGridCoupler::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
    TGridEditableView* sender = nullptr;
    if (!head_.isNull() && watched == head_->viewport()) sender = head_;
    if (!body_.isNull() && watched == body_->viewport()) sender = body_;
    if (!sender) return false;
    if (wheelForwarded_) {  // the forwarded copy: let the grid scroll itself
        wheelForwarded_ = false;
        return false;
    }
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->angleDelta().y() == 0 && wheel->pixelDelta().y() == 0) return false;  // horizontal only
    TGridEditableView* other = Other(sender);
    QWheelEvent copy(wheel->position(), wheel->globalPosition(), QPoint(0, wheel->pixelDelta().y()),
                     QPoint(0, wheel->angleDelta().y()), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                     wheel->inverted(), wheel->source());
    wheelForwarded_ = true;
    syncingScroll_ = true;  // the sender's own scroll re-aligns the other grid afterwards
    QCoreApplication::sendEvent(other->viewport(), &copy);
    syncingScroll_ = false;
    wheelForwarded_ = false;
    return false;
}

}  // namespace sorv
