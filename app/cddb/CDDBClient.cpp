#include "cddb/CDDBClient.h"

#include "cddb/CddbReply.h"
#include "cddb/Xmcd.h"
#include "platform/TcpClient.h"

namespace sorv {

namespace {

constexpr size_t kSubmitReplyBytes = 1024;

}  // namespace

// ---------------------------------------------------------------------------------------
// TCDDBComponent

TCDDBComponent::TCDDBComponent() : socket_(std::make_unique<TcpClient>()) {
    socket_->SetIoTimeout(limits_.connectTimeoutMs);
}

TCDDBComponent::~TCDDBComponent() = default;

void TCDDBComponent::SetUserInfo(const std::string& user, const std::string& appName, const std::string& version,
                                 const std::string& mailAddr) {
    user_ = user;
    appName_ = appName;
    version_ = version;
    mailAddr_ = mailAddr;
}

void TCDDBComponent::SetPorts(int cddbPort, int httpPort) {
    cddbPort_ = cddbPort;
    httpPort_ = httpPort;
}

void TCDDBComponent::SetLimits(const TCDDBLimits& limits) {
    limits_ = limits;
    socket_->SetIoTimeout(limits_.connectTimeoutMs);
}

bool TCDDBComponent::AskKeepWaiting() {
    bool retry = false;
    if (OnNoServerResponse) OnNoServerResponse(this, retry);
    return retry;
}

bool TCDDBComponent::WaitForServer(int timeoutMs) {
    for (;;) {
        if (socket_->WaitForData(timeoutMs)) return true;
        // Nothing more can come over a connection the server has closed: asking the user
        // to keep waiting would only repeat the question.
        if (!socket_->Connected() || socket_->AtEnd()) return false;
        if (!AskKeepWaiting()) return false;
    }
}

std::pair<std::string, std::string> TCDDBComponent::HelloIdentity() const {
    const size_t at = mailAddr_.find('@');
    const bool isAddress = at != std::string::npos && at > 0 && at + 1 < mailAddr_.size() &&
                           mailAddr_.find('@', at + 1) == std::string::npos && IsCommandWord(mailAddr_) &&
                           mailAddr_ != placeholderMailAddr_;
    if (isAddress) return {mailAddr_.substr(0, at), mailAddr_.substr(at + 1)};
    return {user_, TcpClient::LocalHostName()};
}

bool TCDDBComponent::PostEntry(const TCDInfo& entry, const TTrackInfo& toc, const std::string& submitPath,
                               const std::string& noteSender) {
    // Nothing taken from the entry or the settings may add lines to the request.
    if (!IsCommandWord(submitPath) || !IsHeaderValue(entry.Genre) || !IsHeaderValue(entry.DiscId) ||
        !IsHeaderValue(mailAddr_) || !IsHeaderValue(contact_))
        return false;
    if (socket_->Connected()) socket_->Disconnect();
    socket_->SetRemotePort(std::to_string(httpPort_));
    if (!socket_->Connect()) return false;

    const std::string body = EncodeServerText(BuildXmcdText(entry, toc, appName_, version_));
    std::string request;
    request.append("POST ").append(submitPath).append(" HTTP/1.0\r\n");
    request.append("Category: ").append(entry.Genre).append("\r\n");
    request.append("Discid: ").append(entry.DiscId).append("\r\n");
    request.append("User-Email: ").append(mailAddr_).append("\r\n");
    request.append("Submit-Mode: submit\r\n");
    request.append("Charset: UTF-8\r\n");
    // Without a contact address the note names only the sender.
    request.append("X-Cddbd-Note: Sent by ").append(noteSender);
    if (!contact_.empty()) request.append(" - Questions: ").append(contact_);
    request.append("\r\n");
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    request.append("\r\n");
    request.append(body).append("\r\n");
    if (!socket_->SendBuf(request.data(), request.size())) return false;

    if (!WaitForServer(limits_.replyTimeoutMs)) return false;
    const std::string reply = socket_->Receive(kSubmitReplyBytes, 0);
    return reply.find("200 OK") != std::string::npos;
}

// ---------------------------------------------------------------------------------------
// TCDDBClient

bool TCDDBClient::SendCommand(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!IsCommandWord(word)) return false;
        if (!line.empty()) line.push_back(' ');
        line.append(word);
    }
    StartReply();
    return socket_->SendLine(line);
}

void TCDDBClient::StartReply() {
    bytesLeft_ = limits_.maxReplyBytes;
    linesLeft_ = limits_.maxReplyLines;
    replyDeadline_ = TcpClient::Clock::now() + std::chrono::milliseconds(limits_.replyDeadlineMs);
}

bool TCDDBClient::ReadLine(std::string& line) {
    if (linesLeft_ == 0 || bytesLeft_ == 0) {
        // The reply went past its limits: the rest of it cannot be told apart from the
        // next reply, so the connection is given up.
        socket_->Disconnect();
        return false;
    }
    for (;;) {
        switch (socket_->ReceiveLine(line, limits_.replyTimeoutMs, bytesLeft_, replyDeadline_)) {
            case TcpClient::LineStatus::Line:
                --linesLeft_;
                bytesLeft_ -= std::min(bytesLeft_, line.size() + 2);
                return true;
            case TcpClient::LineStatus::Closed:
                return false;
            case TcpClient::LineStatus::TooLong:
                // A line past what is left of the reply's budget: its end, and so the next
                // reply, cannot be found, and the connection is given up.
                socket_->Disconnect();
                return false;
            case TcpClient::LineStatus::Timeout:
                // Silence, or a reply that has taken too long as a whole: the user decides,
                // and keeping on waiting gives the reply another full period.
                if (!AskKeepWaiting()) return false;
                replyDeadline_ = TcpClient::Clock::now() + std::chrono::milliseconds(limits_.replyDeadlineMs);
                break;
        }
    }
}

bool TCDDBClient::ReadStatus(std::string& line) {
    line.clear();
    if (WaitForServer(limits_.replyTimeoutMs) && ReadLine(line)) return true;
    // A reply given up on may still arrive and would be taken for the answer to the next
    // command, so the connection is given up with it.
    socket_->Disconnect();
    return false;
}

bool TCDDBClient::ReadDataLines(std::vector<std::string>& lines) {
    std::string line;
    while (ReadLine(line)) {
        if (line == ".") return true;
        lines.push_back(line);
    }
    // Cut short (no answer, closed, or over the limits): the rest of the reply cannot be
    // told apart from the next one.
    if (socket_->Connected()) socket_->Disconnect();
    return false;
}

std::string TCDDBClient::ConnectServer(const std::string& host, const std::string& /*path*/) {
    socket_->Disconnect();
    socket_->SetRemotePort(std::to_string(CddbPort()));
    socket_->SetRemoteHost(host);
    if (!socket_->Connect()) return {};
    StartReply();
    std::string greeting;
    if (!ReadStatus(greeting) || greeting.empty() || !SetProtoLevel(kCddbProtocolLevel)) {
        socket_->Disconnect();
        return {};
    }
    return greeting;
}

void TCDDBClient::DisconnectServer() {
    if (!socket_->Connected()) return;
    // One total wait for the goodbye, however slowly it comes; nobody is asked.
    const TcpClient::Deadline deadline =
        TcpClient::Clock::now() + std::chrono::milliseconds(limits_.quitTimeoutMs);
    if (socket_->SendLine("quit") && socket_->WaitForData(limits_.quitTimeoutMs, deadline)) {
        std::string line;
        socket_->ReceiveLine(line, limits_.quitTimeoutMs, limits_.maxReplyBytes, deadline);
    }
    socket_->Disconnect();
}

bool TCDDBClient::SetProtoLevel(int32_t level) {
    std::string line;
    if (!SendCommand({"proto", std::to_string(level)}) || !ReadStatus(line)) return false;
    return line.starts_with("20");
}

bool TCDDBClient::SendHello() {
    const auto [user, host] = HelloIdentity();
    std::string line;
    if (!SendCommand({"cddb", "hello", user, host, AppName(), Version()}) || !ReadStatus(line)) return false;
    return (!line.empty() && line[0] == '2') || ReplyCode(line) == "402";
}

std::string TCDDBClient::ListCategories() {
    std::vector<std::string> lines(1);
    if (!SendCommand({"cddb", "lscat"}) || !ReadStatus(lines[0])) return {};
    if (ReplyCode(lines[0]) != "210") return {};
    ReadDataLines(lines);
    return ParseCategoryReply(lines);
}

bool TCDDBClient::AskDiscId(TTrackInfo& info) {
    std::vector<std::string> words{"discid"};
    AppendTocWords(info, words);
    std::string line;
    if (!SendCommand(words) || !ReadStatus(line) || ReplyCode(line) != "200") return false;
    return ParseDiscIdReply(line, info);
}

TCDQueryInfoList TCDDBClient::QueryDisc(const TTrackInfo& info) {
    std::vector<std::string> words{"cddb", "query", info.DiscId};
    AppendTocWords(info, words);
    // An empty identifier (durations that could not be read) still goes out, as an empty word.
    std::vector<std::string> lines(1);
    if (!SendCommand(words) || !ReadStatus(lines[0])) return {};
    if (QueryReplyHasList(lines[0])) ReadDataLines(lines);
    return ParseQueryReply(lines);
}

TCDInfo TCDDBClient::ReadEntry(const TCDQueryInfo& match) {
    std::vector<std::string> lines(1);
    if (!SendCommand({"cddb", "read", match.Category, match.DiscId}) || !ReadStatus(lines[0])) return {};
    if (ReplyCode(lines[0]) != "210") return {};
    ReadDataLines(lines);
    std::vector<std::string> entry;
    entry.reserve(lines.size());
    for (size_t i = 1; i < lines.size(); ++i) entry.push_back(DecodeServerText(lines[i]));
    return ParseXmcdEntry(entry);
}

bool TCDDBClient::WriteEntry(const TCDInfo& entry, const TTrackInfo& toc) {
    // Every value must stay on its own line, or it could end the entry early.
    const auto oneLine = [](const std::string& v) { return v.find_first_of("\r\n") == std::string::npos; };
    bool valuesFit = oneLine(entry.Artist) && oneLine(entry.Title) && oneLine(entry.Year) && oneLine(entry.ExtData);
    for (const std::string& t : entry.TrackTitles) valuesFit = valuesFit && oneLine(t);
    if (!valuesFit) return false;

    std::string line;
    if (!SendCommand({"cddb", "write", entry.Genre, entry.DiscId}) || !ReadStatus(line)) return false;
    if (ReplyCode(line) != "320") return false;

    std::string text;
    const auto add = [&text](const std::string& l) { text.append(l).append("\r\n"); };
    add("# xmcd CD database file");
    add("#");
    add("# Track frame offsets:");
    for (const int32_t offset : toc.Offsets) add("#\t" + std::to_string(offset));
    add("#");
    add("# Disc length: " + std::to_string(toc.DiscLength) + " seconds");
    add("#");
    add("DISCID=" + entry.DiscId);
    add("DTITLE=" + entry.Artist + " / " + entry.Title);
    add("DYEAR=" + entry.Year);
    add("DGENRE=" + entry.Genre);
    for (int32_t n = 0; n < toc.TrackCount; ++n) {
        const std::string title = static_cast<size_t>(n) < entry.TrackTitles.size() ? entry.TrackTitles[n] : "";
        add("TTITLE" + std::to_string(n) + "=" + title);
    }
    add("EXTD=" + entry.ExtData);
    add(".");
    if (!socket_->SendBuf(text.data(), text.size())) return false;
    StartReply();
    return ReadStatus(line) && ReplyCode(line) == "200";
}

bool TCDDBClient::SubmitEntry(const TCDInfo& entry, const TTrackInfo& toc, const std::string& submitPath) {
    return PostEntry(entry, toc, submitPath, "TCDDBClient");
}

}  // namespace sorv
