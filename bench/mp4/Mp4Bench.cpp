// Reading: GetTagInfo over 2,000 tagged M4A files against the floor of a bare header walk
// and against TagLib reading the same fields from the same files. Writing: SetTagInfo on 200 four-minute files against
// a plain copy of each file. The files are made with ffmpeg into a temporary folder at start.
//
//   mp4tag_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/mp4file.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PluginExports.h"

namespace fs = std::filesystem;

namespace {

using namespace sorv::bench;

fs::path g_dir;
std::vector<fs::path> g_tagged;  // 2,000 small tagged files
std::vector<fs::path> g_long;    // 200 four-minute files

int32_t Set(const fs::path& file, const Records& texts, int32_t genre) {
    return SaveRecords(SetTagInfo, file, texts, {{"genre", genre}});
}

void MakeFiles() {
    g_dir = MakeTempFolder("mp4tag-bench");
    const std::string sine = kFfmpegSine;
    Shell(sine + "3 -ac 2 -c:a aac -b:a 64k -movflags +faststart " + (g_dir / "short-a.m4a").string());
    Shell(sine + "3 -ac 2 -c:a aac -b:a 64k " + (g_dir / "short-b.m4a").string());
    Shell(sine + "240 -ac 2 -c:a aac -b:a 128k " + (g_dir / "long.m4a").string());
    for (int i = 0; i < 2000; ++i) {
        const fs::path f = g_dir / fs::path(std::string("t").append(std::to_string(i))).replace_extension(".m4a");
        fs::copy_file(g_dir / (i % 2 ? "short-a.m4a" : "short-b.m4a"), f);
        const std::string n = std::to_string(i), album = std::to_string(i / 12);
        if (Set(f,
                {{"title", std::string("Title ").append(n)},
                 {"artist", std::string("Artist ").append(n)},
                 {"album", std::string("Album ").append(album)},
                 {"track", std::to_string(i % 12 + 1)},
                 {"year", "2001"},
                 {"comment", "bench"}},
                i % 100) != 0)
            throw std::runtime_error("tagging failed");
        g_tagged.push_back(f);
    }
    for (int i = 0; i < 200; ++i) {
        const fs::path f = g_dir / fs::path(std::string("l").append(std::to_string(i))).replace_extension(".m4a");
        fs::copy_file(g_dir / "long.m4a", f);
        g_long.push_back(f);
    }
}

void BM_ReadGetTagInfo(benchmark::State& state) {
    ReadAllLoop(state, GetTagInfo, g_tagged);
}

// The floor of any reader: open, read the header of each top-level atom, read the movie
// whole, close.
void BM_ReadHeaderWalkFloor(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        std::vector<uint8_t> moov;
        for (const auto& f : g_tagged) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            sum += WalkMp4Headers(fd, moov);
            ::close(fd);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_tagged.size()));
}

void BM_ReadTagLib(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& f : g_tagged) {
            TagLib::MP4::File file(f.c_str(), true, TagLib::AudioProperties::Average);
            const TagLib::Tag* t = file.tag();
            const TagLib::AudioProperties* p = file.audioProperties();
            sum += t->title().size() + t->artist().size() + t->album().size() + t->track() + t->year() +
                   t->genre().size() + t->comment().size();
            if (p) sum += p->lengthInMilliseconds() + p->sampleRate() + p->channels();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_tagged.size()));
}

void BM_WriteSetTagInfo(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        // A different title each round, so that every save changes the file.
        ++round;
        std::string title = "Round ";
        title.append(std::to_string(round)).append(round % 2 ? 40 : 0, '+');
        for (const auto& f : g_long)
            if (Set(f, {{"title", title}, {"artist", "Bench"}}, 3) != 0) state.SkipWithError("SetTagInfo failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_long.size()));
}

void BM_WritePlainCopy(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& f : g_long) {
            const fs::path to = fs::path(f).replace_extension(".copy");
            fs::copy_file(f, to, fs::copy_options::overwrite_existing);
            fs::remove(to);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_long.size()));
}

// The same copy made durable: what a writer that must not lose the file pays at least.
void BM_WritePlainCopyFsync(benchmark::State& state) {
    CopyFsyncLoop(state, g_long);
}

BENCHMARK(BM_ReadGetTagInfo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadHeaderWalkFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadTagLib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteSetTagInfo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WritePlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WritePlainCopyFsync)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, [] {
        MakeFiles();
        return g_dir;
    });
}
