// sorvane-cli: the commands run in-process against the test plug-in, and the program
// itself run from a folder with its own plugins/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <filesystem>

#include "CliRun.h"
#include "TestSupport.h"
#include "cli/CliCommands.h"
#include "host/TagEditorLib.h"
#include "platform/FileTime.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;

const QString kMask = QStringLiteral(SORVANE_TEST_PLUGIN_DIR "/basic/*.so");
constexpr int64_t kPast = 1400000000LL * 1000000000LL;

using test::CliRun;

CliRun RunIt(const QByteArrayList& args) { return test::RunCliCaptured(args, kMask); }

QByteArray B(const fs::path& p) {
    return QByteArray::fromStdString(p.string());
}

class CliTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::string& content) {
        test::WriteFileBytes(dir / name, content);
        WriteModificationTime(QString::fromStdString((dir / name).string()), kPast);
        return dir / name;
    }
    test::TempDir dir;
};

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
    EXPECT_EQ(test::ReadFileBytes(f), "title=x\n");
    EXPECT_EQ(RunIt({"--help"}).code, CliOk);
}

TEST_F(CliTest, PluginsListsEachPlugin) {
    const CliRun r = RunIt({"plugins"});
    EXPECT_EQ(r.code, CliOk);
    EXPECT_EQ(r.out, QStringLiteral("tstplug.so\t.tst,.tsx\tTest tags\t1.0\tSorvane tests\n"));
}

TEST_F(CliTest, TagsAsJsonTypedAndDecoded) {
    const fs::path ascii = Write("ascii.tst", "title=abc\nrating=4\nduration=61.25\nmood=2\n");
    const fs::path sjis = Write("\xE6\x97\xA5.tst", "title=\x93\xFA\x96\x7B\n");
    const CliRun r = RunIt({"tags", "--json", B(ascii), B(sjis)});
    ASSERT_EQ(r.code, CliOk) << r.err.toStdString();
    const QJsonArray files = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(files.size(), 2);

    const QJsonObject a = files[0].toObject()["fields"].toObject();
    EXPECT_EQ(files[0].toObject()["file"].toString(), QString::fromStdString(ascii.string()));
    EXPECT_EQ(a["title"].toString(), QStringLiteral("abc"));
    EXPECT_EQ(a["rating"].toInt(-99), 4);
    EXPECT_EQ(a["duration"].toDouble(), 61.25);
    EXPECT_EQ(a["mood"].toInt(-99), 2);
    EXPECT_EQ(a["charset"].toInt(-99), 1);  // detected: ASCII counts as UTF-8
    EXPECT_EQ(a["filename"].toString(), QStringLiteral("ascii.tst"));
    EXPECT_TRUE(a["artist"].isNull());

    const QJsonObject s = files[1].toObject()["fields"].toObject();
    EXPECT_EQ(s["charset"].toInt(-99), 0);
    EXPECT_EQ(s["title"].toString(), QStringLiteral("日本"));
    EXPECT_EQ(s["filename"].toString(), QStringLiteral("日.tst"));

    const CliRun text = RunIt({"tags", B(ascii)});
    EXPECT_EQ(text.code, CliOk);
    EXPECT_TRUE(text.out.startsWith(QString::fromStdString(ascii.string()) + "\n\ttitle\tabc\n"))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("\tduration\t61.25\n")));
}

TEST_F(CliTest, FailedFilesAreNamedAndTheRestGoesOn) {
    const fs::path good = Write("good.tst", "title=ok\n");
    const fs::path badName = Write("bad\xFF.tst", "title=never read\n");
    const fs::path unserved = Write("a.flac", "");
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
            if (QByteArray(command) == "set") args << "title=changed";
            args << b.path << B(good);
            const CliRun r = RunIt(args);
            EXPECT_EQ(r.code, CliFailed) << command << " " << b.why;
            const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
            EXPECT_TRUE(lines[0].contains(QString::fromUtf8(b.path))) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(QLatin1String(b.why))) << lines[0].toStdString();
        }
    }
    EXPECT_EQ(test::ReadFileBytes(badName), "title=never read\n");  // left alone
    EXPECT_EQ(test::ReadFileBytes(good), "title=changed\ncharset=1\n");
}

TEST_F(CliTest, SetWritesAndKeepsTheDate) {
    const fs::path f = Write("s.tst", "title=old\nrating=1\n");
    const CliRun r = RunIt({"set", "title=日本", "rating=7", "filename=renamed.tst", "--", B(f)});
    ASSERT_EQ(r.code, CliOk) << r.err.toStdString();
    EXPECT_EQ(test::ReadFileBytes(f), "title=日本\nrating=7\ncharset=1\n");
    EXPECT_EQ(ReadModificationTime(QString::fromStdString(f.string())), kPast);

    // A Shift-JIS file stays Shift-JIS.
    const fs::path j = Write("j.tst", "title=\x93\xFA\n");
    ASSERT_EQ(RunIt({"set", "artist=本", B(j)}).code, CliOk);
    EXPECT_EQ(test::ReadFileBytes(j), "title=\x93\xFA\ncharset=0\nartist=\x96\x7B\n");

    // An unknown field writes nothing.
    const CliRun unknown = RunIt({"set", "titel=x", B(f)});
    EXPECT_EQ(unknown.code, CliFailed);
    EXPECT_TRUE(unknown.err.contains(QLatin1String("titel")));
    EXPECT_EQ(test::ReadFileBytes(f), "title=日本\nrating=7\ncharset=1\n");
}

TEST(CliProgram, FindsPluginsBesideItself) {
    // The program is linked into a folder of its own with plugins/ beside it.
    const fs::path work = fs::path(SORVANE_TEST_WORK_DIR) / ("cli-" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "plugins");
    std::error_code ec;
    fs::create_hard_link(SORVANE_CLI_PATH, work / "sorvane-cli", ec);
    if (ec) fs::copy_file(SORVANE_CLI_PATH, work / "sorvane-cli");
    fs::copy_file(SORVANE_TEST_PLUGIN_DIR "/basic/tstplug.so", work / "plugins" / "tstplug.so");
    test::WriteFileBytes(work / "a.tst", "title=hi\n");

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
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(QString::fromStdString((work / "sorvane-cli").string()), c.args);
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
    p.start(QString::fromStdString((work / "sorvane-cli").string()), {"plugins"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(
        QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("ライブラリのロードに失敗しました: x.so")));
    fs::remove_all(work);
}

}  // namespace
}  // namespace sorv
