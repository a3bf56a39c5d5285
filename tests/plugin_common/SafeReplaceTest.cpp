// The plug-ins' safe replace: a save either replaces the file whole or leaves it as it
// was, its temporary is hidden and locked while it works, and a save killed midway leaves
// a temporary that the next save of the same file removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SafeReplace.h"
#include "TestSupport.h"

namespace sorv::test {
namespace {

namespace fs = std::filesystem;
using common::ReplaceFile;
using common::ReplaceResult;
using common::ReplaceSteps;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteAll(int fd, const std::string& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

// Steps that write `content`; the check reads the temporary back and compares.
ReplaceSteps Writing(const std::string& content) {
    ReplaceSteps s;
    s.write = [content](int, int out) { return WriteAll(out, content); };
    s.check = [content](int out) {
        std::string back(content.size() + 1, '\0');
        const ssize_t n = ::pread(out, back.data(), back.size(), 0);
        return n == ssize_t(content.size()) && back.compare(0, content.size(), content) == 0;
    };
    return s;
}

// The hidden temporaries of `name` in `dir`.
std::vector<std::string> Temporaries(const fs::path& dir, const std::string& name) {
    std::vector<std::string> out;
    const std::string prefix = "." + name + ".sorvane-";
    for (const std::string& n : Names(dir))
        if (n.rfind(prefix, 0) == 0) out.push_back(n);
    return out;
}

bool LockIsFree(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST(SafeReplace, ReplacesThroughAHiddenLockedTemporary) {
    TempDir dir;
    const fs::path f = dir / "song.m4a";
    WriteFileBytes(f, "old content");
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("song.m4a", dir / "link.m4a");

    ReplaceSteps steps = Writing("new content");
    std::string source;
    std::vector<std::string> seen;
    bool lockedWhileWriting = false;
    const auto write = steps.write;
    steps.write = [&](int in, int out) {
        char buf[64] = {};
        source.assign(buf, std::max<ssize_t>(0, ::pread(in, buf, sizeof buf, 0)));
        seen = Temporaries(dir.path(), "song.m4a");
        lockedWhileWriting = seen.size() == 1 && !LockIsFree(dir / seen[0]);
        return write(in, out);
    };
    ASSERT_EQ(ReplaceFile((dir / "link.m4a").string(), steps), ReplaceResult::Ok);

    EXPECT_EQ(source, "old content");  // the writer reads the original through the link
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size(), std::string(".song.m4a.sorvane-").size() + 6);
    EXPECT_TRUE(lockedWhileWriting);
    EXPECT_EQ(ReadFileBytes(f), "new content");
    EXPECT_TRUE(fs::is_symlink(dir / "link.m4a"));
    EXPECT_EQ(fs::status(f).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link.m4a", "song.m4a"}));
}

TEST(SafeReplace, AFailedStepKeepsTheOriginalAndLeavesNothing) {
    TempDir dir;
    const fs::path f = dir / "song.m4a";
    struct Case {
        const char* what;
        ReplaceResult expect;
        std::function<void(ReplaceSteps&)> spoil;
    };
    const std::vector<Case> cases = {
        {"prepare refuses", ReplaceResult::Refused,
         [&](ReplaceSteps& s) {
             s.prepare = [&](int) {
                 // Nothing exists yet beside the original.
                 EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.m4a"});
                 return false;
             };
         }},
        {"writer fails halfway", ReplaceResult::WriteFailed,
         [](ReplaceSteps& s) { s.write = [](int, int out) { return WriteAll(out, "half") && false; }; }},
        {"read-back differs", ReplaceResult::CheckFailed, [](ReplaceSteps& s) { s.check = [](int) { return false; }; }},
        {"another program changes the file", ReplaceResult::ChangedMeanwhile,
         [&](ReplaceSteps& s) {
             s.check = [&](int) {
                 WriteFileBytes(f, "their edit, longer");
                 return true;
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(f, "old content");
        ReplaceSteps steps = Writing("new content");
        c.spoil(steps);
        EXPECT_EQ(ReplaceFile(f.string(), steps), c.expect);
        EXPECT_NE(ReadFileBytes(f), "new content");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.m4a"});
    }

    EXPECT_EQ(ReplaceFile((dir / "missing.m4a").string(), Writing("x")), ReplaceResult::CannotOpen);
    EXPECT_EQ(ReplaceFile(dir.path().string(), Writing("x")), ReplaceResult::NotRegular);
    ASSERT_EQ(::mkfifo((dir / "pipe.m4a").c_str(), 0600), 0);
    EXPECT_EQ(ReplaceFile((dir / "pipe.m4a").string(), Writing("x")), ReplaceResult::NotRegular);
}

// A child process starts a save and is killed while its writer is halfway through.
TEST(SafeReplace, ASaveKilledMidwayIsCleanedUpByTheNextSave) {
    TempDir dir;
    const fs::path f = dir / "song.m4a";
    const std::string original(100000, 'o');
    WriteFileBytes(f, original);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ReplaceSteps steps;
        steps.write = [&](int, int out) {
            WriteAll(out, std::string(50000, 'n'));
            WriteAll(ready[1], "w");
            for (;;) ::pause();  // killed here
            return true;
        };
        ReplaceFile(f.string(), steps);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    // While the child is alive its temporary is locked: nobody removes it, and another
    // save of the same file goes through beside it.
    auto temps = Temporaries(dir.path(), "song.m4a");
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_TRUE(common::RemoveStaleTemporaries(dir.path().string(), "song.m4a").empty());
    ASSERT_EQ(ReplaceFile(f.string(), Writing("saved while the other save runs")), ReplaceResult::Ok);
    EXPECT_EQ(Temporaries(dir.path(), "song.m4a"), temps);

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(fs::file_size(dir / temps[0]), 50000u);  // the half-written copy is left behind...
    EXPECT_EQ(ReadFileBytes(f), "saved while the other save runs");

    // ...and the next save of the file removes it.
    ASSERT_EQ(ReplaceFile(f.string(), Writing("next save")), ReplaceResult::Ok);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.m4a"});
    EXPECT_EQ(ReadFileBytes(f), "next save");
}

TEST(SafeReplace, OnlyLeftoversOfTheSameFileAreRemoved) {
    TempDir dir;
    WriteFileBytes(dir / "song.m4a", "x");
    const std::vector<std::string> stale = {".song.m4a.sorvane-000000", ".song.m4a.sorvane-000015"};
    // Not leftovers of song.m4a: other files' temporaries, other names, other kinds.
    const std::vector<std::string> kept = {
        ".song.m4a.sorvane-00000",  ".song.m4a.sorvane-0000000", ".song.m4a.sorvane-000016",
        ".song.m4a.sorvane-abc123", ".other.m4a.sorvane-000000", "song.m4a.sorvane-000000",
        ".song.m4a.sorvane-000001", ".song.m4a.sorvane-000002",  "song.bak"};
    for (const auto& n : stale) WriteFileBytes(dir / n, "stale");
    for (const auto& n : kept)
        if (n.find("-000001") == std::string::npos && n.find("-000002") == std::string::npos)
            WriteFileBytes(dir / n, "k");
    fs::create_directory(dir / ".song.m4a.sorvane-000001");  // a folder and a link in the way
    fs::create_symlink("song.m4a", dir / ".song.m4a.sorvane-000002");

    std::vector<std::string> removed = common::RemoveStaleTemporaries(dir.path().string(), "song.m4a");
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, stale);
    std::vector<std::string> want = kept;
    want.push_back("song.m4a");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(dir.path()), want);
    EXPECT_TRUE(fs::exists(dir / "song.m4a"));

    // A save goes past the names in the way and leaves them alone.
    ASSERT_EQ(ReplaceFile((dir / "song.m4a").string(), Writing("saved")), ReplaceResult::Ok);
    EXPECT_EQ(Names(dir.path()), want);
    EXPECT_EQ(ReadFileBytes(dir / "song.m4a"), "saved");
}

TEST(SafeReplace, LongNamesGetATemporaryThatFits) {
    // 84 three-byte characters: 252 bytes, near the 255-byte limit of a name.
    std::string name;
    for (int i = 0; i < 83; ++i) name += "\xE6\x9B\xB2";
    name += ".m4";
    ASSERT_EQ(name.size(), 252u);
    const std::string prefix = common::TemporaryPrefix(name);
    EXPECT_LE(prefix.size() + 6, 255u);
    EXPECT_EQ(prefix.substr(prefix.size() - 9), ".sorvane-");
    // Cut on a character boundary: the shortened name is whole characters.
    const std::string kept = prefix.substr(1, prefix.size() - 10);
    EXPECT_EQ(kept.size() % 3, 0u);
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);

    TempDir dir;
    WriteFileBytes(dir / name, "old");
    WriteFileBytes(dir / (prefix + "000007"), "left by a killed save");
    ASSERT_EQ(ReplaceFile((dir / name).string(), Writing("new")), ReplaceResult::Ok);
    EXPECT_EQ(ReadFileBytes(dir / name), "new");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name});
}

}  // namespace
}  // namespace sorv::test
