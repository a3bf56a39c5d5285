// The readings proposal and its apply over tracks of a field list like the tag plug-ins'
// (sort fields for some sources, one read-only), with the real engine.
#include <gtest/gtest.h>

#include "../data/FieldFixture.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "editor/ReadingCommands.h"
#include "text/Charset.h"

namespace sorv {
namespace {

// No "albumartistsort": a format without one; "composersort" read-only.
std::shared_ptr<const FieldTable> SortFields() {
    return test::MakeFields({{"title", tvText},
                             {"artist", tvText},
                             {"album", tvText},
                             {"albumartist", tvText},
                             {"composer", tvText},
                             {"titlesort", tvText},
                             {"artistsort", tvText},
                             {"albumsort", tvText},
                             {"composersort", tvText, false}});
}

class ReadingCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine_ = new ReadingEngine; }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }

    // A track of the list with the given texts (UTF-8 unless `charset` says otherwise).
    TTrackData& Add(std::initializer_list<std::pair<const char*, QString>> values, int charset = csUtf8) {
        TTrackData& track = tracks_.AddTrack();
        track.InitFields(SortFields(), QStringLiteral("/music/%1.m4a").arg(tracks_.Count()));
        track.SetCharset(charset);
        for (const auto& [name, text] : values) StoreFieldText(track, name, text);
        track.SetModified(false);
        return track;
    }
    std::vector<int> All() const {
        std::vector<int> rows;
        for (int i = 0; i < tracks_.Count(); ++i) rows.push_back(i);
        return rows;
    }
    ReadingPlan Propose(const ReadingOptions& options = {}) {
        ReadingPlan plan;
        EXPECT_EQ(ProposeReadings(*engine_, tracks_, All(), options, plan), ProposeResult::Done);
        return plan;
    }
    // The rows as "track field text→reading".
    static QStringList Lines(const ReadingPlan& plan) {
        QStringList lines;
        for (const ReadingRow& r : plan.rows)
            lines << QStringLiteral("%1 %2 %3→%4").arg(r.track).arg(QString::fromLatin1(r.field), r.text, r.reading);
        return lines;
    }

    static ReadingEngine* engine_;
    TTrackDataList tracks_;
};
ReadingEngine* ReadingCommandsTest::engine_ = nullptr;

TEST_F(ReadingCommandsTest, ProposesOnlyWhatAReadingChanges) {
    Add({{"title", QStringLiteral("夜に駆ける")},
         {"artist", QStringLiteral("YOASOBI")},        // reads as itself: left empty
         {"album", QStringLiteral("THE BOOK")},        //
         {"albumartist", QStringLiteral("椎名林檎")},  // no albumartistsort in this format
         {"composer", QStringLiteral("Ayase")}});      // composersort read-only
    Add({{"title", QStringLiteral("サクラ")},          // katakana reads as itself
         {"artist", QStringLiteral("いきものがかり")},
         {"album", QStringLiteral("  ")},  // blank: nothing to read
         {"titlesort", QString()}});
    Add({{"title", QStringLiteral("丸の内サディスティック")}, {"titlesort", QStringLiteral("マルノウチ")}});
    EXPECT_EQ(Lines(Propose()), QStringList({QStringLiteral("0 titlesort 夜に駆ける→ヨルニカケル"),
                                             QStringLiteral("1 artistsort いきものがかり→イキモノガカリ")}));

    ReadingOptions hiragana{KanaScript::Hiragana, true};
    EXPECT_EQ(
        Lines(Propose(hiragana)),
        QStringList({QStringLiteral("0 titlesort 夜に駆ける→よるにかける"), QStringLiteral("1 titlesort サクラ→さくら"),
                     QStringLiteral("2 titlesort 丸の内サディスティック→まるのうちさでぃすてぃっく")}));
    // With overwrite, a field already holding the reading is no row either.
    tracks_.Item(2).SetValue("titlesort", TagValue(QStringLiteral("マルノウチサディスティック")));
    EXPECT_EQ(Lines(Propose(ReadingOptions{KanaScript::Katakana, true})),
              QStringList({QStringLiteral("0 titlesort 夜に駆ける→ヨルニカケル"),
                           QStringLiteral("1 artistsort いきものがかり→イキモノガカリ")}));
}

TEST_F(ReadingCommandsTest, ReadingsFitTheTracksCharsetAndLength) {
    // Code page 932 has no ゔ: the hiragana reading keeps ヴ there.
    Add({{"title", QStringLiteral("ヴィーナス誕生")}}, csShiftJis);
    Add({{"title", QStringLiteral("ヴィーナス誕生")}}, csUtf8);
    // 42 times 東京 make 252 bytes of UTF-8; the reading is longer and is cut to 255 bytes
    // on a character boundary: 85 kana.
    Add({{"title", QStringLiteral("東京").repeated(42)}});
    const ReadingPlan plan = Propose(ReadingOptions{KanaScript::Hiragana, false});
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_EQ(plan.rows[0].reading, QStringLiteral("ヴぃーなすたんじょう"));
    EXPECT_EQ(plan.rows[1].reading, QStringLiteral("ゔぃーなすたんじょう"));
    EXPECT_EQ(plan.rows[2].reading, QStringLiteral("とうきょう").repeated(17));
}

TEST_F(ReadingCommandsTest, StoringMarksTheChangedTracksAndTakesEditedReadings) {
    Add({{"title", QStringLiteral("東京")}, {"artist", QStringLiteral("くるり")}});
    Add({{"title", QStringLiteral("Blue")}});
    Add({{"title", QStringLiteral("糸")}, {"artist", QStringLiteral("中島みゆき")}}, csShiftJis);
    ReadingPlan plan = Propose();
    ASSERT_EQ(
        Lines(plan),
        QStringList({QStringLiteral("0 titlesort 東京→トウキョウ"), QStringLiteral("0 artistsort くるり→クルリ"),
                     QStringLiteral("2 titlesort 糸→イト"), QStringLiteral("2 artistsort 中島みゆき→ナカジマミユキ")}));
    plan.rows[1].reading.clear();                         // the user emptied it: stays empty
    plan.rows[2].reading = QStringLiteral("いと");        // edited in the preview
    plan.rows[3].reading = QStringLiteral("ナカジマ 😀");  // code page 932 cannot hold it
    const StoredReadings stored = StoreReadings(tracks_, plan);
    EXPECT_FALSE(stored.stale);
    EXPECT_EQ(stored.changedTracks, std::vector<int>({0, 2}));
    EXPECT_EQ(stored.refusedRows, std::vector<int>({3}));
    EXPECT_EQ(FieldText(tracks_.Item(0), "titlesort"), QStringLiteral("トウキョウ"));
    EXPECT_EQ(FieldText(tracks_.Item(0), "artistsort"), QString());
    EXPECT_EQ(FieldText(tracks_.Item(2), "titlesort"), QStringLiteral("いと"));
    EXPECT_EQ(tracks_.Item(2).RawText("titlesort"), QByteArray("\x82\xa2\x82\xc6"));  // code page 932
    EXPECT_EQ(FieldText(tracks_.Item(2), "artistsort"), QString());
    EXPECT_TRUE(tracks_.Item(0).Modified());
    EXPECT_FALSE(tracks_.Item(1).Modified());
    EXPECT_TRUE(tracks_.Item(2).Modified());

    // A list that changed since the plan takes nothing from it.
    tracks_.MoveTrack(0, 1);
    plan.rows[0].reading = QStringLiteral("X");
    EXPECT_TRUE(StoreReadings(tracks_, plan).stale);
    EXPECT_NE(FieldText(tracks_.Item(0), "titlesort"), QStringLiteral("X"));
    EXPECT_NE(FieldText(tracks_.Item(1), "titlesort"), QStringLiteral("X"));
}

TEST_F(ReadingCommandsTest, ProgressCanCancelAndAMissingDictionaryProposesNothing) {
    for (int i = 0; i < 600; ++i) Add({{"title", QStringLiteral("曲 %1").arg(i)}});
    ReadingPlan plan;
    std::vector<int> seen;
    const auto progress = [&](int done, int total) {
        EXPECT_EQ(total, 600);
        seen.push_back(done);
        return done < 256;
    };
    EXPECT_EQ(ProposeReadings(*engine_, tracks_, All(), {}, plan, progress), ProposeResult::Cancelled);
    EXPECT_EQ(seen, std::vector<int>({0, 256}));
    EXPECT_TRUE(plan.rows.empty());

    ReadingEngine missing(QStringLiteral("/nonexistent/dic"));
    EXPECT_EQ(ProposeReadings(missing, tracks_, All(), {}, plan), ProposeResult::NoEngine);
    EXPECT_TRUE(plan.rows.empty());
    EXPECT_FALSE(missing.ErrorText().isEmpty());
}

}  // namespace
}  // namespace sorv
