// TMediaFile over the libmpv device with no sound output, on files made by ffmpeg.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "MediaFixture.h"
#include "TestSupport.h"
#include "media/MediaFile.h"

namespace sorv {
namespace {

using test::Q;
using test::TempDir;

std::unique_ptr<TMediaFile> QuietPlayer() {
    auto media = std::make_unique<TMediaFile>(
        std::make_unique<TMpvDevice>(QStringList{QStringLiteral("ao=null"), QStringLiteral("vo=null")}));
    media->SetAutoPlay(false);
    return media;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

class MediaFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // A name with a blank and a quote: the open command must carry it whole.
        long_ = (*dir_) / "a \"long\" tone.wav";
        if (!test::MakeToneWav(long_, 200)) long_.clear();
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (long_.empty()) GTEST_SKIP() << "ffmpeg could not make the test file";
    }

    static TempDir* dir_;
    static std::filesystem::path long_;
};

TempDir* MediaFileTest::dir_ = nullptr;
std::filesystem::path MediaFileTest::long_;

TEST_F(MediaFileTest, PlaysPausesResumesAndSeeks) {
    auto media = QuietPlayer();
    media->SetFileName(Q(long_));
    EXPECT_FALSE(media->Opened());  // AutoPlay off: naming the file opens nothing
    ASSERT_TRUE(media->Open());
    EXPECT_TRUE(media->Opened());
    EXPECT_FALSE(media->IsPlaying());
    EXPECT_EQ(media->Length(), 200000);
    EXPECT_EQ(media->Position(), 0);

    ASSERT_TRUE(media->Play());
    EXPECT_TRUE(media->IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return media->Position() >= 300; }, 5000));

    // Stop pauses: the position stays, and Play goes on from there.
    media->Stop();
    EXPECT_FALSE(media->IsPlaying());
    const int paused = media->Position();
    QThread::msleep(300);
    EXPECT_NEAR(media->Position(), paused, 30);
    ASSERT_TRUE(media->Play());
    ASSERT_TRUE(WaitUntil([&] { return media->Position() >= paused + 200; }, 5000));
    EXPECT_LT(media->Position(), paused + 3000);

    // A seek lands where it was sent and stops there; Play plays on from it.
    media->Seek(100000);
    EXPECT_NEAR(media->Position(), 100000, 50);
    ASSERT_TRUE(media->Play());
    ASSERT_TRUE(WaitUntil([&] { return media->Position() >= 100200; }, 5000));

    // At the end the position equals the length: the preview's end-of-playback test.
    media->Seek(199700);
    media->Play();
    ASSERT_TRUE(WaitUntil([&] { return media->Position() == media->Length(); }, 5000));
    EXPECT_EQ(media->Position(), 200000);

    EXPECT_TRUE(media->Close());
    EXPECT_FALSE(media->Opened());
    EXPECT_FALSE(media->IsPlaying());
    EXPECT_EQ(media->Length(), 0);
    EXPECT_EQ(media->Position(), 0);
    // Closed, the same file opens again.
    ASSERT_TRUE(media->Open());
    EXPECT_EQ(media->Position(), 0);
}

TEST_F(MediaFileTest, AbsentAndUnplayableFilesAreNotOpened) {
    test::WriteFileBytes((*dir_) / "Track05.cda", std::string(44, 'x'));
    test::WriteFileBytes((*dir_) / "noise.wav", "not a sound at all");
    const struct {
        std::filesystem::path path;
    } cases[] = {{(*dir_) / "missing.wav"}, {(*dir_) / "Track05.cda"}, {(*dir_) / "noise.wav"}, {dir_->path()}, {""}};
    auto media = QuietPlayer();
    for (const auto& c : cases) {
        media->SetFileName(Q(c.path));
        EXPECT_FALSE(media->Open()) << c.path;
        EXPECT_FALSE(media->Opened());
        // Nothing open: nothing plays, and both numbers read 0 (the timer then closes).
        EXPECT_FALSE(media->Play());
        EXPECT_FALSE(media->IsPlaying());
        EXPECT_EQ(media->Length(), 0);
        EXPECT_EQ(media->Position(), 0);
        media->Close();
    }
    // After failures a good file still opens.
    media->SetFileName(Q(long_));
    EXPECT_TRUE(media->Open());
}

TEST(MciDeviceTest, CommandsOutsideTheLanguageAreRefused) {
    TMpvDevice device({QStringLiteral("ao=null")});
    QString reply = QStringLiteral("stale");
    for (const char* command : {"", "play", "play finch", "status finch length", "open", "open x alias",
                                "fly finch", "seek finch to", "close other"}) {
        EXPECT_NE(device.SendString(QString::fromLatin1(command), &reply), kMciOk) << command;
        EXPECT_TRUE(reply.isEmpty());
    }
}

}  // namespace
}  // namespace sorv
