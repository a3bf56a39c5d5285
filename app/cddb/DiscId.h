#pragma once
// The table of contents that a CDDB server works with, made from the playing lengths of
// the listed tracks, and the CDDB disc identifier computed from it.
#include <optional>
#include <vector>

#include "cddb/CddbTypes.h"

namespace sorv {

class TTrackDataList;

// Lead-in before the first track, in frames; 75 frames make one second.
inline constexpr int32_t kLeadInFrames = 150;
inline constexpr int32_t kFramesPerSecond = 75;

// Offsets, disc length and disc id from the tracks' durations in seconds, in list order.
// A duration that could not be read (nullopt) stops the computation at that track: the
// offsets stored so far stay, the rest stay 0, DiscLength stays 0 and DiscId empty.
TTrackInfo MakeTrackInfo(const std::vector<std::optional<double>>& durations);
// The same over the track list in disc order (DiscOrder: by track number when every
// track has its own, otherwise by file name), reading each track's "duration" value.
TTrackInfo MakeTrackInfo(const TTrackDataList& tracks);

// Fills info.DiscId from TrackCount, Offsets and DiscLength; always true.
bool ComputeDiscId(TTrackInfo& info);

// Sum of the decimal digits; 0 for 0 and every negative value.
int32_t DigitSum(int32_t value);

}  // namespace sorv
