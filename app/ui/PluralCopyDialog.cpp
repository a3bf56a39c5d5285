/*
 * Shows the lines of a multi-track paste in a fixed-width, non-wrapping memo with a confirm action
 * and a trim action. ShowPluralCopy loads the lines joined by newlines, trims them once before the
 * user sees them and, on confirmation, splits the memo back into lines with SplitLines.
 */
#include "ui/PluralCopyDialog.h"

#include <QAction>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "editor/EditCommands.h"

namespace sorv {

TfrmPluralCopy::TfrmPluralCopy(QWidget* parent) : QDialog(parent), mmLines_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("frmPluralCopy"));
    setWindowTitle(QStringLiteral("複数トラックへのコピー"));
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbConfirm_ = bar->addAction(QStringLiteral("確定"));
    tbConfirm_->setObjectName(QStringLiteral("tbConfirm"));
    tbTrimIt_ = bar->addAction(QStringLiteral("トリム"));
    tbTrimIt_->setObjectName(QStringLiteral("tbTrimIt"));
    tbTrimIt_->setToolTip(QStringLiteral("トラック番号や余白などの不要な文字を削除します"));
    connect(tbConfirm_, &QAction::triggered, this, &QDialog::accept);
    connect(tbTrimIt_, &QAction::triggered, this, &TfrmPluralCopy::tbTrimItClick);

    mmLines_->setObjectName(QStringLiteral("mmLines"));
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setStyleHint(QFont::TypeWriter);
    // The family list puts MS Gothic first and falls back to the system's fixed-width family; the
    // TypeWriter hint also asks for a monospaced face.
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    mmLines_->setFont(font);
    mmLines_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without wrapping, each pasted line stays one screen line, so lines match up with tracks by
    // eye.
    mmLines_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(mmLines_, 1);
    resize(420, 300);
}

void TfrmPluralCopy::tbTrimItClick() {
    // The whole memo goes through TrimPastedText and is replaced, so text typed before pressing
    // the button is trimmed as well.
    mmLines_->setPlainText(TrimPastedText(mmLines_->toPlainText()));
}

bool ShowPluralCopy(QWidget* parent, QStringList& lines) {
    TfrmPluralCopy dialog(parent);
    dialog.mmLines()->setPlainText(lines.join(QLatin1Char('\n')));
    dialog.tbTrimItClick();
    // On cancel `lines` keeps the value it came in with; only confirmation overwrites it.
    if (dialog.exec() != QDialog::Accepted) return false;
    lines = SplitLines(dialog.mmLines()->toPlainText());
    return true;
}

}  // namespace sorv
