/*
 * Checks the settings store that loads and saves the program's options in the [config] section of
 * an INI file, along with its column-width and shortcut helpers that reach the main window through
 * small interfaces. Each test builds a TConfigData on a path in a temporary folder. It calls Load
 * before reading fields, and Save or one of the section writers to put them on disk, then inspects
 * the raw bytes or rereads them through IniFile. Fake grids and menus implement the window
 * interfaces. Some checks run in an unprivileged child or a worker thread, so that permission
 * failures and blocking reads can be observed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include "AsUser.h"
#include "TestSupport.h"
#include "config/ConfigData.h"
#include "core/Session.h"
#include "platform/IniFile.h"
#include "version.h"

namespace sorv {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using test::Q;

// Gives every test its own temporary folder, so the settings file is absent unless a test writes
// it.
class ConfigDataTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path path = dir / "config.ini";
};

// Load on a missing file keeps the defaults and creates nothing. Save then writes every key in a
// fixed order, so the expected text pins both the default values and the key order on disk.
TEST_F(ConfigDataTest, FirstRunStartsWithDefaultsAndSaveWritesEveryKey) {
    TConfigData config(Q(path));
    config.Load();
    EXPECT_EQ(config.Hosts, (QStringList{"gnudb.gnudb.org", "gnudb.org"}));
    EXPECT_EQ(config.Host, "gnudb.gnudb.org");
    EXPECT_EQ(config.AppName, "Sorvane");
    EXPECT_EQ(config.User, "anonymous");
    EXPECT_EQ(config.Version, SORVANE_FILE_VERSION);
    // No web service, site or contact address exists for a new user.
    EXPECT_TRUE(config.WebServiceUrl.isEmpty());
    EXPECT_TRUE(config.WebSiteUrl.isEmpty());
    EXPECT_TRUE(config.ContactAddress.isEmpty());
    // Load alone must not create the file; only Save does.
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(config.Save());
    EXPECT_EQ(ReadFileBytes(path),
              "[config]\n"
              "host=gnudb.gnudb.org\n"
              "path=/~cddb/cddb.cgi\n"
              "submit=/~cddb/submit.cgi\n"
              "mailaddr=user@example.com\n"
              "KeepDateTime=1\n"
              "ProtocolMode=0\n"
              "FormLeft=50\n"
              "FormWidth=680\n"
              "FormTop=50\n"
              "FormHeight=330\n"
              "FolderViewWidth=168\n"
              "FolderViewVisible=1\n"
              "RenamePattern=%a_%n\n"
              "TrackTwoDigits=0\n"
              "Mode=\n"
              "LastFolder=\n"
              "Vote=1\n"
              "CharsetMode=0\n"
              "SortType=filename\n"
              "hosts=gnudb.gnudb.org,gnudb.org\n"
              "CddbPort=8880\n"
              "HttpPort=80\n"
              "WebServiceUrl=\n"
              "WebSiteUrl=\n"
              "ContactAddress=\n"
              "AlbumSources=2\n"
              "MusicBrainzUrl=https://musicbrainz.org\n"
              "CoverArtUrl=https://coverartarchive.org\n");
}

// Each case writes a file holding one key and checks that key, while the others keep their
// defaults. A value that does not parse, or a port outside the accepted range (0 and 70000 here),
// falls back to that key's default alone, not the whole file's.
TEST_F(ConfigDataTest, LoadReadsEachKeyAndFallsBackPerKey) {
    struct Case {
        const char* line;
        std::function<bool(const TConfigData&)> check;
    } cases[] = {
        {"ProtocolMode=1", [](const TConfigData& c) { return c.ProtocolMode == kProtocolModeTcp; }},
        {"KeepDateTime=0", [](const TConfigData& c) { return !c.KeepDateTime; }},
        {"KeepDateTime=off", [](const TConfigData& c) { return c.KeepDateTime; }},  // not a number: default on
        {"FormLeft=abc", [](const TConfigData& c) { return c.FormLeft == 50; }},
        {"FormTop=-20", [](const TConfigData& c) { return c.FormTop == -20; }},
        {"Vote=0", [](const TConfigData& c) { return !c.Vote; }},
        {"TrackTwoDigits=1", [](const TConfigData& c) { return c.TrackTwoDigits; }},
        {"FolderViewVisible=0", [](const TConfigData& c) { return !c.FolderViewVisible; }},
        {"mode=全般", [](const TConfigData& c) { return c.Mode == "全般"; }},
        {"SortType=", [](const TConfigData& c) { return c.SortType.isEmpty(); }},
        {"hosts=a.example, \"b c\",,\"d\"\"e\"",
         [](const TConfigData& c) {
             // Hosts go through CommaTextToList: the blank after a comma is dropped, quotes keep
             // "b c" together, the double comma gives an empty item, and a doubled quote yields
             // one quote character.
             return c.Hosts == QStringList{"a.example", "b c", "", "d\"e"};
         }},
        {"hosts=", [](const TConfigData& c) { return c.Hosts.isEmpty(); }},
        {"CddbPort=888", [](const TConfigData& c) { return c.CddbPort == 888 && c.HttpPort == 80; }},
        {"CddbPort=0", [](const TConfigData& c) { return c.CddbPort == 8880; }},
        {"HttpPort=70000", [](const TConfigData& c) { return c.HttpPort == 80; }},
        {"AlbumSources=1", [](const TConfigData& c) { return c.AlbumSources == kAlbumSourceMusicBrainz; }},
        {"AlbumSources=7", [](const TConfigData& c) { return c.AlbumSources == kAlbumSourceBoth; }},
        {"MusicBrainzUrl=http://127.0.0.1:5000",
         [](const TConfigData& c) { return c.MusicBrainzUrl == "http://127.0.0.1:5000"; }},
        {"WebServiceUrl=http://127.0.0.1:9",
         [](const TConfigData& c) { return c.WebServiceUrl == "http://127.0.0.1:9"; }},
    };
    // A fresh TConfigData per case, so no value from an earlier case can reach the next.
    for (const Case& c : cases) {
        WriteFileBytes(path, std::string("[config]\n") + c.line + "\n");
        TConfigData config(Q(path));
        config.Load();
        EXPECT_TRUE(c.check(config)) << c.line;
        // Every other key keeps its default.
        EXPECT_EQ(config.Path, "/~cddb/cddb.cgi") << c.line;
    }
}

// Save merges Host into Hosts. A host not yet listed goes to the front, and one already listed by
// exact, case-sensitive match leaves the list as it is. An empty host is never added: Hosts {a}
// with Host "" saves "a".
TEST_F(ConfigDataTest, SavePutsANewHostFirstAndNeverDropsOne) {
    struct Case {
        QStringList hosts;
        QString host;
        const char* expected;
    } cases[] = {
        {{"gnudb.gnudb.org", "gnudb.org"}, "cddb.example", "cddb.example,gnudb.gnudb.org,gnudb.org"},
        {{"gnudb.gnudb.org", "gnudb.org"}, "gnudb.org", "gnudb.gnudb.org,gnudb.org"},
        {{"gnudb.org"}, "GNUDB.org", "GNUDB.org,gnudb.org"},  // exact comparison
        {{}, "my host", "\"my host\""},
        {{"a"}, "", "a"},  // an empty server is not offered
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        TConfigData config(Q(path));
        config.Hosts = c.hosts;
        config.Host = c.host;
        ASSERT_TRUE(config.Save());
        ASSERT_TRUE(config.Save());  // a second save adds nothing
        TConfigData reread(Q(path));
        reread.Load();
        // Reads the raw hosts value through the store's IniFile, so the check sees the comma text
        // as stored, quotes included, not the parsed list.
        EXPECT_EQ(reread.Ini().ReadString("config", "hosts", "<none>"), c.expected) << c.host.toStdString();
        EXPECT_EQ(reread.Host, c.host);
    }
}

// CommaTextToList and ListToCommaText must round-trip each list, including empty items, blanks,
// commas, quote characters and a tab.
TEST(CommaText, SplitsAndQuotesLikeStringListCommaText) {
    struct Case {
        const char* text;
        QStringList items;
    } parse[] = {
        {"", {}},
        {"a,b", {"a", "b"}},
        {"  a , b  ", {"a", "b"}},
        {"a b", {"a", "b"}},  // blanks separate outside quotes
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"a b\",\"c,d\",\"e\"\"f\"", {"a b", "c,d", "e\"f"}},
        {"\"unterminated", {"unterminated"}},
        {"\"\"", {""}},
    };
    for (const Case& c : parse) EXPECT_EQ(CommaTextToList(QString::fromUtf8(c.text)), c.items) << c.text;

    // Each list goes to text and back unchanged; empty first or last items must survive, as must
    // items that need quoting.
    const QStringList lists[] = {{}, {"a"}, {""}, {"", "a"}, {"a", ""}, {"x y", "p,q", "r\"s", "\t"}, {"全般", "b"}};
    for (const QStringList& list : lists)
        EXPECT_EQ(CommaTextToList(ListToCommaText(list)), list) << ListToCommaText(list).toStdString();
    // Only items that need it are quoted: "a b" gets quotes, "c" does not.
    EXPECT_EQ(ListToCommaText({"a b", "c"}), "\"a b\",c");
}

// Save rewrites only the keys it owns in [config]. An unknown key there and every other section,
// including one named by a non-ASCII tab caption, must survive in their original order.
TEST_F(ConfigDataTest, SaveKeepsOtherSectionsAndUnknownKeys) {
    WriteFileBytes(path,
                   "[config]\nhost=old.example\nUnknownKey=kept\n"
                   "[全般]\ntitle=150\n"
                   "[Shortcut]\nmiSave=Ctrl+S\n");
    TConfigData config(Q(path));
    config.Load();
    config.Host = "new.example";
    config.Mode = "全般";
    ASSERT_TRUE(config.Save());
    IniFile ini(Q(path));
    EXPECT_EQ(ini.ReadString("config", "UnknownKey", ""), "kept");
    EXPECT_EQ(ini.ReadString("config", "host", ""), "new.example");
    // The new host lands in front of the default list, because Load found no hosts key and kept
    // the defaults.
    EXPECT_EQ(ini.ReadString("config", "hosts", ""), "new.example,gnudb.gnudb.org,gnudb.org");
    EXPECT_EQ(ini.ReadInteger("全般", "title", 0), 150);
    EXPECT_EQ(ini.ReadString("Shortcut", "miSave", ""), "Ctrl+S");
    EXPECT_EQ(ini.ReadSections(), (QStringList{"config", "全般", "Shortcut"}));
}

// The UTF-16 file is read, and saving then keeps values code page 932 cannot encode, so the second
// Load sees them unchanged. A binary file is instead renamed to config.ini.broken and a new file
// is written.
TEST_F(ConfigDataTest, SettingsSurviveEveryEncodingAndABrokenFileIsKept) {
    // A UTF-16 file with a BOM, as Windows' INI functions write it, is read, not replaced.
    std::string utf16 = "\xFF\xFE";
    // Builds UTF-16LE by hand: after the little-endian byte order mark, the low byte then the high
    // byte of each code unit.
    for (char16_t unit : std::u16string(u"[config]\r\nProtocolMode=1\r\nMode=全般\r\n")) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    WriteFileBytes(path, utf16);
    {
        TConfigData config(Q(path));
        config.Load();
        EXPECT_EQ(config.ProtocolMode, kProtocolModeTcp);
        EXPECT_EQ(config.Mode, "全般");
        // Values code page 932 cannot hold survive a save.
        config.RenamePattern = "%a ♫ %n";
        config.Mode = "José";
        ASSERT_TRUE(config.Save());
    }
    {
        TConfigData config(Q(path));
        config.Load();
        EXPECT_EQ(config.ProtocolMode, kProtocolModeTcp);
        EXPECT_EQ(config.RenamePattern, "%a ♫ %n");
        EXPECT_EQ(config.Mode, "José");
    }
    // A file that is not text goes aside before the defaults are written.
    const std::string binary("\0\x01\x02garbage\xFF\0", 12);
    WriteFileBytes(path, binary);
    {
        TConfigData config(Q(path));
        config.Load();
        // The broken file yields the default protocol mode, not a value salvaged from its bytes.
        EXPECT_EQ(config.ProtocolMode, kProtocolModeHttp);
        ASSERT_TRUE(config.Save());
    }
    // The original bytes are kept untouched under the .broken name.
    EXPECT_EQ(ReadFileBytes(dir / "config.ini.broken"), binary);
    EXPECT_NE(ReadFileBytes(path).find("ProtocolMode=0\n"), std::string::npos);
}

// A FIFO at the settings path must neither block Load nor be written by Save. Load keeps the
// defaults and Save reports failure.
TEST_F(ConfigDataTest, SettingsPathThatIsNoRegularFileIsIgnored) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A reader would block on the FIFO until a writer came; the store must not.
    const QString file = Q(path);
    // Runs on another thread so a blocking open cannot hang the runner; the ten-second wait
    // decides whether it blocked.
    auto loaded = std::async(std::launch::async, [&] {
        TConfigData config(file);
        config.Load();
        config.Host = "new.example";
        return config.Path == "/~cddb/cddb.cgi" && !config.Save();
    });
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the write end without blocking releases a reader stuck in open, so get() below
        // returns instead of hanging.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        ADD_FAILURE() << "loading the settings blocked on a FIFO";
    }
    EXPECT_TRUE(loaded.get());
    // The FIFO must still be there, not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

// With the folder read-only to an unprivileged user, Save fails. The in-memory values, including
// the host merged into Hosts, stay as set, and the file bytes stay as before.
TEST_F(ConfigDataTest, FailedSaveLeavesValuesInMemoryAndFileUnchanged) {
    WriteFileBytes(path, "[config]\nhost=old.example\n");
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const QString file = Q(path);
    EXPECT_TRUE(test::PassesAsUnprivilegedUser([&] {
        TConfigData config(file);
        config.Load();
        config.Host = "new.example";
        config.FormLeft = 123;
        // Hosts.front() shows that the merge into the list is kept even though the write failed.
        return !config.Save() && config.Host == "new.example" && config.FormLeft == 123 &&
               config.Hosts.front() == "new.example";
    }));
    EXPECT_EQ(ReadFileBytes(path), "[config]\nhost=old.example\n");
}

// The two grids of the main window: column 0 of the main grid is the blank one.
class FakeGrids final : public IColumnWidthTarget {
public:
    // Column 0 has an empty field name, so it gets no key in the section and its width is neither
    // saved nor loaded.
    QStringList fields{"", "title", "artist", "comment"};
    // Widths by column index, parallel to fields; at() throws on a bad index instead of writing
    // past the end.
    std::vector<int> widths{30, 110, 120, 130};
    int fileNameWidth = 200;

    int ColumnCount() const override { return static_cast<int>(fields.size()); }
    QString ColumnFieldName(int index) const override { return fields.at(index); }
    int ColumnWidth(int index) const override { return widths.at(static_cast<size_t>(index)); }
    void SetColumnWidth(int index, int width) override { widths.at(static_cast<size_t>(index)) = width; }
    // The file-name column is kept apart from the indexed columns and stored under the key
    // filename.
    int FileNameColumnWidth() const override { return fileNameWidth; }
    void SetFileNameColumnWidth(int width) override { fileNameWidth = width; }
};

// SaveColumnWidths writes one key per named column plus filename into a section named after the
// tab caption, and writes the file at once. LoadColumnWidths matches section and key names
// regardless of case, uses 100 for a non-number, and ignores keys of columns not shown.
TEST_F(ConfigDataTest, ColumnWidthsGoUnderTheTabCaption) {
    TConfigData config(Q(path));
    config.Load();
    FakeGrids grids;
    ASSERT_TRUE(config.SaveColumnWidths("全般", grids));
    EXPECT_EQ(config.Ini().ReadSection("全般"), (QStringList{"title", "artist", "comment", "filename"}));
    EXPECT_EQ(config.Ini().ReadInteger("全般", "artist", 0), 120);
    EXPECT_EQ(config.Ini().ReadInteger("全般", "filename", 0), 200);
    EXPECT_TRUE(std::filesystem::exists(path));  // written at once

    WriteFileBytes(path,
                   "[MP4]\n"
                   "title=150\n"
                   "artist=wide\n"  // not a number: 100
                   "composer=99\n"  // not shown on this tab: skipped
                   "FileName=250\n");
    TConfigData reread(Q(path));
    reread.Load();
    FakeGrids shown;
    reread.LoadColumnWidths("mp4", shown);
    EXPECT_EQ(shown.widths, (std::vector<int>{30, 150, 100, 130}));
    EXPECT_EQ(shown.fileNameWidth, 250);
    FakeGrids untouched;
    // A caption with no section leaves every width as it was.
    reread.LoadColumnWidths("no such tab", untouched);
    EXPECT_EQ(untouched.widths, (std::vector<int>{30, 110, 120, 130}));
}

// The main window's components: menu items accept the shortcut texts in `valid`.
class FakeMenus final : public IShortcutTarget {
public:
    // Names the window knows and their kind. Only MenuItem entries take a shortcut, and a name
    // absent here reports Kind::Missing.
    std::map<QString, Kind> components{
        {"miSave", Kind::MenuItem}, {"miOption", Kind::MenuItem}, {"miOpen", Kind::MenuItem}, {"pnlHead", Kind::Other}};
    // Shortcut texts the fake accepts; the empty text is accepted and means no shortcut.
    std::set<QString> valid{"", "Ctrl+S", "F8", "Ctrl+O"};
    std::map<QString, QString> shortcuts;
    std::vector<MenuShortcut> tree;
    // Lets a test make FindComponent throw, to check that ApplyShortcuts turns the exception into
    // a false return.
    bool throwOnFind = false;

    Kind FindComponent(const QString& name) const override {
        if (throwOnFind) throw std::runtime_error("menus gone");
        auto it = components.find(name);
        return it == components.end() ? Kind::Missing : it->second;
    }
    bool SetMenuShortcut(const QString& name, const QString& text) override {
        const bool ok = valid.count(text) > 0;
        // Records the name even when the text is rejected, storing an empty shortcut, so the test
        // can see the item was cleared rather than left alone.
        shortcuts[name] = ok ? text : QString();
        return ok;
    }
    // Returns the prepared name and shortcut pairs that SaveShortcuts writes out.
    std::vector<MenuShortcut> MenuShortcuts() const override { return tree; }
};

// ApplyShortcuts walks the [Shortcut] keys and sets only existing menu items. It clears an item
// whose text is rejected, and none of these cases shows a message; ScriptedMessages captures
// anything that would be shown.
TEST_F(ConfigDataTest, ApplyShortcutsSetsMenuItemsAndSkipsBadTextsSilently) {
    WriteFileBytes(path,
                   "[Shortcut]\n"
                   "miSave=Ctrl+S\n"
                   "miGone=Ctrl+G\n"     // no such component: skipped silently
                   "pnlHead=Ctrl+P\n"    // not a menu item: skipped silently
                   "miOption=Hyper+Q\n"  // no valid shortcut: none, no message, next key follows
                   "miOpen=\n");         // empty: no shortcut
    TConfigData config(Q(path));
    config.Load();
    FakeMenus menus;
    test::ScriptedMessages messages;
    EXPECT_TRUE(config.ApplyShortcuts(menus));
    EXPECT_EQ(menus.shortcuts, (std::map<QString, QString>{{"miSave", "Ctrl+S"}, {"miOption", ""}, {"miOpen", ""}}));
    EXPECT_TRUE(messages.shown.empty());

    menus.throwOnFind = true;
    EXPECT_FALSE(config.ApplyShortcuts(menus));  // the caller reports a failure as a whole
}

// SaveShortcuts stores each named item once, in tree order, skipping the unnamed entry and the
// repeated name. miFile is written with its empty shortcut, but on reload it is skipped because
// the fake has no such component.
TEST_F(ConfigDataTest, SaveShortcutsWritesTheMenuTreeAndEraseRemovesIt) {
    TConfigData config(Q(path));
    config.Load();
    FakeMenus menus;
    menus.tree = {{"miFile", ""}, {"miSave", "Ctrl+S"}, {"", "Ctrl+X"}, {"miSave", "Ctrl+S"}, {"miOption", "F8"}};
    ASSERT_TRUE(config.SaveShortcuts(menus));
    EXPECT_EQ(config.Ini().ReadSection("Shortcut"), (QStringList{"miFile", "miSave", "miOption"}));

    TConfigData reread(Q(path));
    reread.Load();
    FakeMenus applied;
    test::ScriptedMessages messages;
    EXPECT_TRUE(reread.ApplyShortcuts(applied));
    EXPECT_EQ(applied.shortcuts, (std::map<QString, QString>{{"miSave", "Ctrl+S"}, {"miOption", "F8"}}));
    EXPECT_TRUE(messages.shown.empty());

    // EraseShortcuts removes the whole section from the file, not just its keys.
    ASSERT_TRUE(reread.EraseShortcuts());
    EXPECT_FALSE(IniFile(Q(path)).SectionExists("Shortcut"));
}

// Session loads the settings from its path when constructed, so the file's value is visible
// without calling Load. The change to SortType through Settings() reaches the saved file.
TEST_F(ConfigDataTest, SessionStoreLoadsOnCreateAndSaves) {
    WriteFileBytes(path, "[config]\nProtocolMode=1\n");
    {
        Session session(Q(path));
        EXPECT_EQ(session.Settings().ProtocolMode, kProtocolModeTcp);
        session.Settings().SortType = "title";
        ASSERT_TRUE(session.Settings().Save());
    }
    EXPECT_EQ(IniFile(Q(path)).ReadString("config", "SortType", ""), "title");
}

}  // namespace
}  // namespace sorv
