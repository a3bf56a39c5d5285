#pragma once
// The main window's command table: every menu, pop-up menu and tool button with its
// caption, default shortcut and hint, independent of any widget. The window builds its
// menus by walking these tables; the options dialog and the "Shortcut" settings section
// find items by their names.
#include <span>

namespace sorv {

enum class Command {
    None,
    // File
    Save,
    Rewrite,
    Exit,
    // List
    Add,
    Clear,
    SelectAll,
    InvertSel,
    Up,
    Down,
    Play,
    Stop,
    FolderView,
    // Tag
    GetCDDB,
    RegisterCDDB,
    ShowRanking,
    CopyArtist,
    CopyAlbum,
    CopyYear,
    CopyComment,
    CopyGenre,
    CopyEmAll,
    TrackNo,
    PluralPaste,
    Rename,
    Readings,
    // Functions, settings, help
    GetArtwork,
    Option,
    ListPlugin,
    Version,
    // Editing pop-up
    Undo,
    Cut,
    Copy,
    Paste,
    Erase,
    Delete,
    CopyTitle,
    SerialNumber,
    DeleteFile,
    MoveFile,
    ModeShiftJIS,
    ModeUTF8,
    ConvToShiftJIS,
    ConvToUTF8,
    ModeWindows1252,
    ConvToWindows1252,
    // Folder tree pop-up
    ForceFolder,
    UpdateFolderView,
    OpenWithExplorer,
    // Tag (added later)
    RepairMojibake,
};

enum class MenuKind {
    Menu,       // a (sub)menu; its entries follow it with `parent` = its name
    Item,       // a command
    Separator,  // a line
    Slot,       // a named empty menu/marker that add-ins fill (Export, Import, the line in Functions)
};

struct MenuEntry {
    MenuKind kind;
    const char* name;      // component name; the key of the item in the "Shortcut" section
    const char* parent;    // name of the holding menu; "" for the menu bar or the pop-up's root
    const char* caption;   // UTF-8; "&X" marks the mnemonic
    const char* shortcut;  // default shortcut in portable text ("Ctrl+S"), "" for none
    Command command;
    bool breakColumn;  // starts a new column of the menu
};

struct ToolButtonEntry {
    Command command;  // Command::None for a separator
    const char* hint;
    const char* icon;  // freedesktop icon-theme name, used when the theme has it
};

// The main menu, the grids' pop-up `miEditing` and the folder tree's pop-up `pmShellTree`,
// in display order; a Menu entry comes before its children.
std::span<const MenuEntry> MainMenuEntries();
std::span<const MenuEntry> EditingPopupEntries();
std::span<const MenuEntry> ShellTreePopupEntries();
std::span<const ToolButtonEntry> ToolBarEntries();

// Whether this build carries out the command. Commands whose features are not built yet
// stay in the menus, disabled.
bool CommandAvailable(Command command);

// Looks an entry of any of the three menus up by its component name (nullptr if none).
const MenuEntry* FindMenuEntry(const char* name);

}  // namespace sorv
