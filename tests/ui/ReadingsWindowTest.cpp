// 読みを自動入力 in the real window on MP3 files made by ffmpeg: the preview dialog with
// its options and edits, the apply that marks the tracks modified, the save read back by
// mutagen, and the messages when nothing is selected or the dictionary is missing.
#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "FeatureWindow.h"
#include "controls/GridEditableView.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "ui/ReadingsDialog.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::Q;
using test::ScriptedMessages;

// This is a file pattern for the plugins in the build's plugins folder.
const QString kTagPlugins = sorv::test::Q(sorv::test::BinDir() / "plugins/*.so");

// Makes a one-second sine tone encoded with libmp3lame, adding each "key=value" entry as metadata
// and overwriting any existing file. It returns true only if ffmpeg finishes within 60 seconds,
// exits normally and returns code 0. If ffmpeg cannot start, the wait fails and the result is
// false.
bool MakeMp3(const fs::path& path, const QStringList& metadata) {
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame"};
    for (const QString& m : metadata) args << "-metadata" << m;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args << Q(path));
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The ID3v2 text frames of a file as mutagen reads them.
QJsonObject MutagenFrames(const fs::path& path) {
    // Python keeps only frames that have a text attribute and prints them as a JSON object of
    // strings. A timeout gives an empty object, and so does output that is not valid JSON.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {"-c",
                  "import json,sys,mutagen\n"
                  "f=mutagen.File(sys.argv[1])\n"
                  "print(json.dumps({k:str(v) for k,v in f.tags.items() if hasattr(v,'text')}))",
                  Q(path)});
    if (!python.waitForFinished(60000)) return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

class ReadingsWindowTest : public test::FeatureWindow {
protected:
    // b.mp3 already has a title sort, so by default its only preview row is the artist reading.
    void SetUp() override {
        FeatureWindow::SetUp();
        if (!MakeMp3(Music("a.mp3"), {"title=夜に駆ける", "artist=YOASOBI"}) ||
            !MakeMp3(Music("b.mp3"), {"title=糸", "artist=中島みゆき", "title-sort=イト"}))
            GTEST_SKIP() << "ffmpeg could not make the test files";
    }
    TfrmMain& StartSelected() {
        TfrmMain& w = Start(kTagPlugins);
        EXPECT_EQ(session_->Tracks().Count(), 2);
        // Both rows are selected so the command has tracks to work on.
        w.GevHead()->SetRowsSelected({0, 1}, true);
        return w;
    }
    // Returns one text per track, in track order.
    QStringList Column(const char* field) const {
        QStringList texts;
        for (int i = 0; i < session_->Tracks().Count(); ++i) texts << FieldText(session_->Tracks().Item(i), field);
        return texts;
    }
    // Joins the texts of the visible columns with '|', so the expected rows list only what is
    // shown. Each visible cell must hold an item.
    static QStringList Rows(const TfrmReadings& dialog) {
        QStringList rows;
        const QTableWidget* grid = dialog.gdReadings();
        for (int i = 0; i < grid->rowCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < grid->columnCount(); ++c)
                if (!grid->isColumnHidden(c)) cells << grid->item(i, c)->text();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }
};

TEST_F(ReadingsWindowTest, PreviewEditAndApplyMarkTheTracksModified) {
    TfrmMain& w = StartSelected();
    QString title, summary;
    QStringList first, overwritten, hiragana;
    // RunCommand blocks in the modal dialog's event loop, so the zero-delay timer runs this code
    // once the dialog is up. A failed ASSERT here returns only from the lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmReadings*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        first = Rows(*dialog);
        // Also the filled sort field, then in hiragana; then back to the defaults.
        dialog->cbOverwrite()->setChecked(true);
        overwritten = Rows(*dialog);
        dialog->cbHiragana()->setChecked(true);
        hiragana = Rows(*dialog);
        dialog->cbHiragana()->setChecked(false);
        dialog->cbOverwrite()->setChecked(false);
        // One reading edited, one row left out.
        QTableWidget* grid = dialog->gdReadings();
        grid->item(0, TfrmReadings::colReading)->setText(QStringLiteral("ヨルニ カケル"));
        grid->item(1, TfrmReadings::colTrack)->setCheckState(Qt::Unchecked);
        // The summary is read after the edit and the unchecked row, so it counts one track and one
        // item.
        summary = dialog->lblSummary()->text();
        QTest::mouseClick(dialog->btnApply(), Qt::LeftButton);
    });
    w.RunCommand(Command::Readings);
    EXPECT_EQ(title, QStringLiteral("読みを自動入力"));
    const QString a = QStringLiteral("a.mp3"), b = QStringLiteral("b.mp3");
    EXPECT_EQ(first, QStringList({a + "|読み(タイトル)|夜に駆ける|ヨルニカケル",
                                  b + "|読み(アーティスト)|中島みゆき|ナカジマミユキ"}));
    // Overwriting shows what the fields hold; a reading equal to it is no row.
    EXPECT_EQ(overwritten, QStringList({a + "|読み(タイトル)|夜に駆ける||ヨルニカケル",
                                        b + "|読み(アーティスト)|中島みゆき||ナカジマミユキ"}));
    EXPECT_EQ(hiragana, QStringList({a + "|読み(タイトル)|夜に駆ける||よるにかける", b + "|読み(タイトル)|糸|イト|いと",
                                     b + "|読み(アーティスト)|中島みゆき||なかじまみゆき"}));
    EXPECT_EQ(summary, QStringLiteral("1 トラックの 1 項目に読みを入力します。"));

    // Track a gets the edited reading, while track b keeps the title sort it was loaded with.
    EXPECT_EQ(Column("titlesort"), QStringList({"ヨルニ カケル", "イト"}));
    EXPECT_EQ(Column("artistsort"), QStringList({"", ""}));
    EXPECT_TRUE(session_->Tracks().Item(0).Modified());
    // Track b is not modified because its row was unchecked.
    EXPECT_FALSE(session_->Tracks().Item(1).Modified());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane *"));

    // Saved, the reading is in the file for another reader; the other track is untouched.
    ScriptedMessages messages;
    w.RunCommand(Command::Save);
    EXPECT_TRUE(messages.shown.empty());
    // TSOT is the ID3v2 title sort frame and TIT2 is the title frame. TSOP, checked below, is the
    // performer sort frame.
    const QJsonObject tags = MutagenFrames(Music("a.mp3"));
    EXPECT_EQ(tags["TSOT"].toString(), QStringLiteral("ヨルニ カケル"));
    EXPECT_EQ(tags["TIT2"].toString(), QStringLiteral("夜に駆ける"));
    EXPECT_FALSE(MutagenFrames(Music("b.mp3")).contains(QStringLiteral("TSOP")));
}

TEST_F(ReadingsWindowTest, CancelChangesNothing) {
    TfrmMain& w = StartSelected();
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmReadings*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->btnCancel(), Qt::LeftButton);
    });
    w.RunCommand(Command::Readings);
    // After Cancel, the sort titles are still the ones loaded from the files.
    EXPECT_EQ(Column("titlesort"), QStringList({"", "イト"}));
    EXPECT_FALSE(session_->Tracks().Item(0).Modified());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane"));
}

TEST_F(ReadingsWindowTest, NoSelectionOrNoDictionaryGiveAMessageAndNoDialog) {
    TfrmMain& w = Start(kTagPlugins);
    bool dialogShown = false;
    // Sets up a zero-delay timer that closes any modal widget it finds and records that one
    // appeared. It is set up again before each command.
    const auto watch = [&] {
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                dialogShown = true;
                modal->close();
            }
        });
    };
    ScriptedMessages messages;
    watch();
    w.RunCommand(Command::Readings);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("読みを入力するトラックを選択して下さい。"));

    w.GevHead()->SetRowsSelected({0, 1}, true);
    // The dictionary folder is pointed at a path that does not exist.
    session_->Readings().SetDictionaryFolder(QStringLiteral("/nonexistent/ipadic"));
    watch();
    w.RunCommand(Command::Readings);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].caption, QStringLiteral("読みを自動入力"));
    EXPECT_EQ(messages.shown[1].icon, MsgIcon::Error);
    EXPECT_TRUE(messages.shown[1].text.contains(QStringLiteral("/nonexistent/ipadic")));
    EXPECT_TRUE(messages.shown[1].text.contains(QStringLiteral("mecab-ipadic-utf8")));
    // The short wait lets any pending timer run, so a dialog opened late would still be caught.
    QTest::qWait(50);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(Column("titlesort"), QStringList({"", "イト"}));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sorvane"));
}

}  // namespace
}  // namespace sorv
