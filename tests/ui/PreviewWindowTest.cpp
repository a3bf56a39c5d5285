// The preview in the real window: play, pause and resume, the seek bar, the end of
// playback and stop, on WAV files made by ffmpeg and played with no sound output.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>

#include "../media/MediaFixture.h"
#include "FeatureWindow.h"
#include "controls/GridEditableView.h"
#include "data/Tracks.h"
#include "media/MediaFile.h"

namespace sorv {
namespace {

using test::Q;
using test::ScriptedMessages;

const QString kRealPlugins = sorv::test::Q(sorv::test::BinDir() / "plugins/*.so");

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

class PreviewWindowTest : public test::FeatureWindow {
protected:
    void SetUp() override {
        FeatureWindow::SetUp();
        if (!test::MakeToneWav(Music("a long.wav"), 200) || !test::MakeToneWav(Music("b short.wav"), 3))
            GTEST_SKIP() << "ffmpeg could not make the test files";
    }
    TfrmMain& StartWithFiles() {
        TfrmMain& w = Start(kRealPlugins);
        EXPECT_EQ(session_->Tracks().Count(), 2);
        return w;
    }
    int RowOf(const char* name) const {
        for (int i = 0; i < session_->Tracks().Count(); ++i)
            if (session_->Tracks().Item(i).FileName() == Q(Music(name))) return i;
        return -1;
    }
    void Select(TfrmMain& w, const char* name) {
        w.Gev()->SetRowsSelected(w.Gev()->SelectedRows(), false);
        w.Gev()->SetSelected(RowOf(name), true);
    }
    bool Paused(TfrmMain& w) { return w.tbPlay()->icon().cacheKey() == playIcon_; }

    ScriptedMessages messages_;
    qint64 playIcon_ = 0;
};

TEST_F(PreviewWindowTest, ToolButtonPausesAndResumesMenuItemRestarts) {
    TfrmMain& w = StartWithFiles();
    playIcon_ = w.tbPlay()->icon().cacheKey();
    TMediaFile& media = w.MediaFile();
    EXPECT_TRUE(w.tbPlay()->isEnabled());
    EXPECT_TRUE(w.Action(QStringLiteral("miPlay"))->isEnabled());
    EXPECT_TRUE(w.Action(QStringLiteral("miStop"))->isEnabled());

    // Nothing selected, nothing open: play does nothing.
    w.Gev()->SetRowsSelected(w.Gev()->SelectedRows(), false);
    w.RunCommand(Command::Play, QStringLiteral("tbPlay"));
    EXPECT_FALSE(media.Opened());
    EXPECT_FALSE(w.tmMedia()->isActive());

    Select(w, "a long.wav");
    w.RunCommand(Command::Play, QStringLiteral("tbPlay"));
    ASSERT_TRUE(media.Opened());
    EXPECT_TRUE(media.IsPlaying());
    EXPECT_TRUE(w.tmMedia()->isActive());
    EXPECT_EQ(w.tmMedia()->interval(), 1000);
    EXPECT_EQ(w.lblPlaying()->text(), QStringLiteral("a long.wav"));
    EXPECT_EQ(w.tbSeek()->maximum(), 200000);
    EXPECT_EQ(w.tbSeek()->value(), 0);
    EXPECT_FALSE(Paused(w));
    ASSERT_TRUE(WaitUntil([&] { return media.Position() >= 300; }, 5000));

    // The tool button pauses; a third press resumes at the same place.
    w.RunCommand(Command::Play, QStringLiteral("tbPlay"));
    EXPECT_FALSE(media.IsPlaying());
    EXPECT_TRUE(Paused(w));
    const int paused = media.Position();
    QTest::qWait(300);
    EXPECT_NEAR(media.Position(), paused, 30);
    w.RunCommand(Command::Play, QStringLiteral("tbPlay"));
    EXPECT_TRUE(media.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return media.Position() > paused + 100; }, 5000));
    EXPECT_LT(media.Position(), paused + 3000);
    // The pop-up item pauses too.
    w.RunCommand(Command::Play, QStringLiteral("miPopupPlay"));
    EXPECT_FALSE(media.IsPlaying());

    // The main menu's item starts the selected track from its beginning.
    Select(w, "b short.wav");
    w.Action(QStringLiteral("miPlay"))->trigger();
    EXPECT_EQ(media.FileName(), Q(Music("b short.wav")));
    EXPECT_TRUE(media.IsPlaying());
    EXPECT_LT(media.Position(), 1000);
    EXPECT_EQ(w.lblPlaying()->text(), QStringLiteral("b short.wav"));
    EXPECT_EQ(w.tbSeek()->maximum(), 3000);
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(PreviewWindowTest, SeekBarClickJumpsAndTheTimerFollowsToTheEnd) {
    TfrmMain& w = StartWithFiles();
    playIcon_ = w.tbPlay()->icon().cacheKey();
    TMediaFile& media = w.MediaFile();
    Select(w, "a long.wav");
    w.RunCommand(Command::Play, QStringLiteral("tbPlay"));
    ASSERT_TRUE(media.Opened());
    w.RunCommand(Command::Play, QStringLiteral("tbPlay"));  // paused
    ASSERT_FALSE(media.IsPlaying());

    // A click in the middle of the bar seeks to the middle and plays, also from pause.
    const int width = w.tbSeek()->width();
    ASSERT_GT(width, 0);
    QTest::mouseClick(w.tbSeek(), Qt::LeftButton, {}, QPoint(width / 2, w.tbSeek()->height() / 2));
    EXPECT_EQ(w.tbSeek()->value(), qRound(static_cast<double>(width / 2) / width * 200000));
    if (width % 2 == 0) {
        EXPECT_EQ(w.tbSeek()->value(), 100000);
    }
    EXPECT_TRUE(media.IsPlaying());
    EXPECT_FALSE(Paused(w));
    EXPECT_NEAR(media.Position(), w.tbSeek()->value(), 300);

    // Ties go to the even neighbour.
    w.tbSeek()->setMaximum(3);
    const int barWidth = w.tbSeek()->width();
    if (barWidth % 2 == 0) {
        w.tbSeekMouseDown(barWidth / 2);  // 1.5
        EXPECT_EQ(w.tbSeek()->value(), 2);
        w.tbSeek()->setValue(0);
        w.tbSeek()->setMaximum(1);
        w.tbSeekMouseDown(barWidth / 2);  // 0.5
        EXPECT_EQ(w.tbSeek()->value(), 0);
    }
    w.tbSeek()->setMaximum(media.Length());

    // The timer moves the bar without seeking; at the end it closes and shows "play".
    media.Seek(198000);
    media.Play();
    QTest::qWait(150);
    w.tmMediaTimer();
    EXPECT_NEAR(w.tbSeek()->value(), 198150, 300);
    EXPECT_TRUE(media.Opened());
    ASSERT_TRUE(WaitUntil([&] { return media.Position() == media.Length(); }, 6000));
    w.tmMediaTimer();
    EXPECT_EQ(w.tbSeek()->value(), 200000);
    EXPECT_FALSE(media.Opened());
    EXPECT_TRUE(Paused(w));
    EXPECT_TRUE(w.tmMedia()->isActive());  // until stop

    // Stop: everything back, the panel at the end of the tool bar.
    w.RunCommand(Command::Stop, QStringLiteral("tbStop"));
    EXPECT_FALSE(w.tmMedia()->isActive());
    EXPECT_TRUE(w.lblPlaying()->text().isEmpty());
    EXPECT_TRUE(media.FileName().isEmpty());
    EXPECT_EQ(w.tbTool()->widgetForAction(w.tbTool()->actions().last()), w.pnlPlay());
    EXPECT_TRUE(w.pnlPlay()->isVisible());
}

TEST_F(PreviewWindowTest, AMissingFileIsNotPlayedAndTheTimerCloses) {
    TfrmMain& w = StartWithFiles();
    playIcon_ = w.tbPlay()->icon().cacheKey();
    std::filesystem::remove(Music("b short.wav"));
    Select(w, "b short.wav");
    w.RunCommand(Command::Play, QStringLiteral("tbPlay"));
    EXPECT_FALSE(w.MediaFile().Opened());
    EXPECT_FALSE(w.MediaFile().IsPlaying());
    EXPECT_TRUE(w.tmMedia()->isActive());
    w.tmMediaTimer();
    EXPECT_TRUE(Paused(w));
    EXPECT_EQ(w.tbSeek()->value(), 0);

    // Ctrl+P reaches the main menu's item, which opens the selected track anew.
    Select(w, "a long.wav");
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(w.MediaFile().IsPlaying());
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(w.MediaFile().Opened());
    EXPECT_FALSE(w.tmMedia()->isActive());
}

}  // namespace
}  // namespace sorv
