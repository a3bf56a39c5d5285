/*
 * While it lives, ScriptedMessages is the installed message service, and its destructor puts back
 * the one it replaced, so nested instances must be destroyed in reverse order. TempDir makes a
 * unique folder with mkdtemp and later removes it with everything inside. The remaining functions
 * return paths fixed by the build, or read or write whole files as raw bytes and throw on failure.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorv::test {

// previous_ takes the service that SetMessageService returns, so the destructor can put it back.
ScriptedMessages::ScriptedMessages() : previous_(SetMessageService(this)) {}

ScriptedMessages::~ScriptedMessages() { SetMessageService(previous_); }

MsgResult ScriptedMessages::Show(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) {
    shown.push_back({text, caption, icon, buttons});
    if (!script_.empty()) {
        MsgResult r = script_.front();
        script_.pop_front();
        return r;
    }
    // Once the script is used up, each box counts as unexpected and gets a fixed answer: Ok gives
    // Ok, YesNo gives No, AbortRetryIgnore gives Abort, and any other button set gives Cancel.
    ++unexpected;
    switch (buttons) {
        case MsgButtons::Ok: return MsgResult::Ok;
        case MsgButtons::YesNo: return MsgResult::No;
        case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
        default: return MsgResult::Cancel;
    }
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sorvane-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in tmpl's own buffer, so afterwards tmpl holds the name of the
    // folder it created.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Give back write permission first so that read-only test folders can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Only folders get their permissions restored, because deleting an entry needs write and
        // search permission on its parent, not on the entry. Every error goes into ec, so the
        // destructor never throws.
        if (it->is_directory(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The iterator does not visit path_ itself, so its permissions are restored separately before
    // removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path CorpusDir() { return SORVANE_CORPUS_DIR; }
std::filesystem::path TestDataDir() { return SORVANE_TEST_DATA_DIR; }
std::filesystem::path BinDir() { return SORVANE_BIN_DIR; }

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failed open and a failed write both end in the
    // same exception.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}
std::filesystem::path SourceDir() {
    return SORVANE_SOURCE_DIR;
}
std::filesystem::path TestPluginDir() {
    return SORVANE_TEST_PLUGIN_DIR;
}
std::filesystem::path TestWorkDir() {
    // The build's tests folder sits beside bin, under the same parent.
    return BinDir().parent_path() / "tests";
}
std::filesystem::path CliPath() {
    return BinDir() / "sorvane-cli";
}

}  // namespace sorv::test
