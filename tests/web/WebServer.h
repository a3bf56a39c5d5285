#pragma once
// Starts tests/web/web_server.py on 127.0.0.1 for one test and stops it again.
#include <QJsonObject>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "TestSupport.h"

namespace sorv::test {

class WebServer {
public:
    // extraArgs go to the server as they are (--handshake TEXT, --artwork TEXT, ...);
    // --files names the folder this object made (FilesDir()).
    explicit WebServer(const std::vector<std::string>& extraArgs = {});
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    bool Running() const { return port > 0; }
    std::string Url(const std::string& path = "") const;
    // The folder served under /files/.
    std::filesystem::path FilesDir() const { return dir_ / "files"; }
    // Every request so far, in order: method, path, query, agent.
    std::vector<QJsonObject> Log() const;
    // "METHOD path?query" of every request so far.
    std::vector<std::string> Requests() const;

    int port = 0;

private:
    TempDir dir_;
    ServerProcess process_;  // after dir_: stopped before its folder goes
};

}  // namespace sorv::test
