// The editing commands and file operations of the main window, driven without widgets on
// real track lists: the test plug-in's text "music files" in temporary folders.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <functional>

#include "../data/FieldFixture.h"
#include "TestSupport.h"
#include "config/ConfigData.h"
#include "core/Session.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "editor/EditCommands.h"
#include "editor/FileCommands.h"
#include "editor/MainWindowLogic.h"
#include "editor/RenamePattern.h"
#include "platform/FileMove.h"
#include "platform/FolderSync.h"
#include "platform/RenameJournal.h"
#include "text/Charset.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::Q;
using test::ReadFileBytes;
using test::ScriptedMessages;
using test::TempDir;
using test::WriteFileBytes;

// A view that draws nothing: it keeps the status texts, the caption, the counts of repaints and
// grid fills and the removed row numbers, so tests can check what the logic asked of the window.
class NullView : public IEditorView {
public:
    void SetStatusText(const QString& text) override { statuses << text; }
    void SetProgress(int, int) override {}
    void SetCaption(const QString& text) override { caption = text; }
    void SetCancelPanelVisible(bool) override {}
    void ProcessEvents() override {}
    void Repaint() override { ++repaints; }
    void BuildColumns(const FieldTable&) override {}
    void FillGrids() override { ++fills; }
    void RemoveGridRow(int row) override { removedRows.push_back(row); }
    // Offers no column width target.
    IColumnWidthTarget* ColumnWidths() override { return nullptr; }

    QStringList statuses;
    QString caption;
    // fills counts FillGrids calls; tests compare it before and after a command to see whether the
    // grids were filled again.
    int repaints = 0, fills = 0;
    // Keeps the RemoveGridRow arguments in call order.
    std::vector<int> removedRows;
};

const QByteArray kNihonSjis("\x93\xfa\x96\x7b", 4);  // 日本 in code page 932
const QString kNihon = QStringLiteral("日本");

// Each test gets a fresh temporary folder with its own config file, the basic test plug-ins, a
// main window logic on the first tab, and an empty "music" folder that Make writes into.
class EditCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings file lives in the test's own temporary folder.
        session_ = std::make_unique<Session>(Q(dir_ / "config.ini"));
        session_->Plugins().LoadPlugins(sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so"));
        logic_ = std::make_unique<MainWindowLogic>(view_, *session_);
        // The tabs are built before the first one is chosen.
        logic_->RebuildTabs();
        logic_->ChangeTab(0);
        // Music("") is the music folder itself, with a trailing separator.
        fs::create_directory(Music(""));
    }
    void TearDown() override {
        // The logic was constructed on *session_, so it is released before that session.
        logic_.reset();
        session_.reset();
    }

    // Gives the path of a file in the music folder; an empty name gives the folder.
    fs::path Music(const std::string& name) const { return dir_ / "music" / name; }
    // A music file of the test plug-in: one "name=value" line per tag, bytes as given.
    void Make(const std::string& name, const std::vector<std::pair<std::string, std::string>>& tags) {
        // For example, {{"title","x"},{"track","3"}} gives "title=x\ntrack=3\n".
        std::string text;
        for (const auto& [k, v] : tags) text += k + "=" + v + "\n";
        WriteFileBytes(Music(name), text);
    }
    // Loads the music folder into the session's track list; a failed load stops the test.
    void Open() { ASSERT_TRUE(logic_->OpenFolder(Q(dir_ / "music"))); }
    TTrackDataList& Tracks() { return session_->Tracks(); }
    TTrackData& Track(int row) { return Tracks().Item(row); }
    // Gives one field of one row as FieldText renders it.
    QString Text(int row, const char* field) { return FieldText(Track(row), field); }
    // Gives one field down all rows in list order, so a whole column can be compared at once.
    QStringList Column(const char* field) {
        QStringList texts;
        for (int i = 0; i < Tracks().Count(); ++i) texts << Text(i, field);
        return texts;
    }
    // Files a.tst .. (as many as `titles`), listed in that order.
    void MakeTitled(const QStringList& titles) {
        // Row i gets the file named by the letter 'a'+i. For example, titles {"1","2"} give a.tst
        // with title 1 and b.tst with title 2.
        for (int i = 0; i < titles.size(); ++i)
            Make(std::string(1, static_cast<char>('a' + i)) + ".tst", {{"title", titles[i].toStdString()}});
        Open();
    }

    // dir_ is declared first, so it is destroyed after the session and logic that work on files in
    // it.
    TempDir dir_;
    NullView view_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<MainWindowLogic> logic_;
};

// ---------------------------------------------------------------------------
// Rename pattern
// ---------------------------------------------------------------------------

TEST_F(EditCommandsTest, RenamePatternExpandsAsTheTableSays) {
    // Each of the 100 characters takes 3 bytes in UTF-8.
    const std::string longTitle = QString(100, QChar(u'日')).toStdString();  // 300 bytes
    std::string emoji;
    // These are 63 four-byte sequences; with ".tst" that makes 256 bytes, one over 255.
    for (int i = 0; i < 63; ++i) emoji += "\xF0\x9F\x98\x80";  // 252 bytes
    Make("a.tst", {{"album", "Best"}, {"track", "3"}, {"title", "A/B: C?"}, {"artist", "%a"}, {"genre", "Rock"}});
    // Per the expected name, the escaped tab and the raw \x7F byte each become "_" in the name.
    Make("b.tst", {{"album", "Café 한국 😀"}, {"track", "3/12"}, {"title", "tab\\x09here\x7F"}, {"year", "1999"}});
    Make("c.tst", {{"title", longTitle}, {"track", "-1"}});
    Make("d.tst", {{"title", emoji}, {"comment", "x"}, {"artist", "a\xC2\x85" "b"}});
    // The file is written raw, so the title bytes are the code page 932 ones; the assertion below
    // checks that they made the track Shift-JIS.
    WriteFileBytes(Music("e.tst"), "title=" + kNihonSjis.toStdString() + "\n");
    Make("f.tst", {{"title", ".hack"}, {"album", "x"}});
    Open();
    ASSERT_EQ(Tracks().Count(), 6);
    ASSERT_EQ(Track(4).GetCharset(), csShiftJis);

    // An empty expected name is what RenamedFileName returns when an unknown key or an empty field
    // leaves no name.
    const struct {
        int row;
        const char* pattern;
        QString name;  // "" = the track keeps its name
    } cases[] = {
        {0, "%a_%n", "Best_03.tst"},
        {0, "%t", "A_B_ C_.tst"},
        {0, "%a - %x", ""},              // unknown key
        {0, "%a - %y", ""},              // empty field
        {0, "100%", "100%.tst"},         // a final % stays
        {0, "%r", "%a.tst"},             // a value is not expanded again
        {0, "%g", "Rock.tst"},
        {0, "%g-%%", ""},                // %% is an unknown key
        {0, "%R", ""},                   // keys are lower case
        {1, "%n %a", "3_12 Café 한국 😀.tst"},  // Unicode kept; 3/12 is no integer
        {1, "%t_%y", "tab_here__1999.tst"},       // control characters become "_"
        {2, "%n", "-1.tst"},                     // -1 stays as it is
        {2, "%t", QString(83, QChar(u'日')) + ".tst"},  // cut to 255 bytes before the extension
        {3, "%t", QString::fromUtf8(QByteArray::fromStdString(emoji)).left(124) + ".tst"},  // 62 whole emoji
        {3, "%c%c", "xx.tst"},
        {3, "%r", "a_b.tst"},  // a C1 control character (U+0085) too
        {4, "%t", kNihon + ".tst"},  // decoded by the track's charset
        {5, "%t", "_hack.tst"},      // a leading "." would hide the file
        {5, "%t%t", "_hack.hack.tst"},
        {5, "%a%t", "x.hack.tst"},
    };
    // Row 2's "%t" is 300 bytes. 255 minus the 4 bytes of ".tst" leaves 251, which holds 83
    // three-byte characters (249 bytes) but not 84 (252). For row 3, 62 emoji take 248 bytes and
    // 124 UTF-16 units, hence left(124).
    for (const auto& c : cases) {
        const QString got = RenamedFileName(QString::fromUtf8(c.pattern), Track(c.row));
        EXPECT_EQ(got, c.name) << c.row << " " << c.pattern << " -> " << got.toStdString();
        // Every result, empty or not, must fit MaxTagTextBytes once encoded as UTF-8.
        EXPECT_LE(Utf16ToUtf8(got).size(), MaxTagTextBytes);
    }
    // A name without an extension gets none.
    ASSERT_TRUE(logic_->StoreCellEdit(3, QStringLiteral("filename"), QStringLiteral("noext"), nullptr));
    // After the stored edit the file name has no dot, so "%c" with comment "x" gives just "x".
    EXPECT_EQ(RenamedFileName(QStringLiteral("%c"), Track(3)), QStringLiteral("x"));
}

TEST_F(EditCommandsTest, RenameAppliesToAllOrTheSelectedAndSavingRenamesTheFiles) {
    for (const char* n : {"a", "b", "c"})
        Make(std::string(n) + ".tst", {{"album", "Best"}, {"track", std::string(1, static_cast<char>(n[0] - 'a' + '1'))}});
    Make("d.tst", {{"title", "no album"}});
    Open();
    EditCommands commands(*logic_);

    // With the second argument true, only the selected rows ({1}) are renamed, and the pattern is
    // stored in the settings.
    commands.Rename(QStringLiteral("%a_%n"), true, {1});
    EXPECT_EQ(Column("filename"), QStringList({"a.tst", "Best_02.tst", "c.tst", "d.tst"}));
    EXPECT_EQ(session_->Settings().RenamePattern, QStringLiteral("%a_%n"));
    EXPECT_TRUE(logic_->Modified());
    EXPECT_TRUE(Track(1).Modified());
    EXPECT_FALSE(Track(0).Modified());

    // With false, every row is renamed and the selection plays no part.
    commands.Rename(QStringLiteral("%a_%n"), false, {1});
    EXPECT_EQ(Column("filename"), QStringList({"Best_01.tst", "Best_02.tst", "Best_03.tst", "d.tst"}));
    EXPECT_FALSE(Track(3).Modified());  // no album: keeps its name

    ScriptedMessages messages;
    // Saving carries out the renames on disk; no message means no name failed.
    logic_->SaveTags();
    EXPECT_TRUE(messages.shown.empty());
    for (const char* name : {"Best_01.tst", "Best_02.tst", "Best_03.tst", "d.tst"}) EXPECT_TRUE(fs::exists(Music(name))) << name;
    EXPECT_FALSE(fs::exists(Music("a.tst")));
}

// The folders flushed while it lives, in order.
struct FlushLog {
    // Installs a recorder as the folder flush observer and keeps the observer it replaces. The
    // destructor puts that one back, so logs can nest and each ends with its scope.
    FlushLog() : previous(SetFolderFlushObserver([this](const QString& f) { folders << f; })) {}
    ~FlushLog() { SetFolderFlushObserver(std::move(previous)); }
    FolderFlushObserver previous;
    // Holds each flushed folder in call order, duplicates included, which is how a test can see
    // that a folder was flushed only once.
    QStringList folders;
};

TEST_F(EditCommandsTest, ASaveOrAMoveFlushesEachFolderItChangedOnceAtItsEnd) {
    const QString music = Q(dir_ / "music");
    const QString other = Q(dir_ / "other");
    fs::create_directory(dir_ / "other");
    for (const char* n : {"a", "b", "c"}) Make(std::string(n) + ".tst", {{"title", n}});
    WriteFileBytes(dir_ / "other" / "x.tst", "title=x\n");
    ASSERT_TRUE(logic_->OpenFolder(music));
    logic_->AddFiles({Q(dir_ / "other" / "x.tst")});
    ASSERT_EQ(Tracks().Count(), 4);
    EditCommands commands(*logic_);
    // "%t!" appends "!" to each title, so every file gets a new name; for example, x.tst becomes
    // x!.tst.
    commands.Rename(QStringLiteral("%t!"), false, {});  // every file renamed and rewritten

    {
        // The inner scope ends the save's log before the move's log starts.
        FlushLog log;
        ScriptedMessages messages;
        logic_->SaveTags();
        EXPECT_TRUE(messages.shown.empty());
        // The order between folders is not fixed, so the list is sorted. Equality with exactly two
        // names also shows that neither folder was flushed twice.
        QStringList sorted = log.folders;
        sorted.sort();
        EXPECT_EQ(sorted, QStringList({music, other}));
    }
    EXPECT_TRUE(fs::exists(dir_ / "other" / "x!.tst"));

    FlushLog log;
    FileCommands files(*logic_);
    // Moving rows 0 to 2 from music into other changes both folders.
    EXPECT_EQ(files.MoveFiles(other, {0, 1, 2}), 3);
    QStringList sorted = log.folders;
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({music, other}));
}

TEST_F(EditCommandsTest, PreviewMarksNamesThatCollide) {
    Make("a.tst", {{"album", "X"}, {"title", "b"}});
    Make("b.tst", {{"album", "X"}, {"title", "two"}});
    Make("c.tst", {{"album", "Y"}, {"title", "c"}});
    Make("d.tst", {{"title", "keeps"}});
    Open();
    // The folder holds a file outside the list under the name c wants.
    WriteFileBytes(Music("Y.tst"), "not listed");
    RenamePreviewer previewer;

    // With "%a", a and b both become X.tst, c becomes Y.tst over the unlisted file, and d has no
    // album and keeps its name. That gives 3 changed, 1 unchanged and 3 collisions.
    RenamePreview p = previewer.Preview(Tracks(), QStringLiteral("%a"), false, {});
    ASSERT_EQ(p.changed.size(), 3u);
    EXPECT_EQ(p.unchanged, 1);
    EXPECT_EQ(p.collisions, 3);
    for (const RenamePreviewRow& r : p.changed) EXPECT_TRUE(r.collides) << r.newName.toStdString();
    EXPECT_EQ(p.changed[0].oldName, QStringLiteral("a.tst"));
    EXPECT_EQ(p.changed[0].newName, QStringLiteral("X.tst"));

    // A name held by a listed file that keeps it collides; one that file leaves does not.
    p = previewer.Preview(Tracks(), QStringLiteral("%t"), true, {0, 2});
    ASSERT_EQ(p.changed.size(), 1u);  // c -> c.tst is no change
    EXPECT_EQ(p.unchanged, 1);
    // Row 0 wants b.tst, which the unselected row 1 keeps.
    EXPECT_EQ(p.changed[0].newName, QStringLiteral("b.tst"));
    EXPECT_TRUE(p.changed[0].collides);
    // With rows 0 and 1 selected, row 1 moves to two.tst and frees b.tst, so row 0's new name
    // collides with nothing.
    p = previewer.Preview(Tracks(), QStringLiteral("%t"), true, {0, 1});
    ASSERT_EQ(p.changed.size(), 2u);
    EXPECT_EQ(p.collisions, 0);
}

TEST_F(EditCommandsTest, APatternWithoutKeysLeavesTheSaveToReportTheNames) {
    MakeTitled({"1", "2", "3"});
    // A pattern with no % key gives every row the same name; the rename accepts this and leaves
    // the duplicates to the save.
    EditCommands(*logic_).Rename(QStringLiteral("same"), false, {});
    EXPECT_EQ(Column("filename"), QStringList({"same.tst", "same.tst", "same.tst"}));
    ScriptedMessages messages;
    logic_->SaveTags();
    // The first takes the name; the others are reported and keep theirs.
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(fs::exists(Music("same.tst")));
    // a.tst became same.tst, while b.tst and c.tst both remain.
    EXPECT_EQ(fs::exists(Music("b.tst")) + fs::exists(Music("c.tst")), 2);
}

TEST_F(EditCommandsTest, SequenceNumbersGoInFrontOfTheSelectedNames) {
    MakeTitled({"1", "2", "3"});
    EditCommands commands(*logic_);
    // Numbers count through the selected rows only: rows 0 and 2 get 01 and 02, and row 1 is
    // untouched.
    EXPECT_TRUE(commands.NumberFileNames({0, 2}));
    EXPECT_EQ(Column("filename"), QStringList({"01a.tst", "b.tst", "02c.tst"}));
    // Numbering again adds a second prefix; the old prefix is not recognised.
    commands.NumberFileNames({0});
    EXPECT_EQ(Text(0, "filename"), QStringLiteral("0101a.tst"));
    EXPECT_TRUE(logic_->Modified());
}

TEST_F(EditCommandsTest, SequenceNumbersNeverCutANameThroughItsExtension) {
    // 253 bytes take a number; 254 would need 256 and would lose the extension's end.
    const std::string fits = std::string(249, 'a') + ".tst";
    // 250 + 4 = 254 bytes, or 256 with a prefix.
    const std::string tooLong = std::string(250, 'b') + ".tst";
    Make(fits, {{"title", "1"}});
    Make(tooLong, {{"title", "2"}});
    Make("c.tst", {{"title", "3"}});
    Open();
    ASSERT_EQ(Tracks().Count(), 3);
    EditCommands commands(*logic_);
    ScriptedMessages messages;
    // All selected names are checked before any rename, so one name that is too long fails the
    // whole call.
    EXPECT_FALSE(commands.NumberFileNames({0, 1, 2}));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              QStringLiteral("連番を付けるとファイル名が255バイトを超えるため、連番を付けませんでした。\r\n") +
                  Q(Music(tooLong)));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("エラー"));
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Error);
    // Nothing renamed, the selected rows before it neither.
    EXPECT_EQ(Column("filename"),
              QStringList({QString::fromStdString(fits), QString::fromStdString(tooLong), "c.tst"}));
    EXPECT_FALSE(logic_->Modified());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Track(i).Modified()) << i;

    // Without the long row, row 0 reaches exactly 255 bytes and is accepted.
    EXPECT_TRUE(commands.NumberFileNames({0, 2}));
    EXPECT_EQ(Text(0, "filename"), QString::fromStdString("01" + fits));
    ScriptedMessages quiet;
    // The 255-byte name is also written to disk without a message.
    logic_->SaveTags();
    EXPECT_TRUE(quiet.shown.empty());
    EXPECT_TRUE(fs::exists(Music("01" + fits)));
    EXPECT_TRUE(fs::exists(Music("02c.tst")));
}

// ---------------------------------------------------------------------------
// Track editing commands
// ---------------------------------------------------------------------------

TEST(PastedLines, TrimPassesAsTheExamplesSay) {
    // Each case trims `line` as the n-th pasted line.
    const struct {
        const char16_t* line;
        int n;
        const char16_t* trimmed;
    } cases[] = {
        {u"3. Title", 3, u"Title"},
        {u"1:Intro\tListen", 1, u"Intro"},
        {u"\u300002 Title", 2, u"02 Title"},  // only the unpadded number goes
        {u"11 Title", 1, u"Title"},           // each pass takes one leading 1
        {u"1999 Song", 1, u"999 Song"},
        {u"\u3000\u3000 4 :Four\t試聴する ", 4, u"Four"},
        {u"5.:x", 5, u"x"},           // ":" after "." goes in the next pass
        {u"2 Title\tlisten", 2, u"Title\tlisten"},  // case matters
        {u"Song 7", 7, u"Song 7"},
        {u"", 1, u""},
    };
    // Take "11 Title" with n = 1: one pass drops a "1", the next pass drops the other, and then
    // the space goes. "1999 Song" loses one "1", after which "999" no longer matches 1.
    for (const auto& c : cases)
        EXPECT_EQ(TrimPastedLine(QString::fromUtf16(c.line), c.n), QString::fromUtf16(c.trimmed))
            << QString::fromUtf16(c.line).toStdString();
    // Blank lines count; blank lines at both ends of the text go.
    EXPECT_EQ(TrimPastedText(QStringLiteral("\r\n\r\n3. Three\r\n4. Four\r\n\r\n")), QStringLiteral("Three\nFour"));
    // "\r\n", "\r" and "\n" each end a line. The empty line between two "\n" stays, and the final
    // "\n" adds no empty entry.
    EXPECT_EQ(SplitLines(QStringLiteral("a\r\nb\rc\n\nd\n")), QStringList({"a", "b", "c", "", "d"}));
}

TEST_F(EditCommandsTest, PasteWritesFromTheFirstSelectedRowWhileRowsLast) {
    MakeTitled({"t1", "t2", "t3", "t4", "t5", "t6"});
    EditCommands commands(*logic_);
    // With six rows and a paste at row 4, rows 4 and 5 take A and B, and C has no row and is
    // dropped. The count of rows written is returned.
    EXPECT_EQ(commands.PasteLines({"A", "B", "C"}, 4, QStringLiteral("title")), 2);
    EXPECT_EQ(Column("title"), QStringList({"t1", "t2", "t3", "t4", "A", "B"}));
    EXPECT_TRUE(logic_->Modified());
    EXPECT_TRUE(Track(5).Modified());
    EXPECT_FALSE(Track(3).Modified());
    // No row, no cell: nothing marked.
    logic_->SetModified(false);
    // Row -1 means no selected row, so nothing is written and the window stays unmodified.
    EXPECT_EQ(commands.PasteLines({"A"}, -1, QStringLiteral("title")), 0);
    EXPECT_FALSE(logic_->Modified());
}

TEST_F(EditCommandsTest, FirstTrackFieldsGoToAllTracks) {
    Make("a.tst", {{"title", "first"}, {"track", "1"}, {"artist", "Art"}, {"album", "Alb"}, {"year", "2001"},
                   {"comment", "Com"}, {"genre", "Rock"}});
    Make("b.tst", {{"title", "second"}, {"track", "2"}, {"artist", "Other"}, {"year", "1990"}});
    Make("c.tst", {{"title", "third"}});
    Open();
    EditCommands commands(*logic_);
    // CopyFirst copies one field from row 0 to every row; other fields, such as year, stay as they
    // were.
    commands.CopyFirst("artist");
    EXPECT_EQ(Column("artist"), QStringList({"Art", "Art", "Art"}));
    EXPECT_EQ(Column("year"), QStringList({"2001", "1990", ""}));
    EXPECT_TRUE(logic_->Modified());
    // CopyAllFirst copies artist, album, year, comment and genre, while title and track stay per
    // track.
    commands.CopyAllFirst();
    for (const char* f : {"artist", "album", "year", "comment", "genre"}) {
        const QString first = Text(0, f);
        EXPECT_EQ(Column(f), QStringList({first, first, first})) << f;
    }
    EXPECT_EQ(Column("title"), QStringList({"first", "second", "third"}));
    EXPECT_EQ(Column("track"), QStringList({"1", "2", ""}));
}

TEST_F(EditCommandsTest, NumberingWithAndWithoutTwoDigits) {
    MakeTitled({"a", "b", "c"});
    EditCommands commands(*logic_);
    // The setting is read on each call, so changing it between calls changes the format.
    session_->Settings().TrackTwoDigits = false;
    commands.NumberTracks();
    EXPECT_EQ(Column("track"), QStringList({"1", "2", "3"}));
    EXPECT_TRUE(logic_->Modified());
    session_->Settings().TrackTwoDigits = true;
    commands.NumberTracks();
    EXPECT_EQ(Column("track"), QStringList({"01", "02", "03"}));
}

TEST_F(EditCommandsTest, TracksMoveAsABlockAndStaySelected) {
    MakeTitled({"1", "2", "3", "4", "5"});
    EditCommands commands(*logic_);
    // Rows 2 and 3 move up one place together, and the returned rows are their new places, ready
    // to reselect.
    EXPECT_EQ(commands.MoveUp({2, 3}), std::vector<int>({1, 2}));
    EXPECT_EQ(Column("title"), QStringList({"1", "3", "4", "2", "5"}));
    EXPECT_EQ(commands.MoveDown({1, 2}), std::vector<int>({2, 3}));
    EXPECT_EQ(Column("title"), QStringList({"1", "2", "3", "4", "5"}));
    // Separate rows each move on their own: row 1 swaps with 0, and row 3 swaps with 2.
    EXPECT_EQ(commands.MoveUp({1, 3}), std::vector<int>({0, 2}));
    EXPECT_EQ(Column("title"), QStringList({"2", "1", "4", "3", "5"}));
    // The first track up, the last track down: nothing moves.
    EXPECT_EQ(commands.MoveUp({0, 2}), std::vector<int>({0, 2}));
    EXPECT_EQ(commands.MoveDown({4}), std::vector<int>({4}));
    EXPECT_EQ(Column("title"), QStringList({"2", "1", "4", "3", "5"}));
    EXPECT_FALSE(logic_->Modified());  // moving stores nothing
}

TEST_F(EditCommandsTest, RemovingTracksLeavesTheFiles) {
    MakeTitled({"1", "2", "3"});
    // The grids drop rows last first, 2 then 0, so the lower index still names the same row when
    // its turn comes.
    EditCommands(*logic_).RemoveTracks({0, 2});
    EXPECT_EQ(Column("title"), QStringList({"2"}));
    EXPECT_EQ(view_.removedRows, std::vector<int>({2, 0}));
    // The path list shrinks along with the track list.
    EXPECT_EQ(logic_->PathList.Count(), 1);
    EXPECT_TRUE(fs::exists(Music("a.tst")));
    EXPECT_FALSE(logic_->Modified());
}

TEST_F(EditCommandsTest, CharsetModeRelabelsAndConversionReencodes) {
    // These are raw code page 932 bytes, so this track opens as Shift-JIS.
    WriteFileBytes(Music("a.tst"), "title=" + kNihonSjis.toStdString() + "\n");
    Make("b.tst", {{"title", "日本"}, {"artist", "Café"}});
    // Bytes that are no UTF-8 in a UTF-8 track (a plug-in said so), and bytes that are no
    // code page 932 in a Shift-JIS track.
    WriteFileBytes(Music("c.tst"), "title=ok\ncomment=\\xFF\\xFEbad\ncharset=1\n");
    WriteFileBytes(Music("d.tst"), "title=\\x81\\x20x\ncharset=0\n");
    Make("e.tst", {{"title", "Café Müller"}, {"artist", "5 €"}});
    Open();
    ASSERT_EQ(Track(0).GetCharset(), csShiftJis);
    ASSERT_EQ(Track(1).GetCharset(), csUtf8);
    ASSERT_EQ(Track(2).GetCharset(), csUtf8);
    EditCommands commands(*logic_);

    // Mode: the same bytes read in the other charset.
    commands.SetCharsetMode({0}, csUtf8);
    EXPECT_EQ(Track(0).RawText("title"), kNihonSjis);
    EXPECT_NE(Text(0, "title"), kNihon);
    commands.SetCharsetMode({0}, csShiftJis);
    EXPECT_EQ(Text(0, "title"), kNihon);
    EXPECT_FALSE(logic_->Modified());

    // Conversion both ways keeps the text.
    EXPECT_TRUE(commands.ConvertCharset({0}, csUtf8).empty());
    EXPECT_EQ(Track(0).GetCharset(), csUtf8);
    EXPECT_EQ(Track(0).RawText("title"), kNihon.toUtf8());
    commands.ConvertCharset({0}, csShiftJis);
    EXPECT_EQ(Track(0).RawText("title"), kNihonSjis);
    EXPECT_EQ(Text(0, "title"), kNihon);

    // A track already in the target charset is left alone (reading its UTF-8 as code
    // page 932 would garble it).
    commands.ConvertCharset({1}, csUtf8);
    EXPECT_EQ(Track(1).RawText("title"), QByteArray("日本"));
    EXPECT_EQ(Text(1, "artist"), QStringLiteral("Café"));

    // Lossless or not at all: a track with bytes that are no text of its charset, or
    // with a character the target cannot hold, is named and left as it was.
    EXPECT_EQ(commands.ConvertCharset({1, 2, 3, 4}, csShiftJis), std::vector<int>({1, 2, 4}));
    EXPECT_EQ(Track(1).RawText("artist"), QByteArray("Café"));
    EXPECT_EQ(Track(2).RawText("comment"), QByteArray("\xFF\xFE" "bad"));
    EXPECT_EQ(Track(2).GetCharset(), csUtf8);
    // Row 3's title bytes are not valid code page 932 text, so the conversion to UTF-8 is refused
    // too.
    EXPECT_EQ(commands.ConvertCharset({3}, csUtf8), std::vector<int>({3}));
    EXPECT_EQ(Track(3).RawText("title"), QByteArray("\x81\x20x"));
    EXPECT_EQ(Track(3).GetCharset(), csShiftJis);

    // Windows-1252: among the three, both ways.
    EXPECT_EQ(commands.ConvertCharset({0, 4}, csWindows1252), std::vector<int>({0}));
    EXPECT_EQ(Track(4).GetCharset(), csWindows1252);
    EXPECT_EQ(Track(4).RawText("title"), QByteArray("Caf\xE9 M\xFCller"));
    EXPECT_EQ(Track(4).RawText("artist"), QByteArray("5 \x80"));
    EXPECT_EQ(Text(4, "artist"), QStringLiteral("5 €"));
    // Read as Shift-JIS, the single-byte forms no longer give the text; switching back restores it
    // before the last conversion.
    commands.SetCharsetMode({4}, csShiftJis);
    EXPECT_NE(Text(4, "title"), QStringLiteral("Café Müller"));
    commands.SetCharsetMode({4}, csWindows1252);
    EXPECT_TRUE(commands.ConvertCharset({4}, csUtf8).empty());
    EXPECT_EQ(Track(4).RawText("title"), QByteArray("Café Müller"));
}

TEST_F(EditCommandsTest, TitleFromTheFileName) {
    // The extension after the last dot is removed, so "a.b.c" keeps "a.b".
    EXPECT_EQ(TitleFromFileName(QStringLiteral("01 Song.m4a")), QStringLiteral("01 Song"));
    EXPECT_EQ(TitleFromFileName(QStringLiteral("a.b.c")), QStringLiteral("a.b"));
    EXPECT_EQ(TitleFromFileName(QStringLiteral("dir/x.y/name")), QStringLiteral("name"));
    EXPECT_EQ(TitleFromFileName(QStringLiteral("曲名.mp3")), QStringLiteral("曲名"));
    // Only "/" parts folders; a ":" belongs to the name.
    EXPECT_EQ(TitleFromFileName(QStringLiteral("01 Op. 9: Nocturne.flac")), QStringLiteral("01 Op. 9: Nocturne"));
    EXPECT_EQ(TitleFromFileName(QStringLiteral("a:b/c:d.mp3")), QStringLiteral("c:d"));
    MakeTitled({"old", "keep", "old"});
    // Rows 0 and 2 take their file names a.tst and c.tst without the extension, and row 1 keeps
    // its title.
    EditCommands(*logic_).CopyTitleFromFileName({0, 2});
    EXPECT_EQ(Column("title"), QStringList({"a", "keep", "c"}));
    EXPECT_TRUE(logic_->Modified());
    EXPECT_FALSE(Track(1).Modified());
}

TEST_F(EditCommandsTest, ApplyingReadingsStoresThePreviewsRowsAndMarksTheWindow) {
    // The tracks are built in memory with only title and titlesort fields and no files behind
    // them.
    const auto fields = test::MakeFields({{"title", tvText}, {"titlesort", tvText}});
    for (const QString& title : {QStringLiteral("東京"), QStringLiteral("Tokyo")}) {
        TTrackData& track = Tracks().AddTrack();
        track.InitFields(fields, QStringLiteral("/music/%1.m4a").arg(title));
        track.SetCharset(csUtf8);
        track.SetValue("title", TagValue(title));
        // Cleared so that only the applied reading can mark a track modified.
        track.SetModified(false);
    }
    ReadingPlan plan;
    // Both rows are proposed together; the plan keeps a generation that the apply step is given
    // back.
    ASSERT_EQ(ProposeReadings(session_->Readings(), Tracks(), {0, 1}, {}, plan), ProposeResult::Done);
    ASSERT_EQ(plan.rows.size(), 1u);  // "Tokyo" reads as itself
    // A plan of that generation with no rows stores nothing and leaves the window unmarked.
    EditCommands(*logic_).ApplyReadings(ReadingPlan{plan.generation, {}});
    EXPECT_FALSE(logic_->Modified());
    const int fills = view_.fills;
    plan.rows[0].reading = QStringLiteral("とうきょう");
    // Once the reading is filled in, applying it stores it in row 0's titlesort, reports that row
    // and fills the grids again.
    const StoredReadings stored = EditCommands(*logic_).ApplyReadings(plan);
    EXPECT_EQ(stored.changedTracks, std::vector<int>({0}));
    EXPECT_EQ(Column("titlesort"), QStringList({"とうきょう", ""}));
    EXPECT_TRUE(logic_->Modified());
    EXPECT_GT(view_.fills, fills);
    EXPECT_TRUE(Track(0).Modified());
    EXPECT_FALSE(Track(1).Modified());
}

// ---------------------------------------------------------------------------
// File operations
// ---------------------------------------------------------------------------

TEST_F(EditCommandsTest, DeleteAsksAndStopsAtTheFirstFailure) {
    MakeTitled({"1", "2", "3", "4"});
    FileCommands files(*logic_);
    {
        ScriptedMessages messages;
        // The queued answer No declines the confirmation, so nothing is deleted.
        messages.Answer(MsgResult::No);
        EXPECT_EQ(files.DeleteFiles({0, 1}), 0);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("2個のファイルを削除します。よろしいですか？"));
        EXPECT_EQ(messages.shown[0].caption, QStringLiteral("確認"));
        EXPECT_EQ(messages.shown[0].icon, MsgIcon::Question);
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_TRUE(fs::exists(Music("a.tst")));
    }
    {
        ScriptedMessages messages;
        messages.Answer(MsgResult::Yes);
        // Even an empty selection asks first, with a count of 0, and then deletes nothing.
        EXPECT_EQ(files.DeleteFiles({}), 0);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("0個のファイルを削除します。よろしいですか？"));
        EXPECT_EQ(Tracks().Count(), 4);
    }
    // The file of row 2 is gone already: rows 3 is deleted, row 2 fails, row 0 is untouched.
    fs::remove(Music("c.tst"));
    ScriptedMessages messages;
    // The first answer is for the confirmation and the second for the error message.
    messages.Answer(MsgResult::Yes);
    messages.Answer(MsgResult::Ok);
    // Rows go last first: row 3 (d.tst) is deleted, row 2 fails because c.tst is gone, and the run
    // stops there, so row 0 is never tried. One deletion is returned.
    EXPECT_EQ(files.DeleteFiles({0, 2, 3}), 1);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text, QStringLiteral("ファイルを削除できませんでした。\r\n") + Q(Music("c.tst")));
    EXPECT_EQ(messages.shown[1].caption, QStringLiteral("エラー"));
    EXPECT_EQ(messages.shown[1].icon, MsgIcon::Error);
    EXPECT_FALSE(fs::exists(Music("d.tst")));
    EXPECT_TRUE(fs::exists(Music("a.tst")));
    // Only the deleted row leaves the list; the row that failed stays.
    EXPECT_EQ(Column("title"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(logic_->PathList.Count(), 3);
    EXPECT_FALSE(logic_->Modified());
    // The rows after a deleted one are numbered anew in the grids.
    const int fills = view_.fills;
    messages.Answer(MsgResult::Yes);
    // Deleting row 0 shifts the rows after it, so the grids are filled again.
    EXPECT_EQ(files.DeleteFiles({0}), 1);
    EXPECT_GT(view_.fills, fills);
}

TEST_F(EditCommandsTest, MoveWithinAFileSystemAndOntoATakenName) {
    MakeTitled({"1", "2", "3", "4"});
    fs::create_directory(dir_ / "dest");
    // A file already named b.tst waits in the destination.
    WriteFileBytes(dir_ / "dest" / "b.tst", "taken");
    FileCommands files(*logic_);

    // Rows 3 and 2 move (last first); row 1 meets a taken name and the move stops there.
    ScriptedMessages messages;
    // Rows go last first: d and c move, b meets the taken name and fails, and the run stops there,
    // so a is not tried.
    EXPECT_EQ(files.MoveFiles(Q(dir_ / "dest"), {0, 1, 2, 3}), 2);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("ファイルを移動できませんでした。\r\n") + Q(Music("b.tst")));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("エラー"));
    EXPECT_EQ(ReadFileBytes(dir_ / "dest" / "b.tst"), "taken");
    EXPECT_TRUE(fs::exists(Music("b.tst")));
    EXPECT_TRUE(fs::exists(Music("a.tst")));
    EXPECT_EQ(ReadFileBytes(dir_ / "dest" / "c.tst"), "title=3\n");
    EXPECT_FALSE(fs::exists(Music("d.tst")));
    // Each moved track takes its new full path, and the path list follows it.
    EXPECT_EQ(Track(2).FileName(), Q(dir_ / "dest" / "c.tst"));
    EXPECT_EQ(Track(3).FileName(), Q(dir_ / "dest" / "d.tst"));
    EXPECT_TRUE(logic_->PathList.Contains(Q(dir_ / "dest" / "d.tst")));
    EXPECT_FALSE(logic_->PathList.Contains(Q(Music("d.tst"))));
    EXPECT_EQ(Text(3, "filename"), QStringLiteral("d.tst"));
    EXPECT_TRUE(view_.statuses.contains(QStringLiteral("移動中...") + Q(Music("d.tst"))));
    EXPECT_EQ(view_.statuses.last(), QStringLiteral("完了."));

    // Into the folder a file already lies in: nothing happens to it; others still move.
    view_.statuses.clear();
    // Even with a trailing separator the folder matches the one rows 2 and 3 already lie in, so
    // neither moves and 0 is returned.
    EXPECT_EQ(files.MoveFiles(Q(dir_ / "dest") + "/", {2, 3}), 0);
    EXPECT_EQ(Track(2).FileName(), Q(dir_ / "dest" / "c.tst"));
    // Row 0 already lies in music and stays, while row 2 goes back there.
    EXPECT_EQ(files.MoveFiles(Q(Music("")), {0, 2}), 1);
    EXPECT_TRUE(fs::exists(Music("c.tst")));
    EXPECT_EQ(view_.statuses.last(), QStringLiteral("完了."));
    // The moved track saves to its new place.
    logic_->StoreCellEdit(3, QStringLiteral("title"), QStringLiteral("moved"), nullptr);
    logic_->SaveTags();
    // The save writes to the track's new path under dest.
    EXPECT_NE(ReadFileBytes(dir_ / "dest" / "d.tst").find("title=moved"), std::string::npos);
}

// Runs `check` in a forked child with its own mount table and a tmpfs of `size` on
// `where`; 1 passed, 0 failed, -1 mounting is not allowed here.
int InPrivateTmpfs(const fs::path& where, const char* size, const std::function<bool()>& check) {
    // The check runs in a child process, so the mount and any state the check changes stay out of
    // the test process; results come back only through the exit code.
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const std::string options = std::string("size=") + size;
        // The mount tree is made recursively private in the new namespace first, so the tmpfs does
        // not reach the parent's mounts. Any failure exits with 3, a code the check never gives,
        // since it only leads to 0 or 1.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(3);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    // A child that did not exit normally, for example one killed by a signal, counts as failed.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 0;
    return WEXITSTATUS(status) == 3 ? -1 : WEXITSTATUS(status) == 0 ? 1 : 0;
}

TEST(FileMoveTest, AcrossFileSystemsCopiesThenRemovesAndNeverReplaces) {
    TempDir dir;
    fs::create_directory(dir / "other");
    // gtest assertions inside the child would not reach the parent, so each check prints its
    // failure and clears ok.
    const int result = InPrivateTmpfs(dir / "other", "64k", [&] {
        bool ok = true;
        const auto check = [&ok](bool c, const char* what) {
            if (!c) fprintf(stderr, "failed: %s\n", what);
            ok = ok && c;
        };
        // 10000 bytes fit the 64k tmpfs; the 100 KiB file below does not.
        WriteFileBytes(dir / "song.m4a", std::string(10000, 's'));
        ::chmod((dir / "song.m4a").c_str(), 0640);
        // The first entry is the access time and the second the modification time, with
        // nanoseconds, so the copy must keep the full mtime.
        struct timespec times[2] = {{1000000000, 5}, {1200000000, 123456789}};
        ::utimensat(AT_FDCWD, (dir / "song.m4a").c_str(), times, 0);
        // The target lies on the tmpfs, a different file system from the source's.
        check(MoveFileNoReplace(Q(dir / "song.m4a"), Q(dir / "other" / "song.m4a")) == 0, "moved");
        check(!fs::exists(dir / "song.m4a"), "source gone");
        check(ReadFileBytes(dir / "other" / "song.m4a") == std::string(10000, 's'), "content");
        struct stat st {};
        ::stat((dir / "other" / "song.m4a").c_str(), &st);
        check((st.st_mode & 07777) == 0640, "mode");
        check(st.st_mtim.tv_sec == 1200000000 && st.st_mtim.tv_nsec == 123456789, "mtime");

        // A taken name is refused; both files stay as they were.
        WriteFileBytes(dir / "other" / "taken", "old");
        WriteFileBytes(dir / "taken", "new");
        // An existing target is refused with EEXIST rather than replaced.
        check(MoveFileNoReplace(Q(dir / "taken"), Q(dir / "other" / "taken")) == EEXIST, "taken refused");
        check(ReadFileBytes(dir / "other" / "taken") == "old" && ReadFileBytes(dir / "taken") == "new", "both kept");

        // No room for the copy: the source stays and no partial copy is left.
        WriteFileBytes(dir / "big", std::string(100 * 1024, 'b'));
        // 100 KiB exceeds the 64k tmpfs, so the copy runs out of room.
        check(MoveFileNoReplace(Q(dir / "big"), Q(dir / "other" / "big")) == ENOSPC, "no space");
        check(fs::file_size(dir / "big") == 100 * 1024, "source kept");
        check(!fs::exists(dir / "other" / "big"), "no partial copy");
        return ok;
    });
    // A result of -1 means the environment forbids the mount, so the test is skipped rather than
    // failed.
    if (result < 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(result, 1);
}

TEST(FileMoveTest, AKilledMoveAcrossFileSystemsLeavesNoPartFileUnderTheName) {
    // A mover killed after its first block: before, the target name held a shorter file
    // (a valid shorter song for most formats) that also blocked a retry.
    TempDir dir;
    fs::create_directory(dir / "other");
    // This is 3 MiB, well within the 16m tmpfs.
    const std::string content(3 << 20, 's');  // three blocks of the copy
    const int result = InPrivateTmpfs(dir / "other", "16m", [&] {
        bool ok = true;
        const auto check = [&ok](bool c, const char* what) {
            if (!c) fprintf(stderr, "failed: %s\n", what);
            ok = ok && c;
        };
        WriteFileBytes(dir / "song.m4a", content);
        // A second fork does the move, so this child can kill it part way through.
        const pid_t mover = fork();
        if (mover == 0) {
            // The pause variable makes the mover stop at the first block of the copy; the wait
            // below sees it stopped because of WUNTRACED.
            setenv("SORVANE_PAUSE_AT", "move-copy:0", 1);
            _exit(MoveFileNoReplace(Q(dir / "song.m4a"), Q(dir / "other" / "song.m4a")));
        }
        int status = 0;
        check(waitpid(mover, &status, WUNTRACED) == mover && WIFSTOPPED(status), "stopped in the copy");
        ::kill(mover, SIGKILL);
        waitpid(mover, &status, 0);
        check(!fs::exists(dir / "other" / "song.m4a"), "nothing under the name");
        check(ReadFileBytes(dir / "song.m4a") == content, "source kept");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir / "other")) left.push_back(e.path().filename().string());
        // rfind from position 0 tests whether the name starts with the hidden temporary prefix.
        check(left.size() == 1 && left[0].rfind(".song.m4a.sorvane-", 0) == 0, "a hidden temporary");
        // A load of the folder removes the dead mover's temporary; a retry moves the file.
        TidyAfterKilledSaves(Q(dir / "other"));
        check(fs::is_empty(dir / "other"), "temporary removed");
        check(MoveFileNoReplace(Q(dir / "song.m4a"), Q(dir / "other" / "song.m4a")) == 0, "retried");
        check(ReadFileBytes(dir / "other" / "song.m4a") == content, "whole");
        check(!fs::exists(dir / "song.m4a"), "moved");
        return ok;
    });
    if (result < 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(result, 1);
}

TEST_F(EditCommandsTest, MoveAcrossFileSystemsThroughTheCommand) {
    MakeTitled({"1", "2"});
    fs::create_directory(dir_ / "usb");
    // The whole command runs in the child, so its changes to the track list are not seen by the
    // test process afterwards.
    const int result = InPrivateTmpfs(dir_ / "usb", "1m", [&] {
        ScriptedMessages messages;
        FileCommands files(*logic_);
        // Both rows move across file systems, and no message may be shown.
        const bool moved = files.MoveFiles(Q(dir_ / "usb"), {0, 1}) == 2 && messages.shown.empty();
        return moved && !fs::exists(Music("a.tst")) && ReadFileBytes(dir_ / "usb" / "b.tst") == "title=2\n" &&
               Track(0).FileName() == Q(dir_ / "usb" / "a.tst");
    });
    if (result < 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace sorv
