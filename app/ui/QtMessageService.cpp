/*
 * Turns the core's message-box request into a modal QMessageBox. The icon and button set come from
 * the two enums, and each set gets its own default button. The button pressed is mapped back to
 * MsgResult, and closing the box without a button falls back to the set's cancelling answer.
 */
#include "ui/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>

namespace sorv {

MsgResult QtMessageService::Show(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) {
    // The parent is whichever window is active; with none active the box has no parent.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    // The texts carry Windows line ends; a lone "\r" would show as a box glyph.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(shown);
    switch (icon) {
        case MsgIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    QMessageBox::StandardButtons set;
    // Ok stays the default for the Ok and OkCancel sets; every other set names its own default
    // below.
    QMessageBox::StandardButton def = QMessageBox::Ok;
    switch (buttons) {
        case MsgButtons::Ok:
            set = QMessageBox::Ok;
            break;
        case MsgButtons::OkCancel:
            set = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MsgButtons::YesNo:
            set = QMessageBox::Yes | QMessageBox::No;
            def = QMessageBox::Yes;
            break;
        case MsgButtons::YesNoCancel:
            set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            def = QMessageBox::Yes;
            break;
        case MsgButtons::RetryCancel:
            set = QMessageBox::Retry | QMessageBox::Cancel;
            def = QMessageBox::Retry;
            break;
        case MsgButtons::AbortRetryIgnore:
            set = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
            def = QMessageBox::Abort;
            break;
    }
    box.setStandardButtons(set);
    box.setDefaultButton(def);
    // exec returns the standard button that was pressed; Cancel, and any value not listed here,
    // falls to the default branch.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MsgResult::Ok;
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Retry:
            return MsgResult::Retry;
        case QMessageBox::Abort:
            return MsgResult::Abort;
        case QMessageBox::Ignore:
            return MsgResult::Ignore;
        // For example, closing a YesNo box from its frame reaches this branch and answers No, and
        // an AbortRetryIgnore box answers Abort.
        default:
            // Closing the box with Escape or its frame answers like its Cancel/No button.
            if (buttons == MsgButtons::Ok) return MsgResult::Ok;
            if (buttons == MsgButtons::YesNo) return MsgResult::No;
            if (buttons == MsgButtons::AbortRetryIgnore) return MsgResult::Abort;
            // Only OkCancel, YesNoCancel and RetryCancel reach this line.
            return MsgResult::Cancel;
    }
}

}  // namespace sorv
