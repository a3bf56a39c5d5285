// The grid with its in-place editors, driven as real widgets.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "QtApp.h"
#include "TagEditorLibConsts.h"
#include "controls/FlatComboBox.h"
#include "controls/GridEditableView.h"

namespace sorv {
namespace {

using Cell = std::pair<int, int>;

// The values follow the order in which SetUp adds the columns, so each is that column's field
// index. kHidden is the invisible column.
enum Field { kIndex = 0, kTitle, kGenre, kLang, kHidden, kComment, kFieldCount };

// Each test gets a 760x300 grid with six columns and five rows, multi-select on and the window
// active. Column kinds differ: index is read-only, genre is a choose-only list whose cells hold a
// choice index as text, lang is an editable list whose cells hold text, hidden is invisible and
// comment has a refer button. changes records every OnChange as (row, field).
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(760, 300);
        grid = new TGridEditableView(window_.get());
        grid->setGeometry(0, 0, 760, 300);
        auto& cols = grid->GevColumns();
        cols.Add(QString(), "index", 40).SetReadOnly(true);
        cols.Add("タイトル", "title", 120);
        // Cells in this column hold the number of a choice as text, so "1" in SetUp means "Classic
        // Rock".
        cols.Add("ジャンル", "genre", 100, gekDropDownList).SetChoices({"Blues", "Classic Rock", "Country"});
        cols.Add("言語", "lang", 100, gekDropDown).SetChoices({"English", "Japanese", "Javanese"});
        cols.Add(QString(), "hidden", 60).SetVisible(false);
        cols.Add("コメント", "comment", 120, gekRefer);
        grid->SetMultiSelect(true);
        grid->SetRowCount(5);
        for (int r = 0; r < 5; ++r)
            grid->SetRowTexts(r, {QString::number(r + 1), QString("title %1").arg(r), "1", "English", "h",
                                  QString("comment %1").arg(r)});
        QObject::connect(grid, &TGridEditableView::OnChange, [this](int r, int f) { changes.emplace_back(r, f); });
        test::ShowActive(window_.get());
    }

    TGevInplaceEdit& ed() { return grid->InplaceEdit(); }
    // The field is reported as -1 whenever no row is edited, so a comparison after an edit ends
    // does not depend on an old field value.
    Cell Editing() { return {ed().EditingItem(), ed().EditingItem() < 0 ? -1 : ed().EditField()}; }
    QPoint CellCenter(int row, int field) {
        int left = 0;
        // Sums the widths of all earlier columns, then takes away the horizontal scroll to turn
        // the column's middle into a viewport x.
        for (int c = 0; c < field; ++c) left += grid->ColumnWidth(c);
        return {left + grid->ColumnWidth(field) / 2 - grid->HorizontalScrollPos(),
                grid->RowTop(row) + grid->rowHeight(row) / 2};
    }
    // Sends a key to whatever takes the keys of the active editor.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // A choose-only combo takes keys itself; the other kinds take them through their text
        // control, the memo or the inner line edit.
        QWidget* target = ed().EditKind() == gekDropDownList ? ed().ActiveEditor() : ed().ActiveTextControl();
        QTest::keyClick(target, key, mods);
    }

    std::unique_ptr<QWidget> window_;
    TGridEditableView* grid = nullptr;
    std::vector<Cell> changes;
};

// SetCell turns any QVariant into text, with a null value giving "" and 7 giving "7", and each
// write fires exactly one OnChange. Rows outside the grid (99, -1) are ignored without an
// OnChange, and reading such a row gives "".
TEST_F(GridTest, SetCellStoresTextAndReportsEveryWrite) {
    const struct {
        QVariant value;
        QString expected;
    } cases[] = {{QVariant(), ""}, {QVariant("abc"), "abc"}, {QVariant(7), "7"}, {QVariant("日本語"), "日本語"}};
    for (const auto& c : cases) {
        changes.clear();
        grid->SetCell(2, kTitle, c.value);
        EXPECT_EQ(grid->Cell(2, kTitle), c.expected);
        EXPECT_EQ(changes, std::vector<Cell>({{2, kTitle}}));
    }
    changes.clear();
    grid->SetCell(99, kTitle, "x");
    grid->SetCell(-1, kTitle, "x");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(grid->Cell(99, kTitle), "");
}

// Scopes nest: updates stay off until the outermost scope ends, even after the inner one has
// closed. Writes made inside still reach the model at once, including rows added inside the scope.
TEST_F(GridTest, BatchUpdatesNestAndRepaintWhenTheLastOneEnds) {
    {
        TGridEditableView::UpdateScope outer(*grid);
        {
            TGridEditableView::UpdateScope inner(*grid);
            grid->SetRowCount(7);
            grid->SetCell(6, kTitle, "late");
        }
        EXPECT_FALSE(grid->updatesEnabled());
    }
    EXPECT_TRUE(grid->updatesEnabled());
    EXPECT_EQ(grid->model()->index(6, kTitle).data().toString(), "late");
    EXPECT_EQ(changes, std::vector<Cell>({{6, kTitle}}));  // batching does not silence OnChange
}

// Entering the edit selects the whole text, and each keystroke writes through at once with one
// OnChange per key. The write-back does not reset the editor, so the caret stays after "XY" at
// position 2.
TEST_F(GridTest, TypingWritesThroughOnEveryKeystrokeAndKeepsTheCaret) {
    grid->EditCell(1, kTitle);
    QPlainTextEdit* memo = ed().Memo();
    ASSERT_TRUE(memo->isVisible());
    EXPECT_TRUE(memo->hasFocus());
    EXPECT_EQ(memo->textCursor().selectedText(), "title 1");  // whole text selected on entry
    memo->moveCursor(QTextCursor::Start);
    changes.clear();
    QTest::keyClicks(memo, "XY");
    EXPECT_EQ(changes, std::vector<Cell>({{1, kTitle}, {1, kTitle}}));
    EXPECT_EQ(grid->Cell(1, kTitle), "XYtitle 1");
    EXPECT_EQ(memo->textCursor().position(), 2);
}

// A program write to the cell being edited refreshes the open editor and still fires only the one
// OnChange for the write. For the genre column the number 2 moves the combo to entry 2, "Country".
TEST_F(GridTest, ProgramWriteUnderTheEditorRefreshesItWithoutASecondChange) {
    grid->EditCell(2, kTitle);
    changes.clear();
    grid->SetCell(2, kTitle, "new");
    EXPECT_EQ(ed().EditorText(), "new");
    EXPECT_EQ(changes.size(), 1u);

    grid->EditCell(2, kGenre);
    changes.clear();
    grid->SetCell(2, kGenre, 2);
    EXPECT_EQ(ed().Combo()->ItemIndex(), 2);
    EXPECT_EQ(ed().Combo()->Text(), "Country");
    EXPECT_EQ(changes.size(), 1u);
}

// Each case starts from an edit of (3, title) with row 3 selected, then asks for a cell that
// cannot be edited. The open edit ends, its editor hides, row 3 is deselected and the focus goes
// back to the grid.
TEST_F(GridTest, RefusedCellsEndTheEditAndDeselectItsRow) {
    bool refuse = false;
    // The handler vetoes through the bool reference. refuse is read at each call, so the first
    // EditCell of every case is allowed and only the second is refused.
    QObject::connect(grid, &TGridEditableView::OnEditField, [&](int, int, bool& allow) {
        if (refuse) allow = false;
    });
    const struct {
        const char* what;
        int row, field;
        bool refuse;
    } cases[] = {
        {"read-only column", 3, kIndex, false},     {"invisible column", 3, kHidden, false},
        {"OnEditField refuses", 3, kComment, true}, {"no row", -1, kTitle, false},
        {"row out of range", 9, kTitle, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refuse = false;
        grid->EditCell(3, kTitle);
        ASSERT_EQ(Editing(), Cell(3, kTitle));
        ASSERT_TRUE(grid->IsSelected(3));
        refuse = c.refuse;
        grid->EditCell(c.row, c.field);
        EXPECT_EQ(ed().EditRow(), -1);
        EXPECT_FALSE(ed().ActiveEditor()->isVisible());
        EXPECT_FALSE(grid->IsSelected(3));
        EXPECT_TRUE(grid->hasFocus());  // the editor had the focus, the grid takes it back
    }
}

// Up, Down and Return move the edit one row wherever the caret is, and stop at the first and last
// rows. Left leaves the cell only with the caret at the start, Right only at the end, and neither
// goes past the last column. Left from comment reaches the invisible column, which ends the edit.
// A choose-only combo has no caret, so Right leaves genre at once.
TEST_F(GridTest, KeysMoveTheEditWhereTheyMay) {
    enum Caret { Start, Middle, End };
    const struct {
        int row, field;
        Qt::Key key;
        Caret caret;
        Cell expected;
    } cases[] = {
        {1, kTitle, Qt::Key_Down, End, {2, kTitle}},      {1, kTitle, Qt::Key_Return, Middle, {2, kTitle}},
        {4, kTitle, Qt::Key_Return, End, {4, kTitle}},                                                // last row
        {2, kTitle, Qt::Key_Up, End, {1, kTitle}},        {0, kTitle, Qt::Key_Up, End, {0, kTitle}},  // first row
        {2, kLang, Qt::Key_Left, Start, {2, kGenre}},     {2, kLang, Qt::Key_Left, Middle, {2, kLang}},
        {2, kTitle, Qt::Key_Right, End, {2, kGenre}},     {2, kTitle, Qt::Key_Right, Middle, {2, kTitle}},
        {2, kComment, Qt::Key_Left, Start, {2, kHidden}},  // invisible: the edit ends
        {2, kComment, Qt::Key_Right, End, {2, kComment}},  // last column
        {3, kGenre, Qt::Key_Right, End, {3, kLang}},      {3, kComment, Qt::Key_Down, Start, {4, kComment}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " field " << c.field << " key " << c.key);
        grid->EditCell(c.row, c.field);
        ASSERT_EQ(Editing(), Cell(c.row, c.field));
        const QString before = grid->Cell(c.row, c.field);
        // The caret is placed per editor kind: through a QTextCursor in the memo and by
        // setCursorPosition in a line edit. Middle is position 2, which is inside every text used
        // here.
        if (ed().EditKind() == gekMemo) {
            QTextCursor cur = ed().Memo()->textCursor();
            cur.setPosition(c.caret == Start ? 0 : c.caret == Middle ? 2 : static_cast<int>(before.size()));
            ed().Memo()->setTextCursor(cur);
        } else if (ed().EditKind() != gekDropDownList) {
            auto* edit = static_cast<QLineEdit*>(ed().ActiveTextControl());
            edit->setCursorPosition(c.caret == Start ? 0 : c.caret == Middle ? 2 : edit->text().size());
        }
        Key(c.key);
        if (c.expected.second == kHidden) {
            EXPECT_EQ(ed().EditRow(), -1);
            continue;
        }
        EXPECT_EQ(Editing(), c.expected);
        EXPECT_EQ(grid->Cell(c.row, c.field), before);  // moving never changes the text (no line break)
        // After a move the newly edited row is the only selected row.
        EXPECT_EQ(grid->SelectedRows(), std::vector<int>{c.expected.first});
        EXPECT_TRUE(ed().ActiveEditor()->isVisible());
    }
}

// A genre cell shows the choice its number names: "0" shows "Blues" and "2" shows "Country".
// Non-numeric text such as "abc" is shown as entry 0, while out-of-range numbers (9, -1) show
// nothing.
TEST_F(GridTest, ChoiceCellsDrawTheirChoiceText) {
    const struct {
        QString text, shown;
    } cases[] = {{"0", "Blues"}, {"2", "Country"}, {"abc", "Blues"}, {"9", ""}, {"-1", ""}};
    for (const auto& c : cases) {
        grid->SetCell(0, kGenre, c.text);
        EXPECT_EQ(grid->model()->index(0, kGenre).data().toString(), c.shown) << c.text.toStdString();
    }
    grid->SetCell(0, kGenre, "9");
    grid->EditCell(0, kGenre);
    // Opening a cell that names no choice starts the combo with no entry chosen, not with entry 0.
    EXPECT_EQ(ed().Combo()->ItemIndex(), -1);                           // opens with no entry chosen
    EXPECT_EQ(grid->model()->index(0, kHidden).data().toString(), "");  // invisible: nothing drawn
}

// Row 4 genre starts at "1", so Down gives "2"; a second Down stays at "2", the last of three
// choices. Row 0 Up goes from "1" to "0". The lang combo moves from "English" to "Japanese", and
// each step writes through.
TEST_F(GridTest, ComboStepsItsEntryWhereTheGridCannotMove) {
    // Down on the last row and Up on the first are left to the combo, which writes through.
    grid->EditCell(4, kGenre);
    Key(Qt::Key_Down);
    EXPECT_EQ(Editing(), Cell(4, kGenre));
    EXPECT_EQ(grid->Cell(4, kGenre), "2");
    Key(Qt::Key_Down);  // already the last entry
    EXPECT_EQ(grid->Cell(4, kGenre), "2");

    grid->EditCell(0, kGenre);
    Key(Qt::Key_Up);
    EXPECT_EQ(Editing(), Cell(0, kGenre));
    EXPECT_EQ(grid->Cell(0, kGenre), "0");

    grid->EditCell(4, kLang);
    Key(Qt::Key_Down);
    EXPECT_EQ(grid->Cell(4, kLang), "Japanese");

    changes.clear();
    // The combo's text is selected after the step, so "Fr" replaces it. Two keystrokes give two
    // OnChange calls, and the index drops to -1 because no choice equals "Fr".
    QTest::keyClicks(ed().Combo()->InnerEdit(), "Fr");  // typing replaces the selected text
    EXPECT_EQ(grid->Cell(4, kLang), "Fr");
    EXPECT_EQ(ed().Combo()->ItemIndex(), -1);
    EXPECT_EQ(changes.size(), 2u);
}

// The refer button reports the edited cell through OnReferClick. Typing "z" leaves just "z", so
// the whole cell text was selected when the edit began and is replaced.
TEST_F(GridTest, ReferButtonReportsTheEditedCell) {
    std::vector<Cell> clicks;
    QObject::connect(grid, &TGridEditableView::OnReferClick, [&](int r, int f) { clicks.emplace_back(r, f); });
    grid->EditCell(3, kComment);
    ASSERT_TRUE(ed().ReferEdit()->isVisible());
    QTest::mouseClick(ed().ReferEdit()->Button(), Qt::LeftButton);
    EXPECT_EQ(clicks, std::vector<Cell>({{3, kComment}}));
    QTest::keyClicks(ed().ReferEdit()->InnerEdit(), "z");
    EXPECT_EQ(grid->Cell(3, kComment), "z");
}

// A plain click inside a cell starts an edit there and focuses the combo's inner edit. A click
// exactly on the x where the title column ends hits no column, since ColumnAtX gives -1 there and
// genre one pixel to the right, so no edit starts. A Ctrl click adds its row to the selection and
// keeps the current edit.
TEST_F(GridTest, MouseStartsEditsButNotOnBoundariesOrWithCtrl) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCenter(2, kLang));
    EXPECT_EQ(Editing(), Cell(2, kLang));
    EXPECT_TRUE(ed().Combo()->InnerEdit()->hasFocus());

    // A row of -1 ends any open edit, so the boundary click starts from no edit.
    grid->EditCell(-1, 0);
    const int boundary = grid->ColumnWidth(kIndex) + grid->ColumnWidth(kTitle);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(boundary, CellCenter(1, 0).y()));
    EXPECT_EQ(ed().EditRow(), -1);
    EXPECT_EQ(grid->ColumnAtX(boundary), -1);
    EXPECT_EQ(grid->ColumnAtX(boundary + 1), kGenre);

    grid->EditCell(1, kTitle);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCenter(3, kTitle));
    EXPECT_EQ(Editing(), Cell(1, kTitle));
    EXPECT_EQ(grid->SelectedRows(), std::vector<int>({1, 3}));
}

// Deleting a row above the edited one moves the edit up with its row, and typing still writes to
// the right cell: row 3's "title 3" is now at row 2. Deleting the edited row, shrinking the grid
// below it or clearing the grid ends the edit.
TEST_F(GridTest, RemovingRowsKeepsEditingTheSameRowOrEndsTheEdit) {
    grid->EditCell(3, kTitle);
    grid->DeleteRow(1);
    EXPECT_EQ(Editing(), Cell(2, kTitle));  // the same track, one row up
    EXPECT_EQ(ed().EditorText(), grid->Cell(2, kTitle));
    QTest::keyClick(ed().Memo(), Qt::Key_End);
    QTest::keyClicks(ed().Memo(), "!");
    EXPECT_EQ(grid->Cell(2, kTitle), "title 3!");

    grid->DeleteRow(2);
    EXPECT_EQ(ed().EditRow(), -1);

    grid->EditCell(2, kTitle);
    grid->SetRowCount(2);
    EXPECT_EQ(ed().EditRow(), -1);

    grid->EditCell(1, kTitle);
    grid->Clear();
    EXPECT_EQ(ed().EditRow(), -1);
    EXPECT_EQ(grid->RowCount(), 0);
    EXPECT_FALSE(ed().Memo()->isVisible());
}

TEST_F(GridTest, RowSourceMakesOnlyTheRowsLookedAt) {
    std::vector<int> made;
    QString suffix = "a";
    // The source fills all six texts of a row, with "2" as the genre choice, and gives only even
    // rows an icon. suffix is captured by reference, so later calls see the changed suffix.
    const auto source = [&](int row, QStringList& texts, QIcon& icon) {
        made.push_back(row);
        texts = {QString::number(row + 1), QString("song %1%2").arg(row).arg(suffix), "2", "Japanese", "h", "c"};
        if (row % 2 == 0) icon = grid->style()->standardIcon(QStyle::SP_FileIcon);
    };
    grid->EditCell(1, kTitle);
    {
        // The row count and the source are set inside one update scope while (1, title) is being
        // edited.
        TGridEditableView::UpdateScope update(*grid);
        grid->SetRowCount(5000);
        grid->SetRowSource(source);
    }
    // The editor shows the new text of its cell at once.
    EXPECT_EQ(ed().EditorText(), "song 1a");
    QApplication::processEvents();
    grid->viewport()->repaint();
    // Painting made the rows in view, not the whole list.
    EXPECT_FALSE(made.empty());
    // Fewer than 100 of the 5000 rows were made, only those painted in view.
    EXPECT_LT(made.size(), 100u);
    EXPECT_EQ(grid->model()->index(0, kGenre).data().toString(), "Country");  // choice 2
    EXPECT_FALSE(grid->RowIcon(0).isNull());
    EXPECT_TRUE(grid->RowIcon(1).isNull());

    // Reading a far row makes it once; writing a cell of a row not made yet keeps the
    // source's other texts, and the write stays until the next source.
    made.clear();
    // Two reads of row 4321 call the source once, so a made row is kept and reused.
    EXPECT_EQ(grid->Cell(4321, kTitle), "song 4321a");
    EXPECT_EQ(grid->Cell(4321, kComment), "c");
    EXPECT_EQ(made, std::vector<int>({4321}));
    changes.clear();
    // Writing a cell of a row not made yet makes the row from the source first, so the row's other
    // texts survive.
    grid->SetCell(4000, kComment, "edited");
    EXPECT_EQ(grid->Cell(4000, kTitle), "song 4000a");
    EXPECT_EQ(grid->Cell(4000, kComment), "edited");
    EXPECT_EQ(changes, std::vector<Cell>({{4000, kComment}}));
    // After deleting row 0 the former row 4001 is asked for as row 4000, so it shows "song 4000a".
    // The cell written earlier moves with its row to 3999.
    grid->DeleteRow(0);  // rows below move up and are asked for by their new number
    EXPECT_EQ(grid->Cell(4000, kTitle), "song 4000a");
    EXPECT_EQ(grid->Cell(3999, kComment), "edited");

    // A new source replaces what every row holds, written cells included.
    suffix = "b";
    grid->SetRowSource(source);
    EXPECT_EQ(grid->Cell(3999, kComment), "c");
    EXPECT_EQ(grid->Cell(3999, kTitle), "song 3999b");
    // The count still holds only the earlier SetCell, so neither making rows nor replacing the
    // source fired OnChange.
    EXPECT_TRUE(changes.size() == 1);  // making rows fires no OnChange

    // Clear drops the source: new rows are empty.
    grid->Clear();
    grid->SetRowCount(3);
    EXPECT_EQ(grid->Cell(2, kTitle), "");
}

// Field names match exactly, so "Genre" is not found. Unknown value types, such as 7, get a memo
// editor. Setting a width in code reports that column through OnColumnResize, and a click 20
// pixels into the title header reports the title column through OnColumnClick.
TEST_F(GridTest, ColumnsAreFoundByExactFieldNameAndKindFollowsValueType) {
    EXPECT_EQ(grid->GevColumns().IndexOfField("genre"), kGenre);
    EXPECT_EQ(grid->GevColumns().IndexOfField("Genre"), -1);
    EXPECT_EQ(grid->GevColumns().IndexOfField("nothing"), -1);
    const std::pair<int, TGevEditorKind> kinds[] = {
        {tvInteger, gekMemo},      {tvFloat, gekMemo}, {tvText, gekMemo},   {tvListIndex, gekDropDownList},
        {tvListText, gekDropDown}, {tvMemo, gekRefer}, {tvRefer, gekRefer}, {7, gekMemo}};
    for (auto [type, kind] : kinds) EXPECT_EQ(EditorKindForValueType(type), kind) << type;

    std::vector<int> resized, clicked;
    QObject::connect(grid, &TGridEditableView::OnColumnResize, [&](int c) { resized.push_back(c); });
    QObject::connect(grid, &TGridEditableView::OnColumnClick, [&](int c) { clicked.push_back(c); });
    grid->GevColumns()[kLang].SetWidth(150);
    EXPECT_EQ(grid->GevColumns()[kLang].Width(), 150);
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(kTitle) + 20, header->height() / 2));
    EXPECT_EQ(resized, std::vector<int>{kLang});
    EXPECT_EQ(clicked, std::vector<int>{kTitle});
}

// With no factory mimeData returns null and no drag starts. The factory receives each row once, in
// ascending order: indexes on rows 3, 1 and 3 give {1, 3}. Setting a factory turns dragging on,
// and setting nullptr turns it off.
TEST_F(GridTest, DraggedRowsReachTheDragDataFactory) {
    EXPECT_EQ(grid->model()->mimeData({grid->model()->index(1, 0)}), nullptr);  // no factory: no drag
    std::vector<int> seen;
    grid->SetDragDataFactory([&](const std::vector<int>& rows) {
        seen = rows;
        auto* data = new QMimeData;
        data->setText("rows");
        return data;
    });
    EXPECT_TRUE(grid->dragEnabled());
    const QModelIndexList indexes = {grid->model()->index(3, 0), grid->model()->index(1, 2),
                                     grid->model()->index(3, 1)};
    // The caller owns the returned QMimeData, so the test frees it through unique_ptr.
    std::unique_ptr<QMimeData> data(grid->model()->mimeData(indexes));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(seen, std::vector<int>({1, 3}));
    grid->SetDragDataFactory(nullptr);
    EXPECT_FALSE(grid->dragEnabled());
}

TEST_F(GridTest, RowsAndCellsTakeTheirColours) {
    grid->SetSelected(1, true);
    grid->viewport()->repaint();
    const QImage image = grid->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // Samples 4 pixels left of the cell's right edge and 1 below the row's top, then scales by the
    // device pixel ratio because the grabbed image is in device pixels.
    auto pixel = [&](int row, int field) {
        int right = 0;
        for (int c = 0; c <= field; ++c) right += grid->ColumnWidth(c);
        const QPoint p(right - 4, grid->RowTop(row) + 1);
        return image.pixelColor(p * dpr).rgb();
    };
    EXPECT_EQ(pixel(0, kTitle), QColor(Qt::white).rgb());
    EXPECT_EQ(pixel(0, kIndex), grid->ReadOnlyColor().rgb());
    // The selected colour wins over the read-only colour in the index column.
    EXPECT_EQ(pixel(1, kIndex), grid->SelectedColor().rgb());  // selected rows ignore read-only
    EXPECT_EQ(pixel(1, kTitle), grid->SelectedColor().rgb());
    EXPECT_EQ(grid->SelectedColor(), QColor(200, 220, 255));
    EXPECT_EQ(grid->FocusedColor(), QColor(255, 230, 180));
    EXPECT_EQ(grid->ReadOnlyColor(), QColor(230, 250, 230));
}

}  // namespace
}  // namespace sorv
