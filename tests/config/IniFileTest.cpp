/*
 * Checks IniFile, which reads INI files by Windows private-profile lookup rules and keeps the
 * file's own layout when it writes. Tests open a file through a fixture or a path and read with
 * ReadString, ReadInteger, ReadBool and the section lists. They change values in memory with
 * WriteString, WriteInteger, EraseSection and DeleteKey, then call UpdateFile to put the changes
 * on disk. Further tests cover encodings (UTF-8, UTF-16 with a byte order mark and code page 932),
 * files that are not text or not regular, and save failures seen by an unprivileged child process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <future>

#include "AsUser.h"
#include "TestSupport.h"
#include "platform/IniFile.h"

namespace sorv {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using test::Q;

// An IniFile read from the given bytes.
struct IniFixture {
    // Owns the temporary folder, so the file and any .broken copy go away with the fixture.
    TempDir dir;
    std::filesystem::path path = dir / "config.ini";
    // Writes the bytes first, so each IniFile made by Open reads them on construction.
    explicit IniFixture(const std::string& bytes) { WriteFileBytes(path, bytes); }
    // Returns a new IniFile on each call, so a test can reread the file after UpdateFile.
    IniFile Open() const { return IniFile(Q(path)); }
};

// The text in UTF-16 after its byte order mark.
std::string Utf16WithBom(std::u16string_view text, bool littleEndian) {
    // The byte order mark for the chosen order comes first, then each code unit in that order.
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        // Splits each code unit into its low and high byte; a surrogate pair is simply two units.
        const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
        bytes += littleEndian ? lo : hi;
        bytes += littleEndian ? hi : lo;
    }
    return bytes;
}

// Names match regardless of case, and the first key and first section of a name win. Blanks around
// key and value are dropped, and one pair of matching quotes is removed. Lines before any section,
// or starting with a semicolon, are not keys.
TEST(IniFileRead, LookupFollowsPrivateProfileRules) {
    const IniFixture fx(
        "orphan=before any section\r\n"
        "; comment=not a key\r\n"
        "[Config]\r\n"
        "  Host = first.example  \r\n"
        "host=second.example\r\n"
        "Quoted=\"  padded  \"\r\n"
        "Single='x'\r\n"
        "Half=\"open\r\n"
        "Empty=\r\n"
        "Inner=a=b\r\n"
        "[ Other ]\r\n"
        "k=other\r\n"
        "[config]\r\n"
        "late=from the second config section\r\n");
    const IniFile ini = fx.Open();
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"config", "host", "first.example"},  // case-insensitive section and key, first key wins
        {"CONFIG", "HOST", "first.example"},
        {"config", "quoted", "  padded  "},  // one pair of end quotes dropped, inner blanks kept
        {"config", "single", "x"},
        {"config", "half", "\"open"},     // an unpaired quote stays
        {"config", "empty", ""},          // present but empty is not the default
        {"config", "inner", "a=b"},       // the first "=" separates
        {"config", "late", "<default>"},  // only the first section of a name counts
        {"config", "orphan", "<default>"},
        {"config", "; comment", "<default>"},
        {"other", "k", "other"},  // blanks inside the brackets ignored
        {"missing", "k", "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    // ReadSection lists each stored key name once, spelled as written, in file order; the repeated
    // host key appears only as Host.
    EXPECT_EQ(ini.ReadSection("CONFIG"), (QStringList{"Host", "Quoted", "Single", "Half", "Empty", "Inner"}));
    // Sections come back once per name: the second [config] adds nothing, and the blanks in [
    // Other ] are trimmed.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Config", "Other"}));
}

// ParseInteger accepts decimal with an optional sign and surrounding blanks, and hex after 0x or
// $. Hex up to 32 bits wraps, so 0xFFFFFFFF gives -1. Decimal outside int range, trailing text, a
// fraction or full-width digits give the default.
TEST(IniFileRead, IntegerAndBooleanRules) {
    struct Case {
        const char* text;
        int expected;  // with default 42
    } cases[] = {
        {"12", 12},
        {" 7 ", 7},
        {"-5", -5},
        {"+3", 3},
        {"0x1F", 31},
        {"$10", 16},
        {"0XfF", 255},
        {"0xFFFFFFFF", -1},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 42},
        {"0x100000000", 42},
        {"12ab", 42},
        {"1.5", 42},
        {"", 42},
        {"abc", 42},
        {"-", 42},
        {"0x", 42},
        {"１２", 42},
        {"99999999999999999999", 42},
    };
    for (const Case& c : cases) EXPECT_EQ(IniFile::ParseInteger(QString::fromUtf8(c.text), 42), c.expected) << c.text;

    // ReadBool: any nonzero number is true and zero is false, while text that is no number, like a
    // missing key, returns the default.
    const IniFixture fx("[s]\nzero=0\none=1\ntwo=2\nword=yes\nneg=-1\n");
    const IniFile ini = fx.Open();
    struct BoolCase {
        const char* key;
        bool withTrue;
        bool withFalse;
    } bools[] = {{"zero", false, false}, {"one", true, true},   {"two", true, true},
                 {"neg", true, true},    {"word", true, false}, {"missing", true, false}};
    for (const BoolCase& b : bools) {
        EXPECT_EQ(ini.ReadBool("s", b.key, true), b.withTrue) << b.key;
        EXPECT_EQ(ini.ReadBool("s", b.key, false), b.withFalse) << b.key;
    }
}

// A write replaces a key in place in the first matching section and keeps its stored spelling. A
// new key goes after that section's last key line, and a new section goes at the end after a blank
// line. Comments, blank lines and the shadowed second section are left as they were.
TEST(IniFileWrite, KeepsCommentsUnknownSectionsAndLayout) {
    IniFixture fx(
        "; written by hand\n"
        "[config]\n"
        "Host = keep.example\n"
        "SortType=title\n"
        "\n"
        "[Unknown]\n"
        "x=1\n"
        "[config]\n"
        "SortType=shadowed\n");
    IniFile ini = fx.Open();
    EXPECT_TRUE(ini.WriteString("CONFIG", "sorttype", "artist"));  // replaced in place, stored name kept
    EXPECT_TRUE(ini.WriteString("config", "Mode", "General"));     // new key after the section's last line
    EXPECT_TRUE(ini.WriteInteger("New", "n", 5));                  // new section at the end
    // LastError gives the reason if the save fails.
    ASSERT_TRUE(ini.UpdateFile()) << ini.LastError().toStdString();
    EXPECT_EQ(ReadFileBytes(fx.path),
              "; written by hand\n"
              "[config]\n"
              "Host = keep.example\n"
              "SortType=artist\n"
              "Mode=General\n"
              "\n"
              "[Unknown]\n"
              "x=1\n"
              "[config]\n"
              "SortType=shadowed\n"
              "\n"
              "[New]\n"
              "n=5\n");
}

// Written values come back as written, even with edge blanks or quotes. Each line break, CR LF
// counting as one, becomes a blank, so the value stays on one line.
TEST(IniFileWrite, ValuesReadBackAsWritten) {
    TempDir dir;
    const QString path = Q(dir / "config.ini");
    struct Case {
        const char* written;
        const char* readBack;
    } cases[] = {
        {"plain", "plain"},
        {"  leading and trailing  ", "  leading and trailing  "},
        {"\"quoted\"", "\"quoted\""},
        {"'single'", "'single'"},
        {"", ""},
        {"two\r\nlines\nhere", "two lines here"},  // a value never breaks the line structure
        {"[Shortcut]", "[Shortcut]"},
        {"全般", "全般"},
    };
    {
        IniFile ini(path);
        int i = 0;
        for (const Case& c : cases)
            EXPECT_TRUE(ini.WriteString("s", QString("k%1").arg(i++), QString::fromUtf8(c.written)));
        ASSERT_TRUE(ini.UpdateFile());
    }
    const IniFile ini(path);
    int i = 0;
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString("s", QString("k%1").arg(i++), "<default>"), QString::fromUtf8(c.readBack))
            << c.written;
    // All eight keys went into a single section.
    EXPECT_EQ(ini.ReadSections(), QStringList{"s"});
}

// WriteString returns false and changes nothing for names that are empty or blank or contain a
// line break. It does the same for a section containing a closing bracket, and for a key
// containing an equals sign or starting with a bracket or semicolon.
TEST(IniFileWrite, RejectsNamesThatWouldCorruptTheFile) {
    TempDir dir;
    IniFile ini(Q(dir / "config.ini"));
    struct Case {
        const char* section;
        const char* key;
    } cases[] = {{"", "k"},         {"s", ""},   {"a]b", "k"}, {"s\nx", "k"}, {"s", "a=b"},
                 {"s", "k\r\n[x]"}, {"s", "[k"}, {"s", ";k"},  {"   ", "k"}};
    for (const Case& c : cases) EXPECT_FALSE(ini.WriteString(c.section, c.key, "v")) << c.section << "/" << c.key;
    // Rejected writes leave the store unmodified, so UpdateFile succeeds without creating a file.
    EXPECT_FALSE(ini.Modified());
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(std::filesystem::exists(dir / "config.ini"));
}

// EraseSection drops every section matching the name regardless of case; DeleteKey removes one key
// regardless of case and ignores a missing one.
TEST(IniFileWrite, EraseSectionRemovesEveryCopyAndDeleteKeyOneKey) {
    IniFixture fx("[Shortcut]\nmiSave=Ctrl+S\n[config]\nhost=a\nport=1\n[shortcut]\nmiOpen=Ctrl+O\n");
    IniFile ini = fx.Open();
    ini.EraseSection("SHORTCUT");
    ini.DeleteKey("config", "PORT");
    ini.DeleteKey("config", "missing");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(fx.path), "[config]\nhost=a\n");
}

// Writing the value already stored, under a key spelled in another case, does not mark the store
// modified, so there is nothing to rewrite.
TEST(IniFileWrite, UnchangedValueLeavesFileAlone) {
    IniFixture fx("[s]\nk = v\n");
    IniFile ini = fx.Open();
    EXPECT_TRUE(ini.WriteString("s", "K", "v"));
    EXPECT_FALSE(ini.Modified());
}

// A new file is written in code page 932 when every value fits. Reading accepts UTF-8 with or
// without a BOM, code page 932, and UTF-16 in either byte order after a BOM. Bytes valid in
// neither encoding come back with a replacement character.
TEST(IniFileEncoding, WritesCodePage932AndReadsBothEncodings) {
    TempDir dir;
    const auto path = dir / "config.ini";
    {
        IniFile ini(Q(path));
        ini.WriteString("config", "Mode", "全般");
        ini.WriteString("全般", "タイトル", "120");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // 全 = 91 53, 般 = 94 CA, タ = 83 5E, イ = 83 43, ト = 83 67, ル = 83 8B in code page 932.
    EXPECT_EQ(ReadFileBytes(path),
              "[config]\nMode=\x91\x53\x94\xCA\n\n[\x91\x53\x94\xCA]\n\x83\x5E\x83\x43\x83\x67\x83\x8B=120\n");
    const IniFile sjis(Q(path));
    EXPECT_EQ(sjis.ReadString("config", "Mode", ""), "全般");
    EXPECT_EQ(sjis.ReadInteger("全般", "タイトル", 0), 120);

    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf-8", "[config]\nMode=全般\n"},
        {"utf-8 with BOM", "\xEF\xBB\xBF[config]\nMode=全般\n"},
        {"code page 932", "[config]\nMode=\x91\x53\x94\xCA\n"},
        // As Windows' own INI functions read them: UTF-16 after a byte order mark.
        {"utf-16le with BOM", Utf16WithBom(u"[config]\r\nMode=全般\r\n", true)},
        {"utf-16be with BOM", Utf16WithBom(u"[config]\nMode=全般", false)},
    };
    // Each case rewrites the same path and opens a fresh IniFile on it.
    for (const Case& c : cases) {
        WriteFileBytes(path, c.bytes);
        EXPECT_EQ(IniFile(Q(path)).ReadString("config", "Mode", ""), "全般") << c.name;
    }
    // Bytes that are neither read as code page 932 with replacement characters, not dropped.
    WriteFileBytes(path, "[config]\nMode=\x91\x53\xFF\n");
    EXPECT_EQ(IniFile(Q(path)).ReadString("config", "Mode", ""), QString::fromUtf8("全\xEF\xBF\xBD"));
}

// The file is written in UTF-8 when a value cannot be held by code page 932. It is also written in
// UTF-8 when the code-page-932 bytes would themselves be valid UTF-8 and be misread on load. A
// file that as a whole is not valid UTF-8 stays in code page 932.
TEST(IniFileEncoding, WritesUtf8WhenCodePage932CannotHoldEveryValue) {
    IniFixture fx("");
    const struct {
        const char* value;
        bool cp932;
    } cases[] = {
        {"%a ♫ %n", false},                // U+266B is not in code page 932
        {"/home/josé/music", false},      // neither is é
        {"a\U0001F600b", false},          // nor anything beyond the BMP
        {"ﾃｽ", false},                     // fits, but C3 BD alone would read back as UTF-8 "ý"
        {"全般 ｱｲ ①", true},
        {"ﾃｽ 全般", true},                 // the file as a whole is no UTF-8: no doubt
    };
    for (const auto& c : cases) {
        const QString value = QString::fromUtf8(c.value);
        {
            IniFile ini = fx.Open();
            ini.WriteString("config", "RenamePattern", value);
            ini.WriteString("config", "Mode", "x");
            ASSERT_TRUE(ini.UpdateFile());
        }
        const std::string bytes = ReadFileBytes(fx.path);
        const std::string utf8 = std::string("[config]\nRenamePattern=") + c.value + "\nMode=x\n";
        // For the code-page-932 cases only a difference from the UTF-8 text is checked; the reread
        // below shows the value survives either way.
        if (c.cp932)
            EXPECT_NE(bytes, utf8) << c.value;
        else
            EXPECT_EQ(bytes, utf8) << c.value;
        const IniFile reread = fx.Open();
        EXPECT_EQ(reread.ReadString("config", "RenamePattern", ""), value) << c.value;
    }
    // Once every value fits again, the file goes back to code page 932.
    IniFile ini = fx.Open();
    ini.WriteString("config", "RenamePattern", "全般");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(fx.path), "[config]\nRenamePattern=\x91\x53\x94\xCA\nMode=x\n");
}

// Each case holds bytes that are not text, such as NULs or control characters. Opening moves the
// file to config.ini.broken and reads as empty, and the next save writes a new file without
// touching the kept copy.
TEST(IniFileRead, FileThatIsNotTextIsMovedAside) {
    const std::string cases[] = {
        std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 21),
        std::string("[config]\nhost=a\0b\n", 19),
        "\x1B[31m\x07\x01\x02",
    };
    for (const std::string& bytes : cases) {
        IniFixture fx(bytes);
        const auto aside = fx.dir / "config.ini.broken";
        IniFile ini = fx.Open();
        EXPECT_FALSE(std::filesystem::exists(fx.path));
        EXPECT_EQ(ReadFileBytes(aside), bytes);
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        ini.WriteString("config", "host", "x");
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(ReadFileBytes(fx.path), "[config]\nhost=x\n");
        EXPECT_EQ(ReadFileBytes(aside), bytes);
    }
    // Text with tabs, form feeds, CR LF and an end-of-file mark is a settings file.
    IniFixture text("[config]\r\n\thost=a\f\r\n\x1A");
    // Tab and form feed count as blanks around the value, and the end-of-file byte does not make
    // the file binary.
    EXPECT_EQ(text.Open().ReadString("config", "host", ""), "a");
    EXPECT_FALSE(std::filesystem::exists(text.dir / "config.ini.broken"));
}

// A FIFO at the path reads as empty without blocking, and UpdateFile refuses to write it. The same
// holds for a symbolic link to the FIFO, which stays a link.
TEST(IniFileRead, NonRegularFileIsIgnoredAndNeverWritten) {
    TempDir dir;
    const auto fifo = dir / "config.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading waits for a writer: the read must not.
    auto opened = std::async(std::launch::async, [&] {
        IniFile ini(Q(fifo));
        const bool empty = ini.ReadSections().isEmpty();
        ini.WriteString("config", "host", "x");
        return empty && !ini.UpdateFile();
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the write end without blocking releases a reader stuck in open, so get()
        // returns.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // let the reader go
        if (fd >= 0) close(fd);
        ADD_FAILURE() << "reading a FIFO blocked";
    }
    EXPECT_TRUE(opened.get());
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    // A link to the FIFO: read as empty, never written through.
    const auto link = dir / "link.ini";
    std::filesystem::create_symlink(fifo, link);
    IniFile ini(Q(link));
    ini.WriteString("config", "host", "x");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// UpdateFile keeps the file's permission bits and leaves only the settings file in the folder
// after success.
TEST(IniFileSave, LeavesNoTemporaryFilesAndKeepsPermissions) {
    IniFixture fx("[s]\nk=1\n");
    ASSERT_EQ(chmod(fx.path.c_str(), 0640), 0);
    IniFile ini = fx.Open();
    ini.WriteInteger("s", "k", 2);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(fx.path), "[s]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(stat(fx.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int files = 0;
    // Counts the folder's entries; only config.ini may remain.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(fx.dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

// When the file cannot be replaced, UpdateFile returns false with a reason and keeps Modified
// true. The new value stays readable in memory, while the file keeps its old bytes.
TEST(IniFileSave, FailedWriteKeepsFileAndChanges) {
    // A read-only folder: the unprivileged child cannot replace the file.
    IniFixture fx("[s]\nk=old\n");
    ASSERT_EQ(chmod(fx.dir.path().c_str(), 0555), 0);
    const QString path = Q(fx.path);
    EXPECT_TRUE(test::PassesAsUnprivilegedUser([&] {
        IniFile ini(path);
        ini.WriteString("s", "k", "new");
        return !ini.UpdateFile() && !ini.LastError().isEmpty() && ini.Modified() &&
               ini.ReadString("s", "k", "") == "new";
    }));
    EXPECT_EQ(ReadFileBytes(fx.path), "[s]\nk=old\n");
}

// A file that exists but could not be read is never overwritten, since saving would drop keys the
// store never saw. With mode 0222 the unprivileged child cannot read secret, so UpdateFile fails.
TEST(IniFileSave, FileThatCannotBeReadIsNeverOverwritten) {
    // Unreadable for the unprivileged child; as a folder in place of the file, for anyone.
    IniFixture fx("[s]\nsecret=1\n");
    ASSERT_EQ(chmod(fx.dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(fx.path.c_str(), 0222), 0);
    const QString path = Q(fx.path);
    EXPECT_TRUE(test::PassesAsUnprivilegedUser([&] {
        IniFile ini(path);
        ini.WriteString("s", "k", "v");
        return ini.ReadString("s", "secret", "none") == "none" && !ini.UpdateFile();
    }));
    EXPECT_EQ(ReadFileBytes(fx.path), "[s]\nsecret=1\n");

    const auto folderPath = fx.dir / "folder.ini";
    std::filesystem::create_directory(folderPath);
    IniFile ini(Q(folderPath));
    ini.WriteString("s", "k", "v");
    EXPECT_FALSE(ini.UpdateFile());
    // The folder at the file path survives the refused save.
    EXPECT_TRUE(std::filesystem::is_directory(folderPath));
}

}  // namespace
}  // namespace sorv
