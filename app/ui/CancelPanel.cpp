/*
 * Builds the "ファイル追加中..." panel with its cancel button, drawn with a vertical gradient. The panel
 * starts hidden, and Place centres it on its parent at each call.
 */
#include "ui/CancelPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace sorv {

TCancelPanel::TCancelPanel(QWidget* parent) : TGradationBox(parent) {
    setObjectName(QStringLiteral("pnlCancel"));
    SetBeginColor(QColor(255, 248, 240));
    SetFinishColor(QColor(209, 197, 171));
    SetDirection(gdVertical);
    // The fixed size keeps Place's arithmetic valid whatever the layout inside asks for.
    setFixedSize(289, 65);
    auto* layout = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("ファイル追加中..."), this);
    btnCancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(picture);
    layout->addWidget(text, 1);
    layout->addWidget(btnCancel_);
    hide();
}

void TCancelPanel::Place() {
    const QWidget* host = parentWidget();
    // The parent must not be null. Example: on an 800×600 parent, (800−289)/2 and (600−65)/2 put
    // the panel at (255, 267).
    move((host->width() - width()) / 2, (host->height() - height()) / 2);
}

}  // namespace sorv
