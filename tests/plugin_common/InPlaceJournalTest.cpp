// The in-place writes and their redo journal: a batch stopped at any write or flush, or
// in the middle of a write, leaves every file old or new byte for byte once the next
// access has recovered the folder; a file someone else changed since is left alone; a
// live batch's journal is never taken for a dead one's; the parser takes only whole
// journals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "InPlaceJournal.h"
#include "TestSupport.h"
#include "UniqueFd.h"

namespace sorv::test {
namespace {

namespace fs = std::filesystem;
using common::InPlaceBatch;
using common::JournalEntry;
using common::Region;

struct Crash {};

// Lets `limit` write or flush calls through, then "dies" at the next one: it throws,
// after writing half of it when `tear` is set and it is a write.
class CrashingIo final : public common::JournalIo {
public:
    CrashingIo(int limit, bool tear) : limit_(limit), tear_(tear) {}
    ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
        if (calls_++ == limit_) {
            if (tear_ && size > 1) ::pwrite(fd, data, size / 2, offset);
            throw Crash{};
        }
        return ::pwrite(fd, data, size, offset);
    }
    int Fsync(int fd) override {
        Stop();
        return ::fsync(fd);
    }
    int Syncfs(int fd) override {
        Stop();
        return ::syncfs(fd);
    }
    int calls() const { return calls_; }

private:
    void Stop() {
        if (calls_++ == limit_) throw Crash{};
    }
    int limit_;
    bool tear_;
    int calls_ = 0;
};

struct IoGuard {
    explicit IoGuard(common::JournalIo* io) { common::SetJournalIo(io); }
    ~IoGuard() { common::SetJournalIo(nullptr); }
};

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Three files, the changes of one command to them: two regions in the first (one of them
// partly equal to what it replaces), one each in the others.
struct Case {
    std::vector<std::string> names{"a.m4a", "b.mp3", "c.flac"};
    std::vector<std::string> before, after;
    std::vector<std::vector<Region>> regions;

    Case() {
        for (std::size_t i = 0; i < names.size(); ++i) before.push_back(RandomBytes(20000 + 3000 * i, unsigned(i)));
        regions.push_back({{100, RandomBytes(300, 7)}, {9000, before[0].substr(9000, 50) + RandomBytes(90, 8)}});
        regions.push_back({{0, RandomBytes(4096, 9)}});
        regions.push_back({{22000, RandomBytes(4000, 10)}});
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string s = before[i];
            for (const Region& r : regions[i]) s.replace(r.offset, r.bytes.size(), r.bytes);
            after.push_back(s);
        }
    }
    void Write(const fs::path& dir) const {
        for (std::size_t i = 0; i < names.size(); ++i) WriteFileBytes(dir / names[i], before[i]);
    }
    // Runs the batch; false when it did not finish.
    bool Run(const fs::path& dir) const {
        std::vector<common::UniqueFd> fds;
        InPlaceBatch batch(dir.string());
        for (std::size_t i = 0; i < names.size(); ++i) {
            fds.emplace_back(::open((dir / names[i]).c_str(), O_RDWR | O_CLOEXEC));
            struct stat st {};
            EXPECT_EQ(::fstat(fds.back().get(), &st), 0);
            EXPECT_TRUE(batch.Add(names[i], fds.back().get(), st, regions[i]));
        }
        try {
            return batch.Commit() == InPlaceBatch::Result::Ok;
        } catch (const Crash&) {
            return false;
        }
    }
};

TEST(InPlaceJournal, EveryCrashPointLeavesTheWholeBatchOldOrNewAfterRecovery) {
    const Case c;
    TempDir dir;
    int points = 0;
    for (const bool tear : {false, true}) {
        for (int limit = 0;; ++limit) {
            SCOPED_TRACE(testing::Message() << "stopped at call " << limit << (tear ? ", torn" : ""));
            fs::remove_all(dir.path() / "f");
            fs::create_directory(dir.path() / "f");
            c.Write(dir.path() / "f");
            CrashingIo io(limit, tear);
            bool finished;
            {
                IoGuard guard(&io);
                finished = c.Run(dir.path() / "f");
            }
            const common::RecoveryReport report = common::RecoverJournal((dir.path() / "f").string());
            EXPECT_TRUE(report.unmatched.empty());
            EXPECT_FALSE(fs::exists(dir.path() / "f" / common::kJournalName));
            // The journal went to disk (its write and two flushes: file, folder) before
            // any file was touched: from then on every file ends new; before, all stay
            // old unless the journal was whole and is replayed.
            const bool journaled = limit >= 3;
            int news = 0;
            for (std::size_t i = 0; i < c.names.size(); ++i) {
                const std::string now = ReadFileBytes(dir.path() / "f" / c.names[i]);
                ASSERT_TRUE(now == c.before[i] || now == c.after[i]) << c.names[i];
                news += now == c.after[i];
            }
            EXPECT_TRUE(news == 0 || news == int(c.names.size())) << news;
            if (journaled || finished) {
                EXPECT_EQ(news, int(c.names.size()));
            }
            if (finished) {
                EXPECT_FALSE(report.found);
                points = std::max(points, io.calls());
                break;
            }
        }
    }
    // The journal's write, its two flushes, four region writes, one flush of the disk.
    EXPECT_EQ(points, 8);
}

TEST(InPlaceJournal, AFileChangedByAnotherProgramSinceIsLeftAloneAndReported) {
    const Case c;
    TempDir dir;
    c.Write(dir.path());
    {
        CrashingIo io(4, false);  // dies after the first region of a.m4a
        IoGuard guard(&io);
        EXPECT_FALSE(c.Run(dir.path()));
    }
    // Another program writes where the second region of a.m4a goes.
    std::string other = ReadFileBytes(dir.path() / "a.m4a");
    other[9060] = static_cast<char>(~other[9060]);
    WriteFileBytes(dir.path() / "a.m4a", other);
    // And c.flac is replaced by a new file of the same size.
    WriteFileBytes(dir.path() / "c.new", c.before[2]);
    fs::rename(dir.path() / "c.new", dir.path() / "c.flac");

    const common::RecoveryReport report = common::RecoverJournal(dir.path().string());
    EXPECT_TRUE(report.found);
    EXPECT_EQ(report.replayed, std::vector<std::string>{"b.mp3"});
    EXPECT_EQ(report.unmatched, (std::vector<std::string>{"a.m4a", "c.flac"}));
    EXPECT_EQ(ReadFileBytes(dir.path() / "a.m4a"), other);
    EXPECT_EQ(ReadFileBytes(dir.path() / "b.mp3"), c.after[1]);
    EXPECT_EQ(ReadFileBytes(dir.path() / "c.flac"), c.before[2]);
    EXPECT_FALSE(fs::exists(dir.path() / common::kJournalName));
}

TEST(InPlaceJournal, ALiveBatchsJournalIsNotRecoveredAndOnlyChangedBytesAreJournaled) {
    TempDir dir;
    const std::string before = RandomBytes(5000, 1);
    WriteFileBytes(dir.path() / "x", before);
    common::UniqueFd fd(::open((dir.path() / "x").c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {};
    ASSERT_EQ(::fstat(fd.get(), &st), 0);

    InPlaceBatch same(dir.path().string());
    ASSERT_TRUE(same.Add("x", fd.get(), st, {{10, before.substr(10, 1000)}}));
    EXPECT_EQ(same.Files(), 0u);
    InPlaceBatch outside(dir.path().string());
    EXPECT_FALSE(outside.Add("x", fd.get(), st, {{4990, std::string(11, 'x')}}));

    // A journal whose batch still holds its lock.
    const std::string journal = (dir.path() / common::kJournalName).string();
    JournalEntry entry{"x", uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), 0, {}};
    entry.regions.push_back({0, common::Crc32(before.data(), 3), common::Crc32("new", 3), "new", before.substr(0, 3)});
    WriteFileBytes(journal, common::SerializeJournal({entry}));
    common::UniqueFd held(::open(journal.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    EXPECT_FALSE(common::RecoverJournal(dir.path().string()).found);
    EXPECT_EQ(ReadFileBytes(dir.path() / "x"), before);
    held.Close();
    EXPECT_EQ(common::RecoverJournal(dir.path().string()).replayed, std::vector<std::string>{"x"});
    EXPECT_EQ(ReadFileBytes(dir.path() / "x").substr(0, 3), "new");
}

TEST(InPlaceJournal, TheParserTakesOnlyWholeJournals) {
    JournalEntry a{"a.mp3", 1, 2, 100, 5, {}};
    a.regions.push_back({0, 1, 2, "abc", "xyz"});
    a.regions.push_back({50, 3, 4, std::string(50, 'z'), std::string(50, 'o')});
    const JournalEntry b{"b.mp3", 1, 3, 10, 6, {{9, 0, 0, "q", "r"}}};
    const std::string text = common::SerializeJournal({a, b});
    std::vector<JournalEntry> parsed;
    ASSERT_TRUE(common::ParseJournal(text, parsed));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].regions[1].bytes, std::string(50, 'z'));
    EXPECT_EQ(common::SerializeJournal(parsed), text);
    for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(common::ParseJournal(text.substr(0, n), parsed)) << n;
    for (std::size_t i = 0; i < text.size(); i += 7) {
        std::string damaged = text;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x10);
        EXPECT_FALSE(common::ParseJournal(damaged, parsed)) << i;
    }
    // Whole, but not what a batch writes: a region past the file's end, regions out of
    // order, a name with a folder in it.
    const JournalEntry bad[] = {
        {"a", 1, 2, 10, 0, {{8, 0, 0, "abc", "def"}}},
        {"a", 1, 2, 10, 0, {{5, 0, 0, "a", "b"}, {4, 0, 0, "b", "c"}}},
        {"../a", 1, 2, 10, 0, {{0, 0, 0, "a", "b"}}},
    };
    for (const JournalEntry& e : bad)
        EXPECT_FALSE(common::ParseJournal(common::SerializeJournal({e}), parsed)) << e.name;
}

}  // namespace
}  // namespace sorv::test
