#pragma once
// TGradationBox: a two-colour gradient panel (the background of the "adding files" panel).
#include <QColor>
#include <QWidget>

class QPainter;

namespace sorv {

enum TGradationDirection { gdVertical, gdHorizonal };

// Colour of the strip at offset t of span (span > 0): c = (round-half-even(t / span * 255) mod 256)
// * 255 div 256, d = 255 - c, each channel = (c * finish + d * begin) div 256.
QColor GradationColor(int t, int span, const QColor& begin, const QColor& finish);

class TGradationBox : public QWidget {
    Q_OBJECT
public:
    explicit TGradationBox(QWidget* parent = nullptr);

    QColor BeginColor() const { return begin_; }
    void SetBeginColor(const QColor& c);
    QColor FinishColor() const { return finish_; }
    void SetFinishColor(const QColor& c);
    TGradationDirection Direction() const { return direction_; }
    void SetDirection(TGradationDirection d);

    // Paints 1-pixel strips from the start edge to the end edge inclusive; returns the number of
    // strips drawn (0 when the span is not positive).
    int DrawGradient(QPainter& painter, const QRect& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor begin_{255, 0, 0};
    QColor finish_{255, 255, 255};
    TGradationDirection direction_ = gdVertical;
};

}  // namespace sorv
