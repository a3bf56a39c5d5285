// Between a track's stored values and the texts of cells and the command line: storing a
// typed text by the descriptor's type, the byte limit of a cell, and the file-name text.
#include <gtest/gtest.h>

#include "FieldFixture.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "text/Charset.h"

namespace sorv {
namespace {

// The music fields plus a list-index "genre" over the host's genre list.
std::shared_ptr<const FieldTable> Fields() {
    // The music fields are copied into a new table, so the shared fixture list is never changed.
    auto table = std::make_shared<FieldTable>(*test::MusicFields());
    TTagFieldRec genre = *test::MakeFields({{"igenre", tvListIndex}})->begin();
    // igenre points at the host's genre list, so choice texts map to indexes and indexes map back
    // to choice texts.
    genre.ExtraData = GenreListData();
    table->push_back(genre);
    return table;
}

class FieldTextTest : public ::testing::Test {
protected:
    // Each case reinitialises the track, so no earlier store survives. csNone keeps the default
    // charset. Clearing Modified means the flag afterwards shows only what StoreFieldText did.
    void Reset(int charset) {
        track.InitFields(Fields(), QStringLiteral("/music/a.tst"));
        if (charset != csNone) track.SetCharset(charset);
        track.SetModified(false);
    }
    TTrackData track;
};

TEST_F(FieldTextTest, TypedTextsAreStoredByTheDescriptorsType) {
    // loose is default-constructed. From the cases, strict refuses "4x" and read-only fields that
    // loose stores as 0, and textColumn refuses a bare index "5" that loose stores as index 5.
    const StoreRules loose{}, strict{-1, true}, textColumn{tvListText, false};
    const struct {
        const char* name;
        const char* text;
        StoreRules rules;
        int charset;
        StoreResult result;
        // After a refusal there is no record, so numeric fields read -1 and text fields read an
        // empty byte array.
        TagValue stored;  // GetValue afterwards
    } cases[] = {
        {"rating", " 42 ", loose, csNone, StoreResult::Stored, int32_t{42}},
        {"rating", "4x", loose, csNone, StoreResult::Stored, int32_t{0}},
        {"rating", "4x", strict, csNone, StoreResult::NotANumber, int32_t{-1}},
        {"duration", "180.5", loose, csNone, StoreResult::Stored, 180.5},
        {"duration", "abc", loose, csNone, StoreResult::Stored, 0.0},
        {"duration", "1", strict, csNone, StoreResult::ReadOnly, int32_t{-1}},
        {"igenre", "rock", loose, csNone, StoreResult::Stored, int32_t{17}},  // a choice, any letter case
        {"igenre", "5", loose, csNone, StoreResult::Stored, int32_t{5}},      // an index from an index column
        {"igenre", "5", textColumn, csNone, StoreResult::NotAChoice, int32_t{-1}},
        {"igenre", "999", strict, csNone, StoreResult::NotAChoice, int32_t{-1}},
        {"igenre", " ", textColumn, csNone, StoreResult::Stored, int32_t{-1}},
        {"title", "日本", loose, csShiftJis, StoreResult::Stored, QByteArray("\x93\xFA\x96\x7B")},
        {"title", "日本", loose, csUtf8, StoreResult::Stored, QStringLiteral("日本")},
        {"title", "한국", strict, csShiftJis, StoreResult::NotInCharset, QByteArray()},
        {"lyrics", "x", loose, csUtf8, StoreResult::ReferField, QByteArray()},
        {"bitrate", "x", loose, csUtf8, StoreResult::NoField, TagNull{}},
    };
    for (const auto& c : cases) {
        Reset(c.charset);
        // The result must match the case, and the track is marked modified only when the text was
        // actually stored.
        EXPECT_EQ(StoreFieldText(track, c.name, QString::fromUtf8(c.text), c.rules), c.result)
            << c.name << " " << c.text;
        EXPECT_EQ(track.GetValue(c.name), c.stored) << c.name << " " << c.text;
        EXPECT_EQ(track.Modified(), c.result == StoreResult::Stored) << c.name << " " << c.text;
    }
}

TEST_F(FieldTextTest, AFileNameIsUtf8WhateverTheCharset) {
    Reset(csShiftJis);
    EXPECT_EQ(track.FileNameText(), QStringLiteral("a.tst"));
    // The file name is stored as UTF-8 even though the track's charset is Shift-JIS.
    ASSERT_EQ(StoreFieldText(track, kFileNameField, QStringLiteral("日本.tst")), StoreResult::Stored);
    EXPECT_EQ(track.RawText(kFileNameField), QStringLiteral("日本.tst").toUtf8());
    EXPECT_EQ(track.FileNameText(), QStringLiteral("日本.tst"));
    EXPECT_EQ(FieldText(track, kFileNameField), QStringLiteral("日本.tst"));
    // The 7-character string holds a NUL after "b", and the stored name ends there, giving "b".
    track.SetFileNameText(QStringView(u"b\0c.tst", 7).toString());  // ends at the NUL
    EXPECT_EQ(track.FileNameText(), QStringLiteral("b"));
}

TEST_F(FieldTextTest, ACellHoldsAt255BytesInItsTracksEncoding) {
    const QString ascii255(255, QChar(u'a'));
    const QString kanji127(127, QChar(u'日'));  // 254 bytes in Shift-JIS, 381 in UTF-8
    const struct {
        const char* name;
        QString text;
        int charset;
        bool fits;
    } cases[] = {
        {"title", ascii255, csUtf8, true},
        {"title", ascii255 + u'a', csUtf8, false},
        {"title", kanji127, csShiftJis, true},
        {"title", kanji127 + u'日', csShiftJis, false},
        {"title", kanji127, csUtf8, false},
        {"comment", QString(85, QChar(u'日')), csUtf8, true},  // 255 bytes
        {"comment", QString(86, QChar(u'日')), csUtf8, false},
        {"title", QString(255, QChar(u'é')), csWindows1252, true},
        {"filename", kanji127, csShiftJis, false},  // UTF-8 whatever the charset
        {"filename", QString(85, QChar(u'日')), csShiftJis, true},
        {"rating", ascii255 + ascii255, csUtf8, true},   // numbers are no texts
        {"bitrate", ascii255 + ascii255, csUtf8, true},  // no such field
        {"", ascii255 + ascii255, csUtf8, true},
    };
    // File names are measured in UTF-8 whatever the charset. Numeric fields, unknown names and the
    // empty name always fit.
    for (const auto& c : cases) {
        Reset(c.charset);
        EXPECT_EQ(CellFits(track, c.name, c.text), c.fits) << c.name << " " << c.text.size();
    }
}

TEST_F(FieldTextTest, ReadingByNameIsReadingByPosition) {
    Reset(csUtf8);
    // A "3" is stored in text, numeric, list-index and file-name fields, then the title is
    // overwritten with kanji to cover a multibyte text.
    for (const char* name : {"title", "rating", "duration", "igenre", "filename"})
        StoreFieldText(track, name, QStringLiteral("3"));
    StoreFieldText(track, "title", QStringLiteral("日本"));
    // For every field and every reader type, including -1, reading by name must equal reading by
    // position with the record index and charset looked up separately.
    for (const int reader : {-1, int{tvText}, int{tvListText}, int{tvListIndex}}) {
        for (int f = 0; f < track.FieldCount(); ++f) {
            const QByteArrayView name(track.Field(f).Name);
            EXPECT_EQ(FieldText(track, name, reader),
                      FieldTextAt(track, f, track.FindValue(name), track.GetCharset(), reader))
                << name.data() << " " << reader;
        }
    }
    // igenre holds index 3, which a list-text reader shows as the choice "Dance" and the default
    // reader shows as "3".
    EXPECT_EQ(FieldText(track, "igenre", tvListText), QStringLiteral("Dance"));
    EXPECT_EQ(FieldText(track, "igenre"), QStringLiteral("3"));
}

}  // namespace
}  // namespace sorv
