#pragma once
// Flat combo controls: TFlatComboBox (drop-down with an editable text or choose-only list) and
// TFlatReferEdit (an edit with a "refer" button that fires OnClick). Both are built from an inner
// QLineEdit, a flat button, a pop-up list that never takes the keyboard focus, and a painted text
// area for the choose-only style.
//
//   auto* cb = new sorv::TFlatComboBox(parent);
//   cb->SetStyle(sorv::tcsDropDownList);
//   cb->SetItems({"Shift-JIS", "UTF-8"});
//   connect(cb, &sorv::TFlatComboBox::OnChange, ...);   // every change of the text
//   connect(cb, &sorv::TFlatComboBox::OnClick, ...);    // an entry was taken from the list
#include <QColor>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QKeyEvent;
class QToolButton;

namespace sorv {

enum TFlatComboStyle { tcsDropDown, tcsDropDownList, tcsSimple };

class TCustomFlatCombo : public QWidget {
    Q_OBJECT
public:
    ~TCustomFlatCombo() override;

    TFlatComboStyle Style() const { return style_; }
    void SetStyle(TFlatComboStyle style);
    QStringList Items() const;
    void SetItems(const QStringList& items);  // the list takes a copy
    int ItemIndex() const;                    // -1 when no entry is chosen
    void SetItemIndex(int index);             // invalid index: no entry chosen
    QString Text() const;
    void SetText(const QString& text);  // no entry chosen any more when it differs from the text

    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& c);
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    bool FocusedChangeColor() const { return focusedChangeColor_; }
    void SetFocusedChangeColor(bool on);
    bool LostFocusAtCancel() const { return lostFocusAtCancel_; }
    void SetLostFocusAtCancel(bool on) { lostFocusAtCancel_ = on; }
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int n) { dropDownCount_ = n > 0 ? n : 1; }
    int DropDownWidth() const { return dropDownWidth_; }  // 0: as wide as the control
    void SetDropDownWidth(int w) { dropDownWidth_ = w; }
    int MaxLength() const;
    void SetMaxLength(int n);
    bool Readonly() const;
    void SetReadonly(bool on);
    void SetPasswordChar(QChar c);
    bool Sorted() const;
    void SetSorted(bool on);

    QLineEdit* InnerEdit() const { return edit_; }
    QListWidget* PopupList() const { return list_; }
    QToolButton* Button() const { return button_; }
    int ButtonWidth() const;

    bool DroppedDown() const;
    void OpenDropDown();
    void CloseDropDown();

    QSize sizeHint() const override;

signals:
    void OnChange();                                  // every change of the text
    void OnClick();                                   // an entry was taken from the list (refer: button)
    void OnDropDown();                                // after the list has opened
    void OnKeyDown(QKeyEvent* event, bool& handled);  // inner edit's keys, before the combo's own handling
    void OnKeyPress(QChar& ch);                       // typed characters; set ch to 0 to drop one

protected:
    TCustomFlatCombo(bool referButton, QWidget* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool HandleKey(QKeyEvent* event);  // the combo's own key handling; true when consumed
    void ButtonPressed();
    void ApplyChosenEntry(bool fromList);
    void StepEntry(int delta);
    void EditTextChanged(const QString& text);
    void Layout();
    void ChooseEntry(int index);
    bool BorderShown() const;

    bool refer_;
    TFlatComboStyle style_ = tcsDropDown;
    QLineEdit* edit_;
    QToolButton* button_;
    QListWidget* list_;
    QColor borderColor_;
    QColor color_;
    bool focusedChangeColor_ = true;
    bool lostFocusAtCancel_ = false;
    int dropDownCount_ = 8;
    int dropDownWidth_ = 0;
    bool hovered_ = false;
    bool listEventsSuspended_ = false;
    QString text_;
};

class TFlatComboBox : public TCustomFlatCombo {
    Q_OBJECT
public:
    explicit TFlatComboBox(QWidget* parent = nullptr) : TCustomFlatCombo(false, parent) {}
};

// An edit with a refer button: style tcsDropDown, the button opens nothing and fires OnClick.
class TFlatReferEdit : public TCustomFlatCombo {
    Q_OBJECT
public:
    explicit TFlatReferEdit(QWidget* parent = nullptr) : TCustomFlatCombo(true, parent) {}
};

}  // namespace sorv
