/*
 * Tests ParseCommandLine, which turns program arguments and the last opened folder into a
 * StartRequest carrying an action, a folder to show, paths to add and a message. Each test gets a
 * fresh temporary directory holding "home", "last" and an "album one" folder with two files. Parse
 * passes "home" as the fallback folder and the temporary directory as the base for relative
 * arguments. The table-driven cases run under SCOPED_TRACE, so a failure names its arguments. The
 * last test round-trips LastFolder through a TConfigData ini file.
 */
#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

#include "TestSupport.h"
#include "config/ConfigData.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::Q;
using test::TempDir;
using test::WriteFileBytes;
using Action = StartRequest::Action;

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "last");
        // The folder name contains a space, so each case also checks that paths with spaces
        // survive.
        fs::create_directories(dir_ / "album one");
        WriteFileBytes(dir_ / "album one" / "a.m4a", "x");
        WriteFileBytes(dir_ / "album one" / "b.mp3", "x");
    }
    QString P(const std::string& name) const { return Q(dir_ / name); }
    // last defaults to a null QString, which the cases expect to behave like an empty one and fall
    // back to "home".
    StartRequest Parse(const QStringList& args, const QString& last = QString()) const {
        return ParseCommandLine(args, last, P("home"), Q(dir_.path()));
    }
    TempDir dir_;
};

TEST_F(CommandLineTest, StartFolderAndPaths) {
    // FullyEncoded turns the space into %20, so this case checks that file URLs are decoded to
    // local paths.
    const QString fileUrl = QUrl::fromLocalFile(P("album one/b.mp3")).toString(QUrl::FullyEncoded);
    const struct {
        QStringList args;
        QString last;
        QString folder;
        QStringList paths;
    } cases[] = {
        // No argument: the folder opened last, the home folder when it is empty or gone.
        {{}, P("last"), P("last"), {}},
        {{}, P("last/"), P("last"), {}},
        {{}, "", P("home"), {}},
        {{}, P("gone"), P("home"), {}},
        {{}, P("album one/a.m4a"), P("home"), {}},  // a file is no folder
        // One folder: opened, relative to the current folder, trailing "/" or not.
        {{"album one"}, P("last"), P("album one"), {}},
        {{P("album one") + "/"}, "", P("album one"), {}},
        {{"--", "album one"}, "", P("album one"), {}},
        // Files (or several paths): added as a drop; the tree shows the first one's folder.
        {{"album one/a.m4a"}, P("last"), P("album one"), {P("album one/a.m4a")}},
        {{fileUrl, "album one/a.m4a", "./album one/a.m4a"},
         "",
         P("album one"),
         {P("album one/b.mp3"), P("album one/a.m4a")}},
        {{"last", "album one"}, "", Q(dir_.path()), {P("last"), P("album one")}},
    };
    // The cases include a URL and two spellings of a.m4a ("album one/a.m4a" and "./album
    // one/a.m4a"), expected to become two paths with no duplicate.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + " | last=" + c.last.toStdString());
        const StartRequest r = Parse(c.args, c.last);
        EXPECT_EQ(r.action, Action::Run) << r.message.toStdString();
        EXPECT_EQ(r.folder, c.folder);
        EXPECT_EQ(r.paths, c.paths);
    }
}

TEST_F(CommandLineTest, OptionsAndRefusedArguments) {
    const struct {
        QStringList args;
        Action action;
        bool textOnly;
    } cases[] = {
        {{"--help"}, Action::Help, true},
        {{"-h"}, Action::Help, true},
        {{"--version"}, Action::Version, true},
        {{"album one", "--version"}, Action::Version, true},
        {{"--frobnicate"}, Action::Error, false},
        {{"missing.mp3"}, Action::Error, false},
        {{"album one/a.m4a", "missing.mp3"}, Action::Error, false},
        {{"https://example.org/a.mp3"}, Action::Error, false},
        {{"--", "--help"}, Action::Error, false},  // a file named "--help" that does not exist
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const StartRequest r = Parse(c.args);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(WantsTextOnly(c.args), c.textOnly);
        // unknownOption must be set only for the unrecognised option, not for other errors such as
        // missing files or URLs.
        EXPECT_EQ(r.unknownOption, c.args.front() == "--frobnicate");
        if (c.action == Action::Error) {
            // Every refused request must explain itself and carry no paths, even when some
            // arguments were valid files.
            EXPECT_FALSE(r.message.isEmpty());
            EXPECT_TRUE(r.paths.isEmpty());
        }
    }
    EXPECT_TRUE(UsageText().startsWith("usage: sorvane [FOLDER | FILE...]"));
    EXPECT_TRUE(VersionText().startsWith("sorvane 0."));
}

TEST_F(CommandLineTest, LastFolderIsKeptInTheSettings) {
    const QString ini = P("config.ini");
    {
        TConfigData config(ini);
        config.Load();
        EXPECT_EQ(config.LastFolder, QString());
        config.LastFolder = P("album one");
        ASSERT_TRUE(config.Save());
    }
    TConfigData config(ini);
    config.Load();
    EXPECT_EQ(config.LastFolder, P("album one"));
    EXPECT_EQ(Parse({}, config.LastFolder).folder, P("album one"));
}

}  // namespace
}  // namespace sorv
