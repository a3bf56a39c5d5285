#include "CddbServer.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "TestSupport.h"

namespace sorv::test {

std::filesystem::path CddbTestDir() {
    return sorv::test::SourceDir() / "tests" / "cddb";
}

CddbServer::CddbServer(const std::vector<std::string>& extraArgs) {
    // Requests to the test server must not go to a proxy named by the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    const std::string script = (CddbTestDir() / "cddb_server.py").string();
    // The server's own copy of the entries: submissions it takes are written there.
    std::filesystem::create_directory(DataDir());
    for (const auto& file : std::filesystem::directory_iterator(CddbTestDir() / "data"))
        std::filesystem::copy_file(file.path(), DataDir() / file.path().filename());
    const std::string data = DataDir().string();
    const std::string log = (dir_ / "log.jsonl").string();
    std::vector<std::string> args{"/usr/bin/python3", script, "--data", data, "--log", log, "--exit-on-stdin-eof"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const std::string first = process_.Start(std::move(args));
    // The server announces its ports on its first line: "cddbp N http M".
    std::sscanf(first.c_str(), "cddbp %d http %d", &cddbPort, &httpPort);
}

std::vector<QJsonObject> CddbServer::Log() const {
    return ReadJsonLines(dir_ / "log.jsonl");
}

std::vector<std::string> CddbServer::Lines() const {
    std::vector<std::string> lines;
    for (const QJsonObject& r : Log())
        if (r.contains("line")) lines.push_back(r.value("line").toString().toStdString());
    return lines;
}

std::vector<QJsonObject> CddbServer::Requests(const char* method) const {
    std::vector<QJsonObject> out;
    for (const QJsonObject& r : Log())
        if (r.value("method").toString() == QLatin1String(method)) out.push_back(r);
    return out;
}

}  // namespace sorv::test
