// The main window's command logic, driven without widgets: loading folders, the three
// passes of saving, the save question and the storing of cell edits, against the test
// plug-in's text "music files" in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <functional>

#include "AsUser.h"
#include "TestSupport.h"
#include "config/ConfigData.h"
#include "core/Session.h"
#include "data/Tracks.h"
#include "editor/CellRules.h"
#include "editor/CommandTable.h"
#include "editor/MainWindowLogic.h"
#include "editor/ServerWorkflows.h"
#include "host/TagEditorLib.h"
#include "platform/FileOps.h"
#include "platform/FileTime.h"
#include "platform/RenameJournal.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScriptedMessages;
using test::TempDir;
using test::WriteFileBytes;

using test::Q;

class FakeView : public IEditorView {
public:
    void SetStatusText(const QString& text) override { status = text; }
    void SetProgress(int, int) override {}
    void SetCaption(const QString& text) override { caption = text; }
    void SetCancelPanelVisible(bool visible) override { cancelPanel = visible; }
    void ProcessEvents() override {
        ++events;
        if (onEvents) onEvents(events);
    }
    void Repaint() override {
        if (onRepaint) onRepaint();
    }
    void BuildColumns(const FieldTable& fields) override { columns = static_cast<int>(fields.size()); }
    void FillGrids() override { ++fills; }
    void RemoveGridRow(int) override {}
    IColumnWidthTarget* ColumnWidths() override { return nullptr; }

    QString status, caption;
    bool cancelPanel = false;
    int events = 0, fills = 0, columns = 0;
    std::function<void(int)> onEvents;
    std::function<void()> onRepaint;
};

class EditorLogic : public ::testing::Test {
protected:
    void SetUp() override {
        // The "Test tags" plug-in serves .tst and .tsx.
        session_ = std::make_unique<Session>(Q(dir_ / "config.ini"));
        session_->Plugins().LoadPlugins(sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so"));
        config_ = &session_->Settings();
        logic_ = std::make_unique<MainWindowLogic>(view_, *session_);
        logic_->RebuildTabs();
        fs::create_directory(dir_ / "music");
    }
    void TearDown() override {
        logic_.reset();
        session_.reset();
    }

    fs::path Music(const std::string& name) const { return dir_ / "music" / name; }
    void Make(const std::string& name, const std::string& title) {
        WriteFileBytes(Music(name), "title=" + title + "\n");
    }
    void Open() { ASSERT_TRUE(logic_->OpenFolder(Q(dir_ / "music"))); }
    int Row(const std::string& name) const {
        for (int i = 0; i < session_->Tracks().Count(); ++i)
            if (session_->Tracks().Item(i).FileName() == Q(Music(name))) return i;
        return -1;
    }
    void Rename(const std::string& from, const QString& to) {
        const int row = Row(from);
        ASSERT_GE(row, 0) << from;
        ASSERT_TRUE(logic_->StoreCellEdit(row, QStringLiteral("filename"), to, nullptr));
    }
    // Names in the music folder that start with "." (temporaries, journals).
    QStringList Hidden() const {
        QStringList names;
        for (const auto& e : fs::directory_iterator(dir_ / "music"))
            if (e.path().filename().string().front() == '.')
                names << QString::fromStdString(e.path().filename().string());
        return names;
    }
    QStringList Listed() const {
        QStringList names;
        for (int i = 0; i < session_->Tracks().Count(); ++i) names << QFileInfo(session_->Tracks().Item(i).FileName()).fileName();
        return names;
    }

    TempDir dir_;
    FakeView view_;
    std::unique_ptr<Session> session_;
    TConfigData* config_ = nullptr;
    std::unique_ptr<MainWindowLogic> logic_;
};

TEST(EditorNames, UsableFileNames) {
    const struct {
        const char16_t* name;
        bool usable;
    } cases[] = {{u"01 Song.m4a", true}, {u"曲.m4a", true}, {u"", false},    {u".", false},         {u"..", false},
                 {u"a/b.m4a", false},    {u"a\\b", false},  {u"a:b", false}, {u"what?.m4a", false}, {u"a*b", false},
                 {u"\"q\"", false},      {u"<x>", false},   {u"a|b", false}, {u"...", true},
                 {u"a\nb.m4a", false},    {u"\tx", false},   {u"a\x1F", false}, {u"a\x7F", false},
                 {u"a\x80b", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsUsableFileName(QString::fromUtf16(c.name)), c.usable) << QString::fromUtf16(c.name).toStdString();
    // At most 255 UTF-8 bytes: 85 three-byte characters fit, 86 do not.
    EXPECT_TRUE(IsUsableFileName(QString(85, QChar(u'曲'))));
    EXPECT_FALSE(IsUsableFileName(QString(86, QChar(u'曲'))));
    EXPECT_FALSE(IsUsableFileName(QString(256, QChar(u'a'))));
}

TEST(EditorFileOps, RenameNeverReplaces) {
    TempDir dir;
    WriteFileBytes(dir / "a", "A");
    WriteFileBytes(dir / "b", "B");
    EXPECT_EQ(RenameNoReplace(Q(dir / "a"), Q(dir / "b")), EEXIST);
    EXPECT_EQ(ReadFileBytes(dir / "a"), "A");
    EXPECT_EQ(ReadFileBytes(dir / "b"), "B");
    EXPECT_EQ(RenameNoReplace(Q(dir / "a"), Q(dir / "c")), 0);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(ReadFileBytes(dir / "c"), "A");
    EXPECT_EQ(RenameNoReplace(Q(dir / "missing"), Q(dir / "d")), ENOENT);
    // Another name of the same file is taken like any other name.
    fs::create_hard_link(dir / "c", dir / "link");
    EXPECT_EQ(RenameNoReplace(Q(dir / "c"), Q(dir / "link")), EEXIST);
    EXPECT_TRUE(fs::exists(dir / "c"));
    EXPECT_TRUE(fs::exists(dir / "link"));
}

TEST(EditorFileOps, CaseOnlyDifference) {
    const struct {
        const char* from;
        const char* to;
        bool caseOnly;
    } cases[] = {{"/m/a.mp3", "/m/A.MP3", true},  {"/m/a.mp3", "/m/a.mp3", false}, {"/m/a.mp3", "/m/b.mp3", false},
                 {"/m/a.mp3", "/M/a.mp3", true},  {"/m/é.mp3", "/m/É.mp3", true},  {"/m/a.mp3", "/m/a.mp3 ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(DiffersInLetterCaseOnly(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.caseOnly)
            << c.from << " " << c.to;
}

TEST(EditorFileOps, WriteObstaclesAreNamed) {
    TempDir dir;
    WriteFileBytes(dir / "song", "tags");
    EXPECT_EQ(FindWriteObstacle(Q(dir / "song")), WriteObstacle::None);
    EXPECT_EQ(FindWriteObstacle(Q(dir / "missing")), WriteObstacle::Missing);
    EXPECT_EQ(FindWriteObstacle(Q(dir.path())), WriteObstacle::Missing);  // a folder

    // Permissions mean nothing to root: checked as an unprivileged user.
    fs::create_directory(dir / "open");
    fs::create_directory(dir / "closed");
    WriteFileBytes(dir / "open/locked", "tags");
    WriteFileBytes(dir / "closed/free", "tags");
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "open", fs::perms::all);
    fs::permissions(dir / "open/locked", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "closed", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "closed/free", fs::perms::all);
    EXPECT_TRUE(test::PassesAsUnprivilegedUser([&] {
        return FindWriteObstacle(Q(dir / "open/locked")) == WriteObstacle::FileNotWritable &&
               FindWriteObstacle(Q(dir / "closed/free")) == WriteObstacle::FolderNotWritable;
    }));

    // A read-only mount and a full one, in a mount table of the test's own.
    fs::create_directory(dir / "mnt");
    const int mounted = test::InPrivateTmpfs(dir / "mnt", 64, [&] {
        const fs::path song = dir / "mnt/song";
        WriteFileBytes(song, std::string(40 * 1024, 'x'));  // a copy of it does not fit
        const bool full = FindWriteObstacle(Q(song)) == WriteObstacle::NoSpace;
        fs::resize_file(song, 1024);
        const bool roomy = FindWriteObstacle(Q(song)) == WriteObstacle::None;
        const bool ro = mount(nullptr, (dir / "mnt").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 &&
                        FindWriteObstacle(Q(song)) == WriteObstacle::ReadOnlyFileSystem;
        return full && roomy && ro;
    });
    if (mounted < 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(mounted, 1);
}

TEST(EditorPathList, ComparesExactlyAndKeepsOrder) {
    // File names differing only in letter case are different files here.
    TPathList list;
    EXPECT_TRUE(list.Add(QStringLiteral("/m/A.MP3")));
    EXPECT_FALSE(list.Add(QStringLiteral("/m/A.MP3")));
    EXPECT_TRUE(list.Add(QStringLiteral("/m/a.mp3")));
    EXPECT_TRUE(list.Add(QStringLiteral("/m/b.mp3")));
    list.ReplacePath(QStringLiteral("/M/A.mp3"), QStringLiteral("/m/x"));  // no such entry
    list.ReplacePath(QStringLiteral("/m/a.mp3"), QStringLiteral("/m/tmp#2"));
    EXPECT_EQ(list.Items(), QStringList({"/m/A.MP3", "/m/tmp#2", "/m/b.mp3"}));
    EXPECT_FALSE(list.Contains(QStringLiteral("/m/a.mp3")));
    EXPECT_FALSE(list.Remove(QStringLiteral("/M/B.MP3")));
    EXPECT_TRUE(list.Remove(QStringLiteral("/m/b.mp3")));
    EXPECT_EQ(list.Count(), 2);
}

TEST(EditorCommands, TableIsConsistent) {
    // Every entry's holder exists before it, and names are unique across the three menus.
    QSet<QString> names;
    for (auto table : {MainMenuEntries(), EditingPopupEntries(), ShellTreePopupEntries()}) {
        QSet<QString> menus;
        for (const MenuEntry& e : table) {
            if (*e.parent) {
                EXPECT_TRUE(menus.contains(QString::fromLatin1(e.parent))) << e.name;
            }
            if (e.kind == MenuKind::Menu) menus.insert(QString::fromLatin1(e.name));
            if (e.kind == MenuKind::Separator) continue;
            EXPECT_FALSE(names.contains(QString::fromLatin1(e.name))) << e.name;
            names.insert(QString::fromLatin1(e.name));
            EXPECT_EQ(FindMenuEntry(e.name), &e);
        }
    }
    EXPECT_TRUE(CommandAvailable(Command::Save));
}

TEST_F(EditorLogic, OpenFolderListsOneFolderSortedAndUnmodified) {
    Make("c.tst", "C");
    Make("a.tsx", "A");
    Make("b.tst", "B");
    fs::create_directory(Music("sub"));
    Make("sub/d.tst", "D");
    WriteFileBytes(Music("notes.txt"), "x");
    Open();
    EXPECT_EQ(Listed(), QStringList({"a.tsx", "b.tst", "c.tst"}));
    EXPECT_EQ(logic_->PathList.Count(), 3);
    EXPECT_FALSE(logic_->Modified());
    EXPECT_EQ(view_.caption, QStringLiteral("Sorvane"));
    EXPECT_EQ(view_.status, QStringLiteral("完了."));
    EXPECT_FALSE(view_.cancelPanel);
}

TEST_F(EditorLogic, DropsTakeOneLevelOfSubfoldersAndListAFileOnce) {
    Make("a.tst", "A");
    fs::create_directories(Music("sub/inner"));
    Make("sub/b.tst", "B");
    Make("sub/inner/c.tst", "C");
    const QString a = Q(Music("a.tst"));
    logic_->DropPaths({Q(dir_ / "music"), a, a.toUpper().replace(QStringLiteral("A.TST"), QStringLiteral("a.tst"))});
    EXPECT_EQ(logic_->PathList.Count(), 2);
    EXPECT_EQ(session_->Tracks().Count(), 2);
    EXPECT_EQ(logic_->PathList.IndexOf(Q(Music("sub/inner/c.tst"))), -1);
}

TEST_F(EditorLogic, AFolderListingTakesEveryServedExtensionAndOnlyFiles) {
    Make("a.tst", "A");
    Make("B.TSX", "B");
    Make(".h.tst", "H");
    WriteFileBytes(Music("notes.txt"), "x");
    fs::create_directories(Music("d.tst"));  // a folder with a served name
    Make("d.tst/e.tst", "E");
    fs::create_directories(Music(".hidden"));
    Make(".hidden/f.tst", "F");
    fs::create_symlink(Music("a.tst"), Music("link.tst"));
    fs::create_symlink(Music("gone.tst"), Music("dead.tst"));
    fs::create_symlink(dir_ / "music", Music("up"));  // one level only: no loop

    QStringList names;
    for (const QString& path : ListFolderFiles(Q(dir_ / "music"), session_->Plugins(), false))
        names << QFileInfo(path).fileName();
    names.sort();
    EXPECT_EQ(names, QStringList({".h.tst", "B.TSX", "a.tst", "link.tst"}));

    // A drop goes one level down into visible subfolders (a link to one included).
    logic_->DropPaths({Q(dir_ / "music")});
    QStringList listed = Listed();
    listed.sort();
    EXPECT_EQ(listed, QStringList({".h.tst", ".h.tst", "B.TSX", "B.TSX", "a.tst", "a.tst", "e.tst", "link.tst",
                                   "link.tst"}));
}

TEST_F(EditorLogic, UnreadableFilesAreReportedAndDropped) {
    // An empty file gives the plug-in nothing to read.
    for (const char* name : {"a.tst", "c.tst", "e.tst"}) Make(name, name);
    for (const char* name : {"b.tst", "d.tst"}) WriteFileBytes(Music(name), "");
    const struct {
        std::vector<MsgResult> answers;
        int shown;
        int tracks;
        int paths;
    } cases[] = {
        {{MsgResult::Ok, MsgResult::Ok}, 2, 3, 3},  // both reported, both paths dropped
        {{MsgResult::Cancel}, 1, -1, 4},            // Cancel ends the load; only that path goes
    };
    for (const auto& c : cases) {
        ScriptedMessages messages;
        for (MsgResult r : c.answers) messages.Answer(r);
        logic_->ClearItems();
        logic_->DropPaths({Q(dir_ / "music")});
        EXPECT_EQ(messages.shown.size(), static_cast<size_t>(c.shown));
        EXPECT_EQ(messages.unexpected, 0);
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("読み込みに失敗しました。\r\n")));
        EXPECT_EQ(messages.shown[0].caption, QStringLiteral("エラー"));
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::OkCancel);
        if (c.tracks >= 0) {
            EXPECT_EQ(session_->Tracks().Count(), c.tracks);
        }
        EXPECT_EQ(logic_->PathList.Count(), c.paths);
        EXPECT_FALSE(view_.cancelPanel);
    }
}

TEST_F(EditorLogic, FilesFromTheOpenDialogAreTestReadFirst) {
    Make("a.tst", "A");
    WriteFileBytes(Music("empty.tst"), "");
    WriteFileBytes(Music("notes.txt"), "x");
    Make("b.tst", "B");
    const struct {
        std::vector<std::string> files;
        std::vector<MsgResult> answers;
        QStringList listed;
    } cases[] = {
        {{"a.tst", "empty.tst", "notes.txt", "b.tst"}, {MsgResult::Ok, MsgResult::Ok}, {"a.tst", "b.tst"}},
        {{"a.tst", "empty.tst", "b.tst"}, {MsgResult::Cancel}, {"a.tst"}},  // Cancel stops adding
        {{"a.tst", "a.tst"}, {}, {"a.tst"}},
    };
    for (const auto& c : cases) {
        logic_->ClearItems();
        ScriptedMessages messages;
        for (MsgResult r : c.answers) messages.Answer(r);
        QStringList files;
        for (const std::string& f : c.files) files << Q(Music(f));
        logic_->AddFiles(files);
        EXPECT_EQ(messages.shown.size(), c.answers.size());
        EXPECT_EQ(messages.unexpected, 0);
        for (const auto& shown : messages.shown)
            EXPECT_TRUE(shown.text.startsWith(QStringLiteral("読み込みに失敗しました。\r\n")))
                << shown.text.toStdString();
        EXPECT_EQ(Listed(), c.listed);
        EXPECT_EQ(logic_->PathList.Count(), c.listed.size());
    }
}

TEST_F(EditorLogic, CancelKeepsLoadedTracksAndAllPaths) {
    for (int i = 0; i < 10; ++i) Make("t" + std::to_string(i) + ".tst", "T");
    view_.onEvents = [this](int n) {
        if (n == 3) logic_->CancelRequested = true;
    };
    logic_->DropPaths({Q(dir_ / "music")});
    EXPECT_EQ(session_->Tracks().Count(), 3);
    EXPECT_EQ(logic_->PathList.Count(), 10);
}

TEST_F(EditorLogic, TabChangeDuringLoadLeavesOnlyItsOwnTracks) {
    for (int i = 0; i < 6; ++i) Make("t" + std::to_string(i) + ".tst", "T");
    ASSERT_EQ(logic_->Tabs().size(), 2);
    view_.onEvents = [this](int n) {
        if (n == 2) logic_->ChangeTab(1);
    };
    logic_->DropPaths({Q(dir_ / "music")});
    view_.onEvents = nullptr;
    EXPECT_EQ(logic_->CurrentTab(), 1);
    EXPECT_EQ(session_->Tracks().Count(), 6);  // the tab's own load; the interrupted one added nothing more
    EXPECT_EQ(logic_->PathList.Count(), 6);
}

TEST_F(EditorLogic, ADropDuringALoadKeepsTheFilesNotReadYet) {
    for (int i = 0; i < 6; ++i) Make("t" + std::to_string(i) + ".tst", "T");
    fs::create_directory(dir_ / "more");
    WriteFileBytes(dir_ / "more" / "x.tst", "title=X\n");
    view_.onEvents = [this](int n) {
        if (n == 2) logic_->DropPaths({Q(dir_ / "more" / "x.tst")});
    };
    logic_->DropPaths({Q(dir_ / "music")});
    view_.onEvents = nullptr;
    EXPECT_EQ(logic_->PathList.Count(), 7);
    EXPECT_EQ(session_->Tracks().Count(), 7);
}

TEST_F(EditorLogic, CellEditsAreStoredAndMarkTheWindow) {
    Make("a.tst", "Old");
    Open();
    ASSERT_TRUE(logic_->StoreCellEdit(0, QStringLiteral("title"), QStringLiteral("新しい"), nullptr));
    EXPECT_EQ(logic_->CellText(session_->Tracks().Item(0), QStringLiteral("title")), QStringLiteral("新しい"));
    ASSERT_TRUE(logic_->StoreCellEdit(0, QStringLiteral("filename"), QStringLiteral("曲.tst"), nullptr));
    EXPECT_EQ(session_->Tracks().Item(0).RawText("filename"), QStringLiteral("曲.tst").toUtf8());
    EXPECT_TRUE(logic_->Modified());
    EXPECT_EQ(view_.caption, QStringLiteral("Sorvane *"));
}

// The cell rules the window asks: what a refused edit writes back (at once, or for a list
// text still being typed, when editing leaves the cell), the byte limit and the cut mark.
TEST_F(EditorLogic, CellRulesAnswerForTheTracksOfTheRows) {
    session_->Plugins().LoadPlugins(sorv::test::Q(sorv::test::TestPluginDir() / "index_genre/*.so"));
    logic_->RebuildTabs();
    logic_->ChangeTab(0);  // "全般": genre is a list-text column over a list-index field
    WriteFileBytes(Music("a.tig"), "title=A\ngenre=1\n");
    Open();
    ASSERT_EQ(session_->Tracks().Count(), 1);
    CellRules rules(*logic_);
    const QString genre = QStringLiteral("genre");
    const int gridA = 0, gridB = 0;

    EXPECT_EQ(rules.Changed(&gridA, 0, genre, QStringLiteral("country"), false), std::nullopt);
    EXPECT_EQ(session_->Tracks().Item(0).GetValue("genre"), TagValue(int32_t{2}));
    EXPECT_EQ(rules.Changed(&gridA, 0, genre, QStringLiteral("Jazz"), false), QStringLiteral("Country"));
    // Typed letter by letter: kept in the editor, written back once editing leaves that cell.
    EXPECT_EQ(rules.Changed(&gridA, 0, genre, QStringLiteral("Co"), true), std::nullopt);
    EXPECT_EQ(rules.EditLeft(&gridB, 0, genre), std::nullopt);
    EXPECT_EQ(rules.EditLeft(&gridA, 0, QStringLiteral("title")), std::nullopt);
    EXPECT_EQ(rules.EditLeft(&gridA, 0, genre), QStringLiteral("Country"));
    EXPECT_EQ(rules.EditLeft(&gridA, 0, genre), std::nullopt);
    // Rows and fields of no track take anything and write nothing back.
    EXPECT_EQ(rules.Changed(&gridA, 5, genre, QStringLiteral("Jazz"), false), std::nullopt);
    EXPECT_EQ(rules.Changed(&gridA, 0, QString(), QStringLiteral("Jazz"), false), std::nullopt);

    EXPECT_TRUE(rules.Fits(0, QStringLiteral("title"), QString(255, QChar(u'a'))));
    EXPECT_FALSE(rules.Fits(0, QStringLiteral("title"), QString(256, QChar(u'a'))));
    EXPECT_TRUE(rules.Fits(3, QStringLiteral("title"), QString(256, QChar(u'a'))));
    EXPECT_TRUE(rules.Fits(0, QString(), QString(256, QChar(u'a'))));
    EXPECT_FALSE(rules.CutMark(0, QStringLiteral("title")));
    EXPECT_FALSE(rules.CutMark(7, QStringLiteral("title")));

    // A memo's refer button edits the text in a dialog; a field without a callback does nothing.
    EXPECT_EQ(rules.ReferClick(0, QStringLiteral("comment")).action, CellRules::Refer::Action::EditMemo);
    EXPECT_EQ(rules.ReferClick(0, QStringLiteral("title")).action, CellRules::Refer::Action::None);
    EXPECT_EQ(rules.ReferClick(4, QStringLiteral("comment")).action, CellRules::Refer::Action::None);
}

// One server workflow at a time: the list stays as it is while it runs, also after one
// that failed; the artwork search runs for a listed track only, a network failure shown.
TEST_F(EditorLogic, ServerWorkflowsRunOneAtATime) {
    Make("a.tst", "A");
    Open();
    ServerWorkflows workflows(*logic_, *config_);
    int waits = 0, runs = 0;
    workflows.SetWaitHook([&waits] { ++waits; });
    workflows.Run([&] {
        ++runs;
        EXPECT_TRUE(workflows.Busy());
        EXPECT_TRUE(logic_->WorkflowRunning());
        workflows.Run([&] { ++runs; });  // refused while one runs
    });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(workflows.Busy());
    EXPECT_FALSE(logic_->WorkflowRunning());
    EXPECT_THROW(workflows.Run([] { throw std::runtime_error("failed"); }), std::runtime_error);
    EXPECT_FALSE(workflows.Busy());
    EXPECT_FALSE(logic_->WorkflowRunning());

    ScriptedMessages messages;
    int searches = 0;
    const auto search = [&](const ArtworkQuery& query, const ArtworkHost& host) {
        ++searches;
        EXPECT_EQ(query.folder, Q(Music("")));
        host.showStatus(QStringLiteral("searching"));
        EXPECT_EQ(view_.status, QStringLiteral("searching"));
        throw WebError(QString::fromUtf8(kHttpOpenUrlError));
    };
    for (int row : {-1, 1}) workflows.GetArtwork(row, search);
    EXPECT_EQ(searches, 0);
    workflows.GetArtwork(0, search);
    EXPECT_EQ(searches, 1);
    ASSERT_EQ(messages.shown.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(messages.shown[i].text, QStringLiteral("項目を選択してください。"));
        EXPECT_EQ(messages.shown[i].icon, MsgIcon::Warning);
    }
    EXPECT_EQ(messages.shown[2].text, QString::fromUtf8(kHttpOpenUrlError));
    EXPECT_EQ(messages.shown[2].caption, QStringLiteral("Sorvane"));
    EXPECT_EQ(messages.shown[2].icon, MsgIcon::Error);
}

TEST_F(EditorLogic, AnEditOfAFieldTheTrackLacksMarksTheWindow) {
    // A file of the plug-in without fields, on the general tab, which has a title column.
    session_->Plugins().LoadPlugins(sorv::test::Q(sorv::test::TestPluginDir() / "no_fields/*.so"));
    logic_->RebuildTabs();
    logic_->ChangeTab(0);
    WriteFileBytes(Music("a.nof"), "other=1\n");
    Open();
    ASSERT_EQ(session_->Tracks().Count(), 1);
    ASSERT_FALSE(logic_->Modified());
    QString writeBack = QStringLiteral("untouched");
    EXPECT_TRUE(logic_->StoreCellEdit(0, QStringLiteral("title"), QStringLiteral("typed"), &writeBack));
    EXPECT_EQ(writeBack, QStringLiteral("untouched"));  // the cell keeps what was typed
    EXPECT_EQ(session_->Tracks().Item(0).FindValue("title"), -1);
    EXPECT_TRUE(logic_->Modified());
    EXPECT_EQ(view_.caption, QStringLiteral("Sorvane *"));
}

TEST_F(EditorLogic, AddedFilesTakeTheirPlaceInTheSortOrder) {
    Make("a.tst", "C");
    Make("b.tst", "A");
    Make("c.tst", "B");
    logic_->ChangeTab(0);
    logic_->AddFiles({Q(Music("a.tst")), Q(Music("b.tst"))});
    logic_->SortBy(QStringLiteral("title"));
    EXPECT_EQ(Listed(), QStringList({"b.tst", "a.tst"}));
    logic_->AddFiles({Q(Music("c.tst"))});
    EXPECT_EQ(Listed(), QStringList({"b.tst", "c.tst", "a.tst"}));
}

TEST_F(EditorLogic, AFolderLoadRemovesTheTemporariesOfKilledSavesWhoseFileIsGone) {
    Make("a.tst", "A");
    // Left by saves that died: one whose file was renamed since, one whose file is there
    // (the next save of that file removes it), and one a live save holds locked.
    WriteFileBytes(Music(".gone.tst.sorvane-000000"), "half");
    WriteFileBytes(Music(".a.tst.sorvane-000003"), "half");
    WriteFileBytes(Music(".busy.tst.sorvane-000000"), "being written");
    const int held = ::open(Music(".busy.tst.sorvane-000000").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Open();
    ::close(held);
    EXPECT_EQ(Listed(), QStringList({"a.tst"}));
    QStringList hidden = Hidden();
    hidden.sort();
    EXPECT_EQ(hidden, QStringList({".a.tst.sorvane-000003", ".busy.tst.sorvane-000000"}));
}

TEST_F(EditorLogic, ConfirmSaveAnswers) {
    Make("a.tst", "Old");
    const struct {
        MsgResult answer;
        bool goesOn;
        const char* onDisk;
    } cases[] = {{MsgResult::Cancel, false, "Old"}, {MsgResult::No, true, "Old"}, {MsgResult::Yes, true, "New"}};
    for (const auto& c : cases) {
        Open();
        logic_->StoreCellEdit(0, QStringLiteral("title"), QStringLiteral("New"), nullptr);
        ScriptedMessages messages;
        messages.Answer(c.answer);
        EXPECT_EQ(logic_->ConfirmSave(), c.goesOn);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("タグ情報は変更されています。保存しますか？"));
        EXPECT_EQ(messages.shown[0].caption, QStringLiteral("確認"));
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNoCancel);
        EXPECT_EQ(logic_->Modified(), !c.goesOn);
        EXPECT_NE(ReadFileBytes(Music("a.tst")).find(std::string("title=") + c.onDisk), std::string::npos);
        logic_->SetModified(false);
        WriteFileBytes(Music("a.tst"), "title=Old\n");
    }
}

TEST_F(EditorLogic, AddingFilesAsksBeforeReloadingUnsavedEdits) {
    // Adding reloads every listed file; unsaved edits are asked about first.
    Make("a.tst", "Old");
    Make("b.tst", "B");
    const struct {
        MsgResult answer;
        int tracks;
        const char* title;
    } cases[] = {{MsgResult::Cancel, 1, "New"}, {MsgResult::No, 2, "Old"}};
    for (const auto& c : cases) {
        logic_->ClearItems();
        logic_->AddFiles({Q(Music("a.tst"))});
        ASSERT_EQ(session_->Tracks().Count(), 1);
        logic_->StoreCellEdit(0, QStringLiteral("title"), QStringLiteral("New"), nullptr);
        ScriptedMessages messages;
        messages.Answer(c.answer);
        logic_->DropPaths({Q(Music("b.tst"))});
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(session_->Tracks().Count(), c.tracks);
        EXPECT_EQ(logic_->CellText(session_->Tracks().Item(0), QStringLiteral("title")), QString(c.title));
        logic_->SetModified(false);
    }
}

TEST_F(EditorLogic, SaveSwapsTwoNamesThroughTemporaryNames) {
    Make("01.tst", "One");
    Make("02.tst", "Two");
    Open();
    Rename("01.tst", QStringLiteral("02.tst"));
    Rename("02.tst", QStringLiteral("01.tst"));
    ScriptedMessages messages;
    logic_->SaveTags();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_NE(ReadFileBytes(Music("02.tst")).find("title=One"), std::string::npos);
    EXPECT_NE(ReadFileBytes(Music("01.tst")).find("title=Two"), std::string::npos);
    EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
    EXPECT_FALSE(logic_->Modified());
    EXPECT_EQ(view_.status, QStringLiteral("完了."));
    EXPECT_TRUE(logic_->PathList.Contains(Q(Music("01.tst"))));
    EXPECT_TRUE(logic_->PathList.Contains(Q(Music("02.tst"))));
}

TEST_F(EditorLogic, ASaveWritesOnlyTheTracksTheUserChanged) {
    constexpr int64_t kPast = 1400000000LL * 1000000000LL;
    for (const char* name : {"a", "b", "c"}) Make(std::string(name) + ".tst", name);
    Open();
    // The plug-in reports no charset; guessing one at load changes nothing in the files.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(session_->Tracks().Item(i).Modified()) << i;
    for (const char* name : {"a.tst", "b.tst", "c.tst"}) WriteModificationTime(Q(Music(name)), kPast);
    config_->KeepDateTime = false;
    ASSERT_TRUE(logic_->StoreCellEdit(Row("b.tst"), QStringLiteral("title"), QStringLiteral("New"), nullptr));
    ScriptedMessages messages;
    logic_->SaveTags();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_NE(ReadFileBytes(Music("b.tst")).find("title=New"), std::string::npos);
    EXPECT_GT(ReadModificationTime(Q(Music("b.tst"))), kPast);
    for (const char* name : {"a", "c"}) {
        const std::string file = std::string(name) + ".tst";
        EXPECT_EQ(ReadFileBytes(Music(file)), "title=" + std::string(name) + "\n");
        EXPECT_EQ(ReadModificationTime(Q(Music(file))), kPast) << file;
    }
}

TEST_F(EditorLogic, SaveNeverReplacesAnotherFile) {
    Make("a.tst", "A");
    WriteFileBytes(Music("taken.txt"), "someone else's");
    Open();
    Rename("a.tst", QStringLiteral("taken.txt"));
    ScriptedMessages messages;
    logic_->SaveTags();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("ファイル名を変更できませんでした。\r\n") + Q(Music("taken.txt")));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("エラー"));
    EXPECT_EQ(ReadFileBytes(Music("taken.txt")), "someone else's");
    // Back under its old name, with its tags written; the list shows the name on disk.
    EXPECT_EQ(session_->Tracks().Item(0).FileName(), Q(Music("a.tst")));
    EXPECT_NE(ReadFileBytes(Music("a.tst")).find("title=A"), std::string::npos);
    EXPECT_EQ(session_->Tracks().Item(0).RawText("filename"), QByteArray("a.tst"));
    EXPECT_FALSE(logic_->Modified());
}

TEST_F(EditorLogic, ANameTakenBetweenThePassesShowsTheNameOnDisk) {
    // b.tst is free when the save starts; another program takes it while a waits under
    // its temporary name (the second repaint comes before the final renames).
    Make("a.tst", "A");
    Open();
    Rename("a.tst", QStringLiteral("b.tst"));
    int repaints = 0;
    view_.onRepaint = [&] {
        if (++repaints == 2) WriteFileBytes(Music("b.tst"), "someone else's");
    };
    ScriptedMessages messages;
    logic_->SaveTags();
    view_.onRepaint = nullptr;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("ファイル名を変更できませんでした。\r\n") + Q(Music("b.tst")));
    EXPECT_EQ(ReadFileBytes(Music("b.tst")), "someone else's");
    EXPECT_NE(ReadFileBytes(Music("a.tst")).find("title=A"), std::string::npos);
    EXPECT_EQ(session_->Tracks().Item(0).RawText("filename"), QByteArray("a.tst"));
    EXPECT_TRUE(Hidden().isEmpty()) << Hidden().join(' ').toStdString();
}

TEST_F(EditorLogic, AHardLinkedTargetIsATakenName) {
    // "b.lnk" is another name of a.tst's file: the rename must be refused, not "done" by a
    // rename() that does nothing, which left the file as tmp#1.
    Make("a.tst", "A");
    fs::create_hard_link(Music("a.tst"), Music("b.lnk"));
    Open();
    Rename("a.tst", QStringLiteral("b.lnk"));
    ScriptedMessages messages;
    logic_->SaveTags();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("ファイル名を変更できませんでした。\r\n") + Q(Music("b.lnk")));
    EXPECT_TRUE(Hidden().isEmpty());
    EXPECT_TRUE(fs::exists(Music("a.tst")));
    EXPECT_EQ(session_->Tracks().Item(0).FileName(), Q(Music("a.tst")));
    EXPECT_TRUE(logic_->PathList.Contains(Q(Music("a.tst"))));
}

TEST_F(EditorLogic, TemporaryNamesKeepTheExtensionAndAreHidden) {
    // Other files under the first temporary names do not stop the save: the next free one
    // is taken; when every one is taken, pass 1 stops and pass 2 renames directly.
    Make("a.tst", "A");
    Make("b.tst", "B");
    Open();
    const QString first = RenameTemporaryName(Q(Music("")), QStringLiteral("a.tst"), {});
    EXPECT_EQ(first, QStringLiteral(".a.tst.sorvane-rename-000000.tst"));
    for (int i = 0; i < 15; ++i)
        WriteFileBytes(
            Music(QStringLiteral(".a.tst.sorvane-rename-%1.tst").arg(i, 6, 10, QLatin1Char('0')).toStdString()),
            "in the way");
    EXPECT_EQ(RenameTemporaryName(Q(Music("")), QStringLiteral("a.tst"), {}),
              QStringLiteral(".a.tst.sorvane-rename-000015.tst"));
    EXPECT_EQ(RenameTemporaryName(Q(Music("")), QStringLiteral("a.tst"),
                                  {QStringLiteral(".a.tst.sorvane-rename-000015.tst")}),
              QString());
    // A long name is shortened before the marker; the name stays within 255 bytes.
    const QString longName = QString(84, QChar(u'曲')) + QStringLiteral(".tst");
    const QString longTemp = RenameTemporaryName(Q(Music("")), longName, {});
    EXPECT_TRUE(longTemp.startsWith(QStringLiteral(".曲")));
    EXPECT_TRUE(longTemp.endsWith(QStringLiteral(".sorvane-rename-000000.tst")));
    EXPECT_LE(longTemp.toUtf8().size(), 255);

    Rename("a.tst", QStringLiteral("c.tst"));
    Rename("b.tst", QStringLiteral("d.tst"));
    ScriptedMessages messages;
    logic_->SaveTags();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_NE(ReadFileBytes(Music("c.tst")).find("title=A"), std::string::npos);
    EXPECT_NE(ReadFileBytes(Music("d.tst")).find("title=B"), std::string::npos);

    WriteFileBytes(Music(".c.tst.sorvane-rename-000015.tst"), "in the way");
    for (int i = 0; i < 15; ++i)
        fs::rename(Music(QStringLiteral(".a.tst.sorvane-rename-%1.tst").arg(i, 6, 10, QLatin1Char('0')).toStdString()),
                   Music(QStringLiteral(".c.tst.sorvane-rename-%1.tst").arg(i, 6, 10, QLatin1Char('0')).toStdString()));
    Rename("c.tst", QStringLiteral("e.tst"));
    logic_->SaveTags();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("ファイル名を変更できませんでした。\r\n") + Q(Music("c.tst")));
    EXPECT_TRUE(fs::exists(Music("e.tst")));  // pass 2 renamed it directly
    EXPECT_FALSE(fs::exists(Music("c.tst")));
    EXPECT_EQ(Hidden().size(), 16);  // the other files' names, untouched
}

TEST_F(EditorLogic, UnusableNamesKeepTheFileWhereItIs) {
    Make("a.tst", "A");
    fs::create_directory(Music("sub"));
    const QString invalid = QStringLiteral("\r\n\\/:*?\"<>|");
    const struct {
        QString name;
    } cases[] = {{QStringLiteral("what?.tst")},
                 {QStringLiteral("sub/a.tst")},
                 {QStringLiteral("../a.tst")},
                 {QStringLiteral("")},
                 {QStringLiteral("..")},
                 {QStringLiteral("line\nbreak.tst")},
                 {QStringLiteral("tab\t.tst")},
                 {QStringLiteral("del\x7F.tst")}};
    for (const auto& c : cases) {
        Open();
        Rename("a.tst", c.name);
        ScriptedMessages messages;
        logic_->SaveTags();
        ASSERT_EQ(messages.shown.size(), 1u) << c.name.toStdString();
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("ファイル名に使用できない文字が含まれています。\r\n") +
                                              Q(dir_ / "music") + "/" + c.name + invalid);
        EXPECT_TRUE(fs::exists(Music("a.tst"))) << c.name.toStdString();
        EXPECT_FALSE(fs::exists(Music("sub/a.tst")));
        EXPECT_FALSE(fs::exists(dir_ / "a.tst"));
        EXPECT_TRUE(Hidden().isEmpty());
    }
}

TEST_F(EditorLogic, AFileNameEditLongerThan255BytesIsRefusedWhole) {
    Make("a.tst", "A");
    Open();
    const QString longName = QString(84, QChar(u'曲')) + QStringLiteral(".tst");  // 256 bytes
    ScriptedMessages messages;
    QString writeBack;
    EXPECT_FALSE(logic_->StoreCellEdit(0, QStringLiteral("filename"), longName, &writeBack));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("ファイル名に使用できない文字が含まれています。\r\n") +
                                          Q(Music("")) + longName + QStringLiteral("\r\n\\/:*?\"<>|"));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("エラー"));
    EXPECT_EQ(writeBack, QStringLiteral("a.tst"));
    EXPECT_EQ(session_->Tracks().Item(0).RawText("filename"), QByteArray("a.tst"));
    EXPECT_FALSE(logic_->Modified());
    // 255 bytes still fit.
    const QString fits = QString(83, QChar(u'曲')) + QStringLiteral("ab.tst");
    EXPECT_TRUE(logic_->StoreCellEdit(0, QStringLiteral("filename"), fits, nullptr));
    EXPECT_EQ(session_->Tracks().Item(0).RawText("filename"), fits.toUtf8());
}

TEST_F(EditorLogic, AnUnusableNameDoesNotGiveUpTheOldName) {
    // b's wanted name can never be given; if b left its name for a temporary one, a
    // could take "b.tst" and b would be stranded under its temporary name.
    Make("a.tst", "A");
    Make("b.tst", "B");
    Open();
    Rename("a.tst", QStringLiteral("b.tst"));
    Rename("b.tst", QStringLiteral("x?.tst"));
    ScriptedMessages messages;
    logic_->SaveTags();
    EXPECT_TRUE(Hidden().isEmpty());
    EXPECT_NE(ReadFileBytes(Music("a.tst")).find("title=A"), std::string::npos);
    EXPECT_NE(ReadFileBytes(Music("b.tst")).find("title=B"), std::string::npos);
    EXPECT_EQ(messages.shown.size(), 2u);  // one per refused name, no write error
    // a's wanted name stays held by b, so a is refused before any file moves; both show
    // the names they have on disk, and their tags are written.
    EXPECT_EQ(session_->Tracks().Item(Row("a.tst")).RawText("filename"), QByteArray("a.tst"));
    EXPECT_EQ(session_->Tracks().Item(Row("b.tst")).RawText("filename"), QByteArray("b.tst"));
    EXPECT_FALSE(session_->Tracks().Item(Row("a.tst")).Modified());
    EXPECT_FALSE(logic_->Modified());
}

TEST_F(EditorLogic, TakenNamesAreRefusedBeforeAnyFileMoves) {
    // a -> b.tst, b -> c.dat where c.dat is a file outside the list: b cannot have its
    // name, so it stays, and then a cannot have b.tst either. Before, b left its name for
    // a temporary one, a took b.tst, and b was stranded without extension.
    Make("a.tst", "A");
    Make("b.tst", "B");
    WriteFileBytes(Music("c.dat"), "not ours");
    Make("x.tst", "X");
    Make("y.tst", "Y");
    Open();
    Rename("a.tst", QStringLiteral("b.tst"));
    Rename("b.tst", QStringLiteral("c.dat"));
    // Two tracks wanting one free name: the first row gets it.
    Rename("x.tst", QStringLiteral("z.tst"));
    Rename("y.tst", QStringLiteral("z.tst"));
    ScriptedMessages messages;
    logic_->SaveTags();
    QStringList texts;
    for (const auto& m : messages.shown) texts << m.text;
    const QString head = QStringLiteral("ファイル名を変更できませんでした。\r\n");
    EXPECT_EQ(texts, QStringList({head + Q(Music("b.tst")), head + Q(Music("c.dat")), head + Q(Music("z.tst"))}));
    EXPECT_FALSE(fs::exists(Music("x.tst")));
    EXPECT_TRUE(Hidden().isEmpty());
    EXPECT_EQ(ReadFileBytes(Music("c.dat")), "not ours");
    EXPECT_NE(ReadFileBytes(Music("a.tst")).find("title=A"), std::string::npos);
    EXPECT_NE(ReadFileBytes(Music("b.tst")).find("title=B"), std::string::npos);
    EXPECT_NE(ReadFileBytes(Music("z.tst")).find("title=X"), std::string::npos);
    EXPECT_NE(ReadFileBytes(Music("y.tst")).find("title=Y"), std::string::npos);
    // The refused tracks keep their names and show them; every track is written.
    for (const char* name : {"a.tst", "b.tst", "y.tst"}) {
        ASSERT_GE(Row(name), 0) << name;
        EXPECT_EQ(session_->Tracks().Item(Row(name)).RawText("filename"), QByteArray(name));
        EXPECT_FALSE(session_->Tracks().Item(Row(name)).Modified()) << name;
    }
    EXPECT_FALSE(session_->Tracks().Item(Row("z.tst")).Modified());
    EXPECT_FALSE(logic_->Modified());
    EXPECT_EQ(logic_->PathList.Count(), 4);
    EXPECT_TRUE(logic_->PathList.Contains(Q(Music("z.tst"))));
}

TEST_F(EditorLogic, FailedWritesStayModified) {
    for (const char* name : {"a.tst", "b.tst", "c.tst"}) Make(name, "Old");
    const struct {
        MsgResult answer;
        size_t shown;
    } cases[] = {{MsgResult::Ok, 2}, {MsgResult::Cancel, 1}};
    for (const auto& c : cases) {
        Open();
        for (int i = 0; i < 3; ++i) logic_->StoreCellEdit(i, QStringLiteral("title"), QStringLiteral("New"), nullptr);
        // a and c can no longer be written: a folder stands where the file was.
        for (const char* name : {"a.tst", "c.tst"}) {
            fs::remove(Music(name));
            fs::create_directory(Music(name));
        }
        ScriptedMessages messages;
        messages.Answer(c.answer);
        messages.Answer(c.answer);
        logic_->SaveTags();
        ASSERT_EQ(messages.shown.size(), c.shown);
        EXPECT_EQ(messages.shown[0].text,
                  QStringLiteral("ファイル書き込みエラー、または未サポートの形式です\r\na.tst\r\n"
                                 "ファイルが見つからないか、普通のファイルではありません。"));
        EXPECT_EQ(messages.shown[0].caption, QStringLiteral("保存"));
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::OkCancel);
        EXPECT_TRUE(logic_->Modified());
        EXPECT_TRUE(session_->Tracks().Item(Row("a.tst")).Modified());
        EXPECT_TRUE(session_->Tracks().Item(Row("c.tst")).Modified());
        // b was written unless Cancel stopped the pass before it.
        EXPECT_EQ(session_->Tracks().Item(Row("b.tst")).Modified(), c.answer == MsgResult::Cancel);
        for (const char* name : {"a.tst", "c.tst"}) {
            fs::remove(Music(name));
            Make(name, "Old");
        }
        logic_->SetModified(false);
    }
}

TEST_F(EditorLogic, ALongTextIsNeverCutOrReplacedSilently) {
    // 1,110 bytes of comment: the plug-in hands out its first 255 bytes, flagged as cut.
    std::string comment;
    for (int i = 0; i < 74; ++i) comment += "長い説明文";
    WriteFileBytes(Music("a.tst"), "title=A\ncomment=" + comment + "\n");
    Open();
    const QString shown = logic_->CellText(session_->Tracks().Item(0), QStringLiteral("comment"));
    EXPECT_EQ(shown.toUtf8(), QByteArray::fromStdString(comment.substr(0, 255)));
    EXPECT_TRUE(session_->Tracks().Item(0).IsTruncated("comment"));
    EXPECT_FALSE(session_->Tracks().Item(0).IsTruncated("title"));
    const auto onDisk = [&] {
        const std::string text = ReadFileBytes(Music("a.tst"));
        const size_t at = text.find("comment=");
        return at == std::string::npos ? std::string() : text.substr(at + 8, text.find('\n', at) - at - 8);
    };

    // Saving another field keeps the whole comment; the records go out with their flag
    // bytes clear (the test plug-in refuses any other).
    {
        ScriptedMessages messages;
        ASSERT_TRUE(logic_->StoreCellEdit(0, QStringLiteral("title"), QStringLiteral("B"), nullptr));
        logic_->SaveTags();
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(onDisk(), comment);
    }

    // Changing the cut value asks first; No leaves everything as it was.
    const QString edited = shown.chopped(3) + QStringLiteral("終");
    {
        ScriptedMessages messages;
        messages.Answer(MsgResult::No);
        QString writeBack;
        EXPECT_FALSE(logic_->StoreCellEdit(0, QStringLiteral("comment"), edited, &writeBack));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, QStringLiteral("確認"));
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(writeBack, shown);
        EXPECT_TRUE(session_->Tracks().Item(0).IsTruncated("comment"));
        EXPECT_FALSE(logic_->Modified());
    }
    // Yes replaces the whole text by the shown one, asked once for the whole edit.
    {
        ScriptedMessages messages;
        messages.Answer(MsgResult::Yes);
        EXPECT_TRUE(logic_->StoreCellEdit(0, QStringLiteral("comment"), edited, nullptr));
        EXPECT_TRUE(logic_->StoreCellEdit(0, QStringLiteral("comment"), edited + QStringLiteral("!"), nullptr));
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_FALSE(session_->Tracks().Item(0).IsTruncated("comment"));
        logic_->SaveTags();
        EXPECT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(QString::fromStdString(onDisk()), edited + QStringLiteral("!"));
    }
}

TEST_F(EditorLogic, WriteFailuresNameTheirCause) {
    Make("a.tst", "Old");
    Make("b#changing#.tst", "Old");
    fs::permissions(dir_.path(), fs::perms::all);
    fs::permissions(dir_ / "music", fs::perms::all);
    fs::permissions(Music("a.tst"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(Music("b#changing#.tst"), fs::perms::all);
    const QString head = QStringLiteral("ファイル書き込みエラー、または未サポートの形式です\r\n");
    // As an unprivileged user, so that the missing write permission counts.
    EXPECT_TRUE(test::PassesAsUnprivilegedUser([&] {
        logic_->OpenFolder(Q(dir_ / "music"));
        for (int i = 0; i < 2; ++i) logic_->StoreCellEdit(i, QStringLiteral("title"), QStringLiteral("New"), nullptr);
        ScriptedMessages messages;
        messages.Answer(MsgResult::Ok);
        messages.Answer(MsgResult::Ok);
        logic_->SaveTags();
        const bool ok = messages.shown.size() == 2 &&
                        messages.shown[0].text == head + QStringLiteral("a.tst\r\nファイルへの書き込み権限がありません。") &&
                        messages.shown[1].text ==
                            head + QStringLiteral("b#changing#.tst\r\n書き込み中に他のプログラムがファイルを変更しました。") &&
                        logic_->Modified();
        if (!ok)
            for (const auto& m : messages.shown) fprintf(stderr, "%s\n", m.text.toUtf8().constData());
        return ok;
    }));
}

TEST_F(EditorLogic, WhatAnotherProgramChangedSinceTheLoadSurvivesTheSave) {
    WriteFileBytes(Music("a.tst"), "title=A\nartist=Mine\n");
    Open();
    ASSERT_TRUE(logic_->StoreCellEdit(0, QStringLiteral("title"), QStringLiteral("New"), nullptr));
    // Another program, minutes after the load: another field changed, one added.
    WriteFileBytes(Music("a.tst"), "title=A\nartist=Theirs\ncomment=added\n");
    ScriptedMessages messages;
    logic_->SaveTags();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadFileBytes(Music("a.tst")), "title=New\nartist=Theirs\ncomment=added\n");
    // The window shows what the file holds now.
    const TTrackData& t = session_->Tracks().Item(0);
    EXPECT_EQ(logic_->CellText(t, QStringLiteral("artist")), QStringLiteral("Theirs"));
    EXPECT_EQ(logic_->CellText(t, QStringLiteral("comment")), QStringLiteral("added"));
    EXPECT_FALSE(t.Modified());
    EXPECT_FALSE(logic_->Modified());
}

// A field edited here and changed in the file since the load: the window asks whether
// to overwrite the other program's value or to read the track again; Cancel writes
// nothing more. The other program's change comes after the load, or between the save's
// look at the file and its write (the test plug-in's ".sneak" file).
TEST_F(EditorLogic, AFieldChangedHereAndInTheFileIsAskedAbout) {
    const struct {
        MsgResult answer;
        bool between;
        const char* fileA;  // a.tst afterwards
        const char* shownA;
        bool modifiedA;
        const char* fileB;
    } cases[] = {
        {MsgResult::Yes, false, "title=Mine\nartist=X\n", "Mine", false, "title=B2\n"},
        {MsgResult::No, false, "title=Theirs\nartist=X\n", "Theirs", false, "title=B2\n"},
        {MsgResult::Cancel, false, "title=Theirs\nartist=X\n", "Mine", true, "title=B\n"},
        {MsgResult::Yes, true, "title=Mine\nartist=X\n", "Mine", false, "title=B2\n"},
        {MsgResult::No, true, "title=Theirs\nartist=X\n", "Theirs", false, "title=B2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.answer) << (c.between ? " between" : " after"));
        Make("a.tst", "A");
        Make("b.tst", "B");
        Open();
        ASSERT_TRUE(logic_->StoreCellEdit(Row("a.tst"), QStringLiteral("title"), QStringLiteral("Mine"), nullptr));
        ASSERT_TRUE(logic_->StoreCellEdit(Row("b.tst"), QStringLiteral("title"), QStringLiteral("B2"), nullptr));
        const std::string theirs = "title=Theirs\nartist=X\n";
        if (c.between)
            WriteFileBytes(Music("a.tst.sneak"), theirs);
        else
            WriteFileBytes(Music("a.tst"), theirs);
        ScriptedMessages messages;
        messages.Answer(c.answer);
        logic_->SaveTags();
        ASSERT_EQ(messages.shown.size(), 1u);
        const auto& asked = messages.shown[0];
        EXPECT_TRUE(
            asked.text.startsWith(QStringLiteral("読み込んだ後に他のプログラムがこのファイルを変更しました。\r\n"
                                                 "a.tst\r\nここでもあちらでも変更された項目: title\r\n")))
            << asked.text.toStdString();
        EXPECT_EQ(asked.caption, QStringLiteral("保存"));
        EXPECT_EQ(asked.icon, MsgIcon::Warning);
        EXPECT_EQ(asked.buttons, MsgButtons::YesNoCancel);
        EXPECT_EQ(ReadFileBytes(Music("a.tst")), c.fileA);
        EXPECT_EQ(ReadFileBytes(Music("b.tst")), c.fileB);
        const TTrackData& a = session_->Tracks().Item(Row("a.tst"));
        EXPECT_EQ(logic_->CellText(a, QStringLiteral("title")), QString::fromUtf8(c.shownA));
        EXPECT_EQ(a.Modified(), c.modifiedA);
        EXPECT_EQ(logic_->Modified(), c.modifiedA);
        EXPECT_FALSE(fs::exists(Music("a.tst.sneak")));
        logic_->SetModified(false);
    }
}

TEST_F(EditorLogic, RewriteWritesEveryValueAsShown) {
    WriteFileBytes(Music("a.tst"), "title=A\n");
    Open();
    // Another program changes the title; a rewrite puts the window's values back, after
    // asking, since the title counts as edited here too.
    WriteFileBytes(Music("a.tst"), "title=Theirs!\n");
    ScriptedMessages messages;
    messages.Answer(MsgResult::Yes);
    logic_->RewriteTags();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(ReadFileBytes(Music("a.tst")), "title=A\n");
}

}  // namespace
}  // namespace sorv
