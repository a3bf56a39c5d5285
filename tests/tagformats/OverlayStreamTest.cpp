// The overlay stream TagLib saves into: whatever sequence of writes, inserts, removals,
// truncations and seeks it is given, it reads and writes out exactly what the same
// operations give on a plain byte string, and the file under it is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "OverlayStream.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace {

namespace fs = std::filesystem;
using sorv::tagformats::OverlayStream;

// The reference: the operations on a string, as a file stream does them.
struct Model {
    // The model's file contents and its cursor. The cursor may sit past the end, as it can on a
    // file stream after a seek.
    std::string bytes;
    std::size_t pos = 0;
    void Write(const std::string& d) {
        // A write past the end first pads the gap with zero bytes. The replace then overwrites
        // what is left up to the end and appends the rest. Example: bytes "abcd", pos 2, d "xyz":
        // replace(2, min(3, 2) = 2, "xyz") gives "abxyz" and pos 5.
        if (pos > bytes.size()) bytes.resize(pos, '\0');
        bytes.replace(pos, std::min(d.size(), bytes.size() - pos), d);
        pos += d.size();
    }
    // Swaps up to `replace` bytes at `start` for `d`, zero-padding first if `start` is past the
    // end. The cursor ends just after the inserted data, not where it was.
    void Insert(const std::string& d, std::size_t start, std::size_t replace) {
        if (start > bytes.size()) bytes.resize(start, '\0');
        bytes.replace(start, std::min(replace, bytes.size() - start), d);
        pos = start + d.size();
    }
    void Remove(std::size_t start, std::size_t length) {
        // A start at or past the end leaves the bytes alone, and erase clamps `length` to what
        // remains. The cursor still moves to `start` in every case.
        if (start < bytes.size()) bytes.erase(start, length);
        pos = start;
    }
    std::string Read(std::size_t n) {
        // Reading at or past the end gives nothing and leaves the cursor. Otherwise substr clamps
        // `n`, so the cursor advances only by the bytes actually returned.
        if (pos >= bytes.size()) return {};
        const std::string out = bytes.substr(pos, n);
        pos += out.size();
        return out;
    }
};

std::string AsString(const TagLib::ByteVector& v) {
    // Built with an explicit size so that zero bytes inside the vector are kept.
    return std::string(v.data(), v.size());
}

TEST(OverlayStream, MatchesPlainBytesUnderRandomEdits) {
    TempDir dir;
    // A fixed seed makes every run draw the same edits, so a failing round can be reproduced.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // The length is drawn from 0 to 300000, so an empty underlying file is among the cases.
        std::string original(std::uniform_int_distribution<int>(0, 300000)(rng), '\0');
        for (char& c : original) c = char(rng());
        const fs::path file = dir / "original";
        WriteFileBytes(file, original);
        // Opened read-only; the check after the loop confirms the original bytes on disk are
        // unchanged.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        OverlayStream stream(fd, original.size(), file.string());
        Model model{original};
        // Draws uniformly from 0 to max inclusive.
        auto pick = [&](std::size_t max) { return std::uniform_int_distribution<std::size_t>(0, max)(rng); };
        auto data = [&](std::size_t max) {
            std::string d(pick(max), '\0');
            for (char& c : d) c = char('a' + rng() % 26);
            return d;
        };
        for (int op = 0; op < 60; ++op) {
            const std::size_t size = model.bytes.size();
            // Six outcomes, and 4 and 5 both fall to the read case, so reads come twice as often
            // as each edit.
            switch (rng() % 6) {
                case 0: {
                    // Up to 10 bytes past the end, so some writes leave a zero-filled gap.
                    const std::size_t at = pick(size + 10);
                    stream.seek(long(at));
                    model.pos = at;
                    const std::string d = data(5000);
                    stream.writeBlock(TagLib::ByteVector(d.data(), unsigned(d.size())));
                    model.Write(d);
                    break;
                }
                case 1: {
                    // `replace` may run past the end; the model clamps it, and the stream must
                    // agree.
                    const std::size_t at = pick(size), replace = pick(8000);
                    const std::string d = data(9000);
                    stream.insert(TagLib::ByteVector(d.data(), unsigned(d.size())), at, replace);
                    model.Insert(d, at, replace);
                    break;
                }
                case 2: {
                    const std::size_t at = pick(size), length = pick(20000);
                    stream.removeBlock(at, length);
                    model.Remove(at, length);
                    break;
                }
                case 3: {
                    // Truncation can also grow the file by up to 100 bytes, which the model fills
                    // with zeros. Neither cursor is moved here.
                    const std::size_t to = pick(size + 100);
                    stream.truncate(long(to));
                    model.bytes.resize(to, '\0');
                    break;
                }
                default: {
                    // Three times in four a short read of up to 200 bytes, otherwise up to 100000.
                    const std::size_t at = pick(size + 10), n = pick(rng() % 4 ? 200 : 100000);
                    stream.seek(long(at));
                    model.pos = at;
                    ASSERT_EQ(AsString(stream.readBlock(n)), model.Read(n));
                    // After a short read the cursor must have advanced by the bytes returned, not
                    // by `n`.
                    ASSERT_EQ(stream.tell(), long(model.pos));
                    break;
                }
            }
            // The length is compared after every operation, so a mismatch is caught at the step
            // that caused it.
            ASSERT_EQ(stream.length(), long(model.bytes.size()));
        }
        stream.seek(0);
        // Asking for one byte more than the length proves nothing lies beyond the model's end.
        EXPECT_TRUE(AsString(stream.readBlock(model.bytes.size() + 1)) == model.bytes);
        const fs::path out = dir / "out";
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(outFd, 0);
        // The whole edited result goes to a new file, which must match the model byte for byte.
        EXPECT_TRUE(stream.WriteTo(outFd));
        ::close(outFd);
        ::close(fd);
        EXPECT_TRUE(ReadFileBytes(out) == model.bytes);
        EXPECT_TRUE(ReadFileBytes(file) == original);
    }
}

}  // namespace
}  // namespace sorv::test::tagformats
