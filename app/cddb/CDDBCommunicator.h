#pragma once
// The component through which the lookup and submission workflows reach the CDDB client
// that the settings select. It owns both clients and answers their "no reply" question by
// asking the user.
#include <QString>
#include <memory>

#include "cddb/CDDBClient.h"

namespace sorv {

class TConfigData;

enum TCDDBProtocolMode { pmCDDB, pmCDDBP };

class TCDDBCommunicator {
public:
    // Both clients ask AskRetry when a reply is late and know the settings' placeholder
    // mail address; the line protocol is selected.
    TCDDBCommunicator();
    ~TCDDBCommunicator();
    TCDDBCommunicator(const TCDDBCommunicator&) = delete;
    TCDDBCommunicator& operator=(const TCDDBCommunicator&) = delete;

    // pmCDDBP when the HTTP client is active, pmCDDB otherwise.
    TCDDBProtocolMode ProtocolMode() const;
    // pmCDDB selects the line-protocol client, pmCDDBP the gateway client; other values
    // are ignored.
    void SetProtocolMode(int mode);
    // The "ProtocolMode" setting: 0 the gateway, 1 the line protocol, anything else
    // leaves the selection as it is.
    void ApplyProtocolSetting(int setting);

    // Passes the four values to both clients.
    void SetUserInfo(const std::string& user, const std::string& appName, const std::string& version,
                     const std::string& mailAddr);
    void SetPorts(int cddbPort, int httpPort);
    void SetContactAddress(const std::string& address);
    void SetLimits(const TCDDBLimits& limits);
    // User info (in the 8-bit code page), ports, contact address and protocol from the
    // settings store.
    void ApplyConfig(const TConfigData& config);

    // The handler of both clients' OnNoServerResponse: asks the user whether to keep waiting.
    void AskRetry(TCDDBComponent* sender, bool& retry);

    TCDDBComponent& ActiveClient() { return *active_; }
    // The line-protocol client and the HTTP gateway client.
    TCDDBClient& LineClient() { return *tcp_; }
    TCDDBPClient& GatewayClient() { return *http_; }

private:
    std::unique_ptr<TCDDBClient> tcp_;
    std::unique_ptr<TCDDBPClient> http_;
    TCDDBComponent* active_ = nullptr;
};

}  // namespace sorv
