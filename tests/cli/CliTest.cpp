// sorvane-cli: the commands run in-process against the test plug-in, and the program
// itself run from a folder with its own plugins/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "AsUser.h"
#include "CliRun.h"
#include "TestSupport.h"
#include "cli/CliCommands.h"
#include "editor/MainWindowLogic.h"
#include "host/TagEditorLib.h"
#include "platform/FileTime.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;

// Glob of the basic test plug-in folder; every in-process run made through RunIt loads only the
// plug-ins it matches, so the expected listings and fields all come from the test plug-in.
const QString kMask = sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so");
// A seconds count scaled by 10^9 (1.4e18, well under the int64 limit of about 9.2e18); the LL
// suffixes make the product 64-bit. Files get this time so a test can tell whether a write kept
// it.
constexpr int64_t kPast = 1400000000LL * 1000000000LL;

using test::CliRun;

// In-process run with the default settings and no input device, for the cases that read nothing
// from standard input.
CliRun RunIt(const QByteArrayList& args) {
    return test::RunCliCaptured(args, kMask);
}

// Hands a path to the command as the raw bytes a program's argv would hold, so names that are not
// valid UTF-8, such as "bad\xFF.tst", reach the command unchanged.
QByteArray B(const fs::path& p) {
    return QByteArray::fromStdString(p.string());
}

// Each test gets a fresh temporary folder, so files written by one test never reach another.
class CliTest : public ::testing::Test {
protected:
    // Writes the bytes, then sets the modification time to kPast. Tests that check whether set or
    // rename kept the date compare against this value.
    fs::path Write(const std::string& name, const std::string& content) {
        test::WriteFileBytes(dir / name, content);
        WriteModificationTime(QString::fromStdString((dir / name).string()), kPast);
        return dir / name;
    }
    test::TempDir dir;
};

// Each case is malformed in one way: no command, an unknown command, tags with no file, plugins
// with an extra argument, set with no file, set with no pair, an empty field name, or a value
// whose bytes are not valid UTF-8. Each must exit with CliUsage and print usage text to the error
// stream.
TEST_F(CliTest, UsageErrors) {
    const fs::path f = Write("a.tst", "title=x\n");
    const QByteArrayList cases[] = {
        {},
        {"bogus"},
        {"tags"},
        {"tags", "--json"},
        {"plugins", "extra"},
        {"set", B(f)},
        {"set", "title=x"},
        {"set", "=x", B(f)},
        {"set", "title=\xFF", B(f)},
    };
    for (const QByteArrayList& args : cases) {
        const CliRun r = RunIt(args);
        EXPECT_EQ(r.code, CliUsage) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("usage:"))) << r.err.toStdString();
    }
    // None of the malformed set calls may touch the file, even those that named it.
    EXPECT_EQ(test::ReadFileBytes(f), "title=x\n");
    // --help prints usage too, but it is not an error.
    EXPECT_EQ(RunIt({"--help"}).code, CliOk);
}

// One line per plug-in with five tab-separated columns: the library's file name, its extensions,
// then three more text fields.
TEST_F(CliTest, PluginsListsEachPlugin) {
    const CliRun r = RunIt({"plugins"});
    EXPECT_EQ(r.code, CliOk);
    EXPECT_EQ(r.out, QStringLiteral("tstplug.so\t.tst,.tsx\tTest tags\t1.0\tSorvane tests\n"));
}

// Reads a plain ASCII file and a file whose name and title are not ASCII, and checks that the JSON
// keeps numbers as numbers and decodes the legacy bytes.
TEST_F(CliTest, TagsAsJsonTypedAndDecoded) {
    const fs::path ascii = Write("ascii.tst", "title=abc\nrating=4\nduration=61.25\nmood=2\n");
    // The file name is UTF-8 and the title holds legacy bytes. The checks below expect the title
    // to come out as 日本, with charset 0.
    const fs::path sjis = Write("\xE6\x97\xA5.tst", "title=\x93\xFA\x96\x7B\n");
    const CliRun r = RunIt({"tags", "--json", B(ascii), B(sjis)});
    ASSERT_EQ(r.code, CliOk) << r.err.toStdString();
    // fromJson gives an empty document when the text does not parse, and array() on that is empty,
    // so the size check below also fails on broken JSON.
    const QJsonArray files = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(files.size(), 2);

    // Each array element is an object holding "file" (the path as given) and "fields" (name to
    // value).
    const QJsonObject a = files[0].toObject()["fields"].toObject();
    EXPECT_EQ(files[0].toObject()["file"].toString(), QString::fromStdString(ascii.string()));
    EXPECT_EQ(a["title"].toString(), QStringLiteral("abc"));
    // toInt(-99) returns -99 when the value is not an integral JSON number, so a missing field or
    // a number written as a string fails instead of passing as 0.
    EXPECT_EQ(a["rating"].toInt(-99), 4);
    EXPECT_EQ(a["duration"].toDouble(), 61.25);
    EXPECT_EQ(a["mood"].toInt(-99), 2);
    EXPECT_EQ(a["charset"].toInt(-99), 1);  // detected: ASCII counts as UTF-8
    EXPECT_EQ(a["filename"].toString(), QStringLiteral("ascii.tst"));
    // operator[] on a missing key gives Undefined, which isNull() rejects, so this proves that an
    // unset field is listed with JSON null rather than left out.
    EXPECT_TRUE(a["artist"].isNull());

    const QJsonObject s = files[1].toObject()["fields"].toObject();
    EXPECT_EQ(s["charset"].toInt(-99), 0);
    EXPECT_EQ(s["title"].toString(), QStringLiteral("日本"));
    EXPECT_EQ(s["filename"].toString(), QStringLiteral("日.tst"));

    // The text form prints the path on its own line, then one tab-indented name and value per
    // field. duration keeps its fraction there as well.
    const CliRun text = RunIt({"tags", B(ascii)});
    EXPECT_EQ(text.code, CliOk);
    EXPECT_TRUE(text.out.startsWith(QString::fromStdString(ascii.string()) + "\n\ttitle\tabc\n"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("\tduration\t61.25\n")));
}

// Each bad file goes first, with a good file after it. Each command must fail with CliFailed,
// print exactly one error line naming the path and the reason, and still handle the good file.
TEST_F(CliTest, FailedFilesAreNamedAndTheRestGoesOn) {
    const fs::path good = Write("good.tst", "title=ok\n");
    // The name holds a 0xFF byte, which is not valid UTF-8, so the file is refused before it is
    // read.
    const fs::path badName = Write("bad\xFF.tst", "title=never read\n");
    // The basic test plug-in serves no .flac, so this file has no reader.
    const fs::path unserved = Write("a.flac", "");
    // An empty file gives the test plug-in nothing to read.
    const fs::path empty = Write("empty.tst", "");
    const struct {
        QByteArray path;
        const char* why;
    } bad[] = {{B(badName), "not valid UTF-8"},
               {B(unserved), "no plug-in serves"},
               {B(dir / "missing.tst"), "no such file"},
               {B(empty), "could not read"}};
    for (const auto& b : bad) {
        for (const char* command : {"tags", "set"}) {
            QByteArrayList args{command};
            // set needs its field pair before the paths.
            if (QByteArray(command) == "set") args << "title=changed";
            args << b.path << B(good);
            const CliRun r = RunIt(args);
            EXPECT_EQ(r.code, CliFailed) << command << " " << b.why;
            // SkipEmptyParts drops the empty piece after the final newline, so a single error line
            // counts as one.
            const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
            EXPECT_TRUE(lines[0].contains(QString::fromUtf8(b.path))) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(QLatin1String(b.why))) << lines[0].toStdString();
        }
    }
    // set ran over the badly named file four times and never wrote it, while the good file after
    // it took the new title each time.
    EXPECT_EQ(test::ReadFileBytes(badName), "title=never read\n");  // left alone
    EXPECT_EQ(test::ReadFileBytes(good), "title=changed\n");
}

// Sets two fields and filename, with "--" ending the options before the path. The file is still
// read under its old path afterwards, so filename does not move it here, and it keeps kPast as its
// date.
TEST_F(CliTest, SetWritesAndKeepsTheDate) {
    const fs::path f = Write("s.tst", "title=old\nrating=1\n");
    const CliRun r = RunIt({"set", "title=日本", "rating=7", "filename=renamed.tst", "--", B(f)});
    ASSERT_EQ(r.code, CliOk) << r.err.toStdString();
    EXPECT_EQ(test::ReadFileBytes(f), "title=日本\nrating=7\n");
    EXPECT_EQ(ReadModificationTime(QString::fromStdString(f.string())), kPast);

    // A Shift-JIS file stays Shift-JIS.
    const fs::path j = Write("j.tst", "title=\x93\xFA\n");
    ASSERT_EQ(RunIt({"set", "artist=本", B(j)}).code, CliOk);
    // The new field is added in the file's own legacy encoding, and the existing title bytes are
    // left as they were.
    EXPECT_EQ(test::ReadFileBytes(j), "title=\x93\xFA\nartist=\x96\x7B\n");

    // An unknown field writes nothing.
    const CliRun unknown = RunIt({"set", "titel=x", B(f)});
    EXPECT_EQ(unknown.code, CliFailed);
    EXPECT_TRUE(unknown.err.contains(QLatin1String("titel")));
    EXPECT_EQ(test::ReadFileBytes(f), "title=日本\nrating=7\n");
}

// Another program changes the file between set's read and its write (the test plug-in's
// ".sneak" file stands for it): a field set here that it changed too is not overwritten,
// the file is refused; a change of another field is kept beside set's.
TEST_F(CliTest, SetNeverOverwritesAFieldAnotherProgramChanged) {
    // First case: the other program's change touches title, the same field set changes, so nothing
    // is written. The file holds their version, not Old and not Mine.
    const fs::path f = Write("r.tst", "title=Old\nartist=A\n");
    test::WriteFileBytes(dir / "r.tst.sneak", "title=Theirs\nartist=A\n");
    CliRun r = RunIt({"set", "title=Mine", B(f)});
    EXPECT_EQ(r.code, CliFailed);
    EXPECT_EQ(r.err, QStringLiteral("sorvane-cli: %1: not written: another program changed it since it was read, and "
                                    "these fields were edited here and there: title\n")
                         .arg(QString::fromStdString(f.string())));
    EXPECT_EQ(test::ReadFileBytes(f), "title=Theirs\nartist=A\n");

    // Second case: their copy keeps title=Theirs, already in the file, and changes only artist.
    // set's title and their artist are merged into one write.
    test::WriteFileBytes(dir / "r.tst.sneak", "title=Theirs\nartist=Theirs too\n");
    r = RunIt({"set", "title=Mine", B(f)});
    EXPECT_EQ(r.code, CliOk) << r.err.toStdString();
    EXPECT_EQ(test::ReadFileBytes(f), "title=Mine\nartist=Theirs too\n");
    // A value set to what the file holds writes nothing.
    const auto before = fs::last_write_time(f);
    EXPECT_EQ(RunIt({"set", "title=Mine", B(f)}).code, CliOk);
    EXPECT_EQ(fs::last_write_time(f), before);
}

// Runs as an unprivileged user so that file permissions apply. The test is skipped when that user
// could not load the plug-ins at all.
TEST_F(CliTest, SetNamesWhyAFileWasNotWritten) {
    if (!test::UnprivilegedUserCanRead(test::TestPluginDir()))
        GTEST_SKIP() << "the build's plug-ins lie where an unprivileged user cannot read them";
    const fs::path locked = Write("locked.tst", "title=old\n");
    const fs::path changing = Write("b#changing#.tst", "title=old\n");
    // The folder and the "changing" file are opened to everyone so the other user can work in
    // them. The locked file is read-only for every class, so writing it must fail for lack of
    // permission.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(changing, fs::perms::all);
    // From the expected message, the test plug-in treats a name with "#changing#" as changed by
    // another program during the write. Both failures must be reported, in argument order.
    EXPECT_TRUE(test::PassesAsUnprivilegedUser([&] {
        const CliRun r = RunIt({"set", "title=new", B(locked), B(changing)});
        const QString expected =
            QStringLiteral(
                "sorvane-cli: %1: not written: no permission to write the file\n"
                "sorvane-cli: %2: not written: another program changed the file while it was being written\n")
                .arg(QString::fromStdString(locked.string()), QString::fromStdString(changing.string()));
        // The lambda can only return a bool, so the actual error text is printed here on a
        // mismatch to make a failure readable.
        if (r.code != CliFailed || r.err != expected) fprintf(stderr, "%s", r.err.toUtf8().constData());
        return r.code == CliFailed && r.err == expected;
    }));
}

// Each bad pair comes with a valid title=new, so these cases prove that one bad value blocks the
// whole file: one error line, and the file keeps its original bytes.
TEST_F(CliTest, SetRefusesValuesThatDoNotSuitTheirField) {
    const std::string original = "title=old\nrating=1\nmood=1\n";
    const fs::path f = Write("v.tst", original);
    const struct {
        const char* pair;
        const char* why;
    } refused[] = {
        {"rating=fast", "not a number"},
        {"rating=", "not a number"},
        {"duration=1.5", "read-only"},
        {"bitrate=320", "read-only"},
        {"charset=0", "read-only"},
        {"mood=angry", "choice"},
        {"mood=3", "choice"},  // three choices: 0 to 2
    };
    for (const auto& c : refused) {
        // Also covers the limits: an empty number, fields that are read-only, and a choice index
        // one past the last.
        const CliRun r = RunIt({"set", "title=new", c.pair, B(f)});
        EXPECT_EQ(r.code, CliFailed) << c.pair;
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.pair))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.why))) << r.err.toStdString();
        EXPECT_EQ(test::ReadFileBytes(f), original) << c.pair;
    }

    // A list field takes a choice (any case) or its index; `tags` names the choice.
    const struct {
        const char* pair;
        const char* stored;
    } accepted[] = {{"mood=SAD", "mood=2"}, {"mood=0", "mood=0"}, {"rating=-4", "rating=-4"}};
    for (const auto& c : accepted) {
        const CliRun r = RunIt({"set", c.pair, B(f)});
        ASSERT_EQ(r.code, CliOk) << c.pair << r.err.toStdString();
        EXPECT_NE(test::ReadFileBytes(f).find(c.stored), std::string::npos) << c.pair;
    }
    ASSERT_EQ(RunIt({"set", "mood=happy", B(f)}).code, CliOk);
    // tags shows a choice field as its stored index followed by the choice's name in parentheses.
    EXPECT_TRUE(RunIt({"tags", B(f)}).out.contains(QStringLiteral("\tmood\t1 (happy)\n")));
}

// The file is marked charset=0. A value with characters that encoding cannot hold is refused, and
// the pair is quoted in the error. With --utf8 the whole file is rewritten: the title is
// re-encoded, charset becomes 1, and the new field is added.
TEST_F(CliTest, SetOnAShiftJisTrackRefusesWhatItCannotHoldUnlessConvertedToUtf8) {
    const std::string original = "title=\x93\xFA\ncharset=0\n";
    const fs::path j = Write("j.tst", original);
    const CliRun refused = RunIt({"set", "artist=Café ♫", B(j)});
    EXPECT_EQ(refused.code, CliFailed);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("artist=Café ♫"))) << refused.err.toStdString();
    EXPECT_EQ(test::ReadFileBytes(j), original);

    const CliRun converted = RunIt({"set", "--utf8", "artist=Café ♫", B(j)});
    ASSERT_EQ(converted.code, CliOk) << converted.err.toStdString();
    EXPECT_EQ(test::ReadFileBytes(j), "title=日\ncharset=1\nartist=Café ♫\n");
}

// Builds a folder with: a directory named like a track, an unserved .flac, an upper-case
// extension, two levels of subfolders, a symlink looping back to the top, and a symlink to a file.
TEST_F(CliTest, FoldersAndStandardInputGiveTheFilesToWorkOn) {
    fs::create_directories(dir / "music" / "sub" / "deeper");
    fs::create_directories(dir / "music" / "a.tst");  // a folder, whatever its name
    Write("music/b.tst", "title=b\n");
    Write("music/A.TSX", "title=A\n");
    Write("music/c.flac", "");
    Write("music/sub/d.tst", "title=d\n");
    Write("music/sub/deeper/e.tst", "title=e\n");
    // The loop link points back at music; the -r case below lists no path through sub/loop, so the
    // walk does not follow it round.
    fs::create_symlink(dir / "music", dir / "music" / "sub" / "loop");
    fs::create_symlink(dir / "music" / "b.tst", dir / "music" / "link.tst");
    const QByteArray m = B(dir / "music");
    auto Files = [](const CliRun& r) {
        QStringList names;
        for (const QJsonValue& v : QJsonDocument::fromJson(r.out.toUtf8()).array())
            names << v.toObject()["file"].toString();
        return names;
    };
    const QString M = QString::fromUtf8(m);
    const struct {
        QByteArrayList args;
        QStringList files;
    } cases[] = {
        {{"tags", "--json", m}, {M + "/A.TSX", M + "/b.tst", M + "/link.tst"}},
        {{"tags", "--json", m + "/"}, {M + "/A.TSX", M + "/b.tst", M + "/link.tst"}},
        {{"tags", "-r", "--json", m},
         {M + "/A.TSX", M + "/b.tst", M + "/link.tst", M + "/sub/d.tst", M + "/sub/deeper/e.tst"}},
        {{"tags", "--json", m + "/sub", m + "/b.tst"}, {M + "/sub/d.tst", M + "/b.tst"}},
    };
    for (const auto& c : cases) {
        const CliRun r = RunIt(c.args);
        EXPECT_EQ(r.code, CliOk) << r.err.toStdString();
        EXPECT_EQ(Files(r), c.files) << c.args.join(' ').toStdString() << r.out.toStdString();
    }

    // Standard input: one name a line, folders expanded too, blank lines and CRs ignored.
    QByteArray names = m + "/sub/d.tst\r\n\n" + m + "/sub\n" + m + "/missing.tst\n" + m + "/b.tst";
    QBuffer in(&names);
    in.open(QIODevice::ReadOnly);
    const CliRun r = test::RunCliCaptured({"tags", "--json", "-"}, kMask, QString(), &in);
    EXPECT_EQ(r.code, CliFailed);
    EXPECT_EQ(Files(r), QStringList({M + "/sub/d.tst", M + "/sub/d.tst", M + "/b.tst"})) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("missing.tst: cannot read: no such file"))) << r.err.toStdString();

    // set walks the same way.
    QByteArray setNames = m + "\n";
    QBuffer setIn(&setNames);
    setIn.open(QIODevice::ReadOnly);
    // "--" makes "-" an operand, so the names come from standard input. -r applies to the folder
    // read there, reaching both the deepest file and the upper-case one.
    const CliRun s = test::RunCliCaptured({"set", "-r", "rating=3", "--", "-"}, kMask, QString(), &setIn);
    ASSERT_EQ(s.code, CliOk) << s.err.toStdString();
    EXPECT_NE(test::ReadFileBytes(dir / "music" / "sub" / "deeper" / "e.tst").find("rating=3\n"), std::string::npos);
    EXPECT_NE(test::ReadFileBytes(dir / "music" / "A.TSX").find("rating=3\n"), std::string::npos);
}

// Whatever number of files fail, the output must stay one parsable array holding just the files
// that were read. The quotes in the title check that values are escaped.
TEST_F(CliTest, JsonIsOneArrayWhateverFails) {
    const fs::path good = Write("g.tst", "title=\"q\"\n");
    const fs::path empty = Write("e.tst", "");
    const struct {
        QByteArrayList files;
        qsizetype count;
    } cases[] = {{{B(empty)}, 0}, {{B(empty), B(good)}, 1}, {{B(good), B(empty), B(good)}, 2}};
    for (const auto& c : cases) {
        const CliRun r = RunIt(QByteArrayList{"tags", "--json"} + c.files);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        ASSERT_TRUE(doc.isArray());
        ASSERT_EQ(doc.array().size(), c.count);
        for (const QJsonValue& v : doc.array())
            EXPECT_EQ(v.toObject()["fields"].toObject()["title"].toString(), QStringLiteral("\"q\""));
    }
}

// Files of two plug-ins taken in turn (each plug-in has its own fields): every file shows
// what it shows when read alone.
TEST(CliRealPlugins, MixedFormatsShowTheirOwnFields) {
    // Uses the real plug-ins and real media files; the test is skipped when the media files are
    // absent.
    const fs::path corpus = sorv::test::CorpusDir();
    const fs::path m4a = corpus / "mp4" / "generated" / "ffmpeg-japanese.m4a";
    const fs::path mp3 = corpus / "other" / "generated" / "japanese-mixed-id3v24.mp3";
    if (!fs::exists(m4a) || !fs::exists(mp3)) GTEST_SKIP() << "the corpus is not there";
    test::TempDir dir;
    // The formats alternate m4a, mp3, m4a, mp3, so the plug-in changes on every file.
    for (const auto& [from, to] :
         {std::pair{m4a, "1.m4a"}, std::pair{mp3, "2.mp3"}, std::pair{m4a, "3.m4a"}, std::pair{mp3, "4.mp3"}})
        fs::copy_file(from, dir / to);
    const QString mask = sorv::test::Q(sorv::test::BinDir() / "plugins" / "*.so");
    // The second mode is the text output (-r on a flat folder lists the same files).
    for (const QByteArray& mode : {QByteArray("--json"), QByteArray("-r")}) {
        const CliRun all = test::RunCliCaptured({"tags", mode, B(dir.path())}, mask);
        ASSERT_EQ(all.code, CliOk) << all.err.toStdString();
        QString alone;
        for (const char* name : {"1.m4a", "2.mp3", "3.m4a", "4.mp3"}) {
            const CliRun one = test::RunCliCaptured({"tags", mode, B(dir / name)}, mask);
            ASSERT_EQ(one.code, CliOk) << one.err.toStdString();
            alone += one.out;
        }
        if (mode == "--json") {
            QJsonArray joined;
            // Each single-file JSON output ends with "\n]\n". Splitting on that and closing each
            // piece again gives one parsable array per file, and its first element is that file's
            // entry.
            for (const QString& part : alone.split(QStringLiteral("\n]\n"), Qt::SkipEmptyParts))
                joined.append(QJsonDocument::fromJson((part + QStringLiteral("\n]")).toUtf8()).array().first());
            EXPECT_EQ(QJsonDocument::fromJson(all.out.toUtf8()).array(), joined);
            // Entry 0 is 1.m4a and entry 1 is 2.mp3. albumartist is present only on the mp3, so
            // the fields of one plug-in do not leak into the next file's entry.
            EXPECT_FALSE(joined[0].toObject()["fields"].toObject().contains(QStringLiteral("albumartist")));
            EXPECT_TRUE(joined[1].toObject()["fields"].toObject().contains(QStringLiteral("albumartist")));
        } else {
            // Files given alone come out without the blank line between files.
            EXPECT_EQ(QString(all.out).replace(QStringLiteral("\n\n"), QStringLiteral("\n")), alone);
        }
    }
}

// A save writes a new file beside the old one and renames it: the file's other names
// (hard links) keep the old tags. set says so, for both plug-ins.
TEST(CliRealPlugins, ASaveThatSeparatesHardLinksSaysSo) {
    const fs::path corpus = sorv::test::CorpusDir();
    test::TempDir dir;
    const QString mask = sorv::test::Q(sorv::test::BinDir() / "plugins" / "*.so");
    // One m4a file and one flac file, each saved once with a second name and once without.
    for (const fs::path& from :
         {corpus / "mp4" / "generated" / "ffmpeg-japanese.m4a", corpus / "other" / "mutagen" / "silence-44-s.flac"}) {
        if (!fs::exists(from)) GTEST_SKIP() << "the corpus is not there";
        const fs::path file = dir / ("song" + from.extension().string());
        const fs::path link = dir / ("other name" + from.extension().string());
        fs::copy_file(from, file);
        // The file now has two names, so its link count is 2 before the save.
        fs::create_hard_link(file, link);
        const CliRun r = test::RunCliCaptured({"set", "title=linked", B(file)}, mask);
        EXPECT_EQ(r.code, CliOk) << r.err.toStdString();
        EXPECT_EQ(r.err, QStringLiteral("sorvane-cli: %1: written as a new file: its 1 other name(s) (hard links) "
                                        "keep the old tags\n")
                             .arg(QString::fromStdString(file.string())));
        // The saved file is a new file with only one name, while the other name still holds the
        // bytes copied from the source.
        EXPECT_EQ(fs::hard_link_count(file), 1u);
        EXPECT_EQ(test::ReadFileBytes(link), test::ReadFileBytes(from));
        // Without other names there is nothing to say.
        const CliRun again = test::RunCliCaptured({"set", "title=alone", B(file)}, mask);
        EXPECT_EQ(again.code, CliOk);
        EXPECT_TRUE(again.err.isEmpty()) << again.err.toStdString();
    }
}

// The program linked into a folder of its own (`work`, removed at the end) with plugins/
// beside it, holding copies of the built test plug-ins named (paths under the test
// plug-in folder).
class ProgramFolder {
public:
    // The folder name adds the process id, so test runs in separate processes never share it.
    // remove_all clears leftovers from an earlier run. Linking the binary is tried first, and it
    // is copied only when linking fails. Each plug-in is copied under its bare file name, so
    // "basic/tstplug.so" becomes plugins/tstplug.so.
    ProgramFolder(const std::string& tag, std::initializer_list<const char*> plugins)
        : work(sorv::test::TestWorkDir() / (tag + "-" + std::to_string(getpid()))) {
        fs::remove_all(work);
        fs::create_directories(work / "plugins");
        std::error_code ec;
        fs::create_hard_link(sorv::test::CliPath(), work / "sorvane-cli", ec);
        if (ec) fs::copy_file(sorv::test::CliPath(), work / "sorvane-cli");
        for (const char* plugin : plugins) {
            const fs::path built = sorv::test::TestPluginDir() / plugin;
            fs::copy_file(built, work / "plugins" / built.filename());
        }
    }
    // Removes the whole folder: program, plug-ins, and anything a test wrote under work.
    ~ProgramFolder() { fs::remove_all(work); }
    // Not copyable, so exactly one object removes the folder.
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    QString Program() const { return QString::fromStdString((work / "sorvane-cli").string()); }

    const fs::path work;
};

TEST(CliProgram, FindsPluginsBesideItself) {
    // The program is linked into a folder of its own with plugins/ beside it.
    const ProgramFolder program("cli", {"basic/tstplug.so"});
    const fs::path& work = program.work;
    test::WriteFileBytes(work / "a.tst", "title=hi\n");

    // Exit codes 0, 1 and 2 are the process's own. Output checks are substring checks, so an empty
    // expected text always matches.
    const struct {
        QStringList args;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {{"plugins"}, 0, "tstplug.so\t.tst,.tsx\tTest tags\t1.0\tSorvane tests\n", ""},
        {{"tags", QString::fromStdString((work / "a.tst").string())}, 0, "\ttitle\thi\n", ""},
        {{"tags", QString::fromStdString((work / "nope.tst").string())}, 1, "", "nope.tst: cannot read"},
        {{"frobnicate"}, 2, "", "usage:"},
        {{"tags", QString::fromStdString(work.string())}, 0, "a.tst\n\ttitle\thi\n", ""},
        {{"tags", "-"}, 0, "a.tst\n\ttitle\thi\n", ""},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(program.Program(), c.args);
        // The same line goes to every process, but only "tags -" reads it. The other commands
        // leave it unread, and their output does not depend on it.
        p.write(QByteArray::fromStdString((work / "a.tst").string()) + "\n");
        p.closeWriteChannel();
        // Gives each run up to 60 seconds before the test gives up on it.
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.code) << c.args.join(' ').toStdString() << err.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
    }

    // One broken library in plugins/ stops every command, as it stops the editor.
    fs::create_directory(work / "plugins" / "x.so");
    QProcess p;
    p.start(program.Program(), {"plugins"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(
        QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("ライブラリのロードに失敗しました: x.so")));
}

TEST(CliProgram, LongListingsComeOutWholeAndInOrder) {
    // Over 100 KiB of text: the program hands it to standard output in pieces; it must
    // match the listing made in-process, byte for byte.
    const ProgramFolder program("cli-long", {"basic/tstplug.so"});
    const fs::path& work = program.work;
    fs::create_directories(work / "music");
    // 1500 files, in three kinds of title: one with a backslash and the number, a non-ASCII word,
    // and plain text with the number.
    for (int i = 0; i < 1500; ++i) {
        // Plain values, and some that need escaping or are no ASCII.
        const std::string title = i % 3 == 0   ? "T\\" + std::to_string(i)
                                  : i % 3 == 1 ? "曲"
                                               : "Title " + std::to_string(i);
        test::WriteFileBytes(work / "music" / ("f" + std::to_string(i) + ".tst"), "title=" + title + "\ncomment=c\n");
    }
    const QByteArray folder = QByteArray::fromStdString((work / "music").string());
    // The in-process run gives the reference bytes, with the whole listing captured in one string.
    const CliRun inProcess =
        test::RunCliCaptured({"tags", folder}, sorv::test::Q(sorv::test::TestPluginDir() / "basic/*.so"));
    ASSERT_EQ(inProcess.code, 0);
    QProcess p;
    p.start(program.Program(), {"tags", QString::fromUtf8(folder)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0);
    // More than 100 KiB, so the output cannot go out in one piece.
    EXPECT_GT(out.size(), 100 * 1024);
    EXPECT_TRUE(out == inProcess.out.toUtf8());
    // The C++ text is tab, title, tab, T, two backslashes, 0: the single backslash in file 0's
    // title is doubled in the listing.
    EXPECT_TRUE(out.contains("\ttitle\tT\\\\0\n"));
    EXPECT_TRUE(out.contains("\ttitle\t曲\n"));
}

TEST(CliProgram, TagsLoadsOnlyThePluginsItsFilesNeed) {
    // Two plug-ins beside the program: .tst/.tsx and .mp3. Once the catalog knows what
    // each serves, `tags` on .tst files loads only the first; anything it cannot know
    // beforehand, or a plug-in file that changed, loads them all as before.
    const ProgramFolder program("cli-catalog", {"basic/tstplug.so", "first_mp3/firstmp3.so"});
    const fs::path& work = program.work;
    fs::create_directories(work / "music");
    test::WriteFileBytes(work / "music" / "a.tst", "title=hi\n");
    const QString music = QString::fromStdString((work / "music").string());
    // Where the plug-in catalog is expected, under the XDG_CACHE_HOME set for each run below.
    const QString catalog = QString::fromStdString((work / "cache" / "sorvane" / "plugins").string());

    struct Run {
        QString out;
        bool mp3Loaded;
    };
    // Each run has its own cache folder under work. With LD_DEBUG=files, the dynamic loader
    // reports on the error stream each library it opens, so finding firstmp3.so there means that
    // plug-in was loaded. Every run must exit with 0.
    const auto run = [&](const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((work / "cache").string()));
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));  // the loader names every library it opens
        p.setProcessEnvironment(env);
        p.start(program.Program(), args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString();
        const QByteArray err = p.readAllStandardError();
        return Run{QString::fromUtf8(p.readAllStandardOutput()), err.contains("firstmp3.so")};
    };
    const QString expected = QStringLiteral("a.tst\n\ttitle\thi\n");

    // The catalog file must record firstmp3.so and the test plug-in's extensions.
    Run r = run({"tags", music});  // nothing known yet: both loaded, and remembered
    EXPECT_TRUE(r.out.contains(expected)) << r.out.toStdString();
    EXPECT_TRUE(r.mp3Loaded);
    const QString remembered = QString::fromUtf8(test::ReadFileBytes(catalog.toStdString()));
    EXPECT_TRUE(remembered.contains(QStringLiteral("firstmp3.so\t"))) << remembered.toStdString();
    EXPECT_TRUE(remembered.contains(QStringLiteral(".tst,.tsx"))) << remembered.toStdString();

    // With the catalog in place, a folder or a single file holding only .tst files loads just the
    // test plug-in, in both output modes.
    r = run({"tags", music});
    EXPECT_TRUE(r.out.contains(expected));
    EXPECT_FALSE(r.mp3Loaded);
    r = run({"tags", "--json", "--", music + QStringLiteral("/a.tst")});
    EXPECT_FALSE(r.mp3Loaded);
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"title\":\"hi\""))) << r.out.toStdString();

    // Names from standard input, folders walked down, or more names than are worth
    // looking at one by one: not known beforehand.
    QStringList many = {"tags"};
    // Seventeen names given one by one count as too many to check beforehand, so every plug-in is
    // loaded.
    for (int i = 0; i < 17; ++i) many << music + QStringLiteral("/a.tst");
    EXPECT_TRUE(run(many).mp3Loaded);
    r = run({"tags", "-"}, QFile::encodeName(music + QStringLiteral("/a.tst\n")));
    EXPECT_TRUE(r.out.contains(expected));
    EXPECT_TRUE(r.mp3Loaded);
    EXPECT_TRUE(run({"tags", "-r", music}).mp3Loaded);

    // An .mp3 among the files needs its plug-in; so does a plug-in file that changed.
    test::WriteFileBytes(work / "music" / "b.mp3", "title=mp\n");
    // Once b.mp3 is in the folder, its plug-in is loaded and the file is listed; after b.mp3 is
    // removed, the plug-in is no longer loaded.
    r = run({"tags", music});
    EXPECT_TRUE(r.mp3Loaded);
    EXPECT_TRUE(r.out.contains(QStringLiteral("b.mp3\n\ttitle\tmp\n"))) << r.out.toStdString();
    fs::remove(work / "music" / "b.mp3");
    EXPECT_FALSE(run({"tags", music}).mp3Loaded);
    // A new modification time on the plug-in file makes the catalog entry stale. The next run
    // loads every plug-in and records it again, and the run after that skips it.
    ASSERT_TRUE(WriteModificationTime(QString::fromStdString((work / "plugins" / "firstmp3.so").string()), kPast));
    EXPECT_TRUE(run({"tags", music}).mp3Loaded);
    EXPECT_FALSE(run({"tags", music}).mp3Loaded);  // remembered again

    // A broken library among them still stops the command: it is not known, so it is tried.
    fs::create_directory(work / "plugins" / "x.so");
    QProcess p;
    p.start(program.Program(), {"tags", music});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
}

// Sets up two files on one album and a file with no album.
TEST_F(CliTest, RenameFromAPattern) {
    const fs::path a = Write("a.tst", "album=Best\ntrack=3\ntitle=A\n");
    const fs::path b = Write("b.tst", "album=Best\ntrack=12\ntitle=B\n");
    const fs::path c = Write("c.tst", "title=no album\n");
    // Usage: a pattern is needed, and files.
    for (const QByteArrayList& args :
         {QByteArrayList{"rename", B(a)}, QByteArrayList{"rename", "--pattern"},
          QByteArrayList{"rename", "--pattern", "", B(a)}, QByteArrayList{"rename", "--pattern", "%a"}})
        EXPECT_EQ(RunIt(args).code, CliUsage) << args.join(' ').toStdString();

    // --dry-run: one line per file, the path as given and the path it would get.
    CliRun r = RunIt({"rename", "--pattern", "%a_%n", "--dry-run", B(dir.path())});
    EXPECT_EQ(r.code, CliOk) << r.err.toStdString();
    const QString d = QString::fromStdString(dir.path().string()) + "/";
    EXPECT_EQ(r.out, d + "a.tst\t" + d + "Best_03.tst\n" + d + "b.tst\t" + d + "Best_12.tst\n" + d + "c.tst\t" + d +
                         "c.tst\n");
    EXPECT_TRUE(fs::exists(a));

    // Renamed by the save's passes: the tags stay, the times too.
    r = RunIt({"rename", "--pattern=%a_%n", B(a), B(b), B(c), B(a)});
    EXPECT_EQ(r.code, CliOk) << r.err.toStdString();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_NE(test::ReadFileBytes(dir / "Best_03.tst").find("title=A"), std::string::npos);
    // The rename keeps the tags and keeps kPast as the modification time. c.tst, which had no
    // album, stays where it was.
    EXPECT_EQ(ReadModificationTime(QString::fromStdString((dir / "Best_12.tst").string())), kPast);
    EXPECT_TRUE(fs::exists(c));

    // Two files cannot take one name: the second is reported and keeps its name.
    r = RunIt({"rename", "--pattern", "%a", B(dir / "Best_03.tst"), B(dir / "Best_12.tst")});
    EXPECT_EQ(r.code, CliFailed);
    EXPECT_TRUE(r.err.contains(QStringLiteral("ファイル名を変更できませんでした。: ") + d + "Best.tst"))
        << r.err.toStdString();
    EXPECT_TRUE(fs::exists(dir / "Best.tst"));
    EXPECT_TRUE(fs::exists(dir / "Best_12.tst"));
}

// A rename killed part way: 300 files whose titles are the next file's name, so every file
// has to go through a temporary name. The real program is stopped at a point of the save
// (SORVANE_PAUSE_AT) and killed there; the next load or save of the folder puts every
// file where it belongs.
class KilledRename : public ::testing::Test {
protected:
    // Enough files that the rename takes long enough to be stopped part way.
    static constexpr int kFiles = 300;
    // i % kFiles makes the names wrap: Name(300) is f000.tst, which closes the cycle of titles.
    // "f" plus three digits plus ".tst" plus the terminator needs 9 bytes of the 16. Callers pass
    // only non-negative i.
    static std::string Name(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.tst", i % kFiles);
        return name;
    }
    void SetUp() override {
        fs::create_directories(Music());
        // f000.tst gets title=f001, and so on, ending with f299.tst taking title=f000. Each target
        // name is held by another file, so no file can move straight to its new name.
        for (int i = 0; i < kFiles; ++i)
            test::WriteFileBytes(Music() / Name(i), "title=" + Name(i + 1).substr(0, 4) + "\n");
    }
    // Kept under program.work, so the folder is removed together with the program folder.
    fs::path Music() const { return program.work / "music"; }

    // Runs `sorvane-cli rename --pattern %t` over the folder and kills it at `pause`.
    void KillRenameAt(const char* pause) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SORVANE_PAUSE_AT"), QString::fromLatin1(pause));
        p.setProcessEnvironment(env);
        p.start(program.Program(), {"rename", "--pattern", "%t", QString::fromStdString(Music().string())});
        // Polls the process state in /proc until the program stops itself at the pause point.
        // There are up to 12000 tries with 10 ms waits, about two minutes, and the loop ends early
        // if the process exits.
        ASSERT_TRUE(p.waitForStarted());
        const pid_t pid = static_cast<pid_t>(p.processId());
        bool stopped = false;
        for (int i = 0; i < 12000 && !stopped && p.state() == QProcess::Running; ++i) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                // The state letter comes two characters after the last ')', since the process name
                // inside the parentheses may itself hold ')'. 'T' means stopped.
                const qsizetype close = text.lastIndexOf(')');
                stopped = close > 0 && text.size() > close + 2 && text[close + 2] == 'T';
            }
            if (!stopped) p.waitForFinished(10);
        }
        ASSERT_TRUE(stopped) << "the program did not stop at " << pause << ": "
                             << p.readAllStandardError().toStdString();
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(p.waitForFinished(60000));
    }
    // The folder's names: plain ones, hidden ones.
    void Names(QStringList& plain, QStringList& hidden) const {
        for (const auto& e : fs::directory_iterator(Music())) {
            const QString name = QString::fromStdString(e.path().filename().string());
            (name.startsWith(u'.') ? hidden : plain) << name;
        }
        // Sorted so the names come in a fixed order.
        plain.sort();
        hidden.sort();
    }
    // Every file under the name its title asks for, nothing else in the folder.
    void ExpectAllRenamed() const {
        QStringList plain, hidden;
        Names(plain, hidden);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(' ').toStdString();
        ASSERT_EQ(plain.size(), kFiles);
        // After the rename, f(i) has moved to f(i+1), so each file must hold the title equal to
        // its own name's stem. For example, f001.tst must hold title=f001.
        for (int i = 0; i < kFiles; ++i)
            EXPECT_NE(test::ReadFileBytes(Music() / Name(i)).find("title=" + Name(i).substr(0, 4) + "\n"),
                      std::string::npos)
                << Name(i);
    }

    // Built when the fixture is constructed, before SetUp, so Music() already points into it.
    const ProgramFolder program{"cli-kill", {"basic/tstplug.so"}};
};

TEST_F(KilledRename, BetweenThePassesTheWindowsFolderLoadFinishesIt) {
    // Stopped before the second pass. Every file is under a temporary name, plus one journal, so
    // there are 301 hidden entries and no plain ones.
    KillRenameAt("rename-pass2");
    // Every file is under a hidden temporary name that keeps its extension; a journal
    // beside them says where each goes.
    QStringList plain, hidden;
    Names(plain, hidden);
    EXPECT_TRUE(plain.isEmpty()) << plain.join(' ').toStdString();
    ASSERT_EQ(hidden.size(), kFiles + 1);
    EXPECT_EQ(
        hidden.filter(QRegularExpression(QStringLiteral("^\\.f\\d{3}\\.tst\\.sorvane-rename-\\d{6}\\.tst$"))).size(),
        kFiles);
    EXPECT_TRUE(hidden.contains(QStringLiteral(".sorvane-renames-000000")));

    // A fresh in-process session with the test plug-ins. Listing the folder without recursion must
    // both return 300 files and leave every file renamed.
    Session session;
    session.Plugins().LoadPlugins(kMask);
    const QStringList listed = ListFolderFiles(QString::fromStdString(Music().string()), session.Plugins(), false);
    EXPECT_EQ(listed.size(), kFiles);
    ExpectAllRenamed();
}

TEST_F(KilledRename, InTheSecondPassTheNextCommandFinishesIt) {
    // The ":150" suffix stops the program part way through the second pass: 150 files are already
    // at their final names, and 150 temporaries plus the journal are left.
    KillRenameAt("rename-pass2:150");
    QStringList plain, hidden;
    Names(plain, hidden);
    EXPECT_EQ(plain.size(), 150);
    EXPECT_EQ(hidden.size(), kFiles - 150 + 1);
    // An in-process tags run on the folder finishes the rename first, then lists all 300 titles.
    const CliRun r = RunIt({"tags", B(Music())});
    EXPECT_EQ(r.code, CliOk) << r.err.toStdString();
    EXPECT_EQ(r.out.count(QStringLiteral("\ttitle\t")), kFiles);
    ExpectAllRenamed();
}

TEST_F(KilledRename, InTheFirstPassTheMovesAreTakenBackAndARerunDoesItAll) {
    // Stopped part way through the first pass: 150 files are under temporary names next to the
    // journal, and 150 still have their original names.
    KillRenameAt("rename-pass1:150");
    QStringList plain, hidden;
    Names(plain, hidden);
    EXPECT_EQ(plain.size(), kFiles - 150);
    EXPECT_EQ(hidden.size(), 150 + 1);
    // The rerun first puts the 150 back, then renames all 300.
    const CliRun r = RunIt({"rename", "--pattern", "%t", B(Music())});
    EXPECT_EQ(r.code, CliOk) << r.err.toStdString();
    ExpectAllRenamed();
}

}  // namespace
}  // namespace sorv
