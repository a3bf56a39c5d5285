/*
 * Shows the current folder in an editable combo, keeps a list of typed addresses, and reports the
 * typed text through Entered when Return, Enter or the arrow button is used. The bar is the event
 * filter of its label, its combo and the combo's line edit: the label's mnemonic moves focus and
 * selects the whole text, focus by keyboard selects all, and Return or Enter is swallowed and
 * turned into Entered. The list grows only through Remember, which the owner calls.
 */
#include "ui/AddressBar.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace sorv {

TAddressBar::TAddressBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    label_ = new QLabel(QStringLiteral("アドレス(&D): "), this);
    cbAddress_ = new QComboBox(this);
    cbAddress_->setObjectName(QStringLiteral("cbAddress"));
    cbAddress_->setEditable(true);
    // NoInsert keeps Return from adding the typed text to the list; only Remember adds items.
    cbAddress_->setInsertPolicy(QComboBox::NoInsert);
    cbAddress_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label_->setBuddy(cbAddress_);
    auto* sbMove = new QToolButton(this);
    sbMove->setObjectName(QStringLiteral("sbMove"));
    sbMove->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    sbMove->setAutoRaise(true);
    layout->addWidget(label_);
    layout->addWidget(cbAddress_);
    layout->addWidget(sbMove);
    connect(sbMove, &QToolButton::clicked, this, &TAddressBar::Enter);
    // The combo holds the keyboard focus for its line edit and hands keys to it directly,
    // past the edit's event filters: Enter is caught at the combo.
    cbAddress_->installEventFilter(this);
    cbAddress_->lineEdit()->installEventFilter(this);
    // Its key selects the whole address, also when the caret is already in it.
    label_->installEventFilter(this);
}

// The filters are removed while this object is still whole, because QWidget's destructor deletes
// the children later and the events they get then must not reach this eventFilter.
TAddressBar::~TAddressBar() {
    label_->removeEventFilter(this);
    cbAddress_->removeEventFilter(this);
    cbAddress_->lineEdit()->removeEventFilter(this);
}

void TAddressBar::ShowFolder(const QString& folder) {
    // "/" is shown as it is; any other folder gets a trailing slash, so "/music" shows as
    // "/music/".
    cbAddress_->setEditText(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

void TAddressBar::Remember(const QString& text) {
    if (cbAddress_->findText(text, Qt::MatchExactly) < 0) {
        // The first item of an empty list would become the shown text.
        const QString shown = cbAddress_->currentText();
        cbAddress_->addItem(text);
        cbAddress_->setEditText(shown);
    }
    // Runs whether or not the text was added, so the next keystroke replaces the whole address.
    cbAddress_->lineEdit()->selectAll();
}

void TAddressBar::Enter() {
    emit Entered(cbAddress_->currentText());
}

bool TAddressBar::eventFilter(QObject* watched, QEvent* event) {
    // The mnemonic reaches the label as a Shortcut event; handling it here selects everything even
    // when the line edit already has focus and no FocusIn would follow.
    if (watched == label_ && event->type() == QEvent::Shortcut) {
        cbAddress_->setFocus(Qt::ShortcutFocusReason);
        cbAddress_->lineEdit()->selectAll();
        return true;
    }
    if (watched == cbAddress_ && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Only Tab, Backtab and the mnemonic select all; a mouse click is not among these reasons,
        // so it places the caret. The selection is posted to the event loop, so it runs after the
        // focus change has been fully handled.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            QTimer::singleShot(0, cbAddress_->lineEdit(), &QLineEdit::selectAll);
    } else if ((watched == cbAddress_ || watched == cbAddress_->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The same key can arrive at the combo or at its line edit, so both are checked; returning
        // true keeps the combo from handling Return itself.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Enter();
            return true;  // swallowed
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace sorv
