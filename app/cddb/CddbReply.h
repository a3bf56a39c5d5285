#pragma once
// Reading the replies of a CDDB server, shared by the line-protocol client and the HTTP
// gateway client: both get the same status line and data lines. Pure functions over
// lines, so replies can be checked without a server.
#include <string>
#include <string_view>
#include <vector>

#include "cddb/CddbTypes.h"

namespace sorv {

// At most this many matches are kept from a query reply; further lines are dropped.
inline constexpr size_t kMaxQueryMatches = 255;

// The reply code: the first three characters of the status line.
std::string ReplyCode(std::string_view statusLine);

// UTF-8 from the server into the 8-bit code page (malformed bytes and characters that
// code page 932 lacks become '?').
std::string DecodeServerText(const std::string& utf8);
// The 8-bit code page into UTF-8, for what goes to the server.
std::string EncodeServerText(const std::string& ansi);

// One match line "category discid title..." split at its first two blanks; the title is
// decoded from UTF-8.
TCDQueryInfo ParseMatchLine(std::string_view line);

// Whether a status line of a query announces match lines up to "." (a code beginning
// with "2" other than 200 and 202).
bool QueryReplyHasList(std::string_view statusLine);

// lines[0] is the status line, the data lines follow (a "." line ends them; without one
// the list ends with the lines). 200: the match on the status line; 202 or a code not
// beginning with "2": none; other 2xx: the match lines.
TCDQueryInfoList ParseQueryReply(const std::vector<std::string>& lines);

// Category names of a "210" reply, each trimmed of blanks and control characters and
// followed by CR LF; empty for any other code.
std::string ParseCategoryReply(const std::vector<std::string>& lines);

// The data lines after the status line, up to the "." line or the end.
std::vector<std::string> DataLines(const std::vector<std::string>& lines);

// Splits a body at LF, dropping a CR just before it; a CR anywhere else is part of its
// line (a title holding one stays one line). A final line break does not start another
// line. At most maxLines lines are returned.
std::vector<std::string> SplitReplyLines(std::string_view body, size_t maxLines);

// The table of contents as command words: the track count, each offset, the disc length.
void AppendTocWords(const TTrackInfo& info, std::vector<std::string>& words);
// A "200" discid reply: the text after the first "is ", trimmed, becomes info.DiscId.
// False when the line names no identifier.
bool ParseDiscIdReply(const std::string& statusLine, TTrackInfo& info);

// Text with leading and trailing blanks and control characters removed.
std::string TrimControl(std::string_view text);

// True when the value can stand as one word of a command line: no blank, no control
// character. Values from outside (server replies, settings) are checked before use.
bool IsCommandWord(std::string_view value);
// True when the value holds no CR, LF or other control character (a header value).
bool IsHeaderValue(std::string_view value);

}  // namespace sorv
