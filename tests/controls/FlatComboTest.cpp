// The flat combo, the refer edit and the gradient box.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include "QtApp.h"
#include "controls/FlatComboBox.h"
#include "controls/Gradation.h"

namespace sorv {
namespace {

// Each test gets a fresh 300x200 window holding one focused combo, four entries and counters for
// OnChange and OnClick. The combo is a child of window_, so destroying window_ after each test
// also frees the combo.
class FlatComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 200);
        combo = new TFlatComboBox(window_.get());
        combo->setGeometry(10, 10, 150, 20);
        // The order fixes the indexes the cases rely on: "Rock" 0, "Rock & Roll" 1, "Pop" 2, "pop
        // rock" 3. Two entries begin with "Rock" and two with "pop" in either case, which is what
        // the prefix cases test.
        combo->SetItems({"Rock", "Rock & Roll", "Pop", "pop rock"});
        QObject::connect(combo, &TCustomFlatCombo::OnChange, [this] { ++changes; });
        QObject::connect(combo, &TCustomFlatCombo::OnClick, [this] { ++clicks; });
        test::ShowActive(window_.get());
        // Focus is set only after the window is shown and active, because the key tests below need
        // the combo or its inner edit to hold the focus.
        combo->setFocus();
    }
    // In tcsDropDownList style the combo takes keys itself; otherwise they must go to its inner
    // line edit to reach the combo's key handling.
    QWidget* KeyTarget() {
        if (combo->Style() == tcsDropDownList) return combo;
        return combo->InnerEdit();
    }

    std::unique_ptr<QWidget> window_;
    TFlatComboBox* combo = nullptr;
    int changes = 0;
    int clicks = 0;
};

// Opening the list matches the current text against the entries by prefix, ignoring case. "Ro"
// matches entries 0 and 1 and picks 1, but "Rock" equals entry 0 exactly and keeps it. Text that
// matches nothing, and empty text, give -1.
TEST_F(FlatComboTest, OpeningTheListChoosesByPrefix) {
    const struct {
        QString text;
        int expected;
    } cases[] = {
        {"Ro", 1},    // a later entry with the same beginning wins over entry 0
        {"Rock", 0},  // an entry equal to the text stays
        {"po", 2},    // case-insensitive
        {"pop r", 3}, {"rock & r", 1}, {"x", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        combo->SetText(c.text);
        combo->OpenDropDown();
        EXPECT_TRUE(combo->DroppedDown());
        EXPECT_EQ(combo->ItemIndex(), c.expected);
        // A match replaces the typed text with the entry's own spelling, so "po" becomes "Pop";
        // with no match the text stays as typed.
        EXPECT_EQ(combo->Text(), c.expected >= 0 ? combo->Items()[c.expected] : c.text);
        combo->CloseDropDown();
        EXPECT_FALSE(combo->DroppedDown());
    }
}

// The list height is rows times one entry height plus 8, and rows is the entry count capped by
// DropDownCount. Four items with count 8 give 4 rows, count 2 gives 2 rows, and an empty list
// still gets 1 row.
TEST_F(FlatComboTest, TheListSitsBelowTheControlSizedByItsEntries) {
    const int entry = combo->PopupList()->fontMetrics().height() + 1;
    const struct {
        QStringList items;
        int dropDownCount, rows;
    } cases[] = {{{"a", "b", "c", "d"}, 8, 4}, {{"a", "b", "c", "d"}, 2, 2}, {{}, 8, 1}};
    for (const auto& c : cases) {
        combo->SetItems(c.items);
        combo->SetDropDownCount(c.dropDownCount);
        combo->OpenDropDown();
        const QRect g = combo->PopupList()->geometry();
        EXPECT_EQ(g.height(), c.rows * entry + 8);
        EXPECT_EQ(g.width(), combo->width());
        // The list starts 2 pixels above the combo's bottom edge in global coordinates, so it
        // overlaps the combo's lower border.
        EXPECT_EQ(g.topLeft(), combo->mapToGlobal(QPoint(0, combo->height() - 2)));
        combo->CloseDropDown();
    }
}

// Up and Down move the choice by one and clamp at both ends: Up at 0 and Down at 3 leave it and
// fire no OnClick. Down with no choice (-1) takes entry 0. Every real move writes the entry's text
// and fires exactly one OnClick, in both styles.
TEST_F(FlatComboTest, UpAndDownStepTheChoiceWithinTheList) {
    const struct {
        int start;
        Qt::Key key;
        int expected;
    } cases[] = {
        {-1, Qt::Key_Down, 0}, {0, Qt::Key_Up, 0}, {3, Qt::Key_Down, 3}, {1, Qt::Key_Down, 2}, {2, Qt::Key_Up, 1}};
    for (TFlatComboStyle style : {tcsDropDown, tcsDropDownList}) {
        combo->SetStyle(style);
        combo->setFocus();
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "style " << style << " start " << c.start << " key " << c.key);
            combo->SetItemIndex(c.start);
            // With index -1 the text is set to something that is no entry, so the Down case starts
            // from a state with no choice.
            if (c.start < 0) combo->SetText("zz");
            clicks = 0;
            QTest::keyClick(KeyTarget(), c.key);
            EXPECT_EQ(combo->ItemIndex(), c.expected);
            EXPECT_EQ(combo->Text(), combo->Items()[c.expected]);
            EXPECT_EQ(clicks, c.start == c.expected ? 0 : 1);
        }
    }
}

TEST_F(FlatComboTest, TypingADifferentTextClearsTheChoice) {
    combo->SetItemIndex(2);
    EXPECT_EQ(combo->Text(), "Pop");
    changes = 0;
    // Position 3 is the end of "Pop", so the typed character is appended rather than inserted.
    combo->InnerEdit()->setCursorPosition(3);
    QTest::keyClicks(combo->InnerEdit(), "s");
    EXPECT_EQ(combo->Text(), "Pops");
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(changes, 1);
}

// In the choose-only style typed characters are ignored, F4 opens the list, and Return takes the
// list's current row. Alt+Down opens the list and closes it again.
TEST_F(FlatComboTest, ChooseOnlyStyleTakesNoTypingAndOpensWithF4) {
    combo->SetStyle(tcsDropDownList);
    combo->setFocus();
    combo->SetItemIndex(0);
    QTest::keyClicks(combo, "xy");
    EXPECT_EQ(combo->Text(), "Rock");
    QTest::keyClick(combo, Qt::Key_F4);
    EXPECT_TRUE(combo->DroppedDown());
    QTest::keyClick(combo, Qt::Key_Right);  // counts as Down while open
    EXPECT_EQ(combo->ItemIndex(), 1);
    // Setting the row directly on the list shows that Return reads the list's current row, not the
    // combo's index (1 at this point).
    combo->PopupList()->setCurrentRow(2);
    clicks = 0;
    QTest::keyClick(combo, Qt::Key_Return);  // takes the chosen entry and closes
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(combo->Text(), "Pop");
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(combo->DroppedDown());
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    EXPECT_FALSE(combo->DroppedDown());
}

TEST_F(FlatComboTest, PickingAnEntryWithTheMouseAppliesIt) {
    combo->SetText(QString());
    // Clearing the text first means no prefix match chooses an entry when the button opens the
    // list.
    QTest::mouseClick(combo->Button(), Qt::LeftButton);
    ASSERT_TRUE(combo->DroppedDown());
    QListWidget* list = combo->PopupList();
    const QRect r = list->visualItemRect(list->item(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(combo->Text(), "pop rock");
    EXPECT_EQ(combo->ItemIndex(), 3);
    EXPECT_EQ(clicks, 1);
    // Press on the button, drag onto the list, release: the entry under the mouse is taken.
    clicks = 0;
    QTest::mousePress(combo->Button(), Qt::LeftButton);
    ASSERT_TRUE(combo->DroppedDown());
    // The point over row 1 is taken from the list viewport into global coordinates and then into
    // the button's coordinates, because after the press the button still receives the mouse
    // events.
    const QPoint over =
        combo->Button()->mapFromGlobal(list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).center()));
    // The move event is built by hand so that its button state carries the held left button, which
    // makes it a drag rather than a hover.
    QMouseEvent move(QEvent::MouseMove, over, combo->Button()->mapToGlobal(over), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(combo->Button(), &move);
    EXPECT_EQ(list->currentRow(), 1);
    QTest::mouseRelease(combo->Button(), Qt::LeftButton, Qt::NoModifier, over);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(combo->Text(), "Rock & Roll");
    EXPECT_EQ(clicks, 1);
    // A press elsewhere closes an open list.
    QTest::mouseClick(combo->Button(), Qt::LeftButton);
    ASSERT_TRUE(combo->DroppedDown());
    // The point (250, 150) lies in the window but outside both the combo and its list.
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    EXPECT_FALSE(combo->DroppedDown());
}

// The refer edit takes tcsDropDown even when tcsDropDownList is asked for. Its button fires
// OnClick and opens no list, and it is 15 pixels wide against 12 for the combo.
TEST_F(FlatComboTest, ReferEditButtonFiresClickAndStaysEditable) {
    auto* refer = new TFlatReferEdit(window_.get());
    refer->setGeometry(10, 50, 150, 20);
    refer->show();
    int referClicks = 0;
    QObject::connect(refer, &TCustomFlatCombo::OnClick, [&] { ++referClicks; });
    refer->SetStyle(tcsDropDownList);
    EXPECT_EQ(refer->Style(), tcsDropDown);
    QTest::mouseClick(refer->Button(), Qt::LeftButton);
    EXPECT_EQ(referClicks, 1);
    EXPECT_FALSE(refer->DroppedDown());
    EXPECT_EQ(refer->ButtonWidth(), 15);
    EXPECT_EQ(combo->ButtonWidth(), 12);
}

// Colours are compared exactly, so each case pins the rounding. The ends are not returned
// unchanged: t = 0 on red gives (254, 0, 0), and t = span on white gives (254, 253, 253).
TEST(GradationTest, StripColours) {
    const QColor red(255, 0, 0), white(255, 255, 255);
    const struct {
        int t, span;
        QColor begin, finish, expected;
    } cases[] = {
        {0, 10, red, white, QColor(254, 0, 0)},
        {10, 10, red, white, QColor(254, 253, 253)},
        {1, 2, red, white, QColor(254, 126, 126)},  // 127.5 rounds to 128 (even)
        {0, 50, QColor(255, 248, 240), QColor(209, 197, 171), QColor(254, 247, 239)},
        {50, 50, QColor(255, 248, 240), QColor(209, 197, 171), QColor(208, 196, 170)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GradationColor(c.t, c.span, c.begin, c.finish), c.expected) << c.t << "/" << c.span;
}

// The default box runs from red to white, vertically. DrawGradient returns the number of strips
// drawn, one more than the extent along the direction: height 1 gives 2, height 50 gives 51, width
// 10 gives 11, but height 0 gives 0.
TEST(GradationTest, StripsCoverStartToEndInclusive) {
    TGradationBox box;
    EXPECT_EQ(box.BeginColor(), QColor(255, 0, 0));
    EXPECT_EQ(box.FinishColor(), QColor(255, 255, 255));
    EXPECT_EQ(box.Direction(), gdVertical);
    QImage image(40, 60, QImage::Format_RGB32);
    const struct {
        TGradationDirection direction;
        QRect rect;
        int strips;
    } cases[] = {{gdVertical, QRect(0, 0, 40, 0), 0},
                 {gdVertical, QRect(0, 0, 40, 1), 2},
                 {gdVertical, QRect(0, 0, 40, 50), 51},
                 {gdHorizonal, QRect(0, 0, 10, 50), 11}};
    for (const auto& c : cases) {
        box.SetDirection(c.direction);
        // A new painter for each case ends with that iteration, so the image never has two active
        // painters.
        QPainter p(&image);
        EXPECT_EQ(box.DrawGradient(p, c.rect), c.strips);
    }
    // Black marks the pixels the gradient must not reach; row 55 lies below the 50-pixel
    // rectangle.
    image.fill(Qt::black);
    {
        box.SetDirection(gdVertical);
        // This painter lives only in the enclosing block, so the drawing is finished before the
        // pixels are read.
        QPainter p(&image);
        box.DrawGradient(p, QRect(0, 0, 40, 50));
    }
    // Pixel row y holds the colour for t = y of 50, so row 0 and row 49 match GradationColor at 0
    // and 49.
    EXPECT_EQ(image.pixelColor(5, 0), GradationColor(0, 50, box.BeginColor(), box.FinishColor()));
    EXPECT_EQ(image.pixelColor(5, 49), GradationColor(49, 50, box.BeginColor(), box.FinishColor()));
    EXPECT_EQ(image.pixelColor(5, 55), QColor(Qt::black));
}

}  // namespace
}  // namespace sorv
