// Sorvane add-in services: what a tag plug-in reaches through HostServices::GetService
// to add commands to the main window and to read and change the listed tracks.
#pragma once

#include "TagEditorLibConsts.h"

// Service names registered by the host before any plug-in is loaded.
inline constexpr const char* AddinMenuServiceName = "AddinMenu";
inline constexpr const char* GetTrackDataInfoServiceName = "GetTrackDataInfo";

// Where "AddinMenu" places a command.
enum TAddinPlacement : int32_t {
    apExportMenu = 0,   // File > Export submenu
    apImportMenu = 1,   // File > Import submenu
    apFunctionMenu = 2, // Functions menu, after its separator
    apTagEditMenu = 3,  // grid popup > Tag edit submenu
    apSettingsMenu = 4, // Settings menu, after its last separator
    apToolButton = 5,   // a new tool button at the right end of the tool bar
};

// Image kinds of "AddinMenu".
enum TAddinImageKind : int32_t {
    aiNone = -1,
    aiIcon = 1,    // image handle: an icon, taken over by the host
    aiBitmap = 2,  // image handle: a bitmap, top-left pixel transparent, taken over by the host
};

using TAddinProc = void(TAGEDITOR_CALL*)();

// "AddinMenu": placement, component name (or null), caption (8-bit), procedure,
// image kind, image handle. Returns 0.
using TAddinMenuProc = int32_t(TAGEDITOR_CALL*)(int32_t placement, const char* name, const char* caption,
                                                TAddinProc proc, int32_t imageKind, void* imageHandle);

// The ten track-access entry points filled by "GetTrackDataInfo". Rows index the
// host's track list from 0 and are not checked.
struct TrackDataTable {
    int32_t(TAGEDITOR_CALL* GetTrackCount)();
    int32_t(TAGEDITOR_CALL* GetTrackFields)(int32_t row, TTagFieldList* fields, int32_t maxCount);
    int32_t(TAGEDITOR_CALL* GetTrackValue)(int32_t row, const char* name, TTagInfoRec* buffer);
    int32_t(TAGEDITOR_CALL* SetTrackValue)(int32_t row, TTagInfoRec value);
    int32_t(TAGEDITOR_CALL* IsTrackSelected)(int32_t row);
    int32_t(TAGEDITOR_CALL* GetEditingField)(int32_t* row, char* buffer, int32_t maxLength);
    int32_t(TAGEDITOR_CALL* GetTrackFileName)(int32_t row, char* buffer, int32_t maxLength);
    int32_t(TAGEDITOR_CALL* DeleteListTrack)(int32_t row);
    int32_t(TAGEDITOR_CALL* AddListFile)(const char* path);
    int32_t(TAGEDITOR_CALL* ReloadList)();
};
static_assert(sizeof(TrackDataTable) == 10 * sizeof(void*), "TrackDataTable is ten entry points");

// "GetTrackDataInfo": fills the caller's table.
using TGetTrackDataInfoProc = int32_t(TAGEDITOR_CALL*)(TrackDataTable* table);
