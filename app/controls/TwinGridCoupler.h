#pragma once
// TwinGridCoupler: keeps the head grid (row number, file icon, file name) and the body grid (tag
// fields) in step so that they read as one table:
//  - selection is mirrored row by row (SyncingSelection guards re-entry); selecting in one grid
//    ends editing in the other and aligns its vertical position;
//  - vertical scrolling is mirrored (SyncingScroll), horizontal scrolling is not;
//  - a wheel turn over either grid is forwarded once to the other (WheelForwarded);
//  - the edit is handed across: in the body, field BodySpacerField (the spacer column under the
//    head) is refused and the edit goes to the head's HeadFileNameField; in the head, field
//    HeadLandingField (a zero-width landing column) is refused and the edit goes to the body's
//    BodyFirstTagField. So Right at the end of the file name enters the first tag field and Left
//    at its start goes back;
//  - when editing moves to a body cell hidden under the head area (left of the body's column 0
//    right edge), the body scrolls left to show it;
//  - Escape while either grid has the focus clears both selections.
//
//   auto* coupler = new sorv::TwinGridCoupler(gevHead, gev, this);
//
// Geometry (the head laid over the body's spacer column, its width following column resizes)
// stays with the window that owns the grids.
#include <QObject>
#include <QPointer>
#include <vector>

namespace sorv {

class TGridEditableView;

class TwinGridCoupler : public QObject {
    Q_OBJECT
public:
    static constexpr int HeadFileNameField = 1;
    static constexpr int HeadLandingField = 2;
    static constexpr int BodySpacerField = 0;
    static constexpr int BodyFirstTagField = 1;

    TwinGridCoupler(TGridEditableView* head, TGridEditableView* body, QObject* parent = nullptr);
    ~TwinGridCoupler() override;

    TGridEditableView* Head() const { return head_; }
    TGridEditableView* Body() const { return body_; }
    TGridEditableView* Other(const TGridEditableView* grid) const { return grid == head_ ? body_ : head_; }

    bool SyncingSelection() const { return syncingSelection_; }
    bool SyncingScroll() const { return syncingScroll_; }
    bool WheelForwarded() const { return wheelForwarded_; }

    // The handlers, public so the window may call them after its own changes.
    void GevScroll(TGridEditableView* sender, int bar, int pos);
    void GevSelectionChanged(TGridEditableView* sender, const std::vector<int>& selected,
                             const std::vector<int>& deselected);
    void GevEditFieldMoved(TGridEditableView* sender, int row, int field);
    void ClearBothSelections();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Connect(TGridEditableView* grid);

    QPointer<TGridEditableView> head_;
    QPointer<TGridEditableView> body_;
    bool syncingSelection_ = false;
    bool syncingScroll_ = false;
    bool wheelForwarded_ = false;
};

}  // namespace sorv
