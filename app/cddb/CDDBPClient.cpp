#include "cddb/CDDBClient.h"
#include "cddb/CddbReply.h"
#include "cddb/Xmcd.h"
#include "platform/HttpClient.h"
#include "platform/TcpClient.h"

namespace sorv {

namespace {

// A host name or address as it may stand in a URL; anything else could change the
// request (user info, another path, a query).
bool IsPlainHost(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Each path segment percent-encoded, the "/" between them kept.
std::string EncodePath(const std::string& path) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        out.append(http::PercentEncode(std::string_view(path).substr(start, slash - start)));
        if (slash == std::string::npos) break;
        out.push_back('/');
        start = slash + 1;
    }
    return out;
}

std::string JoinEncoded(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out.push_back('+');
        out.append(http::PercentEncode(words[i]));
    }
    return out;
}

}  // namespace

std::string TCDDBPClient::CommandUrl(const std::vector<std::string>& words) const {
    const auto [user, host] = HelloIdentity();
    std::string url = "http://";
    url += socket_->RemoteHost();
    // Appended piece by piece: "literal" + string trips a false -Wrestrict in GCC 12.
    if (HttpPort() != 80) url.append(":").append(std::to_string(HttpPort()));
    url += EncodePath(path_);
    url.append("?cmd=").append(JoinEncoded(words));
    url.append("&hello=").append(JoinEncoded({user, host, AppName(), Version()}));
    url.append("&proto=").append(std::to_string(protoLevel_));
    return url;
}

std::string TCDDBPClient::SendCommand(const std::vector<std::string>& words) {
    if (!IsPlainHost(socket_->RemoteHost()) || path_.empty()) return {};
    http::Options options;
    options.noCache = true;
    options.connectTimeoutMs = limits_.connectTimeoutMs;
    options.stallTimeoutMs = limits_.gatewayStallMs;
    options.deadlineMs = limits_.replyDeadlineMs;
    options.onStall = [this] { return AskKeepWaiting(); };
    options.maxBodyBytes = limits_.maxReplyBytes;
    http::Response response = http::Get(CommandUrl(words), options);
    // A request given up for lack of data ends with nothing; anything else keeps what came.
    if (response.outcome == http::Outcome::Stalled) return {};
    // A reply cut at its budget keeps its whole lines only: the cut one is no line.
    if (response.truncated) response.body.erase(response.body.rfind('\n') + 1);
    return std::move(response.body);
}

std::vector<std::string> TCDDBPClient::Request(const std::vector<std::string>& words) {
    return SplitReplyLines(SendCommand(words), limits_.maxReplyLines);
}

std::string TCDDBPClient::ConnectServer(const std::string& host, const std::string& path) {
    if (path.empty() || !IsPlainHost(host)) return {};
    path_ = path.front() == '/' ? path : "/" + path;
    socket_->SetRemoteHost(host);
    socket_->SetRemotePort(std::to_string(HttpPort()));
    SetProtoLevel(kCddbProtocolLevel);
    return host;
}

void TCDDBPClient::DisconnectServer() {
    if (socket_->Connected()) socket_->Disconnect();
}

bool TCDDBPClient::SendHello() {
    return true;
}

bool TCDDBPClient::SetProtoLevel(int32_t level) {
    protoLevel_ = level;
    return true;
}

std::string TCDDBPClient::ListCategories() {
    return ParseCategoryReply(Request({"cddb", "lscat"}));
}

bool TCDDBPClient::AskDiscId(TTrackInfo& info) {
    std::vector<std::string> words{"discid"};
    AppendTocWords(info, words);
    const std::vector<std::string> lines = Request(words);
    if (lines.empty() || ReplyCode(lines[0]) != "200") return false;
    return ParseDiscIdReply(lines[0], info);
}

TCDQueryInfoList TCDDBPClient::QueryDisc(const TTrackInfo& info) {
    std::vector<std::string> words{"cddb", "query", info.DiscId};
    AppendTocWords(info, words);
    return ParseQueryReply(Request(words));
}

TCDInfo TCDDBPClient::ReadEntry(const TCDQueryInfo& match) {
    const std::string body = SendCommand({"cddb", "read", match.Category, match.DiscId});
    const size_t eol = body.find('\n');
    if (ReplyCode(body.substr(0, eol)) != "210" || eol == std::string::npos) return {};
    const size_t rest = eol + 1;
    // The entry is decoded as a whole, then split; the lines end at the "." line.
    const std::vector<std::string> lines = SplitReplyLines(DecodeServerText(body.substr(rest)), limits_.maxReplyLines);
    std::vector<std::string> entry;
    for (const std::string& line : lines) {
        if (line == ".") break;
        entry.push_back(line);
    }
    return ParseXmcdEntry(entry);
}

bool TCDDBPClient::WriteEntry(const TCDInfo&, const TTrackInfo&) {
    return false;
}

bool TCDDBPClient::SubmitEntry(const TCDInfo& entry, const TTrackInfo& toc, const std::string& submitPath) {
    if (!IsPlainHost(socket_->RemoteHost())) return false;
    return PostEntry(entry, toc, submitPath, "Sorvane");
}

}  // namespace sorv
