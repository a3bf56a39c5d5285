// The xmcd entry: the text written for a submission and the reading of a server's entry.
#include <gtest/gtest.h>

#include "cddb/Xmcd.h"

namespace sorv {
namespace {

// The expected text shows that revision 3 is written as 4 and that the fourth title is dropped
// because the TOC has three tracks. The literal backslash-n in ExtData is written as it stands,
// and one empty EXTT line is written per track.
TEST(BuildXmcdTextTest, WholeText) {
    TCDInfo entry;
    entry.DiscId = "13026C03";
    entry.Artist = "Artist";
    entry.Title = "Album / Part";
    entry.Year = "2024";
    entry.Genre = "Rock";
    entry.ExtData = "a comment that stays on one line whatever its length \\n no escapes";
    entry.Revision = 3;
    entry.TrackTitles = {"One", "", "Three", "not written"};
    // The TOC fields are the disc id, the track count, the frame offsets and the disc length in
    // seconds.
    const TTrackInfo toc{"13026C03", 3, {150, 15187, 28706}, 622};

    EXPECT_EQ(BuildXmcdText(entry, toc, "Sorvane", "0.1.0.0"),
              "# xmcd CD database file\r\n"
              "#\r\n"
              "# Track frame offsets:\r\n"
              "#\t150\r\n"
              "#\t15187\r\n"
              "#\t28706\r\n"
              "#\r\n"
              "# Disc length: 622 seconds\r\n"
              "#\r\n"
              "# Revision: 4\r\n"
              "# Submitted via: Sorvane 0.1.0.0\r\n"
              "#\r\n"
              "DISCID=13026C03\r\n"
              "DTITLE=Artist / Album / Part\r\n"
              "DYEAR=2024\r\n"
              "DGENRE=Rock\r\n"
              "TTITLE0=One\r\n"
              "TTITLE1=\r\n"
              "TTITLE2=Three\r\n"
              "EXTD=a comment that stays on one line whatever its length \\n no escapes\r\n"
              "EXTT0=\r\n"
              "EXTT1=\r\n"
              "EXTT2=\r\n"
              "PLAYORDER=\r\n"
              "\r\n");
}

TEST(BuildXmcdTextTest, FewerTitlesThanTracksWriteEmptyLines) {
    TCDInfo entry;
    // A default entry is written as revision 1, with one empty TTITLE line for each of the two
    // tracks.
    const std::string text = BuildXmcdText(entry, TTrackInfo{"", 2, {150, 300}, 10}, "A", "1");
    EXPECT_NE(text.find("TTITLE0=\r\nTTITLE1=\r\nEXTD="), std::string::npos);
    EXPECT_NE(text.find("# Revision: 1\r\n"), std::string::npos);
}

// The value lines of one keyword in a built entry, in order.
std::vector<std::string> KeywordLines(const std::string& text, const std::string& keyword) {
    // The text is split at CR LF, and any text after the last CR LF is ignored. The keyword
    // includes "=", so "TTITLE1=" does not also match TTITLE10 lines.
    std::vector<std::string> lines;
    for (size_t start = 0, eol; (eol = text.find("\r\n", start)) != std::string::npos; start = eol + 2)
        if (text.compare(start, keyword.size(), keyword) == 0) lines.push_back(text.substr(start, eol - start));
    return lines;
}

TEST(BuildXmcdTextTest, LineBreaksAreEscapedAndLongValuesContinue) {
    TCDInfo entry;
    entry.DiscId = "0A0B0C01";
    entry.Artist = "A";
    entry.Title = "B";
    // CR LF, a lone CR and a lone LF each become a single \n escape, so the text "DTITLE=forged"
    // stays inside the EXTD value, and DTITLE still has one line.
    entry.ExtData = "first\r\nsecond\rthird\nDTITLE=forged";
    // 300 two-byte characters (code page 932 "あ"): 900 bytes once sent as UTF-8.
    std::string kana;
    for (int i = 0; i < 300; ++i) kana += "\x82\xA0";
    entry.TrackTitles = {kana};
    const std::string text = BuildXmcdText(entry, TTrackInfo{"", 1, {150}, 10}, "Sorvane", "1");

    EXPECT_EQ(KeywordLines(text, "EXTD="), std::vector<std::string>{"EXTD=first\\nsecond\\nthird\\nDTITLE=forged"});
    EXPECT_EQ(KeywordLines(text, "DTITLE="), std::vector<std::string>{"DTITLE=A / B"});
    const std::vector<std::string> titles = KeywordLines(text, "TTITLE0=");
    ASSERT_EQ(titles.size(), 4u);  // 82 characters of 3 UTF-8 bytes fit after "TTITLE0="
    std::string joined;
    for (const std::string& line : titles) {
        const std::string value = line.substr(8);
        // Each two-byte character counts as three UTF-8 bytes. 8 + 82 × 3 = 254 fits within 256,
        // and 83 characters would need 257, so 300 characters split as 82, 82, 82 and 54.
        EXPECT_LE(line.size() - value.size() + value.size() / 2 * 3, 256u) << line.size();
        EXPECT_EQ(value.size() % 2, 0u);  // never cut inside a character
        joined += value;
    }
    EXPECT_EQ(joined, kana);

    // An escape is never cut: it does not fit after 250 bytes, so it starts the next line.
    entry.ExtData = std::string(250, 'x') + "\n" + "y";
    const std::vector<std::string> extd = KeywordLines(BuildXmcdText(entry, TTrackInfo{"", 1, {150}, 10}, "S", "1"), "EXTD=");
    EXPECT_EQ(extd, (std::vector<std::string>{"EXTD=" + std::string(250, 'x'), "EXTD=\\ny"}));
}

struct ParseCase {
    const char* name;
    std::vector<std::string> lines;
    TCDInfo expected;
};

// Gives gtest the case name to print, instead of the struct's bytes, when a parameterized case
// fails.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseXmcdEntryTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseXmcdEntryTest, Fields) {
    // The comparison uses TCDInfo's operator== over every field.
    EXPECT_EQ(ParseXmcdEntry(GetParam().lines), GetParam().expected);
}

TCDInfo Entry(std::string artist, std::string title, std::vector<std::string> titles) {
    TCDInfo e;
    e.Artist = std::move(artist);
    e.Title = std::move(title);
    e.TrackTitles = std::move(titles);
    return e;
}

TCDInfo Full() {
    // The Full case shows that keywords match regardless of case, that only the first line of each
    // keyword counts (later DTITLE, TTITLE1 and EXTD lines are ignored) and that the artist ends
    // at the first " / ".
    TCDInfo e = Entry("A", "B / C", {"t0", "t1"});
    e.DiscId = "13026c03,13026c04";
    e.Year = "1999";
    e.Genre = "Jazz";
    e.ExtData = "first";
    e.Revision = 1234;
    e.ProcessedBy = "cddbd v1.5";
    e.SubmittedVia = "OtherTagger 2.5";
    return e;
}

// Titles end at the first empty or missing index. A DTITLE without " / " gives both the artist and
// the title the whole value. Only the first "=" separates the keyword. A revision that cannot be
// read stays at the default.
INSTANTIATE_TEST_SUITE_P(
    Tables, ParseXmcdEntryTest,
    ::testing::Values(ParseCase{"Full",
                                {"# xmcd CD database file", "# Revision: 1234", "# Processed by: cddbd v1.5",
                                 "# Submitted via: OtherTagger 2.5", "DISCID=13026c03,13026c04", "dtitle=A / B / C",
                                 "DTITLE=more", "DYEAR=1999", "DGENRE=Jazz", "TTITLE0=t0", "ttitle1=t1",
                                 "TTITLE1=continued", "EXTD=first", "EXTD=second"},
                                Full()},
                      ParseCase{"GapEndsTitles",
                                {"DTITLE=G / H", "TTITLE0=a", "TTITLE1=b", "TTITLE2=", "TTITLE3=d"},
                                Entry("G", "H", {"a", "b"})},
                      ParseCase{
                          "MissingTitleEndsTitles", {"DTITLE=G / H", "TTITLE0=a", "TTITLE2=c"}, Entry("G", "H", {"a"})},
                      ParseCase{"NoSeparator", {"DTITLE=Various"}, Entry("Various", "Various", {})},
                      ParseCase{"ValueKeepsEquals", {"DTITLE=x=y / z=w", "TTITLE0==="}, Entry("x=y", "z=w", {"=="})},
                      ParseCase{"NoRevisionNumber", {"# Revision: x12", "DTITLE=a / b"}, Entry("a", "b", {})},
                      // A revision a submission cannot raise twice within 32 bits is malformed.
                      ParseCase{"RevisionThatCannotBeRaised", {"# Revision: 2147483646", "DTITLE=a / b"},
                                Entry("a", "b", {})},
                      ParseCase{"RevisionPastTheRange", {"# Revision: 2147483648", "DTITLE=a / b"},
                                Entry("a", "b", {})},
                      ParseCase{"Empty", {}, TCDInfo{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseXmcdEntryTest, LimitsAndRoundTrip) {
    // At most 255 titles; comment values at most 128 bytes.
    std::vector<std::string> lines{"# Processed by: " + std::string(300, 'p')};
    for (int n = 0; n < 300; ++n) lines.push_back("TTITLE" + std::to_string(n) + "=t" + std::to_string(n));
    const TCDInfo many = ParseXmcdEntry(lines);
    ASSERT_EQ(many.TrackTitles.size(), 255u);
    EXPECT_EQ(many.TrackTitles.back(), "t254");
    EXPECT_EQ(many.ProcessedBy, std::string(128, 'p'));

    // The highest revision that can be raised twice reads as it stands.
    EXPECT_EQ(ParseXmcdEntry({"# Revision: 2147483645"}).Revision, 2147483645);

    // What BuildXmcdText writes reads back, with the revision one higher.
    TCDInfo entry = Entry("Art", "Alb", {"x", "y", "z"});
    entry.DiscId = "13026C03";
    entry.Year = "2001";
    entry.Genre = "Rock";
    entry.ExtData = "note";
    entry.Revision = 7;
    const std::string text = BuildXmcdText(entry, TTrackInfo{"", 3, {150, 200, 300}, 100}, "Sorvane", "1.2.3.4");
    std::vector<std::string> read;
    // The built text is split at CR LF the same way as in KeywordLines, so the parser gets lines
    // without terminators.
    for (size_t start = 0, eol; (eol = text.find("\r\n", start)) != std::string::npos; start = eol + 2)
        read.push_back(text.substr(start, eol - start));
    TCDInfo back = ParseXmcdEntry(read);
    EXPECT_EQ(back.Revision, 8);
    EXPECT_EQ(back.SubmittedVia, "Sorvane 1.2.3.4");
    // The revision and the Submitted via value are the only fields that building changes, so they
    // are reset before the whole entry is compared.
    back.Revision = 7;
    back.SubmittedVia.clear();
    EXPECT_EQ(back, entry);
}

}  // namespace
}  // namespace sorv
