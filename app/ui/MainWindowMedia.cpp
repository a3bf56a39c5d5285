// The main window's preview: the play/pause and stop buttons, the seek bar with the name
// of the file being played, and the timer that follows playback.
#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <cmath>

#include "controls/GridEditableView.h"
#include "media/MediaFile.h"
#include "ui/MainWindow.h"

namespace sorv {

namespace {

// Hands a press on the seek bar to the window before the bar handles it, so the thumb
// is already under the pointer when the bar starts dragging it.
class SeekBarPress final : public QObject {
public:
    SeekBarPress(TfrmMain* window, QSlider* bar) : QObject(bar), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) window_->tbSeekMouseDown(qRound(mouse->position().x()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TfrmMain* window_;
};

}  // namespace

void TfrmMain::CreateMediaControls() {
    SetMediaOptions({});

    QAction* play = tbPlay();
    playIcon_ = play ? play->icon() : QIcon();
    pauseIcon_ = QIcon::fromTheme(QStringLiteral("media-playback-pause"));
    if (pauseIcon_.isNull()) pauseIcon_ = style()->standardIcon(QStyle::SP_MediaPause);

    pnlPlay_ = new QWidget(tbTool());
    pnlPlay_->setObjectName(QStringLiteral("pnlPlay"));
    auto* layout = new QHBoxLayout(pnlPlay_);
    layout->setContentsMargins(4, 0, 4, 0);
    tbSeek_ = new QSlider(Qt::Horizontal, pnlPlay_);
    tbSeek_->setObjectName(QStringLiteral("tbSeek"));
    tbSeek_->setRange(0, 0);
    tbSeek_->setTickPosition(QSlider::NoTicks);
    tbSeek_->setPageStep(0);  // a click jumps (tbSeekMouseDown), it does not page
    tbSeek_->setFixedWidth(150);
    tbSeek_->setFocusPolicy(Qt::NoFocus);
    tbSeek_->installEventFilter(new SeekBarPress(this, tbSeek_));
    connect(tbSeek_, &QSlider::valueChanged, this, [this] { tbSeekChange(); });
    lblPlaying_ = new QLabel(pnlPlay_);
    lblPlaying_->setObjectName(QStringLiteral("lblPlaying"));
    layout->addWidget(tbSeek_);
    layout->addWidget(lblPlaying_);
    pnlPlayAction_ = tbTool()->addWidget(pnlPlay_);

    tmMedia_ = new QTimer(this);
    tmMedia_->setObjectName(QStringLiteral("tmMedia"));
    tmMedia_->setInterval(1000);
    connect(tmMedia_, &QTimer::timeout, this, &TfrmMain::tmMediaTimer);
}

void TfrmMain::SetMediaOptions(const QStringList& options) {
    if (mediaFile_ && tmMedia_) CloseMedia();
    mediaFile_ = std::make_unique<TMediaFile>(std::make_unique<TMpvDevice>(options));
    mediaFile_->SetAutoPlay(false);
}

TMediaFile& TfrmMain::MediaFile() {
    return *mediaFile_;
}

QAction* TfrmMain::tbPlay() const {
    return menus_.ToolAction(Command::Play);
}

void TfrmMain::miPlayClick(const QString& origin) {
    TMediaFile& media = *mediaFile_;
    if (media.Opened() && origin != QLatin1String("miPlay")) {
        // The tool button and the pop-up item pause and resume.
        if (media.IsPlaying()) {
            tbPlay()->setIcon(playIcon_);
            media.Stop();
        } else {
            tbPlay()->setIcon(pauseIcon_);
            media.Play();
        }
        return;
    }
    const std::vector<int> selected = gev_->SelectedRows();
    if (selected.empty() || selected.front() >= session_.Tracks().Count()) return;
    // The main menu's item starts the selected track from its beginning.
    media.Close();
    media.SetFileName(session_.Tracks().Item(selected.front()).FileName());
    media.Open();
    lblPlaying_->setText(QFileInfo(media.FileName()).fileName());
    {
        const QSignalBlocker quiet(tbSeek_);
        tbSeek_->setMaximum(media.Length());
        tbSeek_->setValue(0);
    }
    media.Play();
    tmMedia_->start();
    tbPlay()->setIcon(pauseIcon_);
}

void TfrmMain::miStopClick() {
    TMediaFile& media = *mediaFile_;
    media.Stop();
    media.Close();
    media.SetFileName(QString());
    lblPlaying_->clear();
    tmMedia_->stop();
    tbPlay()->setIcon(playIcon_);
    // The seek bar goes back to the right end of the tool bar, after any add-in's buttons.
    tbTool()->removeAction(pnlPlayAction_);
    tbTool()->addAction(pnlPlayAction_);
    pnlPlay_->show();
}

void TfrmMain::CloseMedia() {
    if (mediaFile_ && (mediaFile_->Opened() || tmMedia_->isActive())) miStopClick();
}

void TfrmMain::tmMediaTimer() {
    TMediaFile& media = *mediaFile_;
    updatingSeekBar_ = true;
    const int position = media.Position();
    tbSeek_->setValue(position);
    updatingSeekBar_ = false;
    if (media.Length() == position) {
        // Played to the end (or nothing could be opened): the timer runs on until stop.
        tbPlay()->setIcon(playIcon_);
        media.Close();
    }
}

void TfrmMain::tbSeekChange() {
    if (updatingSeekBar_) return;
    TMediaFile& media = *mediaFile_;
    media.Seek(tbSeek_->value());
    // Moving the thumb jumps there and plays, also from pause.
    if (media.Play()) tbPlay()->setIcon(pauseIcon_);
}

void TfrmMain::tbSeekMouseDown(int x) {
    const int width = tbSeek_->width();
    if (width <= 0) return;
    // Rounded to nearest, ties to even.
    const double place = std::nearbyint(static_cast<double>(x) / width * tbSeek_->maximum());
    tbSeek_->setValue(static_cast<int>(place));
}

}  // namespace sorv
