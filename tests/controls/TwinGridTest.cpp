// The head grid laid over the body grid's spacer column, kept in step by TwinGridCoupler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "QtApp.h"
#include "controls/GridEditableView.h"
#include "controls/TwinGridCoupler.h"

namespace sorv {
namespace {

constexpr int kRows = 100;
// The head's width, which is also the width of the body's spacer column (column 0) that the head
// covers.
constexpr int kHeadWidth = 137;

class TwinGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(600, 300);
        body = new TGridEditableView(window_.get());
        head = new TGridEditableView(window_.get());
        body->setGeometry(0, 0, 600, 300);
        body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The head is made shorter by the body's horizontal scroll bar height, so it covers the
        // body's rows but never its scroll bar.
        const int hbar = body->horizontalScrollBar()->sizeHint().height();
        head->setGeometry(0, 0, kHeadWidth, 300 - hbar);
        head->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        head->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

        // Head columns are 36 + (kHeadWidth - 36) = 137 pixels wide plus a zero-width third
        // column, so they exactly fill the spacer's width.
        head->GevColumns().Add(QString(), "index", 36).SetReadOnly(true);
        head->GevColumns().Add("ファイル名", "filename", kHeadWidth - 36);
        head->GevColumns().Add(QString(), QString(), 0);
        body->GevColumns().Add(QString(), QString(), kHeadWidth);
        for (const char* f : {"title", "artist", "album", "year", "genre", "comment", "track", "composer"})
            body->GevColumns().Add(f, f, 100);
        for (TGridEditableView* g : {head, body}) {
            g->SetMultiSelect(true);
            g->SetRowCount(kRows);
        }
        for (int r = 0; r < kRows; ++r) {
            head->SetRowTexts(r, {QString::number(r + 1), QString("file%1.mp4").arg(r), QString()});
            // The first text is empty because body column 0 is the spacer that lies under the
            // head.
            body->SetRowTexts(r, {QString(), QString("title %1").arg(r), QString("artist %1").arg(r)});
        }
        // The coupler is built after both grids have their rows and before the window is shown, so
        // every test starts from coupled, visible grids.
        coupler = std::make_unique<TwinGridCoupler>(head, body);
        test::ShowActive(window_.get());
    }
    void TearDown() override {
        // Each test must end with all three of the coupler's state flags cleared, whatever path it
        // took.
        EXPECT_FALSE(coupler->SyncingSelection());
        EXPECT_FALSE(coupler->SyncingScroll());
        EXPECT_FALSE(coupler->WheelForwarded());
    }

    // Gives (row, field), or (-1, -1) when nothing is edited, so one pair comparison checks both
    // values.
    static std::pair<int, int> Editing(TGridEditableView* g) {
        const int row = g->InplaceEdit().EditingItem();
        return {row, row < 0 ? -1 : g->InplaceEdit().EditField()};
    }
    // Sends the wheel event straight to the viewport. A delta of -120 is one downward notch, which
    // the tests expect to scroll by wheelScrollLines rows.
    static void Wheel(TGridEditableView* g, int delta) {
        const QPointF pos(10, 40);
        QWheelEvent e(pos, g->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(g->viewport(), &e);
    }

    std::unique_ptr<QWidget> window_;
    TGridEditableView* head = nullptr;
    TGridEditableView* body = nullptr;
    std::unique_ptr<TwinGridCoupler> coupler;
};

TEST_F(TwinGridTest, SelectionIsMirroredBothWays) {
    body->SetSelected(5, true);
    EXPECT_EQ(head->SelectedRows(), std::vector<int>{5});
    head->SetRowsSelected({7, 8, 9}, true);
    EXPECT_EQ(body->SelectedRows(), std::vector<int>({5, 7, 8, 9}));
    head->SetSelected(8, false);
    EXPECT_EQ(body->SelectedRows(), std::vector<int>({5, 7, 9}));
    // A plain click on head row 3 replaces the multi-selection of 5, 7 and 9 in both grids with
    // row 3 alone.
    QTest::mouseClick(head->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(10, head->RowTop(3) + head->rowHeight(3) / 2));
    EXPECT_EQ(body->SelectedRows(), std::vector<int>{3});
    EXPECT_EQ(head->SelectedRows(), std::vector<int>{3});
}

TEST_F(TwinGridTest, EditingInOneGridEndsEditingInTheOther) {
    body->EditCell(3, 2);
    EXPECT_EQ(Editing(body), std::make_pair(3, 2));
    // Starting an edit in the head must end the body's edit, hide the body's editor and select the
    // new edit row in both grids.
    head->EditCell(4, 1);
    EXPECT_EQ(Editing(head), std::make_pair(4, 1));
    EXPECT_EQ(body->InplaceEdit().EditRow(), -1);
    EXPECT_FALSE(body->InplaceEdit().ActiveEditor()->isVisible());
    EXPECT_EQ(body->SelectedRows(), std::vector<int>{4});
    EXPECT_EQ(head->SelectedRows(), std::vector<int>{4});
}

TEST_F(TwinGridTest, VerticalScrollIsMirroredHorizontalIsNot) {
    body->SetVerticalScrollPos(10);
    EXPECT_EQ(head->VerticalScrollPos(), 10);
    head->SetVerticalScrollPos(20);
    EXPECT_EQ(body->VerticalScrollPos(), 20);
    EXPECT_EQ(head->RowTop(25), body->RowTop(25));  // rows line up pixel for pixel
    body->SetVerticalScrollPos(21);
    EXPECT_EQ(head->RowTop(25), body->RowTop(25));
    // After scrolling to 21, row 21 sits at y 0, so scroll positions count rows. Rows must also
    // line up pixel for pixel at a position that is not a multiple of anything.
    EXPECT_EQ(head->RowTop(21), 0);
    body->SetHorizontalScrollPos(50);
    // Horizontal scrolling stays in the body, because the head is a fixed overlay.
    EXPECT_EQ(head->HorizontalScrollPos(), 0);
}

TEST_F(TwinGridTest, OneWheelTurnScrollsBothGridsOnce) {
    const int step = QApplication::wheelScrollLines();
    Wheel(body, -120);
    EXPECT_EQ(body->VerticalScrollPos(), step);
    EXPECT_EQ(head->VerticalScrollPos(), step);
    // The head has no scroll bar, yet a wheel over it still scrolls both grids by exactly one
    // step, not two.
    Wheel(head, -120);  // over the head, whose scroll bar is hidden
    EXPECT_EQ(head->VerticalScrollPos(), 2 * step);
    EXPECT_EQ(body->VerticalScrollPos(), 2 * step);
    Wheel(head, 120);
    EXPECT_EQ(body->VerticalScrollPos(), step);
    EXPECT_EQ(head->VerticalScrollPos(), step);
}

TEST_F(TwinGridTest, TheEditIsHandedAcrossBetweenFileNameAndFirstTagField) {
    head->EditCell(2, 1);
    QPlainTextEdit* headMemo = head->InplaceEdit().Memo();
    headMemo->moveCursor(QTextCursor::End);
    // Right at the end of the file name moves the edit to body field 1, the first tag column after
    // the spacer. The head's memo is hidden and the body's memo takes focus.
    QTest::keyClick(headMemo, Qt::Key_Right);
    EXPECT_EQ(Editing(body), std::make_pair(2, 1));
    EXPECT_EQ(head->InplaceEdit().EditRow(), -1);
    EXPECT_FALSE(headMemo->isVisible());
    QPlainTextEdit* bodyMemo = body->InplaceEdit().Memo();
    EXPECT_TRUE(bodyMemo->hasFocus());
    EXPECT_TRUE(head->IsSelected(2));

    bodyMemo->moveCursor(QTextCursor::Start);
    // Left at the start of the first tag field hands the edit back to the head's file-name field
    // on the same row.
    QTest::keyClick(bodyMemo, Qt::Key_Left);
    EXPECT_EQ(Editing(head), std::make_pair(2, 1));
    EXPECT_EQ(body->InplaceEdit().EditRow(), -1);
    EXPECT_TRUE(headMemo->hasFocus());
    EXPECT_TRUE(body->IsSelected(2));

    body->EditCell(6, 0);  // the spacer column belongs to the head
    EXPECT_EQ(Editing(head), std::make_pair(6, 1));
}

TEST_F(TwinGridTest, ACellUnderTheHeadIsScrolledIntoSight) {
    for (int field : {1, 2, 3}) {
        // Each pass starts fully scrolled right, so the cell must be scrolled back until its left
        // edge clears the spacer column and the editor is not hidden under the head.
        body->SetHorizontalScrollPos(body->horizontalScrollBar()->maximum());
        body->EditCell(1, field);
        int left = 0;
        // left is the cell's x in content coordinates, the sum of the widths of the columns before
        // it.
        for (int c = 0; c < field; ++c) left += body->ColumnWidth(c);
        EXPECT_GE(left - body->HorizontalScrollPos(), body->ColumnWidth(0)) << field;
        EXPECT_GE(body->InplaceEdit().ActiveEditor()->x(), kHeadWidth) << field;
    }
}

TEST_F(TwinGridTest, TheEditorFollowsItsRowAndHidesAboveTheTop) {
    body->EditCell(2, 1);
    QWidget* editor = body->InplaceEdit().ActiveEditor();
    EXPECT_EQ(editor->y(), body->RowTop(2));
    head->SetVerticalScrollPos(1);  // mirrored into the body, which re-places its editor
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->y(), body->RowTop(2));
    head->SetVerticalScrollPos(10);
    // At scroll position 10, row 2 is above the top, so the editor is hidden but the edit itself
    // continues.
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Editing(body), std::make_pair(2, 1));  // still editing
    body->SetVerticalScrollPos(0);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->y(), body->RowTop(2));
    body->GevColumns()[0].SetWidth(kHeadWidth + 20);  // a resized column moves the editor along
    // The editor sits one pixel right of the resized spacer column's right edge: 137 + 20 + 1 =
    // 158.
    EXPECT_EQ(editor->x(), kHeadWidth + 20 + 1);
}

TEST_F(TwinGridTest, EscapeClearsBothSelections) {
    for (TGridEditableView* g : {head, body}) {
        // The selection is always made through the body and mirrored to the head. Escape is then
        // pressed with focus in each grid in turn, and either one must clear both grids.
        body->SetRowsSelected({1, 2, 40}, true);
        ASSERT_EQ(head->SelectedCount(), 3);
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Escape);
        EXPECT_EQ(head->SelectedCount(), 0);
        EXPECT_EQ(body->SelectedCount(), 0);
    }
}

}  // namespace
}  // namespace sorv
