/*
 * Keeps a line-protocol client and an HTTP gateway client side by side and points active_ at the
 * one the protocol selects. Every setting is forwarded to both clients, so they always hold the
 * same user info, ports, contact address and limits, and switching the protocol needs no
 * reconfiguring. ApplyConfig is the usual entry: it reads the settings store and chooses the
 * client last.
 */
#include "cddb/CDDBCommunicator.h"

#include "config/ConfigData.h"
#include "platform/MessageService.h"
#include "text/Charset.h"

namespace sorv {

TCDDBCommunicator::TCDDBCommunicator()
    : tcp_(std::make_unique<TCDDBClient>()), http_(std::make_unique<TCDDBPClient>()) {
    // Both clients share one handler, so a late reply from either asks the user the same question.
    const auto handler = [this](TCDDBComponent* sender, bool& retry) { AskRetry(sender, retry); };
    tcp_->OnNoServerResponse = handler;
    http_->OnNoServerResponse = handler;
    tcp_->SetPlaceholderMailAddr(kDefaultMailAddr);
    http_->SetPlaceholderMailAddr(kDefaultMailAddr);
    // Sets active_ before any caller can reach ActiveClient, which dereferences it without a
    // check.
    SetProtocolMode(pmCDDB);
}

TCDDBCommunicator::~TCDDBCommunicator() = default;

TCDDBProtocolMode TCDDBCommunicator::ProtocolMode() const {
    return active_ == http_.get() ? pmCDDBP : pmCDDB;
}

void TCDDBCommunicator::SetProtocolMode(int mode) {
    if (mode == pmCDDB) active_ = tcp_.get();
    if (mode == pmCDDBP) active_ = http_.get();
}

void TCDDBCommunicator::ApplyProtocolSetting(int setting) {
    if (setting == kProtocolModeHttp) SetProtocolMode(pmCDDBP);
    if (setting == kProtocolModeTcp) SetProtocolMode(pmCDDB);
}

void TCDDBCommunicator::SetUserInfo(const std::string& user, const std::string& appName, const std::string& version,
                                    const std::string& mailAddr) {
    tcp_->SetUserInfo(user, appName, version, mailAddr);
    http_->SetUserInfo(user, appName, version, mailAddr);
}

void TCDDBCommunicator::SetPorts(int cddbPort, int httpPort) {
    tcp_->SetPorts(cddbPort, httpPort);
    http_->SetPorts(cddbPort, httpPort);
}

void TCDDBCommunicator::SetContactAddress(const std::string& address) {
    tcp_->SetContactAddress(address);
    http_->SetContactAddress(address);
}

void TCDDBCommunicator::SetLimits(const TCDDBLimits& limits) {
    tcp_->SetLimits(limits);
    http_->SetLimits(limits);
}

void TCDDBCommunicator::ApplyConfig(const TConfigData& config) {
    // The settings hold UTF-16 text, and the clients take byte strings in the 8-bit code page.
    const auto ansi = [](const QString& text) { return Utf16ToAnsi(text).toStdString(); };
    SetUserInfo(ansi(config.User), ansi(config.AppName), ansi(config.Version), ansi(config.MailAddr));
    SetPorts(config.CddbPort, config.HttpPort);
    // Also when empty: an address cleared in the options leaves at once.
    SetContactAddress(ansi(config.ContactAddress.trimmed()));
    ApplyProtocolSetting(config.ProtocolMode);
}

void TCDDBCommunicator::AskRetry(TCDDBComponent* /*sender*/, bool& retry) {
    // sender is ignored, so the answer is the user's whichever client asked.
    retry = AskKeepWaitingForServer();
}

}  // namespace sorv
