/*
 * Paints a two-colour gradient one pixel line at a time, taking each line's colour from
 * GradationColor.
 */
#include "controls/Gradation.h"

#include <QPainter>
#include <cmath>

namespace sorv {

QColor GradationColor(int t, int span, const QColor& begin, const QColor& finish) {
    // std::nearbyint rounds to nearest with ties to even in the default rounding mode.
    const long scaled = static_cast<long>(std::nearbyint(static_cast<double>(t) / span * 255.0));
    // Example: t=span gives scaled 255, c=254 and d=1, almost the finish colour. t=0 gives c=0,
    // d=255 and 255*begin/256.
    const int c = static_cast<int>(((scaled % 256) + 256) % 256) * 255 / 256;
    const int d = 255 - c;
    auto mix = [c, d](int f, int b) { return (c * f + d * b) / 256; };
    return QColor(mix(finish.red(), begin.red()), mix(finish.green(), begin.green()), mix(finish.blue(), begin.blue()));
}

TGradationBox::TGradationBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradationBox::SetBeginColor(const QColor& c) {
    begin_ = c;
    update();
}

void TGradationBox::SetFinishColor(const QColor& c) {
    finish_ = c;
    update();
}

void TGradationBox::SetDirection(TGradationDirection d) {
    direction_ = d;
    update();
}

int TGradationBox::DrawGradient(QPainter& painter, const QRect& rect) const {
    const bool horizontal = direction_ == gdHorizonal;
    // The end edge is the exclusive right/bottom, and it is drawn too.
    const int span = horizontal ? rect.width() : rect.height();
    // An empty rectangle draws nothing and returns 0, which also avoids dividing by zero in
    // GradationColor.
    if (span <= 0) return 0;
    for (int t = 0; t <= span; ++t) {
        const QColor colour = GradationColor(t, span, begin_, finish_);
        if (horizontal)
            painter.fillRect(QRect(rect.left() + t, rect.top(), 1, rect.height()), colour);
        else
            painter.fillRect(QRect(rect.left(), rect.top() + t, rect.width(), 1), colour);
    }
    // Returns the number of lines drawn, counting the end edge.
    return span + 1;
}

void TGradationBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawGradient(painter, rect());
}

}  // namespace sorv
