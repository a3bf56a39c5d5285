// The real main window with the tagformats plug-in, under Qt's offscreen platform: its
// tab, Japanese texts from a Shift-JIS MP3 and a Vorbis-comment FLAC, and an edit saved
// into the file in the track's form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabBar>

#include "TagFormatsSupport.h"
#include "TestSupport.h"
#include "config/ConfigData.h"
#include "controls/GridEditableView.h"
#include "core/Session.h"
#include "ui/MainWindow.h"

namespace sorv::test::tagformats {
namespace {

TEST(TagFormatsWindow, OpensEditsAndSavesSuchFiles) {
    if (!HaveMutagen()) GTEST_SKIP() << "needs mutagen";
    TempDir dir;
    fs::create_directory(dir / "music");
    CopyCorpus("generated/sjis-id3v23-latin1.mp3", dir / "music");
    CopyCorpus("generated/japanese-vorbiscomment.flac", dir / "music");
    Session session(Q(dir / "config.ini"));
    {
        TfrmMain w(session, MainWindowOptions{Q(BinDir() / "plugins" / "tagformats.so"), Q(dir / "music"), {}});
        ASSERT_TRUE(w.FormCreate());
        w.show();
        QCoreApplication::processEvents();

        QStringList tabs;
        for (int i = 0; i < w.tsMode()->count(); ++i) tabs << w.tsMode()->tabText(i);
        EXPECT_EQ(tabs, (QStringList{"全般", "MP3/FLAC/Ogg/WAV/AIFF/APE/WavPack/Musepack/TTA/WMA"}));
        w.tsMode()->setCurrentIndex(1);
        QCoreApplication::processEvents();

        ASSERT_EQ(w.Gev()->RowCount(), 2);
        const int title = w.Gev()->GevColumns().IndexOfField(QStringLiteral("title"));
        const int album = w.Gev()->GevColumns().IndexOfField(QStringLiteral("album"));
        ASSERT_GT(title, 0);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(w.Gev()->Cell(row, title), QStringLiteral("表題のソナタ"));
            EXPECT_EQ(w.Gev()->Cell(row, album), QStringLiteral("ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ"));
        }
        for (int row = 0; row < 2; ++row) w.Gev()->SetCell(row, title, QStringLiteral("窓から保存"));
        ScriptedMessages messages;
        w.RunCommand(Command::Save);
        EXPECT_TRUE(messages.shown.empty());
    }
    // The Shift-JIS file keeps its legacy form, the FLAC its Vorbis comment.
    auto mp3 = Mutagen(dir / "music" / "sjis-id3v23-latin1.mp3", true);
    EXPECT_EQ(mp3["TIT2@enc"], "0");
    EXPECT_EQ(mp3["TIT2@sjis"], "窓から保存");
    EXPECT_EQ(Mutagen(dir / "music" / "japanese-vorbiscomment.flac")["TITLE"], "窓から保存");
}

}  // namespace
}  // namespace sorv::test::tagformats
