// Readings for the five sort fields of 10,000 tracks, as the readings command proposes
// them: a fresh engine each run (MeCab and the IPA dictionary loaded, nothing cached),
// then every track's title, artist, album, album artist and composer read.
//
// The library is laid out like a real one: 10,000 distinct titles, 1,000 albums of ten
// tracks, 500 artists, 300 composers, made by joining the texts of the readings test
// table (names, titles, places, Latin, kana, numbers); a second run has all 50,000 texts
// distinct.
//
//   bench_readings [--benchmark_...]
#include <benchmark/benchmark.h>

#include <QString>
#include <cstdio>

#include "FieldFixture.h"
#include "ReadingTable.h"
#include "data/Tracks.h"
#include "editor/ReadingCommands.h"

namespace {

using namespace sorv;

QString Entry(size_t i) {
    constexpr size_t n = std::size(test::kReadingTable);
    const std::string_view text = test::kReadingTable[i % n].text;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Pair(size_t i) {
    constexpr size_t n = std::size(test::kReadingTable);
    return Entry(i) + QLatin1Char(' ') + Entry(i / n + 7);
}

struct Library {
    TTrackDataList tracks;
    std::vector<int> rows;
};

// `distinct`: every one of the 50,000 texts differs from all others (no reading is made
// twice), the worst case; otherwise the layout of a real library described above.
Library* MakeLibrary(bool distinct) {
    auto* l = new Library;
    const auto fields = test::MakeFields({{"title", tvText},
                                          {"artist", tvText},
                                          {"album", tvText},
                                          {"albumartist", tvText},
                                          {"composer", tvText},
                                          {"titlesort", tvText},
                                          {"artistsort", tvText},
                                          {"albumsort", tvText},
                                          {"albumartistsort", tvText},
                                          {"composersort", tvText}});
    for (int i = 0; i < 10000; ++i) {
        TTrackData& track = l->tracks.AddTrack();
        track.InitFields(fields, QStringLiteral("/music/%1.m4a").arg(i));
        track.SetCharset(1);
        const size_t t = static_cast<size_t>(i);
        if (distinct) {
            const char* names[] = {"title", "artist", "album", "albumartist", "composer"};
            for (size_t f = 0; f < 5; ++f)
                track.SetValue(names[f], TagValue(Pair(t * 5 + f) + QStringLiteral(" %1").arg(t * 5 + f)));
        } else {
            track.SetValue("title", TagValue(Pair(t * 31)));
            track.SetValue("artist", TagValue(Pair(t / 20 * 13 + 3)));
            track.SetValue("album", TagValue(Pair(t / 10 * 17 + 5) + QStringLiteral(" Vol.%1").arg(t / 10 % 3 + 1)));
            track.SetValue("albumartist", TagValue(Pair(t / 20 * 13 + 3)));
            track.SetValue("composer", TagValue(Pair(t % 300 * 11 + 1)));
        }
        l->rows.push_back(i);
    }
    return l;
}

void BM_Readings10000Tracks(benchmark::State& state) {
    static Library* libraries[2] = {MakeLibrary(false), MakeLibrary(true)};
    Library& library = *libraries[state.range(0)];
    size_t rows = 0;
    for (auto _ : state) {
        ReadingEngine engine;
        ReadingPlan plan;
        if (ProposeReadings(engine, library.tracks, library.rows, {}, plan) != ProposeResult::Done) {
            state.SkipWithError(engine.ErrorText().toStdString().c_str());
            return;
        }
        rows = plan.rows.size();
        benchmark::DoNotOptimize(plan.rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * 10000);
}
// Argument 0: a real library's layout; 1: every text distinct.
BENCHMARK(BM_Readings10000Tracks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The engine's load alone: what the first reading of a session pays before any text.
void BM_EngineLoad(benchmark::State& state) {
    for (auto _ : state) {
        ReadingEngine engine;
        benchmark::DoNotOptimize(engine.Load());
    }
}
BENCHMARK(BM_EngineLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
