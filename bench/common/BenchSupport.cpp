/*
 * Shared helpers for the plug-in benchmarks: making test files through the shell, calling the
 * host's SetTagInfo and GetTagInfo entry points with counted record arrays, and timing floors that
 * no tag reader or writer can beat. RunBenchmarks ties them together: it parses the benchmark
 * flags, lets the caller create the files, runs the chosen benchmarks, then deletes the folder.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sorv::bench {

const char* const kFfmpegSine = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=";

void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::u16string Utf16(const std::string& ascii) {
    // Each byte is widened to one UTF-16 unit, which matches only for ASCII input.
    return std::u16string(ascii.begin(), ascii.end());
}

fs::path MakeTempFolder(const std::string& prefix) {
    std::string tmpl = "/var/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the XXXXXX inside the string's own buffer, so tmpl holds the created
    // folder's real name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    return tmpl;
}

void PutText(TTagInfoRec& record, const char* name, const std::string& text) {
    SetFixedText(record.Name, TagNameSize, name, std::strlen(name));
    SetFixedText(reinterpret_cast<char*>(record.Value), TagValueSize, text.data(), text.size());
}

void PutInteger(TTagInfoRec& record, const char* name, int32_t value) {
    SetFixedText(record.Name, TagNameSize, name, std::strlen(name));
    // The integer goes in as its raw four bytes in host byte order at the start of Value.
    std::memcpy(record.Value, &value, sizeof value);
}

int32_t SaveRecords(TSetTagInfoProc set, const fs::path& file, const Records& texts,
                    const std::vector<std::pair<const char*, int32_t>>& integers) {
    // The array holds exactly the texts plus the integers; texts fill the first slots and integers
    // follow.
    TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(int32_t(texts.size() + integers.size()));
    int i = 0;
    for (const auto& [name, text] : texts) PutText(records[i++], name, text);
    for (const auto& [name, value] : integers) PutInteger(records[i++], name, value);
    const std::u16string name = Utf16(file.string());
    const int32_t r = set(name.c_str(), &records);
    FreeCountedArray(records);
    return r;
}

void ReadAllLoop(benchmark::State& state, TGetTagInfoProc get, const std::vector<fs::path>& files) {
    // One array of 32 records is allocated once and reused by every call in every iteration.
    TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(32);
    std::vector<std::u16string> names;
    for (const auto& f : files) names.push_back(Utf16(f.string()));
    for (auto _ : state) {
        int64_t sum = 0;
        // Adding a byte of the first record's value makes the sum depend on the data read, so the
        // calls cannot be dropped as unused.
        for (const auto& n : names) sum += get(n.c_str(), &records, 32) + records[0].Value[3];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
    FreeCountedArray(records);
}

void CopyFsyncLoop(benchmark::State& state, const std::vector<fs::path>& files) {
    for (auto _ : state) {
        for (const auto& f : files) {
            // The copy sits beside its source with a .copy extension and is removed again, so each
            // iteration starts without it.
            const fs::path to = fs::path(f).replace_extension(".copy");
            fs::copy_file(f, to, fs::copy_options::overwrite_existing);
            const int fd = ::open(to.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
            fs::remove(to);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(files.size()));
}

int64_t WalkMp4Headers(int fd, std::vector<uint8_t>& moov) {
    int64_t bytes = 0;
    uint8_t h[8];
    uint64_t pos = 0;
    while (::pread(fd, h, 8, off_t(pos)) == 8) {
        // The atom size is read as big-endian 32 bits; any size under 8 ends the walk, which also
        // prevents a loop that never advances.
        const uint32_t size = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        if (size < 8) break;
        if (std::memcmp(h + 4, "moov", 4) == 0) {
            moov.resize(size);
            // Only the moov atom is read whole; bytes adds what pread returned.
            bytes += ::pread(fd, moov.data(), size, off_t(pos));
        }
        pos += size;
    }
    return bytes;
}

int RunBenchmarks(int argc, char** argv, const std::function<fs::path()>& makeFiles) {
    benchmark::Initialize(&argc, argv);
    // makeFiles runs after Initialize, so argv has already been parsed for benchmark flags before
    // the files are made.
    const fs::path dir = makeFiles();
    std::fprintf(stderr, "bench files in %s\n", dir.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(dir);
    return 0;
}

}  // namespace sorv::bench
