// Reading: GetTagInfo over 2,000 small MP3 and 2,000 small FLAC files against TagLib alone
// reading the same fields from the same files. Writing: SetTagInfo of a title into 200
// four-minute MP3 files whose tag must grow, against a copy and fsync of each file. The
// files are made with ffmpeg into a temporary folder at start.
//
//   tagformats_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Plugin.h"

namespace fs = std::filesystem;

namespace {

using namespace sorv::bench;

fs::path g_dir;
std::vector<fs::path> g_small;  // 2,000 MP3 and 2,000 FLAC
std::vector<fs::path> g_long;   // 200 four-minute MP3

void MakeFiles() {
    g_dir = MakeTempFolder("tagformats-bench");
    const std::string sine = kFfmpegSine;
    const std::string tags =
        " -metadata title=Title -metadata artist=Artist -metadata album=Album -metadata track=3"
        " -metadata date=2001 -metadata genre=Rock -metadata comment=bench ";
    Shell(sine + "2 -ac 2 -c:a libmp3lame -b:a 64k -id3v2_version 3" + tags + (g_dir / "small.mp3").string());
    Shell(sine + "2 -ac 2 -c:a flac" + tags + (g_dir / "small.flac").string());
    Shell(sine + "240 -ac 2 -c:a libmp3lame -b:a 128k -id3v2_version 3" + tags + (g_dir / "long.mp3").string());
    for (int i = 0; i < 2000; ++i) {
        for (const char* ext : {".mp3", ".flac"}) {
            const fs::path f = g_dir / ("s" + std::to_string(i) + ext);
            fs::copy_file(g_dir / (std::string("small") + ext), f);
            g_small.push_back(f);
        }
    }
    for (int i = 0; i < 200; ++i) {
        const fs::path f = g_dir / ("l" + std::to_string(i) + ".mp3");
        fs::copy_file(g_dir / "long.mp3", f);
        g_long.push_back(f);
    }
}

void BM_ReadGetTagInfo(benchmark::State& state) {
    ReadAllLoop(state, GetTagInfo, g_small);
}

// TagLib alone: the file opened by its type, the generic fields and the stream values.
void BM_ReadTagLib(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& f : g_small) {
            TagLib::FileRef file(f.c_str(), true, TagLib::AudioProperties::Average);
            const TagLib::Tag* t = file.tag();
            const TagLib::AudioProperties* p = file.audioProperties();
            sum += t->title().size() + t->artist().size() + t->album().size() + t->track() + t->year() +
                   t->genre().size() + t->comment().size();
            if (p) sum += p->lengthInMilliseconds() + p->sampleRate() + p->channels() + p->bitrate();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_small.size()));
}

// Every text field filled to 255 bytes: the tag outgrows the file's, so each save moves
// the audio. The files are put back between rounds, outside the timing.
void BM_WriteSetTagInfo(benchmark::State& state) {
    const std::vector<const char*> names = {"title", "artist", "album", "albumartist", "comment", "composer"};
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& f : g_long) fs::copy_file(g_dir / "long.mp3", f, fs::copy_options::overwrite_existing);
        ::sync();  // the restored files are on disk before the timed saves flush theirs
        state.ResumeTiming();
        for (const auto& f : g_long) {
            Records texts;
            for (std::size_t i = 0; i < names.size(); ++i)
                texts.emplace_back(names[i], std::string(255, char('a' + i)));
            if (SaveRecords(SetTagInfo, f, texts, {{"charset", 1}}) != 0) state.SkipWithError("SetTagInfo failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_long.size()));
}

// What a writer that must not lose the file pays at least: a durable copy.
void BM_WritePlainCopyFsync(benchmark::State& state) {
    CopyFsyncLoop(state, g_long);
}

BENCHMARK(BM_ReadGetTagInfo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadTagLib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteSetTagInfo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WritePlainCopyFsync)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, [] {
        MakeFiles();
        return g_dir;
    });
}
