#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "AsUser.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"

namespace sorv {
namespace {

using test::TempDir;

using test::Q;

// Program folder and XDG folder under one temporary folder; restores both on exit.
class AppPathsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path program = dir / "bin";
    std::filesystem::path xdg = dir / "xdg";

    void SetUp() override {
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(xdg);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadXdg_ = old != nullptr;
        if (old) oldXdg_ = old;
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    }
    void TearDown() override {
        SetProgramDirOverride(QString());
        if (hadXdg_)
            setenv("XDG_CONFIG_HOME", oldXdg_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

private:
    bool hadXdg_ = false;
    std::string oldXdg_;
};

TEST_F(AppPathsTest, SettingsLiveBesideAWritableProgram) {
    SetProgramDirOverride(Q(program) + "/");
    EXPECT_EQ(ProgramDir(), Q(program));
    EXPECT_EQ(ConfigFilePath(), Q(program / "config.ini"));
    // The probe leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(program));
    EXPECT_FALSE(std::filesystem::exists(xdg / "sorvane"));
}

TEST_F(AppPathsTest, SettingsMoveToTheUserFolderWhenTheProgramFolderIsNotWritable) {
    // A program folder that does not exist, or a file, cannot take the settings, even for root.
    for (const auto& bad : {dir / "missing", dir / "file"}) {
        if (bad.filename() == "file") test::WriteFileBytes(bad, "x");
        SetProgramDirOverride(Q(bad));
        EXPECT_FALSE(IsWritableFolder(Q(bad)));
        EXPECT_EQ(ConfigFilePath(), Q(xdg / "sorvane" / "config.ini")) << bad;
        EXPECT_TRUE(std::filesystem::is_directory(xdg / "sorvane"));
    }

    // A read-only program folder, seen by an unprivileged user.
    std::filesystem::remove_all(xdg / "sorvane");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(program.c_str(), 0555), 0);
    ASSERT_EQ(chmod(xdg.c_str(), 0777), 0);
    SetProgramDirOverride(Q(program));
    const QString expected = Q(xdg / "sorvane" / "config.ini");
    EXPECT_TRUE(test::PassesAsUnprivilegedUser([&] {
        return !IsWritableFolder(Q(program)) && ConfigFilePath() == expected &&
               std::filesystem::is_directory(xdg / "sorvane");
    }));
}

TEST_F(AppPathsTest, WithoutOverrideTheProgramFolderIsTheExecutablesFolder) {
    EXPECT_EQ(ProgramDir(), Q(std::filesystem::read_symlink("/proc/self/exe").parent_path()));
}

}  // namespace
}  // namespace sorv

namespace sorv {
namespace {

TEST_F(AppPathsTest, AnInstalledProgramFindsItsPluginsAndKeepsSettingsInTheUserFolder) {
    namespace fs = std::filesystem;
    // A build tree or a copy in its own folder: plug-ins beside the program.
    EXPECT_EQ(PluginFolder(Q(program)), Q(program / "plugins"));
    EXPECT_FALSE(IsInstalledLayout(Q(program)));

    // <prefix>/bin and <prefix>/lib/sorvane/plugins.
    fs::create_directories(dir / "lib" / "sorvane" / "plugins");
    EXPECT_TRUE(IsInstalledLayout(Q(program)));
    EXPECT_EQ(PluginFolder(Q(program)), Q(dir / "lib" / "sorvane" / "plugins"));
    // Even a writable <prefix>/bin (root) gets no settings file.
    SetProgramDirOverride(Q(program));
    EXPECT_EQ(ConfigFilePath(), Q(xdg / "sorvane" / "config.ini"));
    EXPECT_TRUE(fs::is_empty(program));

    // A plugins folder beside the program wins over the installed one.
    fs::create_directories(program / "plugins");
    EXPECT_FALSE(IsInstalledLayout(Q(program)));
    EXPECT_EQ(PluginFolder(Q(program)), Q(program / "plugins"));
    EXPECT_EQ(ConfigFilePath(), Q(program / "config.ini"));
}

}  // namespace
}  // namespace sorv
