// Reading: GetTagInfo over 2,000 tagged M4A files against the floor of a bare header walk
// and against TagLib reading the same fields from the same files. Writing: SetTagInfo on 200 four-minute files against a plain copy
// of each file. The files are made with ffmpeg into a temporary folder at start.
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

#include "sorvPlugin.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;
std::vector<fs::path> g_tagged;  // 2,000 small tagged files
std::vector<fs::path> g_long;    // 200 four-minute files

void Shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

std::u16string Utf16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}  // ASCII paths

int32_t Set(const fs::path& file, const std::vector<std::pair<const char*, std::string>>& texts, int32_t genre) {
    TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(int32_t(texts.size()) + 1);
    int i = 0;
    for (const auto& [name, text] : texts) {
        SetFixedText(records[i].Name, TagNameSize, name, std::strlen(name));
        SetFixedText(reinterpret_cast<char*>(records[i].Value), TagValueSize, text.data(), text.size());
        ++i;
    }
    SetFixedText(records[i].Name, TagNameSize, "genre", 5);
    std::memcpy(records[i].Value, &genre, 4);
    const std::u16string name = Utf16(file.string());
    const int32_t r = SetTagInfo(name.c_str(), &records);
    FreeCountedArray(records);
    return r;
}

void MakeFiles() {
    char tmpl[] = "/var/tmp/mp4tag-bench-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    g_dir = tmpl;
    const std::string sine = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=";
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
    std::fprintf(stderr, "bench files in %s\n", g_dir.c_str());
}

void BM_ReadGetTagInfo(benchmark::State& state) {
    TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(32);
    std::vector<std::u16string> names;
    for (const auto& f : g_tagged) names.push_back(Utf16(f.string()));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& n : names) sum += GetTagInfo(n.c_str(), &records, 32) + records[0].Value[6];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
    FreeCountedArray(records);
}

// The floor of any reader: open, read the header of each top-level atom, read the movie
// whole, close.
void BM_ReadHeaderWalkFloor(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& f : g_tagged) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            uint8_t h[8];
            uint64_t pos = 0;
            while (::pread(fd, h, 8, off_t(pos)) == 8) {
                const uint32_t size = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
                if (size < 8) break;
                if (std::memcmp(h + 4, "moov", 4) == 0) {
                    std::vector<uint8_t> moov(size);
                    sum += ::pread(fd, moov.data(), size, off_t(pos));
                }
                pos += size;
            }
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
BENCHMARK(BM_ReadHeaderWalkFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadTagLib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WriteSetTagInfo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WritePlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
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
