// The plug-ins' safe replace: a save either replaces the file whole or leaves it as it
// was, its temporary is hidden and locked while it works, and a save killed midway leaves
// a temporary that the next save of the same file removes. Two saves of one file take
// turns; a save that expects the file in a given state replaces nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AsUser.h"
#include "FileCopy.h"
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

// A child process starts a save and stops while its writer is halfway through. Another
// save of the file waits for it: when the child is killed, that save goes on and removes
// the half-written temporary the child left; when the child finishes, the file is no
// longer the one the waiting save looked at, and it gives up.
TEST(SafeReplace, TwoSavesOfOneFileTakeTurns) {
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "the first save is killed" : "the first save finishes");
        TempDir dir;
        const fs::path f = dir / "song.m4a";
        WriteFileBytes(f, std::string(100000, 'o'));

        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            ReplaceSteps steps = Writing("the first save");
            const auto write = steps.write;
            steps.write = [&](int in, int out) {
                WriteAll(out, std::string(50000, 'n'));
                WriteAll(ready[1], "w");
                char c;
                if (::read(go[0], &c, 1) != 1) ::pause();  // killed here
                return ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0 && write(in, out);
            };
            ::_exit(ReplaceFile(f.string(), steps) == ReplaceResult::Ok ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);

        // While the child is alive its temporary is locked: nobody removes it.
        const auto temps = Temporaries(dir.path(), "song.m4a");
        ASSERT_EQ(temps.size(), 1u);
        EXPECT_TRUE(common::RemoveStaleTemporaries(dir.path().string(), "song.m4a").empty());
        EXPECT_EQ(fs::file_size(dir / temps[0]), 50000u);

        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (killed)
                ::kill(child, SIGKILL);
            else
                WriteAll(go[1], "g");
        });
        const auto start = std::chrono::steady_clock::now();
        const ReplaceResult second = ReplaceFile(f.string(), Writing("the second save"));
        const auto waited = std::chrono::steady_clock::now() - start;
        other.join();
        ::close(go[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_GE(waited, std::chrono::milliseconds(250));
        if (killed) {
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(second, ReplaceResult::Ok);
            EXPECT_EQ(ReadFileBytes(f), "the second save");
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(second, ReplaceResult::ChangedMeanwhile);
            EXPECT_EQ(ReadFileBytes(f), "the first save");
        }
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.m4a"});
    }
}

// A save that expects the file in a state (the host's last look at it) replaces it only
// in exactly that state.
TEST(SafeReplace, AnExpectedStateMustMatchWhole) {
    TempDir dir;
    const fs::path f = dir / "song.m4a";
    WriteFileBytes(f, "old content");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    const common::ExpectedState now{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), ns(st.st_mtim),
                                    ns(st.st_ctim)};
    struct Case {
        const char* what;
        void (*spoil)(common::ExpectedState&);
    };
    const Case cases[] = {
        {"another file", [](common::ExpectedState& e) { ++e.inode; }},
        {"another device", [](common::ExpectedState& e) { ++e.device; }},
        {"another size", [](common::ExpectedState& e) { --e.size; }},
        {"modified since", [](common::ExpectedState& e) { e.modifiedNs -= 1; }},
        {"changed since (a rename, a new link)", [](common::ExpectedState& e) { e.changedNs -= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        common::ExpectedState expected = now;
        c.spoil(expected);
        EXPECT_EQ(ReplaceFile(f.string(), Writing("new content"), &expected), ReplaceResult::ChangedMeanwhile);
        EXPECT_EQ(ReadFileBytes(f), "old content");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"song.m4a"});
    }
    EXPECT_EQ(ReplaceFile(f.string(), Writing("new content"), &now), ReplaceResult::Ok);
    EXPECT_EQ(ReadFileBytes(f), "new content");
}

// On a full file system the copy cannot be written: the save says so and leaves the
// original and no temporary.
TEST(SafeReplace, AFullDiskIsNamed) {
    TempDir dir;
    const fs::path mnt = dir / "mnt";
    fs::create_directory(mnt);
    const std::string original(40 * 1024, 'o');
    const int passed = InPrivateTmpfs(mnt, 64, [&] {
        WriteFileBytes(mnt / "song.m4a", original);
        // The writer of the plug-ins, which writes on after a short write.
        ReplaceSteps steps;
        const std::string copy(40 * 1024, 'n');
        steps.write = [&](int, int out) { return common::WriteAll(out, copy.data(), copy.size()); };
        const ReplaceResult r = ReplaceFile((mnt / "song.m4a").string(), steps);
        return r == ReplaceResult::NoSpace && ReadFileBytes(mnt / "song.m4a") == original &&
               Names(mnt) == std::vector<std::string>{"song.m4a"};
    });
    if (passed < 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(passed, 1);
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
