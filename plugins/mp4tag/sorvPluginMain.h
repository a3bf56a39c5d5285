// The MP4 plug-in object: library information, field descriptors and the mapping between
// the interface's value records and TMP4Tag.
#pragma once

#include <array>

#include "sorvPlugin.h"

namespace sorv::plugin {

class TSorvPluginMain final : public TSorvPlugin {
public:
    int32_t Initialize(const HostServices* services) override;
    int32_t GetLibInfo(int32_t index, char* buffer, int32_t maxLength) override;
    int32_t ShowConfig() override;
    int32_t GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count) override;
    int32_t SetTagInfo(const char16_t* fileName, TTagInfo* values) override;
    int32_t GetTagFieldInfo(TTagFieldList* fields, int32_t count) override;

    // Host services looked up by Initialize; held, never called by this plug-in.
    void* AddinMenu = nullptr;
    void* GetTrackDataInfo = nullptr;
    std::array<void*, 10> TrackDataTable{};
};

// The genre choices of the "genre" field: the first 147 names of the plug-in's table.
TTagListData* GenreChoices();

}  // namespace sorv::plugin
