#pragma once
// The xmcd entry text: written for submissions, read from a server's read reply.
#include <string>
#include <vector>

#include "cddb/CddbTypes.h"

namespace sorv {

// At most this many track titles are taken from an entry.
inline constexpr int kMaxTrackTitles = 255;

// The entry text of a submission, every line ended by CR LF, in the 8-bit code page.
// The revision written is entry.Revision + 1. TrackCount of the table of contents decides
// how many TTITLE and EXTT lines are written; missing titles are written empty. A line
// break inside a value is written as the escape "\n", and a value line longer than 256
// bytes (as UTF-8) is continued on further lines of the same keyword.
std::string BuildXmcdText(const TCDInfo& entry, const TTrackInfo& toc, const std::string& clientName,
                          const std::string& clientVersion);

// Reads an entry from its lines as the server sent them after the status line, without
// the terminating ".", already in the 8-bit code page. Never fails: missing keys leave
// fields empty (Revision 0).
TCDInfo ParseXmcdEntry(const std::vector<std::string>& lines);

}  // namespace sorv
