#pragma once
// The xmcd entry text: written for submissions, read from a server's read reply.
#include <cstdint>
#include <string>
#include <vector>

#include "cddb/CddbTypes.h"

namespace sorv {

// At most this many track titles are taken from an entry.
inline constexpr int kMaxTrackTitles = 255;

// The highest revision an entry is read with. A submission over an entry raises its
// revision by one and the entry text written raises it once more, and that must still be
// a 32-bit number; a revision that cannot be raised so is a malformed line and reads as 0,
// as one without a number does.
inline constexpr int32_t kMaxRevision = INT32_MAX - 2;

// The entry text of a submission, every line ended by CR LF, in the 8-bit code page.
// The revision written is entry.Revision + 1. TrackCount of the table of contents decides
// how many TTITLE and EXTT lines are written; missing titles are written empty. A line
// break inside a value is written as the escape "\n", and a value line longer than 256
// bytes (as UTF-8) is continued on further lines of the same keyword.
std::string BuildXmcdText(const TCDInfo& entry, const TTrackInfo& toc, const std::string& clientName,
                          const std::string& clientVersion);

// Reads an entry from its lines as the server sent them after the status line, without
// the terminating ".", already in the 8-bit code page. Never fails: missing keys leave
// fields empty (Revision 0, as a revision over kMaxRevision).
TCDInfo ParseXmcdEntry(const std::vector<std::string>& lines);

}  // namespace sorv
