#pragma once
// The status line and the progress gauge of the main window, brought up to date sparingly
// while a load, a save or a long command runs: each changes once per file then, and
// painting and laying out the status bar that often would cost more than reading the
// files. While busy they are shown at most every 100 ms (and once more when asked to).
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace sorv {

class TStatusThrottle final : public QObject {
public:
    static constexpr int kBusyStatusMs = 100;

    // Adds the gauge and the text to `bar`; `busy` tells whether to show sparingly.
    TStatusThrottle(QStatusBar* bar, std::function<bool()> busy);

    QLabel* Text() const { return text_; }
    QProgressBar* Gauge() const { return gauge_; }

    void SetText(const QString& text);
    // A maximum of 0 or less with a position above 0: progress of unknown size (a download
    // that names none), the gauge shows busy.
    void SetProgress(int maximum, int position);
    // Shows what is pending now (`force`), or when the last showing is long enough ago.
    void Flush(bool force);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QStatusBar* bar_;
    std::function<bool()> busy_;
    QLabel* text_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QElapsedTimer shown_;
    QBasicTimer timer_;
    QString pendingText_;
    int pendingPosition_ = 0;
    int pendingMaximum_ = 1;
};

}  // namespace sorv
