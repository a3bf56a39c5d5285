#pragma once
// Helpers of the tag plug-ins' tests: a plug-in loaded the way the host loads it, its field
// descriptors checked against a table, and the external tools (ffmpeg, mutagen) results
// are checked with.
#include <filesystem>
#include <string>
#include <vector>

#include "TagEditorLibConsts.h"

namespace sorv::test {

// A plug-in of the build's bin/plugins opened with dlopen; `handle` is null when it
// cannot be loaded.
struct PluginLibrary {
    explicit PluginLibrary(const std::string& fileName);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    void* handle = nullptr;
    std::string error;  // dlerror() when it did not load
    TInitializeProc Initialize = nullptr;
    TGetLibInfoProc GetLibInfo = nullptr;
    TShowConfigProc ShowConfig = nullptr;
    TGetTagInfoProc GetTagInfo = nullptr;
    TSetTagInfoProc SetTagInfo = nullptr;
    TGetTagFieldInfoProc GetTagFieldInfo = nullptr;
};

// One expected field descriptor; `caption` as the descriptor holds it (code page 932).
struct WantField {
    std::string name;
    std::string caption;
    int32_t type, editable, visible;
};
// GetTagFieldInfo into 32 records gives exactly `want`, the list field ("genre") and no
// other with ExtraData, and into 4 records never writes past them. Returns the
// descriptors for further checks.
std::vector<TTagFieldRec> ExpectFieldDescriptors(const PluginLibrary& plugin, const std::vector<WantField>& want);

std::u16string Utf16(const std::string& utf8);

// Output of a shell command (its exit status in `status`).
std::string Shell(const std::string& command, int* status = nullptr);
std::string Quote(const std::filesystem::path& p);
bool HaveFfmpeg();  // ffmpeg and ffprobe
bool HaveMutagen();
// md5 of the audio stream copied out by ffmpeg (identical media gives identical sums).
std::string AudioMd5(const std::filesystem::path& file);

}  // namespace sorv::test
