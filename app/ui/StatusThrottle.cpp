/*
 * Owns a progress gauge and a text label in the status bar and defers showing their values while
 * busy_ says work is running. SetText and SetProgress only store pending values and call Flush.
 * Flush either shows them at once or, within kBusyStatusMs of the last showing, starts a one-off
 * timer whose event forces the flush. shown_ marks when values were last shown.
 */
#include "ui/StatusThrottle.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimerEvent>

namespace sorv {

TStatusThrottle::TStatusThrottle(QStatusBar* bar, std::function<bool()> busy)
    : QObject(bar), bar_(bar), busy_(std::move(busy)) {
    bar->setObjectName(QStringLiteral("sbStatus"));
    bar->setSizeGripEnabled(true);
    gauge_ = new QProgressBar(bar);
    gauge_->setObjectName(QStringLiteral("gProgress"));
    gauge_->setFixedWidth(98);
    gauge_->setTextVisible(false);
    // The range 0..1 with value 0 matches the pending defaults, so the first flush sets nothing.
    gauge_->setRange(0, 1);
    gauge_->setValue(0);
    text_ = new QLabel(bar);
    text_->setObjectName(QStringLiteral("StatusText"));
    bar->addWidget(gauge_);
    bar->addWidget(text_, 1);
    shown_.start();
}

void TStatusThrottle::SetText(const QString& text) {
    pendingText_ = text;
    Flush(false);
}

void TStatusThrottle::SetProgress(int maximum, int position) {
    // Unknown size gives a 0..0 range, which the progress bar draws as busy. Otherwise the values
    // are clamped: (10, 15) becomes maximum 10 and position 10, and (0, 0) becomes maximum 1 and
    // position 0.
    if (maximum <= 0 && position > 0) {
        pendingMaximum_ = 0;
        pendingPosition_ = 0;
    } else {
        pendingMaximum_ = qMax(1, maximum);
        pendingPosition_ = qBound(0, position, pendingMaximum_);
    }
    Flush(false);
}

void TStatusThrottle::Flush(bool force) {
    // While busy the status line changes after every file; ten paints a second show all a
    // reader can take in (each one lays out and paints the bar anew).
    if (!force && busy_() && shown_.elapsed() < kBusyStatusMs) {
        // The timer is started only when idle; restarting it on every call would keep pushing the
        // showing back.
        if (!timer_.isActive()) timer_.start(kBusyStatusMs, this);
        return;
    }
    timer_.stop();
    shown_.restart();
    // Each setter runs only on a change, sparing needless relayouts.
    if (text_->text() != pendingText_) text_->setText(pendingText_);
    if (gauge_->maximum() != pendingMaximum_) gauge_->setRange(0, pendingMaximum_);
    if (gauge_->value() != pendingPosition_) gauge_->setValue(pendingPosition_);
    // repaint paints immediately instead of queueing an update, and only while the window is
    // visible.
    if (bar_->window()->isVisible()) bar_->repaint();
}

void TStatusThrottle::timerEvent(QTimerEvent* event) {
    // Other timer ids go to QObject.
    if (event->timerId() == timer_.timerId()) {
        Flush(true);
        return;
    }
    QObject::timerEvent(event);
}

}  // namespace sorv
