/*
 * Opens a plug-in from the build's plugins folder with dlopen and looks up six entry points by
 * name; any that is missing stays null, and the destructor calls dlclose. ExpectFieldDescriptors
 * calls GetTagFieldInfo through the SDK's counted arrays and compares the result with a table.
 * Shell runs commands through popen, and the ffmpeg, mutagen and md5 helpers build on it, quoting
 * paths with Quote.
 */
#include "PluginTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QString>
#include <cstdio>

#include "TestSupport.h"

namespace sorv::test {

PluginLibrary::PluginLibrary(const std::string& fileName) {
    const std::filesystem::path so = BinDir() / "plugins" / fileName;
    // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so plug-ins loaded side by
    // side in one test do not bind to each other's symbols.
    handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        error = e ? e : "dlopen failed";
        return;
    }
    Initialize = reinterpret_cast<TInitializeProc>(dlsym(handle, "Initialize"));
    GetLibInfo = reinterpret_cast<TGetLibInfoProc>(dlsym(handle, "GetLibInfo"));
    ShowConfig = reinterpret_cast<TShowConfigProc>(dlsym(handle, "ShowConfig"));
    GetTagInfo = reinterpret_cast<TGetTagInfoProc>(dlsym(handle, "GetTagInfo"));
    SetTagInfo = reinterpret_cast<TSetTagInfoProc>(dlsym(handle, "SetTagInfo"));
    GetTagFieldInfo = reinterpret_cast<TGetTagFieldInfoProc>(dlsym(handle, "GetTagFieldInfo"));
}

PluginLibrary::~PluginLibrary() {
    if (handle) dlclose(handle);
}

std::vector<TTagFieldRec> ExpectFieldDescriptors(const PluginLibrary& plugin, const std::vector<WantField>& want) {
    // The address of the array is passed, so the call may replace it; FreeCountedArray then frees
    // whatever pointer `fields` holds after the call.
    TTagFieldRec* fields = AllocCountedArray<TTagFieldRec>(32);
    const int32_t n = plugin.GetTagFieldInfo(&fields, 32);
    EXPECT_EQ(n, static_cast<int32_t>(want.size()));
    // The copy is clamped to 0..32: an n of -1 copies nothing, and an n of 40 copies only the 32
    // records that were allocated.
    std::vector<TTagFieldRec> out(fields, fields + std::max(0, std::min(n, 32)));
    FreeCountedArray(fields);
    for (std::size_t i = 0; i < std::min(out.size(), want.size()); ++i) {
        const TTagFieldRec& f = out[i];
        const WantField& w = want[i];
        EXPECT_EQ(std::string(f.Name), w.name);
        EXPECT_EQ(std::string(f.Caption), w.caption) << w.name;
        EXPECT_EQ(f.ValueType, w.type) << w.name;
        EXPECT_EQ(f.Editable, w.editable) << w.name;
        EXPECT_EQ(f.Visible, w.visible) << w.name;
        // Only the descriptor named "genre" may carry a non-null ExtraData; every other field must
        // leave it null.
        EXPECT_EQ(f.ExtraData != nullptr, w.name == "genre") << w.name;
    }
    // A smaller array is never overrun.
    TTagFieldRec* four = AllocCountedArray<TTagFieldRec>(4);
    // With room for only 4 records, the call must report 4, the capacity, not the plug-in's full
    // field count.
    EXPECT_EQ(plugin.GetTagFieldInfo(&four, 4), 4);
    FreeCountedArray(four);
    return out;
}

std::u16string Utf16(const std::string& utf8) {
    return QString::fromStdString(utf8).toStdU16String();
}

// fread repeats until EOF, and pclose then returns the wait status, not a bare exit code. If popen
// fails, the output is empty and `status` is left unchanged.
std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// Wraps the path in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen); for example, it's becomes 'it'\''s'.
std::string Quote(const std::filesystem::path& p) {
    std::string s = "'";
    for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// The static is set only once, so the probe runs once per process; the tools count as present only
// if the output is exactly "yes\n".
bool HaveFfmpeg() {
    static const bool have =
        Shell("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1 && echo yes") == "yes\n";
    return have;
}

bool HaveMutagen() {
    static const bool have = Shell("/usr/bin/python3 -c 'import mutagen' 2>/dev/null && echo yes") == "yes\n";
    return have;
}

std::string AudioMd5(const std::filesystem::path& file) {
    return Shell("ffmpeg -v error -i " + Quote(file) + " -map 0:a -c copy -f md5 - 2>/dev/null");
}

}  // namespace sorv::test
