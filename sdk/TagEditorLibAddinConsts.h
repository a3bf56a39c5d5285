// Sorvane add-in services: what a tag plug-in reaches through HostServices::GetService
// to add commands to the main window and to read and change the listed tracks.
//
// Any tag plug-in can be an add-in: there is no separate kind of library. Look both
// services up in Initialize (the host registers them before it loads any plug-in) and
// keep what they give you; everything stays valid for the life of the process.
//
//     #include <TagEditorLibAddinConsts.h>
//
//     static TrackDataTable tracks;
//     static void TAGEDITOR_CALL SayHello() {
//         int32_t row = -1;
//         char field[256];
//         tracks.GetEditingField(&row, field, sizeof field);
//         ...
//     }
//
//     TAGEDITOR_EXPORT int32_t Initialize(const HostServices* services) {
//         auto menu = reinterpret_cast<TAddinMenuProc>(services->GetService(AddinMenuServiceName));
//         auto table = reinterpret_cast<TGetTrackDataInfoProc>(services->GetService(GetTrackDataInfoServiceName));
//         if (table) table(&tracks);
//         if (menu) menu(apFunctionMenu, "myHello", "Hello", &SayHello, aiNone, nullptr);
//         return 0;
//     }
//
// GetService answers null for a service the host does not offer (sorvane-cli, for one,
// offers neither): check before calling.
//
// Rules for every call below:
//   * Call on the thread that called Initialize or your command procedure (the user
//     interface thread), from inside Initialize or a command procedure. Nothing here is
//     safe to call from other threads.
//   * 8-bit texts (captions, field names, paths) are NUL-terminated and in code page 932
//     (Shift-JIS); "filename" values are UTF-8. Image paths are UTF-8 (see TAddinImageKind).
//   * Nothing is thrown across this interface. A refused call returns -1 ("AddinMenu")
//     or -100 (track entries); the host frees nothing you pass in.
#pragma once

#include "TagEditorLibConsts.h"

// Service names registered by the host before any plug-in is loaded.
inline constexpr const char* AddinMenuServiceName = "AddinMenu";
inline constexpr const char* GetTrackDataInfoServiceName = "GetTrackDataInfo";

// Where "AddinMenu" places a command. Commands appear in the order they were added, and
// the commands of several add-ins in the order the plug-ins were loaded.
enum TAddinPlacement : int32_t {
    apExportMenu = 0,    // "ファイル(&F)" > "エクスポート(&E)"
    apImportMenu = 1,    // "ファイル(&F)" > "インポート(&I)"
    apFunctionMenu = 2,  // "機能(&C)", after its separator
    apTagEditMenu = 3,   // the grids' pop-up menu > "タグ編集(&T)"
    apSettingsMenu = 4,  // "設定(&S)", at its end
    apToolButton = 5,    // a new tool button at the right end of the tool bar; the caption
                         // becomes its tooltip
    // Any other value: the command is made (and its name taken) but shown nowhere.
};
// "エクスポート(&E)" and "インポート(&I)" are enabled at start-up only when they hold an item
// once every plug-in is loaded: add to them from Initialize.

// Image kinds of "AddinMenu": what its last argument is.
enum TAddinImageKind : int32_t {
    aiNone = -1,   // no picture; the argument is ignored (pass null)
    aiIcon = 1,    // a `const char*`: NUL-terminated UTF-8 path of an image file (PNG, BMP,
                   // ICO, JPEG...) shown as it is
    aiBitmap = 2,  // the same, with the colour of the image's top-left pixel made transparent
    // Any other value: the host's stock add-in picture; the argument is ignored.
};
// The host reads the image file during the call and keeps a copy; the file and the path
// stay yours. A file that cannot be read gives a command without a picture.

// A command's procedure: no arguments; its result, if any, is ignored. It must not throw.
using TAddinProc = void(TAGEDITOR_CALL*)();

// "AddinMenu"(placement, name, caption, proc, imageKind, image): adds one command.
//   name     null for an unnamed command, otherwise its component name: an identifier
//            (ASCII letter or "_", then letters, digits and "_") that the main window does
//            not use yet. Named menu commands added from Initialize get a node in the
//            options dialog's shortcut editor, and their shortcut is kept in the settings
//            under that name. Tool buttons have no name (the name is checked, then not kept).
//   caption  the menu item's text ("&" marks its access key), or the tool button's tooltip.
//   proc     called when the command is chosen.
//   Returns 0. Returns -1 and adds nothing when the name is not an identifier or is in
//   use (the host then tells the user, naming your library and the name), or when the
//   host has no window to add to.
using TAddinMenuProc = int32_t(TAGEDITOR_CALL*)(int32_t placement, const char* name, const char* caption,
                                                TAddinProc proc, int32_t imageKind, void* image);

// The ten track-access entry points filled by "GetTrackDataInfo". A row is an index into
// the host's track list, 0 to GetTrackCount() - 1; the list changes whenever the user
// opens a folder, so read the count again in every command. A row outside the list
// makes an entry return -100 and copy nothing (GetTrackValue zeroes the buffer).
struct TrackDataTable {
    // The number of listed tracks.
    int32_t(TAGEDITOR_CALL* GetTrackCount)();
    // Copies at most maxCount field descriptors of the track (its plug-in's, then the host's
    // "index", "filename", "charset") into the array *fields points to, which must hold
    // maxCount records. Returns the number copied (0 for maxCount <= 0). ExtraData pointers
    // point into the host or the plug-in: read them, never free or keep them.
    int32_t(TAGEDITOR_CALL* GetTrackFields)(int32_t row, TTagFieldList* fields, int32_t maxCount);
    // Copies the track's value of that field name into the 512-byte buffer and returns 0;
    // with no such value the buffer is all zeros and the result -100.
    int32_t(TAGEDITOR_CALL* GetTrackValue)(int32_t row, const char* name, TTagInfoRec* buffer);
    // Stores value.Value under value.Name, read by the type of the track's descriptor of
    // that name (texts in the track's character set, cut to 255 bytes). Returns 0, or -100
    // when the track has no such field or it is read-only. Either way the grid shows the
    // track's value again and the window is marked modified; files change only when the
    // user saves.
    int32_t(TAGEDITOR_CALL* SetTrackValue)(int32_t row, TTagInfoRec value);
    // -1 when the row is selected in the main grid, 0 otherwise.
    int32_t(TAGEDITOR_CALL* IsTrackSelected)(int32_t row);
    // Stores the row of the cell being edited (-1 when none) and copies the field name of
    // its column into buffer (at most maxLength - 1 bytes and a NUL). Returns the full
    // length of the name.
    int32_t(TAGEDITOR_CALL* GetEditingField)(int32_t* row, char* buffer, int32_t maxLength);
    // Copies the track's full path, in code page 932, as GetEditingField copies; returns
    // its full length (a path longer than the buffer arrives cut).
    int32_t(TAGEDITOR_CALL* GetTrackFileName)(int32_t row, char* buffer, int32_t maxLength);
    // Removes the track from the list (not the file) and refreshes the grids. Returns 0.
    int32_t(TAGEDITOR_CALL* DeleteListTrack)(int32_t row);
    // Appends a path (code page 932) to the list of files as it is, even when it is listed
    // already; nothing is read until ReloadList. Returns 0.
    int32_t(TAGEDITOR_CALL* AddListFile)(const char* path);
    // Reads every listed file again for the current tab and refreshes the grids. Returns 0.
    int32_t(TAGEDITOR_CALL* ReloadList)();
};
static_assert(sizeof(TrackDataTable) == 10 * sizeof(void*), "TrackDataTable is ten entry points");

// "GetTrackDataInfo": fills the caller's table with the ten entry points; returns 0.
using TGetTrackDataInfoProc = int32_t(TAGEDITOR_CALL*)(TrackDataTable* table);
