#include "cddb/DiscId.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "data/Tracks.h"

namespace sorv {

namespace {

// Truncates toward zero; nullopt when the value has no int32 counterpart (NaN, infinite,
// out of range), which the caller treats like a duration that could not be read.
std::optional<int32_t> TruncToInt32(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    if (t < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        t > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(t);
}

}  // namespace

TTrackInfo MakeTrackInfo(const std::vector<std::optional<double>>& durations) {
    TTrackInfo info;
    info.TrackCount = static_cast<int32_t>(durations.size());
    info.Offsets.assign(durations.size(), 0);

    // The running position keeps its fractional frames; only the stored offsets are cut.
    double position = kLeadInFrames;
    for (size_t i = 0; i < durations.size(); ++i) {
        const std::optional<int32_t> offset = TruncToInt32(position);
        if (!offset) return info;
        info.Offsets[i] = *offset;  // stored before the duration is read, as the list is walked
        if (!durations[i]) return info;
        position += *durations[i] * static_cast<double>(kFramesPerSecond);
    }
    const std::optional<int32_t> length = TruncToInt32(position / kFramesPerSecond);
    if (!length) return info;
    info.DiscLength = *length;
    ComputeDiscId(info);
    return info;
}

int32_t DigitSum(int32_t value) {
    int32_t sum = 0;
    while (value > 0) {
        sum += value % 10;
        value /= 10;
    }
    return sum;
}

bool ComputeDiscId(TTrackInfo& info) {
    uint32_t digits = 0;
    for (int32_t i = 0; i < info.TrackCount; ++i) {
        const int32_t offset = static_cast<size_t>(i) < info.Offsets.size() ? info.Offsets[i] : 0;
        digits += static_cast<uint32_t>(DigitSum(offset / kFramesPerSecond));
    }
    const int32_t firstStart = kLeadInFrames / kFramesPerSecond;
    const uint32_t playing = static_cast<uint32_t>(info.DiscLength) - static_cast<uint32_t>(firstStart);
    // The three parts are ORed without masking: a long disc or many tracks spill over.
    const uint32_t id = ((digits % 255u) << 24) | (playing << 8) | static_cast<uint32_t>(info.TrackCount);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", id);
    info.DiscId = text;
    return true;
}

TTrackInfo MakeTrackInfo(const TTrackDataList& tracks) {
    std::vector<std::optional<double>> durations;
    durations.reserve(static_cast<size_t>(tracks.Count()));
    for (int i : DiscOrder(tracks)) {
        bool ok = false;
        const double seconds = TagValueToDouble(tracks.Item(i).GetValue("duration"), &ok);
        durations.push_back(ok ? std::optional<double>(seconds) : std::nullopt);
    }
    return MakeTrackInfo(durations);
}

}  // namespace sorv
