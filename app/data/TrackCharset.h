#pragma once
// The per-track character set: detection after reading a file, and re-encoding of a
// track's stored texts.
#include "text/Charset.h"

namespace sorv {

class TTrackData;

// For a freshly read track whose charset is -1: 1 when the stored "title", "artist" and
// "album" bytes all pass IsUtf8 (missing values count as empty), 0 otherwise.
// Tracks with a charset are left alone. The guess does not mark the track modified, nor
// does it count as an edit of the charset.
void DetectTrackCharset(TTrackData& track);

// Re-encodes every stored text value (types 2, 4, 5, 10; never "filename") from the
// track's charset (code page 932 when it has none) into `to` (csShiftJis, csUtf8 or
// csWindows1252), then sets charset `to`. Lossless or not at all: when a value is not
// valid text of the track's charset, when `to` cannot hold one of its characters, or
// when it would grow past 255 bytes, nothing changes and the result is false. A track
// whose bytes are already in `to` is left as it is (true).
bool ConvertTrackToCharset(TTrackData& track, int to);
inline bool ConvertTrackToShiftJis(TTrackData& track) {
    return ConvertTrackToCharset(track, csShiftJis);
}
inline bool ConvertTrackToUtf8(TTrackData& track) {
    return ConvertTrackToCharset(track, csUtf8);
}

}  // namespace sorv
