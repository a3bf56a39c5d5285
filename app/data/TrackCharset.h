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

// Re-encode every stored text value (types 2, 4, 5, 10; never "filename") from UTF-8 to
// code page 932, cut to 255 bytes, then set charset 0. The track's current charset is
// not consulted. A value that is not valid UTF-8 is left as it is.
void ConvertTrackToShiftJis(TTrackData& track);

// Re-encode every stored text value from code page 932 to UTF-8, cut to 255 bytes, then
// set charset 1. The track's current charset is not consulted. A value that is not valid
// code page 932 is left as it is.
void ConvertTrackToUtf8(TTrackData& track);

}  // namespace sorv
