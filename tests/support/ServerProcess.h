#pragma once
// A test server run as a child process: started with a pipe on its standard input (the
// server exits when that closes) and one on its standard output, where it announces its
// ports on its first line. Stopped when the object goes.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sorv::test {

class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() {
        if (stdinFd_ >= 0) close(stdinFd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    // Runs args (args[0] is the program's path) and returns the first line it writes,
    // waiting up to ten seconds; empty when it could not be started or said nothing.
    std::string Start(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        int in[2];
        if (pipe(out) != 0) return {};
        if (pipe(in) != 0) {
            close(out[0]);
            close(out[1]);
            return {};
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
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            first.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        return first;
    }

private:
    int pid_ = -1;
    int stdinFd_ = -1;
};

// The records of a log written as one JSON object per line.
inline std::vector<QJsonObject> ReadJsonLines(const std::filesystem::path& file) {
    std::vector<QJsonObject> records;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) records.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return records;
}

}  // namespace sorv::test
