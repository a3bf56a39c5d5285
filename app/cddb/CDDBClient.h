#pragma once
// CDDB clients. TCDDBComponent is the interface both workflows use; TCDDBClient speaks
// the line protocol over TCP, TCDDBPClient goes through the server's HTTP gateway. Both
// submit entries by an HTTP POST on a plain socket. Failures show as empty results (an
// empty greeting, false, an empty list, an empty entry), never as exceptions.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cddb/CddbTypes.h"

namespace sorv {

class TcpClient;
class TCDDBComponent;

// Asked when a reply does not arrive in time; set retry to true to keep waiting.
using TCDDBServerNoResponseEvent = std::function<void(TCDDBComponent* sender, bool& retry)>;

// Time and size limits of the exchanges. The defaults are the product's; tests shorten
// the waits.
struct TCDDBLimits {
    int replyTimeoutMs = 10000;          // wait for a reply (line protocol, submission) before asking
    int replyDeadlineMs = 30000;         // a whole reply, however it trickles in, before asking
    int quitTimeoutMs = 3000;            // the whole answer to "quit", never asking
    int gatewayStallMs = 10000;          // gateway request without data before asking
    int connectTimeoutMs = 10000;        // establishing a connection
    size_t maxReplyBytes = 1024 * 1024;  // a reply is cut here ...
    size_t maxReplyLines = 10000;        // ... or here
};

class TCDDBComponent {
public:
    TCDDBComponent();
    virtual ~TCDDBComponent();
    TCDDBComponent(const TCDDBComponent&) = delete;
    TCDDBComponent& operator=(const TCDDBComponent&) = delete;

    // Returns the greeting; empty on failure.
    virtual std::string ConnectServer(const std::string& host, const std::string& path) = 0;
    virtual void DisconnectServer() = 0;
    virtual bool SendHello() = 0;
    virtual bool SetProtoLevel(int32_t level) = 0;
    // Category names, each followed by CR LF; empty on failure.
    virtual std::string ListCategories() = 0;
    virtual bool AskDiscId(TTrackInfo& info) = 0;
    virtual TCDQueryInfoList QueryDisc(const TTrackInfo& info) = 0;
    virtual TCDInfo ReadEntry(const TCDQueryInfo& match) = 0;
    virtual bool WriteEntry(const TCDInfo& entry, const TTrackInfo& toc) = 0;
    virtual bool SubmitEntry(const TCDInfo& entry, const TTrackInfo& toc, const std::string& submitPath) = 0;

    // Stores the four values in this order; texts in the 8-bit code page.
    void SetUserInfo(const std::string& user, const std::string& appName, const std::string& version,
                     const std::string& mailAddr);
    // Waits up to timeoutMs for reply data; when none comes, asks OnNoServerResponse and
    // waits again while it answers retry. A connection closed by the server ends the wait
    // with false at once.
    bool WaitForServer(int timeoutMs);

    const std::string& User() const { return user_; }
    const std::string& AppName() const { return appName_; }
    const std::string& Version() const { return version_; }
    const std::string& MailAddr() const { return mailAddr_; }

    // Line-protocol port and the port of the HTTP gateway and of submissions.
    void SetPorts(int cddbPort, int httpPort);
    int CddbPort() const { return cddbPort_; }
    int HttpPort() const { return httpPort_; }
    // Contact address named in the submission's note header; none when empty.
    void SetContactAddress(const std::string& address) { contact_ = address; }
    void SetLimits(const TCDDBLimits& limits);
    const TCDDBLimits& Limits() const { return limits_; }

    // The placeholder the settings hold until the user gives an address; the hello does
    // not name it (see HelloIdentity).
    void SetPlaceholderMailAddr(const std::string& address) { placeholderMailAddr_ = address; }

    // The user and host parts of the hello: the local and domain parts of MailAddr when it
    // holds a real address (not the placeholder), otherwise User and the local host name.
    std::pair<std::string, std::string> HelloIdentity() const;

    // The connection to the server (also used to keep the host between gateway requests).
    TcpClient& Socket() { return *socket_; }

    TCDDBServerNoResponseEvent OnNoServerResponse;

protected:
    // Asks OnNoServerResponse; true when the caller should keep waiting.
    bool AskKeepWaiting();
    // The submission by HTTP POST on a socket to the kept host at the HTTP port.
    bool PostEntry(const TCDInfo& entry, const TTrackInfo& toc, const std::string& submitPath,
                   const std::string& noteSender);

    std::unique_ptr<TcpClient> socket_;
    TCDDBLimits limits_;

private:
    std::string user_;
    std::string appName_;
    std::string version_;
    std::string mailAddr_;
    std::string contact_;
    std::string placeholderMailAddr_;
    int cddbPort_ = 8880;
    int httpPort_ = 80;
};

// The line protocol (cddbp) over one TCP connection.
class TCDDBClient final : public TCDDBComponent {
public:
    std::string ConnectServer(const std::string& host, const std::string& path) override;
    void DisconnectServer() override;
    bool SendHello() override;
    bool SetProtoLevel(int32_t level) override;
    std::string ListCategories() override;
    bool AskDiscId(TTrackInfo& info) override;
    TCDQueryInfoList QueryDisc(const TTrackInfo& info) override;
    TCDInfo ReadEntry(const TCDQueryInfo& match) override;
    bool WriteEntry(const TCDInfo& entry, const TTrackInfo& toc) override;
    bool SubmitEntry(const TCDInfo& entry, const TTrackInfo& toc, const std::string& submitPath) override;

private:
    // Sends one command line; false if any word may not stand in a command or the send fails.
    bool SendCommand(const std::vector<std::string>& words);
    // Waits for and reads the status line.
    bool ReadStatus(std::string& line);
    // Reads data lines up to "." (not included) into lines; false when the reply was cut
    // short (closed, no answer, or over the size limits).
    bool ReadDataLines(std::vector<std::string>& lines);
    bool ReadLine(std::string& line);
    // A new reply begins: fresh size budget and deadline.
    void StartReply();

    size_t bytesLeft_ = 0;
    size_t linesLeft_ = 0;
    std::chrono::steady_clock::time_point replyDeadline_{};
};

// The HTTP gateway: every command is one GET request to the gateway path, the hello and
// the protocol level travel in each request.
class TCDDBPClient final : public TCDDBComponent {
public:
    std::string ConnectServer(const std::string& host, const std::string& path) override;
    void DisconnectServer() override;
    bool SendHello() override;
    bool SetProtoLevel(int32_t level) override;
    std::string ListCategories() override;
    bool AskDiscId(TTrackInfo& info) override;
    TCDQueryInfoList QueryDisc(const TTrackInfo& info) override;
    TCDInfo ReadEntry(const TCDQueryInfo& match) override;
    bool WriteEntry(const TCDInfo& entry, const TTrackInfo& toc) override;
    bool SubmitEntry(const TCDInfo& entry, const TTrackInfo& toc, const std::string& submitPath) override;

    // Sends one gateway request whose command is the words joined by "+", each
    // percent-encoded; returns the reply body (empty when nothing usable came).
    std::string SendCommand(const std::vector<std::string>& words);
    // The URL SendCommand requests.
    std::string CommandUrl(const std::vector<std::string>& words) const;

    const std::string& Path() const { return path_; }
    int32_t ProtoLevel() const { return protoLevel_; }

private:
    std::vector<std::string> Request(const std::vector<std::string>& words);

    std::string path_;
    int32_t protoLevel_ = 0;
};

}  // namespace sorv
