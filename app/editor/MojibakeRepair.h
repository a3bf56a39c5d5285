#pragma once
// Texts that went through the wrong decoder once and were stored as Unicode afterwards:
// UTF-8 bytes read as Windows-1252 ("CafÃ©" for "Café"), or code page 932 bytes read as
// Windows-1252 ("‚±‚ñ‚É‚¿‚Í" for "こんにちは"). A repair is proposed only when the text's
// Windows-1252 bytes are valid in the other encoding, decode to plausible text (no
// control characters, no private-use characters, for code page 932 at least one kana or
// kanji) and give the same bytes back: a real word with an "Ã" in it stays as it is.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "data/CharsetPass.h"

namespace sorv {

class TTrackDataList;

// The repaired text, or nullopt when `text` is not such mojibake.
std::optional<QString> RepairMojibake(const QString& text);

struct MojibakeFix {
    int row = -1;      // the track's row in the list
    QByteArray field;  // "title", "artist", ...
    QString before;
    QString after;
};

// The repairs of the text fields ("filename" left out) of the tracks of `rows`, by row,
// then field in the track's order.
std::vector<MojibakeFix> FindMojibake(const TTrackDataList& tracks, const std::vector<int>& rows);

// Stores the repaired texts and marks their tracks modified. A track whose charset cannot
// hold a repaired text is asked about through `ask` (CharsetPass). Returns the pass:
// Skipped() names the tracks left as they were.
CharsetPass ApplyMojibakeFixes(TTrackDataList& tracks, const std::vector<MojibakeFix>& fixes,
                               const ConvertQuestion& ask);

}  // namespace sorv
