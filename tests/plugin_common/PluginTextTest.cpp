// The plug-ins' shared text and file helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "FileCopy.h"
#include "PluginRecords.h"
#include "PluginText.h"
#include "TestSupport.h"

namespace sorv::test {
namespace {

// Covers one-, two-, three- and four-byte encodings; starting from "x" checks that the bytes are
// appended rather than replacing the string.
TEST(PluginText, Utf8OfEveryLength) {
    for (auto [c, utf8] : {std::pair<char32_t, const char*>{U'A', "A"},
                           {0xE9, "\xC3\xA9"},
                           {0x591C, "\xE5\xA4\x9C"},
                           {0x1F3B5, "\xF0\x9F\x8E\xB5"}}) {
        std::string out = "x";
        common::AppendUtf8(out, c);
        EXPECT_EQ(out, std::string("x") + utf8);
    }
    EXPECT_EQ(common::Utf16ToUtf8(nullptr), "");
    // The pair becomes one four-byte sequence, and the lone low half becomes U+FFFD (EF BF BD).
    const char16_t pair[] = {0xD83C, 0xDFB5, 0xDC00, 0};  // a pair, then a lone low half
    EXPECT_EQ(common::Utf16ToUtf8(pair), "\xF0\x9F\x8E\xB5\xEF\xBF\xBD");
}

TEST(PluginText, CutsEndOnAWholeCharacter) {
    struct Case {
        std::string bytes;
        std::size_t max, kept;
    };
    const std::string yoru = "\xE5\xA4\x9C";  // one three-byte UTF-8 character
    // The result is the number of bytes kept: "ab" followed by a three-byte character with a limit
    // of 4 keeps 2 rather than splitting the character.
    for (const Case& c :
         {Case{"abc", 3, 3}, Case{"ab" + yoru, 4, 2}, Case{"a" + yoru + "b", 4, 4}, Case{yoru + yoru, 5, 3}})
        EXPECT_EQ(common::CutUtf8(c.bytes, c.max), c.kept) << c.bytes << " " << c.max;
    const std::string nichi = "\x93\xFA";  // one two-byte code page 932 character
    // With "a\x5C" and a limit of 3 only 2 bytes are kept, because byte 3 would be the lead byte
    // of the two-byte character without its trail.
    for (const Case& c : {Case{"ab" + nichi, 4, 4}, Case{"ab" + nichi, 3, 2}, Case{"a" + nichi + nichi, 4, 3},
                          Case{"a\x5C" + nichi, 3, 2}, Case{"ab\x81", 2, 2}})
        EXPECT_EQ(common::CutCp932(c.bytes, c.max), c.kept) << c.bytes << " " << c.max;
    // An overlong form, an encoded surrogate and a cut sequence are rejected, while an encoded
    // U+FFFD counts as valid.
    for (auto [bytes, valid] : {std::pair<std::string, bool>{"plain", true},
                                {yoru + "\xEF\xBF\xBD", true},
                                {"\xC0\x80", false},
                                {"\xED\xA0\x80", false},
                                {yoru.substr(0, 2), false}})
        EXPECT_EQ(common::IsValidUtf8(bytes), valid) << bytes;
}

TEST(PluginText, PlayTimeIsMinutesAndTwoDigitSeconds) {
    for (auto [seconds, text] :
         {std::pair<int64_t, const char*>{0, "0:00"}, {75, "1:15"}, {3725, "62:05"}, {-75, "1:15"}})
        EXPECT_EQ(common::FormatPlayTime(seconds), text);
    // Halves go to the even second (2.5 to 0:02, 3.5 to 0:04), 59.6 carries into a minute, and
    // NaN, negative or huge lengths give 0:00.
    for (auto [seconds, text] : {std::pair<double, const char*>{2.5, "0:02"},
                                 {3.5, "0:04"},
                                 {59.6, "1:00"},
                                 {-3.0, "0:00"},
                                 {std::nan(""), "0:00"},
                                 {1e300, "0:00"}})
        EXPECT_EQ(common::FormatLength(seconds), text) << seconds;
}

TEST(PluginRecords, ValuesAreCutAndTheFlagByteStaysFree) {
    TTagInfoRec r;
    // Filling with 'x' makes any byte the record writers leave unset, or any missing terminator,
    // show up in the checks.
    std::memset(&r, 'x', sizeof r);
    common::PutTextRecord(r, std::string(300, 'n').c_str(), std::string(300, 'v'));
    EXPECT_EQ(common::RecordName(r), std::string(TagMaxNameLength, 'n'));
    EXPECT_EQ(GetTagFlags(r), 0);
    EXPECT_EQ(common::TextValue(r), std::string(common::kTextCapacity, 'v'));
    // An embedded NUL ends the stored text.
    common::PutTextRecord(r, "title", std::string("a\0b", 3));
    EXPECT_EQ(common::RecordName(r), "title");
    EXPECT_EQ(common::TextValue(r), "a");
    common::PutIntegerRecord(r, "disk", -7);
    EXPECT_EQ(common::IntegerValue(r), -7);
    // The byte right after the 32-bit integer must be zero.
    EXPECT_EQ(r.Value[4], 0);
}

TEST(PluginText, LibInfoIsCutToTheBuffer) {
    char buffer[8];
    // The return value counts the characters copied, without the terminator: an 8-byte buffer
    // holds 7 characters and a NUL.
    EXPECT_EQ(common::CopyLibInfo("AAC/M4A and more", buffer, 8), 7);
    EXPECT_STREQ(buffer, "AAC/M4A");
    EXPECT_EQ(common::CopyLibInfo("x", nullptr, 8), 0);
    EXPECT_EQ(common::CopyLibInfo("x", buffer, 0), 0);
}

TEST(FileCopy, RangesAppendAtTheOutputsOffset) {
    TempDir dir;
    std::string bytes(3 << 20, '\0');
    // The pattern changes with both the position and the 4096-byte block, so a range copied from
    // the wrong offset does not match.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
    WriteFileBytes(dir / "in", bytes);
    const int in = ::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(common::WriteAll(out, "head", 4));
    EXPECT_TRUE(common::CopyFileRange(in, 1000, 2 << 20, out));
    EXPECT_TRUE(common::CopyFileRange(in, 0, 10, out));
    // The source has only 5 bytes left, so the call fails; the test then checks only the prefix
    // written before it.
    EXPECT_FALSE(common::CopyFileRange(in, off_t(bytes.size()) - 5, 10, out));  // the file ends early
    ::close(in);
    ::close(out);
    const std::string got = ReadFileBytes(dir / "out");
    ASSERT_GE(got.size(), 4u + (2u << 20) + 10u);
    EXPECT_TRUE(got.substr(0, 4 + (2 << 20) + 10) == "head" + bytes.substr(1000, 2 << 20) + bytes.substr(0, 10));
}

}  // namespace
}  // namespace sorv::test
