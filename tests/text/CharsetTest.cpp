// Conversions between UTF-8, UTF-16 and code page 932, the UTF-8 guess, and the
// per-track charset operations.
#include <gtest/gtest.h>

#include <random>

#include "../data/FieldFixture.h"
#include "data/TrackCharset.h"

namespace sorv {
namespace {

// Code page 932 bytes that the round-trip test expects to decode to kNihon; each of its two
// characters takes two bytes, so left(2) below yields one whole character.
const QByteArray kNihonSjis("\x93\xFA\x96\x7B");
// UTF-8 form of kNihon: three bytes per character, six in all, which is why a 4-byte cut below
// keeps "a" plus exactly one character.
const QByteArray kNihonUtf8("\xE6\x97\xA5\xE6\x9C\xAC");
const QString kNihon = QStringLiteral("日本");

TEST(CharsetConversion, Utf8AndUtf16) {
    EXPECT_EQ(Utf16ToUtf8(kNihon), kNihonUtf8);
    EXPECT_EQ(Utf8ToUtf16(kNihonUtf8), kNihon);
    // Only the cut lead byte becomes U+FFFD; the byte after it is still decoded as its own
    // character rather than being swallowed.
    EXPECT_EQ(Utf8ToUtf16(QByteArray("a\xC3(", 3)), QStringLiteral("a\uFFFD("));  // malformed: U+FFFD
    EXPECT_EQ(Utf8ToUtf16(QByteArray("ab\0cd", 5)), QStringLiteral("ab"));        // up to the first NUL
    // The NUL cut holds in the other direction too: an embedded NUL in the UTF-16 input ends the
    // UTF-8 output.
    EXPECT_EQ(Utf16ToUtf8(QString::fromUtf16(u"x\0y", 3)), QByteArray("x"));
    // A null string yields an empty array, not an error.
    EXPECT_EQ(Utf16ToUtf8(QString()), QByteArray());
}

TEST(CharsetConversion, CodePage932) {
    const struct {
        QByteArray ansi;
        QString wide;
    } roundTrips[] = {
        {kNihonSjis, kNihon},
        {QByteArray("abc"), QStringLiteral("abc")},
        {QByteArray("\xB1\xB2"), QStringLiteral("ｱｲ")},      // half-width katakana
        {QByteArray("\x81\x60"), QStringLiteral("\uFF5E")},  // code page 932's wave dash
        {QByteArray("\x87\x40"), QStringLiteral("①")},       // NEC special row
        {QByteArray("\x5C"), QStringLiteral("\\")},
        // Single bytes Windows maps and iconv alone refuses.
        {QByteArray("\x80"), QStringLiteral("\u0080")},
        {QByteArray("\xA0"), QStringLiteral("\uF8F0")},
        {QByteArray("a\xFD\xFE\xFF"
                    "b"),
         QStringLiteral("a\uF8F1\uF8F2\uF8F3b")},
        {QByteArray("\x93\xFA\x80\xA0\x96\x7B"), QStringLiteral("日\u0080\uF8F0本")},
    };
    // Each pair must convert in both directions, so a mapping that decodes but cannot encode back,
    // or the reverse, fails here; the hex of the bytes labels the failing row.
    for (const auto& c : roundTrips) {
        EXPECT_EQ(AnsiToUtf16(c.ansi), c.wide) << c.ansi.toHex().constData();
        EXPECT_EQ(Utf16ToAnsi(c.wide), c.ansi) << c.ansi.toHex().constData();
    }

    // Characters outside the code page become one "?" each (a surrogate pair too).
    EXPECT_EQ(Utf16ToAnsi(QStringLiteral("aé😀b")), QByteArray("a??b"));
    EXPECT_EQ(Utf16ToAnsi(QString(QChar(0xD800))), QByteArray("?"));  // a lone surrogate
    // Bytes that are no character decode to U+FFFD and the rest goes on.
    EXPECT_EQ(AnsiToUtf16(QByteArray("a\x93")), QStringLiteral("a\uFFFD"));
    // A bad double-byte code costs only one output character: the second byte still yields a
    // character of its own, and decoding goes on to "b".
    EXPECT_EQ(AnsiToUtf16(QByteArray("\x85\x40"
                                     "b")),
              QStringLiteral("\uFFFD@b"));  // an unassigned double-byte code
    EXPECT_EQ(AnsiToUtf16(QByteArray("\x81\xFF")), QStringLiteral("\uFFFD\uF8F3"));  // a lead byte without its trail
    // Decoding also stops at the first NUL, so the invalid byte after it is never reached and no
    // U+FFFD appears.
    EXPECT_EQ(AnsiToUtf16(QByteArray("ab\0\x93", 4)), QStringLiteral("ab"));
}

// IsUtf8 judges lead bytes alone: a byte that cannot start a sequence makes it false, bytes after
// a valid lead are skipped unchecked, and empty or truncated input counts as UTF-8.
TEST(CharsetIsUtf8, ChecksLeadBytesOnly) {
    const struct {
        QByteArray bytes;
        bool utf8;
    } cases[] = {
        {QByteArray(), true},
        {QByteArray("plain ascii"), true},
        {kNihonSjis, false},
        {kNihonUtf8, true},
        {QByteArray("\xE6"), true},      // a sequence cut by the end
        {QByteArray("\xC3\x28"), true},  // following bytes are not examined
        {QByteArray("\x80"), false},
        {QByteArray("\xBF"), false},
        {QByteArray("\xF8\x80\x80\x80"), false},
        {QByteArray("\xF7\x80\x80\x80"
                    "a"),
         true},
        {QByteArray("\xB1\xB2"), false},   // half-width katakana
        {QByteArray("a\0\x80", 3), true},  // the scan ends at a NUL
    };
    for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.bytes.toHex().constData();
}

TEST(CharsetCutText, NeverSplitsACharacter) {
    const struct {
        QByteArray in;
        // Byte limit of the result; the cut moves back to the start of any character that would
        // cross it. Example: "a" plus a three-byte UTF-8 character needs bytes 1 to 4, so max 3
        // keeps only "a".
        int max;
        // Chooses the character rule: UTF-8 sequences when true, code page 932 lead and trail
        // pairs when false.
        bool utf8;
        QByteArray out;
    } cases[] = {
        {"abcdef", 4, true, "abcd"},
        {"a" + kNihonUtf8, 3, true, "a"},
        {"a" + kNihonUtf8, 4, true, "a\xE6\x97\xA5"},
        {"a" + kNihonSjis, 2, false, "a"},
        {"a" + kNihonSjis, 3, false, "a\x93\xFA"},
        {"\xB1\xB2\xB3", 2, false, "\xB1\xB2"},  // half-width katakana are one byte
        {"short", 255, false, "short"},
    };
    for (const auto& c : cases) EXPECT_EQ(CutText(c.in, c.max, c.utf8), c.out) << c.in.toHex().constData();
}

TEST(CharsetConversion, ArbitraryBytesRoundTripSafely) {
    // Random byte strings: nothing overruns, and the invariants hold.
    std::mt19937 random(932);
    // The fixed seed replays the same 3000 inputs on every run, so a failure can be reproduced.
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes(static_cast<qsizetype>(random() % 40), Qt::Uninitialized);
        // Bytes range from 1 to 255; NUL is excluded because every conversion stops at it, which
        // would hide the rest of the input.
        for (char& c : bytes) c = static_cast<char>(random() % 255 + 1);  // no NUL
        const QString fromAnsi = AnsiToUtf16(bytes);
        // Each decoded UTF-16 unit consumes at least one input byte, so the decoded string must
        // not be longer than the input.
        EXPECT_LE(fromAnsi.size(), bytes.size());
        const QByteArray back = Utf16ToAnsi(fromAnsi);
        // The re-decode is compared only when nothing was replaced: bytes lost into U+FFFD cannot
        // come back, so such strings would fail for no fault.
        if (!fromAnsi.contains(QChar(0xFFFD))) {
            EXPECT_EQ(AnsiToUtf16(back), fromAnsi);
        }
        const QString fromUtf8 = Utf8ToUtf16(bytes);
        // Decode, encode, decode: the first decode has already replaced the malformed bytes, so
        // every later round must give the same string.
        EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(fromUtf8)), fromUtf8);
        for (bool utf8 : {true, false}) {
            const QByteArray cut = CutText(bytes, 7, utf8);
            EXPECT_LE(cut.size(), 7);
            // Whichever rule cuts, the result must be a prefix of the input, never reordered or
            // padded.
            EXPECT_TRUE(bytes.startsWith(cut));
        }
        // The result is ignored; this call only has to finish on arbitrary bytes without reading
        // past the buffer.
        IsUtf8(bytes);
    }
}

class TrackCharsetTest : public ::testing::Test {
protected:
    // Each test starts from a fresh track with the music fields and a file name; the table-driven
    // test calls this again to reset the track between rows.
    void SetUp() override { track.InitFields(test::MusicFields(), QStringLiteral("/music/日本.tst")); }
    TTrackData track;
};

// Detection looks at the raw text of any field, the artist included, and runs only while the
// charset is csNone; a charset already set is kept even when the bytes disagree with it.
TEST_F(TrackCharsetTest, DetectsOnlyWhenUnset) {
    const struct {
        QByteArray title;
        QByteArray artist;
        int before;
        int after;
    } cases[] = {
        {"abc", "", csNone, csUtf8},          {"", "", csNone, csUtf8},
        {kNihonUtf8, "x", csNone, csUtf8},    {"abc", kNihonSjis, csNone, csShiftJis},
        {kNihonSjis, "", csNone, csShiftJis}, {kNihonSjis, "", csUtf8, csUtf8},  // a charset from the plug-in is kept
        {"abc", "", csShiftJis, csShiftJis},
    };
    for (const auto& c : cases) {
        // Resets the track so that one row's raw texts and charset cannot leak into the next row.
        SetUp();
        track.SetRawText("title", c.title);
        if (!c.artist.isEmpty()) track.SetRawText("artist", c.artist);
        if (c.before != csNone) track.SetCharset(c.before);
        DetectTrackCharset(track);
        EXPECT_EQ(track.GetCharset(), c.after) << c.title.toHex().constData() << " " << c.artist.toHex().constData();
    }
}

// Only text fields are converted: the file name and the int32 rating keep their bytes, and a field
// that was never stored is not created.
TEST_F(TrackCharsetTest, ConvertsTextFieldsBothWays) {
    for (const char* name : {"title", "genre", "comment", "lyrics"}) track.SetRawText(name, kNihonSjis);
    const int32_t rating = 5;
    // Stored as the raw bytes of an int32, so the test can see whether conversion leaves non-text
    // fields alone.
    track.SetRawBytes("rating", &rating, sizeof rating);
    // Kept so it can be compared after both conversions; the file name must not be converted
    // either way.
    const QByteArray fileName = track.RawText("filename");

    ConvertTrackToUtf8(track);
    EXPECT_EQ(track.GetCharset(), csUtf8);
    for (const char* name : {"title", "genre", "comment", "lyrics"}) EXPECT_EQ(track.RawText(name), kNihonUtf8) << name;
    EXPECT_EQ(track.RawText("filename"), fileName);
    EXPECT_EQ(std::get<int32_t>(track.GetValue("rating")), 5);
    EXPECT_EQ(track.FindValue("artist"), -1);  // nothing stored, nothing created
    // After the conversion the decoded value equals kNihon, so the charset flag and the stored
    // bytes agree.
    EXPECT_EQ(std::get<QString>(track.GetValue("title")), kNihon);

    ConvertTrackToShiftJis(track);
    EXPECT_EQ(track.GetCharset(), csShiftJis);
    for (const char* name : {"title", "genre", "comment", "lyrics"}) EXPECT_EQ(track.RawText(name), kNihonSjis) << name;
    EXPECT_EQ(track.RawText("filename"), fileName);
}

// Conversion is all or nothing: if one field would grow past its limit, no field changes and the
// charset stays as it was.
TEST_F(TrackCharsetTest, TextThatWouldOutgrowItsRecordIsNotConverted) {
    QByteArray sjis;
    for (int i = 0; i < 127; ++i) sjis += kNihonSjis.left(2);  // 254 bytes of double-byte characters
    // Brings the title to 255 bytes. In UTF-8 the 127 two-byte characters become 127 × 3 = 381
    // bytes, plus this one byte, giving the 382 noted below.
    sjis += 'a';
    track.SetRawText("title", sjis);
    // This short artist would fit in UTF-8, yet it must stay unconverted too, which shows the
    // refusal covers the whole track.
    track.SetRawText("artist", kNihonSjis);
    EXPECT_FALSE(ConvertTrackToUtf8(track));  // 382 bytes in UTF-8
    EXPECT_EQ(track.RawText("title"), sjis);
    EXPECT_EQ(track.RawText("artist"), kNihonSjis);
    EXPECT_NE(track.GetCharset(), csUtf8);
}

// Every byte from 1 to 255 must survive the round trip; characters outside the code page become
// "?", and CharsetHolds tells whether a string fits a charset, with UTF-8 taking anything.
TEST(Windows1252, EveryByteRoundTripsAndTheRestIsRefused) {
    QByteArray all;
    for (int b = 1; b < 256; ++b) all += char(b);
    EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
    EXPECT_EQ(Cp1252ToUtf16("\x80\x9F\xE9"), QStringLiteral("€Ÿé"));
    // The emoji is a surrogate pair in UTF-16 but still becomes a single "?", like the character
    // beside it.
    EXPECT_EQ(Utf16ToCp1252(QStringLiteral("é日😀")), QByteArray("\xE9??"));
    EXPECT_TRUE(CharsetHolds(csWindows1252, QStringLiteral("Œuvre € ½")));
    EXPECT_FALSE(CharsetHolds(csWindows1252, QStringLiteral("Dvořák")));
    EXPECT_FALSE(CharsetHolds(csShiftJis, QStringLiteral("Café")));
    EXPECT_TRUE(CharsetHolds(csUtf8, QStringLiteral("Dvořák 日本")));
}

}  // namespace
}  // namespace sorv
