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

#include "Plugin.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;
std::vector<fs::path> g_small;  // 2,000 MP3 and 2,000 FLAC
std::vector<fs::path> g_long;   // 200 four-minute MP3

void Shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

std::u16string Utf16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}  // ASCII paths

void MakeFiles() {
    char tmpl[] = "/var/tmp/tagformats-bench-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    g_dir = tmpl;
    const std::string sine = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=";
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
    std::fprintf(stderr, "bench files in %s\n", g_dir.c_str());
}

void BM_ReadGetTagInfo(benchmark::State& state) {
    TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(32);
    std::vector<std::u16string> names;
    for (const auto& f : g_small) names.push_back(Utf16(f.string()));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& n : names) sum += GetTagInfo(n.c_str(), &records, 32) + records[0].Value[3];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
    FreeCountedArray(records);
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
        state.ResumeTiming();
        for (const auto& f : g_long) {
            TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(int32_t(names.size()) + 1);
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string text(255, char('a' + i));
                SetFixedText(records[i].Name, TagNameSize, names[i], std::strlen(names[i]));
                SetFixedText(reinterpret_cast<char*>(records[i].Value), TagValueSize, text.data(), text.size());
            }
            const int32_t charset = 1;
            SetFixedText(records[names.size()].Name, TagNameSize, "charset", 7);
            std::memcpy(records[names.size()].Value, &charset, 4);
            const std::u16string name = Utf16(f.string());
            if (SetTagInfo(name.c_str(), &records) != 0) state.SkipWithError("SetTagInfo failed");
            FreeCountedArray(records);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_long.size()));
}

// What a writer that must not lose the file pays at least: a durable copy.
void BM_WritePlainCopyFsync(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& f : g_long) {
            const fs::path to = fs::path(f).replace_extension(".copy");
            fs::copy_file(f, to, fs::copy_options::overwrite_existing);
            const int fd = ::open(to.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
            fs::remove(to);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(g_long.size()));
}

BENCHMARK(BM_ReadGetTagInfo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadTagLib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteSetTagInfo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WritePlainCopyFsync)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeFiles();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_dir);
    return 0;
}
