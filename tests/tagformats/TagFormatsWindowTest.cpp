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

// The window, with minutes between the load and the save: metaflac changes the album
// and the title of a FLAC file meanwhile. The title was edited here too, so the window
// asks; either way the album metaflac wrote stays, and the grid shows the file's values.
TEST(TagFormatsWindow, ASecondWriterBetweenLoadAndSave) {
    if (std::system("metaflac --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs metaflac";
    for (const MsgResult answer : {MsgResult::Yes, MsgResult::No}) {
        TempDir dir;
        fs::create_directory(dir / "music");
        const fs::path flac = CopyCorpus("generated/japanese-vorbiscomment.flac", dir / "music");
        Session session(Q(dir / "config.ini"));
        TfrmMain w(session, MainWindowOptions{Q(BinDir() / "plugins" / "tagformats.so"), Q(dir / "music"), {}});
        ASSERT_TRUE(w.FormCreate());
        w.show();
        QCoreApplication::processEvents();
        const int title = w.Gev()->GevColumns().IndexOfField(QStringLiteral("title"));
        const int album = w.Gev()->GevColumns().IndexOfField(QStringLiteral("album"));
        w.Gev()->SetCell(0, title, QStringLiteral("ここでの題"));
        ASSERT_EQ(std::system(("metaflac --remove-tag=TITLE --set-tag=TITLE=Theirs --remove-tag=ALBUM "
                               "--set-tag=ALBUM=あちらの盤 " +
                               Quote(flac))
                                  .c_str()),
                  0);
        ScriptedMessages messages;
        messages.Answer(answer);
        w.RunCommand(Command::Save);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNoCancel);
        EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("ここでもあちらでも変更された項目: タイトル\r\n")))
            << messages.shown[0].text.toStdString();
        const auto tags = Mutagen(flac);
        EXPECT_EQ(tags.at("TITLE"), answer == MsgResult::Yes ? "ここでの題" : "Theirs");
        EXPECT_EQ(tags.at("ALBUM"), "あちらの盤");
        EXPECT_EQ(w.Gev()->Cell(0, title), answer == MsgResult::Yes ? QStringLiteral("ここでの題") : "Theirs");
        EXPECT_EQ(w.Gev()->Cell(0, album), QStringLiteral("あちらの盤"));
    }
}

// A saved file with another name (a hard link) becomes a new file; the other name keeps
// the old tags, and the window says so once, after the save.
TEST(TagFormatsWindow, ASaveThatSeparatesHardLinksSaysSo) {
    TempDir dir;
    fs::create_directory(dir / "music");
    const fs::path flac = CopyCorpus("generated/japanese-vorbiscomment.flac", dir / "music");
    fs::create_hard_link(flac, dir / "elsewhere.flac");
    Session session(Q(dir / "config.ini"));
    TfrmMain w(session, MainWindowOptions{Q(BinDir() / "plugins" / "tagformats.so"), Q(dir / "music"), {}});
    ASSERT_TRUE(w.FormCreate());
    w.show();
    QCoreApplication::processEvents();
    w.Gev()->SetCell(0, w.Gev()->GevColumns().IndexOfField(QStringLiteral("title")), QStringLiteral("新しい題"));
    ScriptedMessages messages;
    w.RunCommand(Command::Save);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              QStringLiteral("次のファイルには別の名前 (ハードリンク) がありました。保存で新しいファイルになったため、"
                             "別の名前のほうは元のタグのままです。\r\njapanese-vorbiscomment.flac"));
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(fs::hard_link_count(flac), 1u);
}

}  // namespace
}  // namespace sorv::test::tagformats
