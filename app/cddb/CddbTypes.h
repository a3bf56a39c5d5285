#pragma once
// Records shared by the disc-id math, the xmcd reader and writer, both CDDB clients and
// the workflows. Every text is a byte string in code page 932 (the 8-bit code page);
// the clients convert to and from UTF-8 at the wire.
#include <cstdint>
#include <string>
#include <vector>

namespace sorv {

// The CDDB protocol level both clients speak.
inline constexpr int32_t kCddbProtocolLevel = 6;

// Start of each track in frames (1/75 s), counting the 150-frame lead-in.
using TTrackOffsetList = std::vector<int32_t>;

// The table of contents of one disc.
struct TTrackInfo {
    std::string DiscId;  // eight upper-case hex digits; empty until ComputeDiscId has run
    int32_t TrackCount = 0;
    TTrackOffsetList Offsets;
    int32_t DiscLength = 0;  // whole seconds, lead-in included

    bool operator==(const TTrackInfo&) const = default;
};

// One match of a query.
struct TCDQueryInfo {
    std::string DiscId;
    std::string Title;  // the match's DTITLE, normally "artist / album"
    std::string Category;

    bool operator==(const TCDQueryInfo&) const = default;
};
using TCDQueryInfoList = std::vector<TCDQueryInfo>;

// One album entry. An empty DiscId means "nothing chosen" or "read failed".
struct TCDInfo {
    std::string DiscId;
    std::string Artist;
    std::string Title;
    std::string Year;
    std::string Genre;
    std::string ExtData;  // used as the album comment
    int32_t Revision = 0;
    std::string ProcessedBy;
    std::string SubmittedVia;
    std::vector<std::string> TrackTitles;

    bool operator==(const TCDInfo&) const = default;
};

}  // namespace sorv
