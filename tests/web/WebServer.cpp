#include "WebServer.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "TestSupport.h"

namespace sorv::test {

WebServer::WebServer(const std::vector<std::string>& extraArgs) {
    // Requests to the test server must not go to a proxy named by the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    std::filesystem::create_directories(FilesDir());
    const std::string script = sorv::test::SourceDir().string() + "/tests/web/web_server.py";
    std::vector<std::string> args{"/usr/bin/python3", script,       "--files", FilesDir().string(),
                                  "--log",            (dir_ / "log.jsonl").string(), "--exit-on-stdin-eof"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const std::string first = process_.Start(std::move(args));
    // The first line is expected as "http <port>". If it does not parse, port stays 0 and
    // Running() reports false.
    std::sscanf(first.c_str(), "http %d", &port);
}

std::string WebServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<QJsonObject> WebServer::Log() const {
    return ReadJsonLines(dir_ / "log.jsonl");
}

std::vector<std::string> WebServer::Requests() const {
    std::vector<std::string> out;
    for (const QJsonObject& r : Log()) {
        std::string line = r.value("method").toString().toStdString() + " " + r.value("path").toString().toStdString();
        const std::string query = r.value("query").toString().toStdString();
        // A request with no query gets no "?".
        if (!query.empty()) line += "?" + query;
        out.push_back(line);
    }
    return out;
}

}  // namespace sorv::test
