// Saves through sorvane-cli that fit the room the tag has are written into the file
// itself: the file keeps its inode and size, only bytes of the tag change, the audio is
// untouched and other readers see the new values. A tag that must grow gets room for the
// next save (as much as TagLib leaves: its padding for MP3 and FLAC is kept while it
// stays under 1 % of the file, or 4 KiB); a file with a second name (hard link) is still
// rewritten as a new file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TagFormatsSupport.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace {

struct Snapshot {
    ino_t inode = 0;
    off_t size = 0;
    std::string bytes;
};
Snapshot Take(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return {st.st_ino, st.st_size, ReadFileBytes(file)};
}

std::string MutagenTitle(const fs::path& file) {
    return Shell(
        "/usr/bin/python3 -c \"import sys, mutagen; print(mutagen.File(sys.argv[1], easy=True)['title'][0], "
        "end='')\" " +
        Quote(file) + " 2>&1");
}

// sorvane-cli's messages; empty and status 0 when the save went well.
std::string SetTitle(const fs::path& file, const std::string& title) {
    int status = 0;
    const std::string out =
        Shell(Quote(BinDir() / "sorvane-cli") + " set title=" + Quote(title) + " -- " + Quote(file) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The span of bytes that differ between two contents of one size.
std::pair<std::size_t, std::size_t> ChangedSpan(const std::string& a, const std::string& b) {
    std::size_t first = 0, last = a.size();
    while (first < a.size() && a[first] == b[first]) ++first;
    while (last > first && a[last - 1] == b[last - 1]) --last;
    return {first, last};
}

TEST(InPlaceSave, TagsThatFitAreWrittenIntoTheFileItself) {
    if (!HaveMutagen() || !HaveFfmpeg()) GTEST_SKIP() << "needs mutagen and ffmpeg";
    ASSERT_TRUE(fs::exists(BinDir() / "sorvane-cli"));
    TempDir dir;
    const struct {
        const char* name;
        const char* codec;
    } formats[] = {{"song.m4a", "aac"}, {"song.mp3", "libmp3lame"}, {"song.flac", "flac"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const fs::path file = dir.path() / f.name;
        // Noise: audio that compresses as little as music does, for files of a usual size.
        Shell("ffmpeg -v error -y -f lavfi -i 'anoisesrc=duration=20:sample_rate=44100:amplitude=0.3' -ac 2 -c:a " +
              std::string(f.codec) + " -metadata title=Made -metadata artist=Maker " + Quote(file) + " 2>&1");
        ASSERT_TRUE(fs::exists(file));
        const std::string md5 = AudioMd5(file);

        // The first save grows the tag: the file is rewritten with room to spare.
        ASSERT_EQ(SetTitle(file, "A title longer than the one ffmpeg wrote"), "");
        const Snapshot grown = Take(file);

        // Shorter, then longer again within the room: in place, the size kept, only
        // bytes of the tag changed.
        for (const char* title : {"Short", "A title a little longer than the grown one, still fitting"}) {
            SCOPED_TRACE(title);
            const Snapshot before = Take(file);
            ASSERT_EQ(SetTitle(file, title), "");
            const Snapshot after = Take(file);
            EXPECT_EQ(after.inode, grown.inode);
            ASSERT_EQ(after.size, grown.size);
            const auto [first, last] = ChangedSpan(before.bytes, after.bytes);
            EXPECT_LT(last - first, std::size_t(70 * 1024)) << first << ".." << last;
            EXPECT_EQ(MutagenTitle(file), title);
            EXPECT_EQ(AudioMd5(file), md5);
        }
        EXPECT_FALSE(fs::exists(dir.path() / ".sorvane-journal"));

        // A second name: the save makes a new file, the other name keeps the old tags.
        const fs::path link = dir.path() / (std::string("link-") + f.name);
        fs::create_hard_link(file, link);
        EXPECT_NE(SetTitle(file, "Linked").find("hard links"), std::string::npos);
        EXPECT_NE(Take(file).inode, grown.inode);
        EXPECT_EQ(MutagenTitle(file), "Linked");
        EXPECT_EQ(MutagenTitle(link), "A title a little longer than the grown one, still fitting");
    }
}

// sorvane-cli killed (SIGKILL) at moments spread over a save of a batch: after the next
// read of the folder every file is byte for byte as before the save or as the whole save
// leaves it, and no journal is left.
TEST(InPlaceSave, AKilledBatchLeavesEveryFileOldOrNew) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg";
    ASSERT_TRUE(fs::exists(BinDir() / "sorvane-cli"));
    TempDir dir;
    const fs::path master = dir.path() / "master.mp3";
    Shell("ffmpeg -v error -y -f lavfi -i 'anoisesrc=duration=5:sample_rate=44100:amplitude=0.3' -ac 2 -c:a libmp3lame "
          "-metadata title=Made " +
          Quote(master) + " 2>&1");
    ASSERT_TRUE(fs::exists(master));
    constexpr int kFiles = 30;
    const auto batch = [&](const fs::path& folder) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::string args;
        for (int i = 0; i < kFiles; ++i) {
            const fs::path f = folder / ("t" + std::to_string(i) + ".mp3");
            fs::copy_file(master, f);
            args += " " + Quote(f);
        }
        // Saved once: the tags have room, so the save below writes in place.
        Shell(Quote(BinDir() / "sorvane-cli") + " set title=Primed --" + args + " 2>&1");
        return args;
    };
    const std::string save = " set 'title=The new title' --";
    const std::string referenceArgs = batch(dir.path() / "reference");
    const std::string old = ReadFileBytes(dir.path() / "reference" / "t0.mp3");
    Shell(Quote(BinDir() / "sorvane-cli") + save + referenceArgs + " 2>&1");
    const std::string fresh = ReadFileBytes(dir.path() / "reference" / "t0.mp3");
    ASSERT_NE(old, fresh);

    int olds = 0, news = 0;
    for (const char* delay : {"0.05", "0.1", "0.2", "0.3", "0.4", "0.6", "0.8", "1.2", "2"}) {
        SCOPED_TRACE(delay);
        const fs::path folder = dir.path() / "batch";
        const std::string args = batch(folder);
        Shell("timeout -s KILL " + std::string(delay) + " " + Quote(BinDir() / "sorvane-cli") + save + args +
              " >/dev/null 2>&1");
        Shell(Quote(BinDir() / "sorvane-cli") + " tags" + args + " >/dev/null 2>&1");  // the next read
        for (int i = 0; i < kFiles; ++i) {
            const std::string now = ReadFileBytes(folder / ("t" + std::to_string(i) + ".mp3"));
            ASSERT_TRUE(now == old || now == fresh) << i;
            (now == old ? olds : news) += 1;
        }
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().rfind(".sorvane", 0), std::string::npos) << e.path();
    }
    // The kills fell before, inside and after the batch.
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
}

}  // namespace
}  // namespace sorv::test::tagformats
