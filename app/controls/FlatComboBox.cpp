/*
 * Implements a flat combo control made of an inner line edit, a tool button and a pop-up list
 * window that never takes the focus. Keys reach HandleKey through the event filter on the edit, or
 * through keyPressEvent in the choose-only style, where the control keeps the focus itself. The
 * text lives in text_, which EditTextChanged keeps in step with the edit, and the list's current
 * row marks the chosen entry. OpenDropDown places and shows the list and installs an
 * application-wide event filter, so a press elsewhere closes it. CloseDropDown removes that
 * filter, and focus loss, hiding and disabling all call it.
 */
#include "controls/FlatComboBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

namespace sorv {

namespace {

// Each channel moved by delta and clamped to 0..255.
QColor ShiftColor(const QColor& c, int delta) {
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    // QColor is built from three channels only, so the result is opaque whatever the alpha of c.
    return QColor(clamp(c.red() + delta), clamp(c.green() + delta), clamp(c.blue() + delta));
}

bool IsWithin(const QWidget* outer, const QWidget* w) {
    // Returns false for a null w, so an object that is not a widget never counts as inside.
    return w && (w == outer || outer->isAncestorOf(w));
}

}  // namespace

TCustomFlatCombo::TCustomFlatCombo(bool referButton, QWidget* parent)
    : QWidget(parent),
      refer_(referButton),
      edit_(new QLineEdit(this)),
      button_(new QToolButton(this)),
      list_(new QListWidget(this)),
      borderColor_(QApplication::palette().color(QPalette::Button)),
      color_(QApplication::palette().color(QPalette::Base)) {
    // The colours are read from the application palette once, when the control is built.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the control goes on to the edit. SetStyle clears this proxy in the
    // choose-only style.
    setFocusProxy(edit_);

    edit_->setFrame(false);
    edit_->setAutoFillBackground(false);
    // eventFilter sees the edit's keys and focus changes first and routes keys to OnKeyDown and
    // then HandleKey.
    edit_->installEventFilter(this);
    // Every change of the edit's text, typed or set in code, goes through EditTextChanged.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) { EditTextChanged(t); });

    button_->setAutoRaise(true);
    // The button never takes the focus, so pressing it leaves the focus where it was.
    button_->setFocusPolicy(Qt::NoFocus);
    // A refer button shows an ellipsis and fires OnClick instead of opening the list.
    if (refer_)
        button_->setText(QStringLiteral("…"));
    else
        button_->setArrowType(Qt::DownArrow);
    button_->setIconSize(QSize(8, 8));
    connect(button_, &QToolButton::pressed, this, [this] { ButtonPressed(); });
    // This filter lets a press on the button carry on as a drag over the open list.
    button_->installEventFilter(this);

    // The list is a top-level tool window that never takes the focus: the keys stay with the
    // inner edit, which passes them on.
    list_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    list_->setAttribute(Qt::WA_ShowWithoutActivating);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->hide();
    // Hovering makes the entry under the mouse current. This is ignored while HandleKey forwards
    // keys to the list.
    connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        if (!listEventsSuspended_) list_->setCurrentItem(item);
    });
    // A click takes the entry: it is written to the edit, the list closes and OnClick fires.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (listEventsSuspended_) return;
        list_->setCurrentItem(item);
        ApplyChosenEntry(true);
    });

    // Places the edit and button for the first size; resizeEvent repeats this for every later
    // size.
    Layout();
}

TCustomFlatCombo::~TCustomFlatCombo() {
    // Removes the application filter that OpenDropDown may have installed, so no event reaches
    // this object after it is gone.
    qApp->removeEventFilter(this);
}

void TCustomFlatCombo::SetStyle(TFlatComboStyle style) {
    // A refer edit always keeps the editable style with its button, whatever style is asked for.
    if (refer_) style = tcsDropDown;
    if (style == style_) return;
    style_ = style;
    // In the choose-only style the edit is hidden and the control keeps the focus itself;
    // paintEvent draws the text and keyPressEvent receives the keys.
    const bool editVisible = style != tcsDropDownList;
    edit_->setVisible(editVisible);
    setFocusProxy(editVisible ? edit_ : nullptr);
    // The simple style has no button; ButtonWidth gives 0 for it, so Layout gives the edit the
    // whole width.
    button_->setVisible(style != tcsSimple);
    Layout();
    update();
}

QStringList TCustomFlatCombo::Items() const {
    QStringList out;
    out.reserve(list_->count());
    for (int i = 0; i < list_->count(); ++i) out.append(list_->item(i)->text());
    return out;
}

void TCustomFlatCombo::SetItems(const QStringList& items) {
    list_->clear();
    list_->addItems(items);
    // The entry equal to the current text (if any) is the chosen one.
    int match = -1;
    // The loop stops at the first equal entry, so among duplicates the lowest index is chosen.
    for (int i = 0; i < list_->count() && match < 0; ++i)
        if (list_->item(i)->text() == text_) match = i;
    // An empty text chooses no entry, even when an entry is empty.
    ChooseEntry(text_.isEmpty() ? -1 : match);
}

int TCustomFlatCombo::ItemIndex() const {
    return list_->currentRow();
}

// Only moves the list's current row and never touches the edit. Any index outside 0..count-1
// leaves no entry chosen.
void TCustomFlatCombo::ChooseEntry(int index) {
    if (index >= 0 && index < list_->count()) {
        list_->setCurrentRow(index);
    } else {
        list_->setCurrentRow(-1);
        // Clearing the selection as well leaves no row highlighted.
        list_->clearSelection();
    }
}

void TCustomFlatCombo::SetItemIndex(int index) {
    ChooseEntry(index);
    // For a valid index, the edit's textChanged updates text_ and fires OnChange if the text
    // differs. For an invalid index the text is kept and only the choice is cleared.
    if (index >= 0 && index < list_->count()) {
        edit_->setText(list_->item(index)->text());
        // Selecting the whole text lets the next typed character replace it.
        edit_->selectAll();
        update();
    }
}

QString TCustomFlatCombo::Text() const {
    return text_;
}

void TCustomFlatCombo::SetText(const QString& text) {
    edit_->setText(text);
    EditTextChanged(text);  // also when unchanged: the chosen entry must match the text
}

void TCustomFlatCombo::EditTextChanged(const QString& text) {
    // changed is read before text_ is overwritten, so SetText with the same text fires no
    // OnChange.
    const bool changed = text != text_;
    text_ = text;
    const int cur = list_->currentRow();
    // Example: with "UTF-8" chosen, typing "UTF-" drops the choice but keeps the typed text.
    if (cur >= 0 && list_->item(cur)->text() != text) ChooseEntry(-1);
    // The choose-only style draws the text itself, so it must repaint.
    if (style_ == tcsDropDownList) update();
    if (changed) emit OnChange();
}

void TCustomFlatCombo::SetBorderColor(const QColor& c) {
    borderColor_ = c;
    update();
}

void TCustomFlatCombo::SetColor(const QColor& c) {
    color_ = c;
    update();
}

void TCustomFlatCombo::SetFocusedChangeColor(bool on) {
    focusedChangeColor_ = on;
    update();
}

int TCustomFlatCombo::MaxLength() const {
    return edit_->maxLength();
}
void TCustomFlatCombo::SetMaxLength(int n) {
    // Zero or a negative n gives back the edit's default limit of 32767.
    edit_->setMaxLength(n > 0 ? n : 32767);
}
bool TCustomFlatCombo::Readonly() const {
    return edit_->isReadOnly();
}
void TCustomFlatCombo::SetReadonly(bool on) {
    edit_->setReadOnly(on);
}
void TCustomFlatCombo::SetPasswordChar(QChar c) {
    // Only whether c is null matters: any other character turns on password echo, and the edit
    // draws its own mask.
    edit_->setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}
bool TCustomFlatCombo::Sorted() const {
    return list_->isSortingEnabled();
}
void TCustomFlatCombo::SetSorted(bool on) {
    list_->setSortingEnabled(on);
    // Turning sorting on sorts the present entries at once; turning it off keeps their order.
    if (on) list_->sortItems();
}

int TCustomFlatCombo::ButtonWidth() const {
    // Layout and paintEvent both use this width, so a width of 0 leaves no button space and no
    // separator.
    if (style_ == tcsSimple) return 0;
    return refer_ ? 15 : 12;
}

bool TCustomFlatCombo::DroppedDown() const {
    return list_->isVisible();
}

// Chooses the entry that fits the text, then sizes the list, places it just under the control and
// shows it.
void TCustomFlatCombo::OpenDropDown() {
    const int count = list_->count();
    const QString text = Text();
    if (text.isEmpty()) {
        ChooseEntry(-1);
    } else {
        // An entry equal to the text stays chosen; otherwise the first entry that begins with the
        // text, searching from entry 1 and wrapping round to entry 0 last.
        int found = -1;
        const int cur = list_->currentRow();
        if (cur >= 0 && list_->item(cur)->text() == text) found = cur;
        // Example: with 3 entries, k = 0, 1, 2 visits entries 1, 2 and 0. With no entries both
        // loops are skipped, so there is no modulo by zero.
        for (int k = 0; found < 0 && k < count; ++k) {
            const int i = (k + 1) % count;
            if (list_->item(i)->text() == text) found = i;
        }
        for (int k = 0; found < 0 && k < count; ++k) {
            const int i = (k + 1) % count;
            // Example: the text "ut" with the entries {"Shift-JIS", "UTF-8"} finds entry 1, and
            // the edit becomes "UTF-8".
            if (list_->item(i)->text().startsWith(text, Qt::CaseInsensitive)) found = i;
        }
        ChooseEntry(found);
        if (found >= 0) {
            edit_->setText(list_->item(found)->text());
            // In the choose-only style the edit is hidden, so there is nothing to select.
            if (style_ != tcsDropDownList) edit_->selectAll();
        }
    }

    // Every row gets the same height, so the list height below is exact.
    const int entryHeight = std::abs(list_->fontMetrics().height()) + 1;
    for (int i = 0; i < count; ++i) list_->item(i)->setSizeHint(QSize(0, entryHeight));
    // An empty list still shows one row. Example: 20 entries, dropDownCount_ 8 and rows 17 pixels
    // high give 8*17+8 = 144 pixels.
    const int rows = count == 0 ? 1 : std::min(count, dropDownCount_);
    const int w = dropDownWidth_ > 0 ? dropDownWidth_ : width();
    // Global coordinates are used because the list is a top-level window; its top lies 2 pixels
    // above the control's bottom edge.
    list_->setGeometry(QRect(mapToGlobal(QPoint(0, height() - 2)), QSize(w, rows * entryHeight + 8)));
    list_->show();
    if (list_->currentRow() >= 0) list_->scrollToItem(list_->currentItem());
    // The filter on the application lets eventFilter see mouse presses on any widget while the
    // list is open.
    qApp->installEventFilter(this);
    update();
    emit OnDropDown();
}

void TCustomFlatCombo::CloseDropDown() {
    // Removed first, so no more outside presses reach eventFilter once closing has begun.
    qApp->removeEventFilter(this);
    if (list_->isVisible()) list_->hide();
    // The button may still be held down by a drag that started on it.
    if (button_->isDown()) button_->setDown(false);
    update();
}

void TCustomFlatCombo::ButtonPressed() {
    if (DroppedDown()) {
        CloseDropDown();
        button_->setDown(false);
        return;
    }
    if (refer_) {
        button_->setDown(false);
        emit OnClick();
        return;
    }
    // The focus goes to whichever widget's keys drive the open list: the control in the
    // choose-only style, the edit otherwise.
    if (style_ == tcsDropDownList)
        setFocus();
    else
        edit_->setFocus();
    update();
    OpenDropDown();
}

// Does nothing when no entry is chosen. fromList closes the list, as after a click; keyboard steps
// leave it open.
void TCustomFlatCombo::ApplyChosenEntry(bool fromList) {
    const int cur = list_->currentRow();
    if (cur < 0) return;
    edit_->setText(list_->item(cur)->text());
    edit_->selectAll();
    update();
    if (fromList) CloseDropDown();
    emit OnClick();
}

void TCustomFlatCombo::StepEntry(int delta) {
    const int count = list_->count();
    if (count == 0) return;
    const int cur = list_->currentRow();
    // With nothing chosen, any step chooses entry 0. Example: with 5 entries, current row 4 and
    // delta 1, the clamp gives 4 and nothing happens.
    const int next = cur < 0 ? 0 : std::clamp(cur + delta, 0, count - 1);
    if (next == cur) return;
    ChooseEntry(next);
    // Each real step writes the entry to the edit and fires OnClick.
    ApplyChosenEntry(false);
}

bool TCustomFlatCombo::HandleKey(QKeyEvent* event) {
    int key = event->key();
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (DroppedDown()) {
        // While the list is open, Right and Left work like Down and Up.
        if (key == Qt::Key_Right) key = Qt::Key_Down;
        if (key == Qt::Key_Left) key = Qt::Key_Up;
    }
    auto takeOrClose = [this] {
        const int cur = list_->currentRow();
        // The entry is written only when it differs from the text, so closing with an unchanged
        // choice fires no OnClick.
        if (cur >= 0 && list_->item(cur)->text() != Text()) ApplyChosenEntry(false);
        CloseDropDown();
    };
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // When the list is closed, Enter is not consumed and goes on to the normal handling.
            if (!DroppedDown()) return false;
            takeOrClose();
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: {
            if (!DroppedDown()) return false;
            listEventsSuspended_ = true;
            // The list moves its own current row for these keys; the new row reaches the edit only
            // through takeOrClose.
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
            QCoreApplication::sendEvent(list_, &copy);
            listEventsSuspended_ = false;
            return true;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (alt) {
                // The simple style has no list, so Alt+arrow is not consumed.
                if (style_ == tcsSimple) return false;
                if (DroppedDown())
                    takeOrClose();
                else
                    OpenDropDown();
                return true;
            }
            // Without Alt the arrows step through the entries even while the list is closed.
            StepEntry(key == Qt::Key_Down ? 1 : -1);
            return true;
        case Qt::Key_F4:
            if (style_ == tcsSimple) return false;
            if (DroppedDown())
                takeOrClose();
            else
                OpenDropDown();
            return true;
        default:
            break;
    }
    // Characters go to the open list's own incremental search.
    const QString text = event->text();
    // Only printable characters typed without Ctrl or Alt count. A handler that sets ch to null
    // makes the key consumed and dropped.
    if (!text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QChar ch = text.at(0);
        emit OnKeyPress(ch);
        if (ch.isNull()) return true;
        if (DroppedDown()) {
            listEventsSuspended_ = true;
            // The search moves only the current row; Enter or a click takes the entry.
            list_->keyboardSearch(QString(ch));
            listEventsSuspended_ = false;
            return true;
        }
        // With the list closed, returning false lets the edit type the character.
        return style_ == tcsDropDownList;  // nothing can be typed in the choose-only style
    }
    return false;
}

bool TCustomFlatCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            bool handled = false;
            // A handler that sets handled keeps the key from both HandleKey and the edit.
            emit OnKeyDown(key, handled);
            if (handled) return true;
            return HandleKey(key);
        }
        if (event->type() == QEvent::FocusIn) {
            edit_->selectAll();
            update();
        } else if (event->type() == QEvent::FocusOut) {
            // The list stays open when the focus moves from the edit to the control itself.
            if (!hasFocus()) CloseDropDown();
            update();
        }
        return false;
    }
    if (watched == button_ && DroppedDown() &&
        (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)) {
        // The press that opened the list carries over to it: dragging onto the list chooses the
        // entry under the mouse (none outside the entries), releasing there takes it.
        const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
        // The global position is mapped into the list's viewport, where itemAt looks up entries.
        const QPoint local = list_->viewport()->mapFromGlobal(global.toPoint());
        const bool overList = list_->viewport()->rect().contains(local);
        if (event->type() == QEvent::MouseMove && overList) {
            QListWidgetItem* item = list_->itemAt(local);
            if (item)
                list_->setCurrentItem(item);
            else
                ChooseEntry(-1);
        } else if (event->type() == QEvent::MouseButtonRelease && overList) {
            button_->setDown(false);
            // A release between entries takes nothing, but the release is still consumed and the
            // list stays open.
            if (list_->itemAt(local)) {
                ApplyChosenEntry(true);
            }
            return true;
        }
        // A move or release away from the list goes on to the button.
        return false;
    }
    // While the list is open: a press outside the list and the control closes it.
    if (event->type() == QEvent::MouseButtonPress && DroppedDown()) {
        QWidget* w = qobject_cast<QWidget*>(watched);
        // The press is checked against the widget that received it. Presses on the list or on any
        // part of the control are left to their own handlers.
        if (w && !IsWithin(list_, w) && !IsWithin(this, w)) {
            CloseDropDown();
            if (lostFocusAtCancel_) {
                // With lostFocusAtCancel_ set, the pressed widget gets the focus, or its parent if
                // the widget cannot take focus.
                QWidget* target = w->focusPolicy() != Qt::NoFocus ? w : w->parentWidget();
                if (target) target->setFocus(Qt::MouseFocusReason);
            }
        }
    }
    return false;
}

void TCustomFlatCombo::keyPressEvent(QKeyEvent* event) {
    // Reached in the choose-only style, where the control itself has the focus.
    bool handled = false;
    emit OnKeyDown(event, handled);
    if (handled || HandleKey(event)) {
        event->accept();
        return;
    }
    // Keys that were not consumed go on to QWidget's default handling.
    QWidget::keyPressEvent(event);
}

void TCustomFlatCombo::mousePressEvent(QMouseEvent* event) {
    // In the choose-only style the whole face of the control works as the button.
    if (style_ == tcsDropDownList && event->button() == Qt::LeftButton) {
        ButtonPressed();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TCustomFlatCombo::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TCustomFlatCombo::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    CloseDropDown();
}

void TCustomFlatCombo::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void TCustomFlatCombo::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void TCustomFlatCombo::changeEvent(QEvent* event) {
    // Disabling the control closes an open list.
    if (event->type() == QEvent::EnabledChange) CloseDropDown();
    QWidget::changeEvent(event);
}

void TCustomFlatCombo::hideEvent(QHideEvent* event) {
    CloseDropDown();
    QWidget::hideEvent(event);
}

void TCustomFlatCombo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void TCustomFlatCombo::Layout() {
    const int bw = ButtonWidth();
    const int w = width();
    const int h = height();
    // Example: width 121 with a 12-pixel button gives an edit 104 wide from x=2, a separator at
    // x=107 and the button at x=108. max keeps the sizes from going negative on tiny controls.
    edit_->setGeometry(2, 1, std::max(0, w - bw - 5), std::max(0, h - 2));
    button_->setGeometry(w - bw - 1, 1, bw, std::max(0, h - 2));
}

bool TCustomFlatCombo::BorderShown() const {
    // The frame is raised while the mouse is over the control, while it or its edit has the focus,
    // and while the list is open.
    return hovered_ || hasFocus() || edit_->hasFocus() || DroppedDown();
}

QSize TCustomFlatCombo::sizeHint() const {
    // The height follows the font with 4 pixels for the frame, and is never less than 18.
    return QSize(121, std::max(18, fontMetrics().height() + 4));
}

void TCustomFlatCombo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool active = BorderShown();
    const bool focused = hasFocus() || edit_->hasFocus();
    p.fillRect(r, isEnabled() ? color_ : palette().color(QPalette::Window));
    if (active) {  // sunken frame
        // Sunken look: the top and left edges are 96 darker, and the bottom and right edges 96
        // lighter, with each channel clamped.
        p.setPen(ShiftColor(borderColor_, -96));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(ShiftColor(borderColor_, 96));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    } else {
        p.setPen(borderColor_);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    const int bw = ButtonWidth();
    if (bw > 0) {
        // When not active, the separator is drawn in the background colour, so it does not show.
        p.setPen(active ? borderColor_ : color_);
        p.drawLine(r.width() - bw - 2, 2, r.width() - bw - 2, r.height() - 2);
    }
    if (style_ == tcsDropDownList) {
        // The same rectangle Layout gives the hidden edit, so the painted text sits where typed
        // text would.
        const QRect box(2, 1, std::max(0, r.width() - bw - 5), std::max(0, r.height() - 2));
        // The highlight is shown only with focus, with the option on and with the list closed.
        const bool highlight = focused && focusedChangeColor_ && !DroppedDown();
        p.fillRect(box, highlight ? palette().color(QPalette::Highlight) : color_);
        p.setPen(!isEnabled() ? palette().color(QPalette::Disabled, QPalette::Text)
                 : highlight  ? palette().color(QPalette::HighlightedText)
                              : palette().color(QPalette::Text));
        p.drawText(box.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text());
        if (focused && !DroppedDown()) {
            p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
    }
}

}  // namespace sorv
