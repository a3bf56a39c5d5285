#pragma once
// Helpers shared by the test executables.
#include <QString>
#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/MessageService.h"

namespace sorv::test {

// A message service that records every box and answers from a script, in order.
// When the script runs out it answers like the headless default and counts that as
// unexpected, so a test can assert that no unplanned box appeared.
class ScriptedMessages final : public IMessageService {
public:
    struct Shown {
        QString text;
        QString caption;
        MsgIcon icon;
        MsgButtons buttons;
    };

    ScriptedMessages();
    ~ScriptedMessages() override;

    void Answer(MsgResult result) { script_.push_back(result); }
    MsgResult Show(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) override;

    std::vector<Shown> shown;
    int unexpected = 0;

private:
    std::deque<MsgResult> script_;
    IMessageService* previous_;
};

// A fresh temporary folder, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::filesystem::path CorpusDir();      // ../shared/corpus
std::filesystem::path TestDataDir();    // tests/data
std::filesystem::path BinDir();         // the build's bin/ (the program, plugins/)
std::filesystem::path SourceDir();      // the checkout
std::filesystem::path TestPluginDir();  // the build's tests/plugins (the test plug-ins)
std::filesystem::path TestWorkDir();    // the build's tests/
std::filesystem::path CliPath();        // the built sorvane-cli

// A path as the QString the core takes (UTF-8 on disk).
inline QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Seconds from `since` to now, for a test's bounds on how long a call may take.
inline double SecondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace sorv::test
