// The MP4 plug-in object: library information, field descriptors and the mapping between
// the interface's value records and TMP4Tag.
#pragma once

#include <array>

#include "Genres.h"
#include "Mp4Genres.h"
#include "Mp4WalkCache.h"
#include "TagPlugin.h"

namespace sorv::mp4 {

class Mp4Plugin final : public common::TagPlugin {
public:
    Mp4Plugin();

    void Initialize(const HostServices& services) override;
    int32_t GetFields(TTagFieldRec* fields, int32_t count) override;
    int32_t GetTags(const std::string& path, TTagInfoRec* records, int32_t count) override;
    int32_t SetTags(const std::string& path, const TTagInfoRec* records, int32_t count,
                    const common::ExpectedState* expected) override;
    int32_t ListPictures(const std::string& path, std::vector<common::Picture>& out) override;

    // Host services looked up by Initialize; held, never called by this plug-in.
    TRegisterServiceProc RegisterService = nullptr;
    TGetServiceProc GetService = nullptr;
    void* AddinMenu = nullptr;
    void* GetTrackDataInfo = nullptr;
    std::array<void*, 10> TrackDataTable{};

private:
    // The choices of the "genre" field: the first 147 names of the plug-in's table.
    common::ChoiceList<kGenreChoiceCount> genres_;
    // The walks of the files read last, for the saves that follow their reads.
    WalkCache walks_;
};

}  // namespace sorv::mp4
