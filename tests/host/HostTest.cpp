// The plug-in host: loading (and refusing) libraries, choosing a plug-in by extension,
// reads and writes through it, and the service registry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStringList>
#include <filesystem>

#include "TestSupport.h"
#include "core/Session.h"
#include "host/PluginCatalog.h"
#include "host/TagEditorLib.h"
#include "platform/DynamicLibrary.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;

// Fills the folder and file name into the "%1/%2" pattern under the test plug-in folder; both
// names are read as Latin-1, so only ASCII names come through unchanged.
QString PluginPath(const char* folder, const char* file) {
    return sorv::test::Q(sorv::test::TestPluginDir() / "%1/%2").arg(QLatin1String(folder), QLatin1String(file));
}

using test::Q;

// gtest builds a new fixture object for every test, so each test starts with its own Session, and
// with it an empty plug-in list and service registry, reached through the two helpers.
class HostTest : public ::testing::Test {
protected:
    TTagEditorList& Plugins() { return session_.Plugins(); }
    TServiceRegistry& Services() { return session_.Services(); }
    Session session_;
};

TEST_F(HostTest, LoadsAPluginAndKeepsItsSelfDescription) {
    // The mask "*.so" in the basic folder matches exactly one library, as the count check right
    // after shows.
    Plugins().LoadPlugins(sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so"));
    ASSERT_EQ(Plugins().Count(), 1);
    const TTagEditor& p = Plugins().Item(0);
    EXPECT_EQ(p.FileName, QStringLiteral("tstplug.so"));
    EXPECT_EQ(p.LibInfo.Version, "1.0");
    EXPECT_EQ(p.LibInfo.Description, "Test tags");
    // LibInfo keeps the extension text exactly as the plug-in gave it, while ExtList holds the
    // same text split at the commas.
    EXPECT_EQ(p.LibInfo.Extensions, ".tst,.tsx");
    EXPECT_EQ(p.LibInfo.Author, "Sorvane tests");
    EXPECT_EQ(p.ExtList, QStringList({".tst", ".tsx"}));
    // The plug-in describes 12 fields; entry 7 is a float field that is marked as not editable
    // (Editable 0).
    ASSERT_EQ(p.FieldList().size(), 12u);
    EXPECT_STREQ(p.FieldList()[0].Name, "title");
    EXPECT_EQ(p.FieldList()[7].ValueType, tvFloat);
    EXPECT_EQ(p.FieldList()[7].Editable, 0);
    // ExtensionMasks prefixes each extension with "*" and joins the masks with ";", in the order
    // the plug-ins and their extensions come.
    EXPECT_EQ(Plugins().ExtensionMasks(), QStringLiteral("*.tst;*.tsx"));
    // -1 is the answer of a plug-in that has no settings, the case ShowPluginConfig reports
    // further down.
    EXPECT_EQ(p.ShowConfig(), -1);
}

// Both plug-ins claim mp3, in different case; matching ignores case, so whichever plug-in sits
// earlier in the list answers every spelling of ".mp3".
TEST_F(HostTest, FirstPluginServingAnExtensionWins) {
    const QString first = PluginPath("first_mp3", "firstmp3.so");     // ".mp3"
    const QString second = PluginPath("second_mp3", "secondmp3.so");  // ".MP3,.ogg"
    for (bool firstLoadedFirst : {true, false}) {
        // Clearing first means only this round's load order is in the list.
        Plugins().Clear();
        Plugins().AddPlugin(firstLoadedFirst ? first : second);
        Plugins().AddPlugin(firstLoadedFirst ? second : first);
        const QString winner = firstLoadedFirst ? QStringLiteral("firstmp3.so") : QStringLiteral("secondmp3.so");
        // "/m.ogg/x.mp3" checks that a dot in a folder name is not taken as the file's extension.
        for (const char* file : {"/m/a.mp3", "/m/a.MP3", "/m/a.Mp3", "/m.ogg/x.mp3"}) {
            TTagEditor* p = Plugins().PluginForFile(QString::fromUtf8(file));
            ASSERT_NE(p, nullptr) << file;
            EXPECT_EQ(p->FileName, winner) << file;
        }
        // Only the second plug-in serves ".ogg", so it answers in both load orders.
        EXPECT_EQ(Plugins().PluginForFile(QStringLiteral("/m/a.ogg"))->FileName, QStringLiteral("secondmp3.so"));
        EXPECT_EQ(Plugins().PluginForFile(QStringLiteral("/m/a.flac")), nullptr);
    }
    // After the last round (second plug-in added first), the masks are its ".MP3" and ".ogg"
    // followed by ".mp3": the case is kept as declared and spellings that differ only in case are
    // not merged.
    EXPECT_EQ(Plugins().ExtensionMasks(), QStringLiteral("*.MP3;*.ogg;*.mp3"));
    // Index 0 is the second plug-in here; once it is deleted, ".ogg" has no owner and the
    // remaining plug-in moves down to index 0.
    Plugins().DeletePlugin(0);
    EXPECT_EQ(Plugins().FindByExtension(QStringLiteral(".ogg")), -1);
    EXPECT_EQ(Plugins().FindByExtension(QStringLiteral(".mp3")), 0);
}

TEST_F(HostTest, EmptyExtensionEntries) {
    // An empty extension text splits into no entries, so the plug-in gives no mask and serves no
    // file, not even one without an extension.
    Plugins().AddPlugin(PluginPath("empty_ext", "emptyext.so"));  // ""
    EXPECT_TRUE(Plugins().Item(0).ExtList.isEmpty());
    EXPECT_EQ(Plugins().ExtensionMasks(), QString());
    EXPECT_EQ(Plugins().PluginForFile(QStringLiteral("/m/noext")), nullptr);

    Plugins().AddPlugin(PluginPath("comma_ogg", "commaogg.so"));  // ",.ogg"
    // ",.ogg" keeps its leading empty entry; that entry becomes the bare mask "*" and matches
    // files whose FileExtension is empty.
    EXPECT_EQ(Plugins().Item(1).ExtList, QStringList({"", ".ogg"}));
    EXPECT_EQ(Plugins().ExtensionMasks(), QStringLiteral("*;*.ogg"));
    for (const char* file : {"/m/noext", "/m.d/noext", "/m/a.ogg"}) {
        // Index 1 is expected because the plug-in at index 0 has no entries at all; "/m.d/noext"
        // has no extension despite the dot in its folder.
        EXPECT_EQ(Plugins().FindByExtension(FileExtension(QString::fromUtf8(file))), 1) << file;
    }
    EXPECT_EQ(Plugins().PluginForFile(QStringLiteral("/m/a.mp3")), nullptr);
}

TEST(HostText, FileExtensionAndSplitExtensions) {
    const struct {
        const char* path;
        const char* ext;
    } exts[] = {{"/a/b.MP3", ".mp3"}, {"/a/b.tar.GZ", ".gz"},    {"/a.dir/file", ""}, {"/a/noext", ""},
                {"/a/x.", "."},       {"/a/.hidden", ".hidden"}, {"rel.Ogg", ".ogg"}, {"/a/b.Ä", ".Ä"}};
    // FileExtension takes the last dot of the file name onward and lowercases only ASCII letters
    // ("/a/b.Ä" stays ".Ä"); a trailing dot gives ".", and a name that starts with a dot counts as
    // all extension.
    for (const auto& e : exts) EXPECT_EQ(FileExtension(QString::fromUtf8(e.path)), QString::fromUtf8(e.ext)) << e.path;

    const struct {
        const char* text;
        QStringList parts;
    } splits[] = {{",.ogg", {"", ".ogg"}},           {".ogg,", {".ogg"}},         {"", {}}, {",,", {"", ""}},
                  {".mp4, .AAC", {".mp4", " .AAC"}}, {".a,,.b", {".a", "", ".b"}}};
    // SplitExtensions splits at commas without trimming (" .AAC" keeps its blank) and keeps empty
    // pieces, dropping only a final empty one: ".ogg," gives one part, ",," gives two, "" gives
    // none.
    for (const auto& s : splits) EXPECT_EQ(SplitExtensions(QString::fromUtf8(s.text)), s.parts) << s.text;
}

TEST_F(HostTest, RefusedAndBrokenLibrariesStopTheLoad) {
    const QString load = QStringLiteral("ライブラリのロードに失敗しました: ");
    const QString init = QStringLiteral("ライブラリの初期化に失敗しました: ");
    struct Case {
        QString path;
        QString messageStart;
        const char* cause;
    };
    test::TempDir temp;
    fs::create_directory(temp / "x.so");
    test::WriteFileBytes(temp / "junk.so", "not a library");
    // Files that cannot be opened as a library give exactly the first prefix plus the file name;
    // libraries that open but then fail give the second prefix, the name and CR LF, followed by a
    // cause that is only checked to contain the missing export's name or the thrown text.
    const Case cases[] = {
        {Q(temp / "x.so"), load + "x.so", nullptr},
        {Q(temp / "junk.so"), load + "junk.so", nullptr},
        {Q(temp / "missing.so"), load + "missing.so", nullptr},
        {PluginPath("missing_export", "noexport.so"), init + "noexport.so\r\n", "GetTagFieldInfo"},
        {PluginPath("throw_init", "throwinit.so"), init + "throwinit.so\r\n", "GetLibInfo broke"},
    };
    for (const Case& c : cases) {
        try {
            Plugins().AddPlugin(c.path);
            // Reaching this line means AddPlugin returned normally instead of throwing.
            ADD_FAILURE() << "loaded " << c.path.toStdString();
        } catch (const HostError& e) {
            if (c.cause) {
                EXPECT_TRUE(e.Message().startsWith(c.messageStart)) << e.what();
                EXPECT_TRUE(e.Message().contains(QLatin1String(c.cause))) << e.what();
            } else {
                EXPECT_EQ(e.Message(), c.messageStart);
            }
        }
        // After each refusal the list is still empty: a failed library leaves no entry behind.
        EXPECT_EQ(Plugins().Count(), 0);
    }
}

TEST_F(HostTest, LoadPluginsWalksTheFolderAndStopsAtAFailure) {
    test::TempDir temp;
    fs::copy_file(PluginPath("basic", "tstplug.so").toStdString(), temp / "a.so");
    test::WriteFileBytes(temp / "readme.txt", "ignored: does not match the mask");
    Plugins().LoadPlugins(Q(temp / "*.so"));
    EXPECT_EQ(Plugins().Count(), 1);

    Plugins().Clear();
    fs::create_directory(temp / "x.so");  // a folder matching the mask is tried, and fails
    EXPECT_THROW(Plugins().LoadPlugins(Q(temp / "*.so")), HostError);
    // Whether a.so was loaded before the throw depends on the order in which the folder is read,
    // so either count is accepted.
    EXPECT_LE(Plugins().Count(), 1);

    Plugins().Clear();
    fs::remove(temp / "x.so");
    test::WriteFileBytes(temp / "\xFF\xFE.so", "");  // a name that is not UTF-8 is refused
    EXPECT_THROW(Plugins().LoadPlugins(Q(temp / "*.so")), HostError);

    Plugins().Clear();
    // A folder that does not exist is not an error; it simply loads nothing.
    EXPECT_NO_THROW(Plugins().LoadPlugins(Q(temp / "no-such-folder" / "*.so")));
    EXPECT_EQ(Plugins().Count(), 0);
}

TEST_F(HostTest, ReadAndWriteResults) {
    Plugins().AddPlugin(PluginPath("basic", "tstplug.so"));
    Plugins().AddPlugin(PluginPath("zero", "readszero.so"));  // ".zro": reads nothing
    Plugins().AddPlugin(PluginPath("throws", "throws.so"));   // ".thr": throws
    test::TempDir temp;
    // The test plug-in's format is one name=value line per tag; the written backslash escape is
    // decoded by the plug-in into a real tab, as the third value shows.
    test::WriteFileBytes(temp / "a.tst", "title=Hello\nrating=7\nfree=x\\x09y\n");

    TagInfoArray values;
    // ReadTags returns the number of tags and sizes the array to match it.
    EXPECT_EQ(Plugins().ReadTags(Q(temp / "a.tst"), values), 3);
    ASSERT_EQ(values.size(), 3);
    EXPECT_STREQ(values[0].Name, "title");
    EXPECT_STREQ(reinterpret_cast<const char*>(values[0].Value), "Hello");
    // The rating arrives as raw bytes in Value; ValueToVariant with tvInteger turns them into an
    // int32_t.
    EXPECT_EQ(std::get<int32_t>(ValueToVariant(values[1].Value, tvInteger)), 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(values[2].Value), "x\ty");

    EXPECT_EQ(Plugins().ReadTags(Q(temp / "a.zro"), values), 0);
    EXPECT_TRUE(values.empty());
    // The array is filled beforehand so the check below proves that a throwing plug-in's failure
    // also clears it.
    values = TagInfoArray(2);
    EXPECT_EQ(Plugins().ReadTags(Q(temp / "a.thr"), values), TagResultFailed);
    EXPECT_TRUE(values.empty());

    values = TagInfoArray(2);
    TTagInfoRec* before = values.data();
    EXPECT_EQ(Plugins().ReadTags(Q(temp / "a.flac"), values), TagResultNoPlugin);
    // With no plug-in for the file, the array is not even reallocated: the same buffer pointer
    // remains.
    EXPECT_EQ(values.data(), before);  // untouched

    TagInfoArray out(1);
    // Names live in a fixed-size field, so they are copied in with SetFixedText and TagNameSize.
    SetFixedText(out[0].Name, TagNameSize, "title", 5);
    std::memcpy(out[0].Value, "Written", 7);
    EXPECT_EQ(Plugins().WriteTags(Q(temp / "b.tst"), out.data()), 0);
    EXPECT_EQ(test::ReadFileBytes(temp / "b.tst"), "title=Written\n");
    EXPECT_EQ(Plugins().WriteTags(Q(temp / "b.thr"), out.data()), TagResultFailed);
    EXPECT_EQ(Plugins().WriteTags(Q(temp / "b.flac"), out.data()), TagResultNoPlugin);
    // A target whose folder does not exist gives -100, a result different from both the failure
    // and the no-plug-in constants checked above.
    EXPECT_EQ(Plugins().WriteTags(Q(temp / "no-such-dir" / "c.tst"), out.data()), -100);
}

// The test only compares this function's address with the registry's answers; it is never called.
int32_t TAGEDITOR_CALL HostAddinMenu() {
    return 0;
}

TEST_F(HostTest, ServiceRegistryLastRegistrationWins) {
    Services().Clear();
    // These are the services that plug-ins see; a registration made through them lands in this
    // session's registry, as the size check below shows.
    const HostServices* services = GetHostServices();
    EXPECT_EQ(services->RegisterService("AddinMenu", reinterpret_cast<void*>(&HostAddinMenu)), 0);
    EXPECT_EQ(services->GetService("AddinMenu"), reinterpret_cast<void*>(&HostAddinMenu));

    // This plug-in registers its own "AddinMenu" in Initialize.
    const QString path = PluginPath("services", "services.so");
    Plugins().AddPlugin(path);
    DynamicLibrary same;
    ASSERT_TRUE(same.Open(path.toUtf8()));
    // The library is opened a second time to learn the address of its ProbeService export, which
    // its Initialize registered as "AddinMenu".
    void* probe = same.Symbol("ProbeService");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(services->GetService("AddinMenu"), probe);
    // Lookup is case-sensitive, and a null name finds nothing.
    EXPECT_EQ(services->GetService("addinmenu"), nullptr);
    EXPECT_EQ(services->GetService(nullptr), nullptr);
    // Two entries, although the plug-in alone registers one (see the next test): both "AddinMenu"
    // registrations are kept, and lookup returns the later one.
    EXPECT_EQ(Services().Services().size(), 2u);
    Services().Clear();
}

// GetHostServices follows the newest live session; when that session is destroyed, plug-ins reach
// the previous session's registry again.
TEST(SessionHost, EachSessionKeepsItsOwnServices) {
    const QString path = PluginPath("services", "services.so");
    Session first;
    first.Plugins().AddPlugin(path);
    {
        Session second;
        // The newest session is the running one: its registry is still empty.
        EXPECT_EQ(GetHostServices()->GetService("AddinMenu"), nullptr);
        second.Plugins().AddPlugin(path);
        EXPECT_EQ(second.Services().Services().size(), 1u);
    }
    // Once it is gone, the plug-ins reach the first session's registry again.
    EXPECT_NE(GetHostServices()->GetService("AddinMenu"), nullptr);
    EXPECT_EQ(first.Services().Services().size(), 1u);
}

TEST_F(HostTest, PluginWithoutSettingsSaysSo) {
    Plugins().AddPlugin(PluginPath("basic", "tstplug.so"));  // ShowConfig answers -1
    test::ScriptedMessages messages;
    // The scripted answer closes the box without a real dialog and records what was shown.
    messages.Answer(MsgResult::Ok);
    EXPECT_EQ(ShowPluginConfig(Plugins(), 0), -1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("設定項目はありません"));
    EXPECT_EQ(messages.shown[0].caption, QStringLiteral("ライブラリ設定"));
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(messages.shown[0].buttons, MsgButtons::Ok);
}

TEST(HostText, ToStringListReadsACountedList) {
    // Both a null pointer and a pointer to a null list read as no choices.
    EXPECT_TRUE(ToStringList(nullptr).isEmpty());
    TTagListData none = nullptr;
    EXPECT_TRUE(ToStringList(&none).isEmpty());

    // The array carries its length in a header, which ToStringList reads; entries are decoded from
    // code page 932, and empty entries are kept.
    const char** list = AllocCountedArray<const char*>(3);
    list[0] = "Pop";
    list[1] = "\x93\xFA\x96\x7B";  // code page 932
    list[2] = "";
    EXPECT_EQ(ToStringList(&list), QStringList({"Pop", QStringLiteral("日本"), ""}));
    TruncateCountedArray(list, 0);  // a header count of 0: no choices
    EXPECT_TRUE(ToStringList(&list).isEmpty());
    // Counted arrays must be released with FreeCountedArray.
    FreeCountedArray(list);
}

}  // namespace
}  // namespace sorv

namespace sorv {
namespace {

// The catalog remembers each library's extensions in a file, so that Needed can tell whether a
// library has to be loaded at all for the wanted extensions.
TEST(PluginCatalogTest, AnswersOnlyForTheSameFileAndSurvivesBadInput) {
    test::TempDir dir;
    const QString lib = test::Q(dir / "a.so");
    const QString gone = test::Q(dir / "gone.so");
    test::WriteFileBytes(dir / "a.so", "library");
    test::WriteFileBytes(dir / "gone.so", "library");
    const QString file = test::Q(dir / "cache" / "plugins");
    {
        PluginCatalog catalog(file);
        EXPECT_FALSE(catalog.Extensions(lib));
        // A library with no stored entry is always reported as needed.
        EXPECT_TRUE(catalog.Needed(lib, {QStringLiteral(".x")}));  // unknown: loaded
        catalog.Remember(lib, {QStringLiteral(".tst"), QStringLiteral(".TSX")});
        catalog.Remember(gone, {QStringLiteral(".g")});
        catalog.Remember(test::Q(dir / "tab\tname.so"), {QStringLiteral(".t")});  // cannot be written: skipped
        // The cache folder does not exist yet, so Save has to create it for the second catalog to
        // read anything back.
        catalog.Save();
    }
    fs::remove(dir / "gone.so");
    {
        PluginCatalog catalog(file);
        ASSERT_TRUE(catalog.Extensions(lib));
        // The extensions come back with the case in which they were stored.
        EXPECT_EQ(*catalog.Extensions(lib), QStringList({".tst", ".TSX"}));
        EXPECT_TRUE(catalog.Needed(lib, {QStringLiteral(".tsx")}));  // any case
        // Neither an unlisted extension nor an empty one makes the library needed.
        EXPECT_FALSE(catalog.Needed(lib, {QStringLiteral(".mp3"), QString()}));
        // An entry whose library file is gone is no longer answered.
        EXPECT_FALSE(catalog.Extensions(gone));
        catalog.Remember(lib, {QStringLiteral(".tst"), QStringLiteral(".TSX")});  // nothing new: no write
        catalog.Save();
    }
    // The same path with other bytes is another library.
    test::WriteFileBytes(dir / "a.so", "library!");
    EXPECT_FALSE(PluginCatalog(file).Extensions(lib));

    // A damaged or foreign file answers nothing; a catalog that cannot be written is no error.
    for (const char* text : {"", "garbage\n", "sorvane plug-in catalog 1\nno tabs\n\t\t\n", "sorvane plug-in catalog 1"}) {
        test::WriteFileBytes(dir / "cache" / "plugins", text);
        EXPECT_FALSE(PluginCatalog(file).Extensions(lib)) << text;
    }
    test::WriteFileBytes(dir / "blocker", "x");
    // "blocker" is a regular file, so the folder below it cannot be made; Save must then return
    // without throwing, or the test fails.
    PluginCatalog unwritable(test::Q(dir / "blocker" / "plugins"));
    unwritable.Remember(lib, {QStringLiteral(".tst")});
    unwritable.Save();
    PluginCatalog none{QString()};
    none.Remember(lib, {QStringLiteral(".tst")});
    none.Save();
    // With an empty path the catalog keeps nothing, not even in memory.
    EXPECT_FALSE(none.Extensions(lib));
}

}  // namespace
}  // namespace sorv
