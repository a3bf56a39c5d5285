/*
 * Turns a server reply into lines and reads those lines. SplitReplyLines cuts the body, ReplyCode
 * reads the status line, and ParseQueryReply, ParseCategoryReply or ParseDiscIdReply read the
 * rest. The charset helpers move text between UTF-8 and the 8-bit code page, and the two checks
 * vet values before they go out. No function keeps state.
 */
#include "cddb/CddbReply.h"

#include <QByteArray>

#include "text/Charset.h"

namespace sorv {

std::string ReplyCode(std::string_view statusLine) {
    // A status line shorter than three characters gives a shorter code, so callers compare whole
    // codes or check the size.
    return std::string(statusLine.substr(0, 3));
}

std::string DecodeServerText(const std::string& utf8) {
    // The UTF-8 is widened to UTF-16 first, then narrowed to the code page.
    const QByteArray ansi = Utf16ToAnsi(Utf8ToUtf16(QByteArray::fromStdString(utf8)));
    return ansi.toStdString();
}

std::string EncodeServerText(const std::string& ansi) {
    return Utf16ToUtf8(AnsiToUtf16(QByteArray::fromStdString(ansi))).toStdString();
}

TCDQueryInfo ParseMatchLine(std::string_view line) {
    TCDQueryInfo match;
    // For "rock 0a0b0c03 Some / Album" the category is "rock", the id is "0a0b0c03" and the title
    // is "Some / Album". With no blank only Category is set, and with one blank Title stays empty.
    const size_t first = line.find(' ');
    match.Category = std::string(line.substr(0, first));
    if (first == std::string_view::npos) return match;
    const std::string_view rest = line.substr(first + 1);
    const size_t second = rest.find(' ');
    match.DiscId = std::string(rest.substr(0, second));
    if (second != std::string_view::npos) match.Title = DecodeServerText(std::string(rest.substr(second + 1)));
    return match;
}

bool QueryReplyHasList(std::string_view statusLine) {
    const std::string code = ReplyCode(statusLine);
    // So "210" and "211" list matches, while "200", "202", "4xx" and any code shorter than three
    // characters do not.
    return code.size() == 3 && code[0] == '2' && code != "200" && code != "202";
}

std::vector<std::string> DataLines(const std::vector<std::string>& lines) {
    std::vector<std::string> data;
    for (size_t i = 1; i < lines.size() && lines[i] != "."; ++i) data.push_back(lines[i]);
    return data;
}

TCDQueryInfoList ParseQueryReply(const std::vector<std::string>& lines) {
    TCDQueryInfoList matches;
    if (lines.empty()) return matches;
    const std::string& status = lines.front();
    const std::string code = ReplyCode(status);
    if (code.size() != 3 || code[0] != '2' || code == "202") return matches;
    if (code == "200") {
        // Skips "200 " to reach "category discid title". A bare "200" still yields one match, with
        // every field empty.
        matches.push_back(ParseMatchLine(status.size() > 4 ? std::string_view(status).substr(4) : std::string_view()));
        return matches;
    }
    for (size_t i = 1; i < lines.size() && lines[i] != "."; ++i) {
        if (matches.size() >= kMaxQueryMatches) break;
        matches.push_back(ParseMatchLine(lines[i]));
    }
    return matches;
}

std::string ParseCategoryReply(const std::vector<std::string>& lines) {
    std::string text;
    if (lines.empty() || ReplyCode(lines.front()) != "210") return text;
    // The CR LF endings let a caller split the text again with SplitReplyLines, which drops the
    // CR.
    for (const std::string& line : DataLines(lines)) text.append(TrimControl(line)).append("\r\n");
    return text;
}

std::vector<std::string> SplitReplyLines(std::string_view body, size_t maxLines) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Stopping once start reaches the end keeps a final LF from adding an empty line. For example,
    // "a\r\nb\n" gives "a" and "b", and an empty body gives no lines.
    while (start < body.size() && lines.size() < maxLines) {
        const size_t end = body.find('\n', start);
        std::string_view line = body.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

void AppendTocWords(const TTrackInfo& info, std::vector<std::string>& words) {
    words.push_back(std::to_string(info.TrackCount));
    for (const int32_t offset : info.Offsets) words.push_back(std::to_string(offset));
    words.push_back(std::to_string(info.DiscLength));
}

bool ParseDiscIdReply(const std::string& statusLine, TTrackInfo& info) {
    const size_t is = statusLine.find("is ");
    if (is == std::string::npos) return false;
    // For "200 Disc ID is 0a0b0c03" the id becomes "0a0b0c03".
    std::string id = TrimControl(std::string_view(statusLine).substr(is + 3));
    if (id.empty()) return false;
    info.DiscId = std::move(id);
    return true;
}

std::string TrimControl(std::string_view text) {
    // The unsigned cast keeps code-page bytes from 0x80 up, so only bytes up to 0x20 count as
    // blank.
    const auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

bool IsCommandWord(std::string_view value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // An empty value passes, because the loop finds nothing to reject.
        if (c <= ' ' || c == 0x7F) return false;
    }
    return true;
}

bool IsHeaderValue(std::string_view value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < ' ' && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

}  // namespace sorv
