#include "cddb/Xmcd.h"

#include <charconv>
#include <string_view>
#include <unordered_map>

namespace sorv {

namespace {

constexpr std::string_view kEol = "\r\n";
constexpr size_t kMaxCommentValue = 128;
// The longest line of an entry, in bytes without its line end.
constexpr size_t kMaxEntryLineBytes = 256;

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// key=value lines; a key is the text before the first "=", compared without regard to
// case; the first line of a key wins (continuation lines are not joined).
class KeyValues {
public:
    explicit KeyValues(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            values_.try_emplace(AsciiLower(std::string_view(line).substr(0, eq)), line.substr(eq + 1));
        }
    }
    std::string Get(std::string_view key) const {
        const auto it = values_.find(AsciiLower(key));
        return it == values_.end() ? std::string() : it->second;
    }

private:
    std::unordered_map<std::string, std::string> values_;
};

// The rest of the first line holding the marker, after the marker; nullopt if none does.
const std::string* FindComment(const std::vector<std::string>& lines, std::string_view marker, size_t& start) {
    for (const std::string& line : lines) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) {
            start = at + marker.size();
            return &line;
        }
    }
    return nullptr;
}

std::string CommentText(const std::vector<std::string>& lines, std::string_view marker) {
    size_t start = 0;
    const std::string* line = FindComment(lines, marker, start);
    if (!line) return {};
    return line->substr(start, kMaxCommentValue);
}

int32_t CommentNumber(const std::vector<std::string>& lines, std::string_view marker) {
    std::string text = CommentText(lines, marker);
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t\r");
    if (first == std::string::npos) return 0;
    std::string_view digits = std::string_view(text).substr(first, last - first + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// One keyword and its value as entry lines. A line break in the value (CR LF, CR or LF)
// is written as the escape "\n", so a value can never start a line of its own; a value
// whose line would pass kMaxEntryLineBytes once sent as UTF-8 goes on in further lines of
// the same keyword, cut between characters and never inside an escape.
void AppendValueLines(std::string& text, std::string_view keyword, std::string_view value) {
    const size_t room = kMaxEntryLineBytes - keyword.size();
    std::string chunk;
    size_t width = 0;  // of chunk, as UTF-8 (at most 3 bytes for each character of code page 932)
    bool wrote = false;
    const auto flush = [&] {
        text.append(keyword).append(chunk).append(kEol);
        wrote = true;
        chunk.clear();
        width = 0;
    };
    for (size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        std::string_view piece;
        size_t pieceWidth = 0;
        if (c == '\r' || c == '\n') {
            piece = "\\n";
            pieceWidth = 2;
            i += (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ? 2 : 1;
        } else {
            const size_t length = IsLeadByte(c) && i + 1 < value.size() ? 2 : 1;
            piece = value.substr(i, length);
            pieceWidth = c < 0x80 ? 1 : 3;
            i += length;
        }
        if (width + pieceWidth > room) flush();
        chunk.append(piece);
        width += pieceWidth;
    }
    if (!chunk.empty() || !wrote) flush();
}

}  // namespace

std::string BuildXmcdText(const TCDInfo& entry, const TTrackInfo& toc, const std::string& clientName,
                          const std::string& clientVersion) {
    const auto title = [&](int32_t n) -> std::string {
        return static_cast<size_t>(n) < entry.TrackTitles.size() ? entry.TrackTitles[n] : std::string();
    };
    std::string text;
    const auto line = [&text](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        text.append(a).append(b).append(c).append(kEol);
    };
    line("# xmcd CD database file");
    line("#");
    line("# Track frame offsets:");
    for (int32_t i = 0; i < toc.TrackCount; ++i) {
        const int32_t offset = static_cast<size_t>(i) < toc.Offsets.size() ? toc.Offsets[i] : 0;
        line("#\t", std::to_string(offset));
    }
    line("#");
    line("# Disc length: ", std::to_string(toc.DiscLength), " seconds");
    line("#");
    line("# Revision: ", std::to_string(static_cast<int64_t>(entry.Revision) + 1));
    line("# Submitted via: ", clientName + " ", clientVersion);
    line("#");
    AppendValueLines(text, "DISCID=", entry.DiscId);
    AppendValueLines(text, "DTITLE=", entry.Artist + " / " + entry.Title);
    AppendValueLines(text, "DYEAR=", entry.Year);
    AppendValueLines(text, "DGENRE=", entry.Genre);
    for (int32_t n = 0; n < toc.TrackCount; ++n) AppendValueLines(text, "TTITLE" + std::to_string(n) + "=", title(n));
    AppendValueLines(text, "EXTD=", entry.ExtData);
    for (int32_t n = 0; n < toc.TrackCount; ++n) line("EXTT" + std::to_string(n) + "=");
    line("PLAYORDER=");
    line("");
    return text;
}

TCDInfo ParseXmcdEntry(const std::vector<std::string>& lines) {
    const KeyValues values(lines);
    TCDInfo info;
    for (int n = 0; n < kMaxTrackTitles; ++n) {
        std::string title = values.Get("TTITLE" + std::to_string(n));
        if (title.empty()) break;
        info.TrackTitles.push_back(std::move(title));
    }
    info.Year = values.Get("DYEAR");
    const std::string dtitle = values.Get("DTITLE");
    const size_t sep = dtitle.find(" / ");
    if (sep == std::string::npos) {
        info.Artist = dtitle;
        info.Title = dtitle;
    } else {
        info.Artist = dtitle.substr(0, sep);
        info.Title = dtitle.substr(sep + 3);
    }
    info.DiscId = values.Get("DISCID");
    info.Genre = values.Get("DGENRE");
    info.ExtData = values.Get("EXTD");
    const int32_t revision = CommentNumber(lines, "# Revision: ");
    info.Revision = revision > kMaxRevision ? 0 : revision;
    info.ProcessedBy = CommentText(lines, "# Processed by: ");
    info.SubmittedVia = CommentText(lines, "# Submitted via: ");
    return info;
}

}  // namespace sorv
