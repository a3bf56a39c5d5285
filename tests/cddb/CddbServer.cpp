#include "CddbServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace sorv::test {

std::filesystem::path CddbTestDir() {
    return std::filesystem::path(SORVANE_SOURCE_DIR) / "tests" / "cddb";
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
    // The server announces its ports on its first line: "cddbp N http M".
    std::string first;
    for (int waited = 0; waited < 100 && first.find('\n') == std::string::npos; ++waited) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        first.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    std::sscanf(first.c_str(), "cddbp %d http %d", &cddbPort, &httpPort);
}

CddbServer::~CddbServer() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::vector<QJsonObject> CddbServer::Log() const {
    std::vector<QJsonObject> records;
    std::ifstream in(dir_ / "log.jsonl");
    std::string line;
    while (std::getline(in, line)) records.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return records;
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
