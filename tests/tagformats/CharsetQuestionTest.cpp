// Every command that stores texts, on real MP3 files of a Shift-JIS and a Windows-1252
// track, with texts those charsets cannot hold: the command asks once whether to convert
// such tracks to UTF-8; Yes stores the text whole (UTF-16 frames), No leaves the files as
// they were and names them in the status line. Never a "?" in a file.
#include <gtest/gtest.h>

#include <QSet>
#include <functional>

#include "TagFormatsSupport.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "editor/EditCommands.h"
#include "editor/MainWindowLogic.h"
#include "editor/ReadingCommands.h"
#include "text/Charset.h"

namespace sorv::test::tagformats {
namespace charset_question {

class StatusView : public IEditorView {
public:
    void SetStatusText(const QString& text) override { statuses << text; }
    void SetProgress(int, int) override {}
    void SetCaption(const QString&) override {}
    void SetCancelPanelVisible(bool) override {}
    void ProcessEvents() override {}
    void Repaint() override {}
    void BuildColumns(const FieldTable&) override {}
    void FillGrids() override {}
    void RemoveGridRow(int) override {}
    IColumnWidthTarget* ColumnWidths() override { return nullptr; }
    QStringList statuses;
};

// An MP3 with an ID3v2.3 tag of Latin-1 frames holding `encoding`'s bytes of the texts
// ("utf-16" for Unicode frames).
fs::path MakeMp3(const fs::path& file, const std::string& encoding, const std::string& title,
                 const std::string& artist) {
    Shell(
        "ffmpeg -v error -y -f lavfi -i sine=d=0.2 -ar 44100 -ac 1 -b:a 32k -id3v2_version 0 -write_id3v1 0 "
        "-map_metadata -1 " +
        Quote(file));
    Shell(
        "/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1\nt = ID3()\nenc = sys.argv[2]\n"
        "conv = (lambda s: s) if enc == 'utf-16' else (lambda s: s.encode(enc).decode('latin-1'))\n"
        "e = 1 if enc == 'utf-16' else 0\nt.add(TIT2(encoding=e, text=[conv(sys.argv[3])]))\n"
        "t.add(TPE1(encoding=e, text=[conv(sys.argv[4])]))\nt.save(sys.argv[1], v2_version=3)\" " +
        Quote(file) + " " + encoding + " '" + title + "' '" + artist + "'");
    return file;
}

struct Command {
    const char* name;
    const char* frame;  // the ID3v2 frame the text goes to
    bool perTrack;      // asked once per track (a cell edit is a command of its own)
    // Runs the command on the rows of the two legacy tracks; `text` as typed.
    std::function<void(MainWindowLogic&, EditCommands&, const std::vector<int>&, const QString&)> run;
    // The text the track in `row` gets.
    std::function<QString(const TTrackData&, const QString&)> wanted;
};

QString Same(const TTrackData&, const QString& text) {
    return text;
}

TEST(CharsetQuestion, EveryStoringCommandAsksOnceAndNeverWritesQuestionMarks) {
    if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "needs ffmpeg and mutagen";
    const Command commands[] = {
        {"cell edit", "TIT2", true,
         [](MainWindowLogic& logic, EditCommands&, const std::vector<int>& rows, const QString& text) {
             for (int r : rows) logic.StoreCellEdit(r, QStringLiteral("title"), text, nullptr);
         },
         Same},
        {"paste", "TIT2", false,
         [](MainWindowLogic&, EditCommands& edit, const std::vector<int>& rows, const QString& text) {
             // The two legacy tracks are rows 1 and 2 (the list is in file name order).
             edit.PasteLines({text, text}, rows.front(), QStringLiteral("title"));
         },
         Same},
        {"copy to all", "TPE1", false,
         [](MainWindowLogic&, EditCommands& edit, const std::vector<int>&, const QString&) {
             edit.CopyFirst("artist");
         },
         Same},
        {"title from file name", "TIT2", false,
         [](MainWindowLogic&, EditCommands& edit, const std::vector<int>& rows, const QString&) {
             edit.CopyTitleFromFileName(rows);
         },
         [](const TTrackData& track, const QString&) { return TitleFromFileName(FieldText(track, "filename")); }},
        {"readings", "TSOT", false,
         [](MainWindowLogic& logic, EditCommands& edit, const std::vector<int>& rows, const QString& text) {
             ReadingPlan plan;
             plan.generation = logic.Tracks().Generation();
             for (int r : rows) {
                 ReadingRow row;
                 row.track = r;
                 row.field = "titlesort";
                 row.source = "title";
                 row.reading = text;
                 plan.rows.push_back(row);
             }
             edit.ApplyReadings(plan);
         },
         Same},
    };
    const QString texts[] = {QStringLiteral("Café ü"), QStringLiteral("Björk ♥ 東京")};
    for (const Command& command : commands) {
        for (const QString& text : texts) {
            for (const MsgResult answer : {MsgResult::Yes, MsgResult::No}) {
                SCOPED_TRACE(std::string(command.name) + " / " + text.toStdString() +
                             (answer == MsgResult::Yes ? " / Yes" : " / No"));
                TempDir dir;
                const fs::path music = dir / "music";
                fs::create_directory(music);
                const std::string t = text.toStdString();
                MakeMp3(music / "a.mp3", "utf-16", "first", t);
                const fs::path sjis = MakeMp3(music / ("s " + t + ".mp3"), "cp932", "日本の歌", "山田太郎");
                const fs::path cp1252 = MakeMp3(music / ("w " + t + ".mp3"), "cp1252", "Café Müller", "Jürgen Groß");
                const std::string sjisBefore = ReadFileBytes(sjis), cp1252Before = ReadFileBytes(cp1252);

                Session session(Q(dir / "config.ini"));
                session.Plugins().LoadPlugins(Q(BinDir() / "plugins" / "tagformats.so"));
                StatusView view;
                MainWindowLogic logic(view, session);
                logic.RebuildTabs();
                logic.ChangeTab(0);
                logic.LoadFolder(Q(music));
                TTrackDataList& tracks = logic.Tracks();
                ASSERT_EQ(tracks.Count(), 3);
                std::vector<int> rows;
                for (int r = 0; r < tracks.Count(); ++r)
                    if (!tracks.Item(r).FileName().endsWith(QStringLiteral("a.mp3"))) rows.push_back(r);
                ASSERT_EQ(rows, (std::vector<int>{1, 2}));
                ASSERT_EQ(tracks.Item(1).GetCharset(), csShiftJis);
                ASSERT_EQ(tracks.Item(2).GetCharset(), csWindows1252);

                // What each track is to get, and whether its charset holds it.
                QString want[3];
                bool holds[3] = {};
                int misfits = 0;
                for (int r : rows) {
                    want[r] = command.wanted(tracks.Item(r), text);
                    holds[r] = CharsetHolds(tracks.Item(r).GetCharset(), want[r]);
                    misfits += holds[r] ? 0 : 1;
                }
                EditCommands edit(logic);
                ScriptedMessages messages;
                for (int i = 0; i < 2; ++i) messages.Answer(answer);
                command.run(logic, edit, rows, text);
                EXPECT_EQ(static_cast<int>(messages.shown.size()), command.perTrack ? misfits : misfits > 0 ? 1 : 0);
                for (const auto& shown : messages.shown) EXPECT_EQ(shown.buttons, MsgButtons::YesNo);
                if (answer == MsgResult::No && misfits > 0) {
                    ASSERT_FALSE(view.statuses.isEmpty());
                    const QString said = command.perTrack
                                             ? view.statuses.filter(QStringLiteral("変更しなかった")).join('\n')
                                             : view.statuses.back();
                    for (int r : rows)
                        EXPECT_EQ(said.contains(tracks.Item(r).FileName().section('/', -1)), !holds[r])
                            << said.toStdString();
                }
                logic.SaveTags();
                EXPECT_EQ(messages.unexpected, 0);

                for (int r : rows) {
                    const fs::path file = r == 1 ? sjis : cp1252;
                    auto m = Mutagen(file, true);
                    const std::string key = command.frame;
                    const bool legacyFrame = m[key + "@enc"] == "0";
                    const std::string got = legacyFrame && r == 1 ? m[key + "@sjis"] : m[key];
                    EXPECT_EQ(got.find('?'), std::string::npos) << got;
                    if (holds[r] || answer == MsgResult::Yes) {
                        EXPECT_EQ(QString::fromStdString(got), want[r]) << file;
                        // Only a track that had to be converted leaves its legacy form.
                        EXPECT_EQ(legacyFrame, holds[r]) << file;
                    } else {
                        EXPECT_EQ(ReadFileBytes(file), r == 1 ? sjisBefore : cp1252Before) << file;
                    }
                }
            }
        }
    }
}

}  // namespace charset_question
}  // namespace sorv::test::tagformats
