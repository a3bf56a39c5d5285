// Helpers of the plug-in benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TagEditorLibConsts.h"

namespace sorv::bench {

namespace fs = std::filesystem;

// Runs a shell command; throws when it fails.
void Shell(const std::string& command);
// An ASCII path as the host's UTF-16 file name.
std::u16string Utf16(const std::string& ascii);
// A new folder under /var/tmp named after `prefix`.
fs::path MakeTempFolder(const std::string& prefix);
// The command-line start of an ffmpeg sine of 44.1 kHz; the duration in seconds follows.
extern const char* const kFfmpegSine;

// A record of the host's array: a text, or an integer.
void PutText(TTagInfoRec& record, const char* name, const std::string& text);
void PutInteger(TTagInfoRec& record, const char* name, int32_t value);
// SetTagInfo as the host calls it with these records; returns its result.
using Records = std::vector<std::pair<const char*, std::string>>;
int32_t SaveRecords(TSetTagInfoProc set, const fs::path& file, const Records& texts,
                    const std::vector<std::pair<const char*, int32_t>>& integers);

// One pass of GetTagInfo over `files` per iteration.
void ReadAllLoop(benchmark::State& state, TGetTagInfoProc get, const std::vector<fs::path>& files);
// What a writer that must not lose a file pays at least: a copy of each file made durable
// with fsync (then removed), per iteration.
void CopyFsyncLoop(benchmark::State& state, const std::vector<fs::path>& files);

// The floor of any MP4 reader on the open file `fd`: the header of each top-level atom
// read, the movie read whole into `moov`. Returns the movie's bytes read.
int64_t WalkMp4Headers(int fd, std::vector<uint8_t>& moov);

// A benchmark program's main: makes the files (returning their folder), runs the
// benchmarks asked for on the command line, removes the folder.
int RunBenchmarks(int argc, char** argv, const std::function<fs::path()>& makeFiles);

}  // namespace sorv::bench
