#include "WebServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace sorv::test {

WebServer::WebServer(const std::vector<std::string>& extraArgs) {
    // Requests to the test server must not go to a proxy named by the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    std::filesystem::create_directories(FilesDir());
    const std::string script = std::string(SORVANE_SOURCE_DIR) + "/tests/web/web_server.py";
    std::vector<std::string> args{"/usr/bin/python3", script,       "--files", FilesDir().string(),
                                  "--log",            (dir_ / "log.jsonl").string(), "--exit-on-stdin-eof"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    int in[2];
    if (pipe(out) != 0) return;
    if (pipe(in) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    std::string first;
    for (int waited = 0; waited < 100 && first.find('\n') == std::string::npos; ++waited) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[128];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        first.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    std::sscanf(first.c_str(), "http %d", &port);
}

WebServer::~WebServer() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string WebServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<QJsonObject> WebServer::Log() const {
    std::vector<QJsonObject> records;
    std::ifstream in(dir_ / "log.jsonl");
    std::string line;
    while (std::getline(in, line)) records.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return records;
}

std::vector<std::string> WebServer::Requests() const {
    std::vector<std::string> out;
    for (const QJsonObject& r : Log()) {
        std::string line = r.value("method").toString().toStdString() + " " + r.value("path").toString().toStdString();
        const std::string query = r.value("query").toString().toStdString();
        if (!query.empty()) line += "?" + query;
        out.push_back(line);
    }
    return out;
}

}  // namespace sorv::test
