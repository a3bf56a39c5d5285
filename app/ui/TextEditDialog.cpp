/*
 * A modal plain-text editor whose text is cut to a maximum length on every change. The textChanged
 * signal runs Clip, and Clip blocks the editor's signals while it shortens the text so it does not
 * run itself again. EditText sets the limit before the text, so an over-long starting text is cut
 * when the dialog opens. The caller's string changes only when OK is pressed.
 */
#include "ui/TextEditDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorv {

TfrmTextEdit::TfrmTextEdit(QWidget* parent) : QDialog(parent), mmText_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("frmTextEdit"));
    setWindowTitle(QStringLiteral("テキスト編集"));
    mmText_->setObjectName(QStringLiteral("mmText"));
    mmText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mmText_, &QPlainTextEdit::textChanged, this, &TfrmTextEdit::Clip);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmText_);
    layout->addWidget(buttons);
    resize(400, 260);
}

void TfrmTextEdit::SetMaxLength(int maxLength) {
    maxLength_ = maxLength;
    Clip();
}

void TfrmTextEdit::Clip() {
    // A limit of 0 or less turns clipping off.
    if (maxLength_ <= 0) return;
    const QString text = mmText_->toPlainText();
    if (text.size() <= maxLength_) return;
    QSignalBlocker block(mmText_);
    // For example, with a limit of 5, typing "abcdef" leaves "abcde".
    mmText_->setPlainText(text.left(maxLength_));
    // setPlainText puts the cursor at the start, so it is moved back to the end where typing
    // continues.
    mmText_->moveCursor(QTextCursor::End);
}

bool EditText(QWidget* parent, const QString& title, QString& text, int maxLength) {
    TfrmTextEdit dialog(parent);
    // The limit must come first: setPlainText then emits textChanged and Clip cuts the starting
    // text.
    dialog.SetMaxLength(maxLength);
    dialog.mmText()->setPlainText(text);
    dialog.setWindowTitle(title + QStringLiteral("の編集"));
    if (dialog.exec() != QDialog::Accepted) return false;
    text = dialog.mmText()->toPlainText();
    return true;
}

}  // namespace sorv
