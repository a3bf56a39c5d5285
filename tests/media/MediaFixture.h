#pragma once
// Audio files made by ffmpeg for the preview tests.
#include <filesystem>
#include <string>

namespace sorv::test {

// Writes `seconds` of a quiet tone as 8 kHz mono PCM WAV (an exact length); false when
// ffmpeg is missing or fails.
bool MakeToneWav(const std::filesystem::path& path, int seconds);

}  // namespace sorv::test
