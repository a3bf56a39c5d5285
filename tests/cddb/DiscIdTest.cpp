// Disc identification: the offsets and disc length made from durations, the CDDB disc id,
// and a cross-check of the id against libdiscid's own implementation.
#include <discid/discid.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cddb/DiscId.h"
#include "data/Tracks.h"

namespace sorv {
namespace {

using Durations = std::vector<std::optional<double>>;

struct TocCase {
    const char* name;
    Durations durations;
    TTrackOffsetList offsets;
    int32_t discLength;
    const char* discId;
};

void PrintTo(const TocCase& c, std::ostream* os) {
    *os << c.name;
}

class MakeTrackInfoTest : public ::testing::TestWithParam<TocCase> {};

TEST_P(MakeTrackInfoTest, OffsetsLengthAndId) {
    const TocCase& c = GetParam();
    const TTrackInfo info = MakeTrackInfo(c.durations);
    EXPECT_EQ(info.TrackCount, static_cast<int32_t>(c.durations.size()));
    EXPECT_EQ(info.Offsets, c.offsets);
    EXPECT_EQ(info.DiscLength, c.discLength);
    EXPECT_EQ(info.DiscId, c.discId);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MakeTrackInfoTest,
    ::testing::Values(TocCase{"WorkedExample", {200.5, 180.25, 240.0}, {150, 15187, 28706}, 622, "13026C03"},
                      TocCase{"Empty", {}, {}, 2, "00000000"}, TocCase{"OneTrack", {300.0}, {150}, 302, "02012C01"},
                      // The running position keeps fractional frames: 150.75, 151.5, 152.25.
                      TocCase{"FractionsCarried", {0.01, 0.01, 0.01}, {150, 150, 151}, 2, "06000003"},
                      TocCase{"TwoTracks", {180.5, 200.0}, {150, 13687}, 382, "0D017C02"},
                      // A track without a value reads -1 s: the next offset lies 75 frames back.
                      TocCase{"NegativeDuration", {100.0, -1.0, 50.0}, {150, 7650, 7575}, 151, "07009503"},
                      // A duration that cannot be read stops everything: later offsets 0, no length, no id.
                      TocCase{"UnreadableStops", {100.0, std::nullopt, 50.0}, {150, 7650, 0}, 0, ""},
                      TocCase{"UnreadableFirst", {std::nullopt}, {150}, 0, ""},
                      TocCase{"NotFinite", {100.0, INFINITY, 50.0}, {150, 7650, 0}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DigitSumTest, Values) {
    const struct {
        int32_t value;
        int32_t sum;
    } cases[] = {{0, 0}, {-5, 0}, {-123, 0}, {7, 7}, {382, 13}, {202, 4}, {2147483647, 46}};
    for (const auto& c : cases) EXPECT_EQ(DigitSum(c.value), c.sum) << c.value;
}

TEST(ComputeDiscIdTest, FieldsSpillWithoutMasking) {
    // A playing time above 65535 s runs into the digit-sum byte; more than 255 tracks run
    // into the playing time.
    TTrackInfo longDisc{"", 1, {150}, 70000 + 2};
    EXPECT_TRUE(ComputeDiscId(longDisc));
    EXPECT_EQ(longDisc.DiscId, "03117001");  // (2 << 24) | (70000 << 8) | 1

    TTrackInfo manyTracks{"", 300, TTrackOffsetList(300, 150), 2};
    ComputeDiscId(manyTracks);
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08X", ((300u * 2u % 255u) << 24) | 300u);
    EXPECT_EQ(manyTracks.DiscId, expected);

    // Start seconds are cut, not rounded: 28706 frames is second 382.
    TTrackInfo cut{"", 1, {28706}, 400};
    ComputeDiscId(cut);
    EXPECT_EQ(cut.DiscId.substr(0, 2), "0D");
}

std::string LibDiscIdFreedb(const TTrackOffsetList& offsets, int leadOut) {
    DiscId* disc = discid_new();
    int table[100] = {};
    table[0] = leadOut;
    for (size_t i = 0; i < offsets.size(); ++i) table[i + 1] = offsets[i];
    std::string id;
    if (discid_put(disc, 1, static_cast<int>(offsets.size()), table)) id = discid_get_freedb_id(disc);
    discid_free(disc);
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

// Tables of contents as a ripper sees them, and ids from durations, against libdiscid.
TEST(ComputeDiscIdTest, AgreesWithLibDiscId) {
    const struct {
        TTrackOffsetList offsets;
        int leadOut;
    } tocs[] = {
        {{150}, 22650},
        {{150, 15187, 28706}, 46706},
        {{150, 18641, 34667, 50061, 69200, 84823, 102065, 116640, 136047, 155572, 171952, 191197}, 210662},
        {{150, 150 + 75, 150 + 150}, 150 + 225 + 74},
        {{182, 20000, 40000}, 60000},  // a first track that does not start at second 2
    };
    for (const auto& toc : tocs) {
        TTrackInfo info{"", static_cast<int32_t>(toc.offsets.size()), toc.offsets, toc.leadOut / 75};
        ComputeDiscId(info);
        // The playing time counts from second 2 whatever the first offset; libdiscid counts
        // from the first track, so the two meet only where it starts at second 2.
        if (toc.offsets.front() / 75 != 2) {
            EXPECT_NE(info.DiscId, LibDiscIdFreedb(toc.offsets, toc.leadOut));
            continue;
        }
        EXPECT_EQ(info.DiscId, LibDiscIdFreedb(toc.offsets, toc.leadOut)) << toc.leadOut;
    }

    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> seconds(0.5, 200.0);
    std::uniform_int_distribution<int> count(1, 40);
    for (int round = 0; round < 600; ++round) {
        Durations durations(static_cast<size_t>(count(random)));
        double position = 150.0;
        for (auto& d : durations) {
            d = seconds(random);
            position += *d * 75.0;
        }
        if (position >= 89 * 60 * 75) continue;  // longer than a disc holds
        const TTrackInfo info = MakeTrackInfo(durations);
        ASSERT_EQ(info.DiscId, LibDiscIdFreedb(info.Offsets, static_cast<int>(std::trunc(position))))
            << "round " << round;
    }
}

// The track list: "duration" of each track read by name; a track whose plug-in declares
// no "duration" stops the computation there.
TEST(MakeTrackInfoTest, TrackListWithoutDurationStops) {
    TTrackDataList tracks;
    tracks.AddTrack().AddHostFields();
    tracks.AddTrack().AddHostFields();
    const TTrackInfo info = MakeTrackInfo(tracks);
    EXPECT_EQ(info.TrackCount, 2);
    EXPECT_EQ(info.Offsets, (TTrackOffsetList{150, 0}));
    EXPECT_EQ(info.DiscLength, 0);
    EXPECT_EQ(info.DiscId, "");
    EXPECT_EQ(MakeTrackInfo(TTrackDataList()).DiscId, "00000000");
}

}  // namespace
}  // namespace sorv
