#pragma once
// Starts tests/cddb/cddb_server.py on 127.0.0.1 for one test and stops it again.
#include <QJsonObject>
#include <filesystem>
#include <string>
#include <vector>

#include "ServerProcess.h"
#include "TestSupport.h"

namespace sorv::test {

class CddbServer {
public:
    // extraArgs go to the server as they are (--reply KEY=TEXT, --stall KEY=MS, ...).
    explicit CddbServer(const std::vector<std::string>& extraArgs = {});
    CddbServer(const CddbServer&) = delete;
    CddbServer& operator=(const CddbServer&) = delete;

    bool Running() const { return cddbPort > 0 && httpPort > 0; }
    // Every received command or request so far, in order.
    std::vector<QJsonObject> Log() const;
    // The "line" of every line-protocol command received so far.
    std::vector<std::string> Lines() const;
    // The HTTP requests with this method ("GET", "POST", "HEAD").
    std::vector<QJsonObject> Requests(const char* method) const;

    // The folder of entries the server answers from (<category>.<discid>.xmcd, UTF-8);
    // files written there are found by the next query or read.
    std::filesystem::path DataDir() const { return dir_ / "data"; }

    int cddbPort = 0;
    int httpPort = 0;

private:
    TempDir dir_;
    ServerProcess process_;  // after dir_: stopped before its folder goes
};

std::filesystem::path CddbTestDir();

}  // namespace sorv::test
