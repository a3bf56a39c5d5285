#include "cddb/Xmcd.h"

#include <charconv>
#include <string_view>
#include <unordered_map>

namespace sorv {

namespace {

constexpr std::string_view kEol = "\r\n";
constexpr size_t kMaxCommentValue = 128;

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
    line("DISCID=", entry.DiscId);
    line("DTITLE=", entry.Artist + " / ", entry.Title);
    line("DYEAR=", entry.Year);
    line("DGENRE=", entry.Genre);
    for (int32_t n = 0; n < toc.TrackCount; ++n) line("TTITLE" + std::to_string(n) + "=", title(n));
    line("EXTD=", entry.ExtData);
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
    info.Revision = CommentNumber(lines, "# Revision: ");
    info.ProcessedBy = CommentText(lines, "# Processed by: ");
    info.SubmittedVia = CommentText(lines, "# Submitted via: ");
    return info;
}

}  // namespace sorv
