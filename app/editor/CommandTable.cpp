/*
 * Describes the main window's menu bar, its two pop-up menus and its tool bar as constant tables
 * of plain entries, so what exists and how it is labelled is known without any widget. Each
 * MenuEntry names its holding menu by name, and every Menu entry comes before the entries that
 * name it, so a builder walking a table in order meets a submenu before its children. The
 * accessors hand the tables out as spans. CommandAvailable says which commands this build can run,
 * and FindMenuEntry searches the three menu tables by component name.
 */
#include "editor/CommandTable.h"

#include <array>
#include <cstring>

namespace sorv {

namespace {

using K = MenuKind;
using C = Command;

// Fields run kind, name, parent, caption, shortcut, command, breakColumn. Top-level menus have
// parent "", while nested menus such as mnCDDB and mnCopyFirst name mnTag as their parent and are
// followed by their own items. Menu, Separator and Slot entries all carry Command::None, so only
// Item entries trigger a command. Non-empty names are distinct across all three tables, which
// makes FindMenuEntry's first match the only one. Each name is also the item's key in the shortcut
// settings, so renaming an entry changes which saved shortcut it picks up.
constexpr MenuEntry kMainMenu[] = {
    {K::Menu, "mnFile", "", "ファイル(&F)", "", C::None, false},
    {K::Item, "miSave", "mnFile", "タグの保存(&S)", "Ctrl+S", C::Save, false},
    {K::Item, "miRewrite", "mnFile", "タグの再書き込み(&R)", "Ctrl+R", C::Rewrite, false},
    {K::Separator, "", "mnFile", "", "", C::None, false},
    {K::Slot, "miExport", "mnFile", "エクスポート(&E)", "", C::None, false},
    {K::Slot, "miImport", "mnFile", "インポート(&I)", "", C::None, false},
    {K::Separator, "", "mnFile", "", "", C::None, false},
    {K::Item, "miExit", "mnFile", "終了(&X)", "Alt+F4", C::Exit, false},

    {K::Menu, "mnList", "", "リスト(&L)", "", C::None, false},
    {K::Item, "miAdd", "mnList", "ファイルを追加する(&O)", "Ctrl+O", C::Add, false},
    {K::Item, "miClear", "mnList", "リストのクリア(&E)", "Ctrl+E", C::Clear, false},
    {K::Separator, "", "mnList", "", "", C::None, false},
    {K::Item, "miSelectAll", "mnList", "全て選択(&A)", "Ctrl+A", C::SelectAll, false},
    {K::Item, "miInvertSel", "mnList", "選択を反転(&I)", "Ctrl+I", C::InvertSel, false},
    {K::Separator, "", "mnList", "", "", C::None, false},
    {K::Item, "miUp", "mnList", "選択トラックを一つ上へ移動(&U)", "Ctrl+Up", C::Up, false},
    {K::Item, "miDown", "mnList", "選択トラックを一つ下へ移動(&D)", "Ctrl+Down", C::Down, false},
    {K::Separator, "", "mnList", "", "", C::None, false},
    {K::Item, "miPlay", "mnList", "選択中のメディアを再生(&P)", "Ctrl+P", C::Play, false},
    {K::Item, "miStop", "mnList", "再生中のメディアを停止(&S)", "Ctrl+T", C::Stop, false},
    {K::Separator, "", "mnList", "", "", C::None, false},
    {K::Item, "miFolderView", "mnList", "フォルダビューの表示/非表示(&F)", "Ctrl+H", C::FolderView, false},

    {K::Menu, "mnTag", "", "タグ(&T)", "", C::None, false},
    {K::Menu, "mnCDDB", "mnTag", "C&DDB", "", C::None, false},
    {K::Item, "miCDDB", "mnCDDB", "アルバム検索(&S)", "F5", C::GetCDDB, false},
    {K::Item, "miRegister", "mnCDDB", "アルバム情報をサーバーへ登録する(&R)", "Ctrl+W", C::RegisterCDDB, false},
    {K::Separator, "", "mnCDDB", "", "", C::None, false},
    {K::Item, "miShowRanking", "mnCDDB", "ランキングを見る(&R)", "F6", C::ShowRanking, false},
    {K::Menu, "mnCopyFirst", "mnTag", "先頭トラックのデータを全トラックにコピー(&C)", "", C::None, false},
    {K::Item, "miCopyArtist", "mnCopyFirst", "アーティスト名(&R)", "", C::CopyArtist, false},
    {K::Item, "miCopyAlbum", "mnCopyFirst", "アルバム名(&A)", "", C::CopyAlbum, false},
    {K::Item, "miCopyYear", "mnCopyFirst", "年(&Y)", "", C::CopyYear, false},
    {K::Item, "miCopyComment", "mnCopyFirst", "コメント(&C)", "", C::CopyComment, false},
    {K::Item, "miCopyGenre", "mnCopyFirst", "ジャンル(&G)", "", C::CopyGenre, false},
    {K::Separator, "", "mnCopyFirst", "", "", C::None, false},
    {K::Item, "miCopyEmAll", "mnCopyFirst", "上メニューの項目全て（&L）", "Ctrl+D", C::CopyEmAll, false},
    {K::Item, "miTrackNo", "mnTag", "トラック番号を順番に振る(&G)", "Ctrl+G", C::TrackNo, false},
    {K::Item, "miPluralPaste", "mnTag", "複数トラックへ貼り付け(&P)", "Ctrl+Shift+V", C::PluralPaste, false},
    {K::Item, "miRename", "mnTag", "ファイル名の一括変更(&F)", "Ctrl+F", C::Rename, false},
    {K::Item, "miReadings", "mnTag", "読みを自動入力(&Y)", "", C::Readings, false},
    {K::Item, "miRepairMojibake", "mnTag", "文字化けを修復(&M)...", "", C::RepairMojibake, false},

    {K::Menu, "mnFunction", "", "機能(&C)", "", C::None, false},
    {K::Menu, "mnArtwork", "mnFunction", "アートワーク(&A)", "", C::None, false},
    {K::Item, "miGetArtwork", "mnArtwork", "選択項目のアートワークを取得する(&G)", "F9", C::GetArtwork, false},
    {K::Slot, "miLine", "mnFunction", "", "", C::None, false},

    {K::Menu, "mnSetting", "", "設定(&S)", "", C::None, false},
    {K::Item, "miOption", "mnSetting", "オプション(&O)", "F8", C::Option, false},
    {K::Item, "miListPlugin", "mnSetting", "プラグイン一覧(&L)", "Ctrl+L", C::ListPlugin, false},
    // Add-ins put their settings after this line (shown once something follows it).
    {K::Separator, "", "mnSetting", "", "", C::None, false},

    {K::Menu, "mnHelp", "", "ヘルプ(&H)", "", C::None, false},
    {K::Item, "miVersion", "mnHelp", "バージョン情報(&V)", "F1", C::Version, false},
};

// Entries with parent "" sit at the pop-up's root. Commands shared with the main menu (Clear,
// InvertSel, PluralPaste, TrackNo, Play, Stop and the copy-first group) appear again under their
// own pm or miPopup names with the same default shortcuts, so each copy has its own settings key.
// pmCopyFirst is the only entry in any table with breakColumn set, so the pop-up starts a new
// column there.
constexpr MenuEntry kEditingPopup[] = {
    {K::Item, "miUndo", "", "元に戻す(&Z)", "", C::Undo, false},
    {K::Separator, "", "", "", "", C::None, false},
    {K::Item, "miCut", "", "切り取り(&X)", "", C::Cut, false},
    {K::Item, "miCopy", "", "コピー(&C)", "", C::Copy, false},
    {K::Item, "miPaste", "", "貼り付け(&V)", "", C::Paste, false},
    {K::Item, "miErase", "", "削除(&E)", "", C::Erase, false},
    {K::Item, "pmPluralPaste", "", "複数トラックへ貼り付け(&P)", "Ctrl+Shift+V", C::PluralPaste, false},
    {K::Separator, "", "", "", "", C::None, false},
    {K::Item, "miDelete", "", "項目の削除(&D)", "Ctrl+Del", C::Delete, false},
    {K::Item, "pmClear", "", "リストのクリア(&E)", "Ctrl+E", C::Clear, false},
    {K::Item, "pmInvertSel", "", "項目選択の反転(&I)", "Ctrl+I", C::InvertSel, false},
    {K::Separator, "", "", "", "", C::None, false},
    {K::Menu, "mnTagEdit", "", "タグ編集(&T)", "", C::None, false},
    {K::Item, "miCopyTitle", "mnTagEdit", "ファイル名部分をタイトルにコピー", "Ctrl+Shift+C", C::CopyTitle, false},
    {K::Item, "miNumFileName", "mnTagEdit", "選択項目のファイル名に連番を付ける", "Ctrl+N", C::SerialNumber, false},
    {K::Item, "miRemoveFile", "", "ファイルを削除(&R)", "Shift+Del", C::DeleteFile, false},
    {K::Item, "miMoveFile", "", "ファイルを移動(&M)", "Ctrl+M", C::MoveFile, false},
    {K::Separator, "", "", "", "", C::None, false},
    {K::Item, "miPopupPlay", "", "選択中のメディアを再生(&P)", "Ctrl+P", C::Play, false},
    {K::Item, "miPopupStop", "", "再生中のメディアを停止(&S)", "Ctrl+T", C::Stop, false},
    {K::Menu, "pmCopyFirst", "", "先頭トラックのデータを全トラックにコピー(&C)", "", C::None, true},
    {K::Item, "pmCopyArtist", "pmCopyFirst", "アーティスト名(&R)", "", C::CopyArtist, false},
    {K::Item, "pmCopyAlbum", "pmCopyFirst", "アルバム名(&A)", "", C::CopyAlbum, false},
    {K::Item, "pmCopyYear", "pmCopyFirst", "年(&Y)", "", C::CopyYear, false},
    {K::Item, "pmCopyComment", "pmCopyFirst", "コメント(&C)", "", C::CopyComment, false},
    {K::Item, "pmCopyGenre", "pmCopyFirst", "ジャンル(&G)", "", C::CopyGenre, false},
    {K::Separator, "", "pmCopyFirst", "", "", C::None, false},
    {K::Item, "pmCopyEmAll", "pmCopyFirst", "上メニューの項目全て（&L）", "Ctrl+D", C::CopyEmAll, false},
    {K::Menu, "mnCharset", "", "文字コード編集モード変更(&E)", "", C::None, false},
    {K::Item, "miModeShiftJIS", "mnCharset", "&ShiftJIS", "", C::ModeShiftJIS, false},
    {K::Item, "miModeUTF8", "mnCharset", "&UTF-8", "", C::ModeUTF8, false},
    {K::Item, "miModeWindows1252", "mnCharset", "&Windows-1252", "", C::ModeWindows1252, false},
    {K::Separator, "", "mnCharset", "", "", C::None, false},
    {K::Item, "miConvToShiftJIS", "mnCharset", "S&hiftJISに変換", "", C::ConvToShiftJIS, false},
    {K::Item, "miConvToUTF8", "mnCharset", "UTF-8に変換", "", C::ConvToUTF8, false},
    {K::Item, "miConvToWindows1252", "mnCharset", "Windows-1252に変換", "", C::ConvToWindows1252, false},
    {K::Item, "pmTrackNo", "", "トラック番号を順番に振る(&G)", "Ctrl+G", C::TrackNo, false},
};

// A flat pop-up: every entry sits at its root.
constexpr MenuEntry kShellTreePopup[] = {
    {K::Item, "miForceFolder", "", "選択フォルダ以下のファイルを全てリストに追加する(&F)", "", C::ForceFolder, false},
    {K::Item, "miUpdateFolderView", "", "フォルダを更新する(&R)", "F5", C::UpdateFolderView, false},
    {K::Separator, "", "", "", "", C::None, false},
    {K::Item, "miOpenWithExplorer", "", "エクスプローラで開く(&E)", "", C::OpenWithExplorer, false},
};

// Entries with Command::None are separators and have an empty hint and icon. Each hint spells its
// default shortcut out inside the fixed text, and the order of the entries is the order of the
// buttons.
constexpr ToolButtonEntry kToolBar[] = {
    {C::Clear, "リストのクリア(Ctrl+E)", "edit-clear"},
    {C::Add, "ファイルを追加する(Ctrl+O)", "document-open"},
    {C::Save, "タグの保存(Ctrl+S)", "document-save"},
    {C::Delete, "項目の削除(Ctrl+Del)", "list-remove"},
    {C::None, "", ""},
    {C::Up, "選択トラックを一つ上へ移動(Ctrl+Up)", "go-up"},
    {C::Down, "選択トラックを一つ下へ移動(Ctrl+Down)", "go-down"},
    {C::None, "", ""},
    {C::CopyEmAll, "先頭トラックのデータを全トラックにタイトルとトラック番号以外コピー(Ctrl+D)", "edit-copy"},
    {C::TrackNo, "トラック番号を順番に振る(Ctrl+G)", "format-list-ordered"},
    {C::Rename, "ファイル名の一括変更(Ctrl+F)", "edit-rename"},
    {C::None, "", ""},
    {C::GetCDDB, "アルバム検索(F5)", "media-optical"},
    {C::GetArtwork, "選択項目のアートワークを取得する(F9)", "image-x-generic"},
    {C::None, "", ""},
    {C::Play, "選択中のメディアを再生(Ctrl+P)", "media-playback-start"},
    {C::Stop, "再生中のメディアを停止(Ctrl+T)", "media-playback-stop"},
};

}  // namespace

// Each constexpr array has static storage and converts to a span over all its elements, so the
// returned spans stay valid for the whole run and callers may keep them.
std::span<const MenuEntry> MainMenuEntries() {
    return kMainMenu;
}
std::span<const MenuEntry> EditingPopupEntries() {
    return kEditingPopup;
}
std::span<const MenuEntry> ShellTreePopupEntries() {
    return kShellTreePopup;
}
std::span<const ToolButtonEntry> ToolBarEntries() {
    return kToolBar;
}

// Every enumerator of Command other than None has a case below, so None, or any value outside the
// enum, is the only one that reaches default. A new enumerator stays disabled in the menus until a
// case is added here.
bool CommandAvailable(Command command) {
    switch (command) {
        case C::Save:
        case C::Rewrite:
        case C::Exit:
        case C::Add:
        case C::Clear:
        case C::FolderView:
        case C::ListPlugin:
        case C::GetCDDB:
        case C::RegisterCDDB:
        case C::Play:
        case C::Stop:
        case C::Option:
        case C::ForceFolder:
        case C::UpdateFolderView:
        case C::OpenWithExplorer:
        // Track editing commands and file operations
        case C::SelectAll:
        case C::InvertSel:
        case C::Up:
        case C::Down:
        case C::CopyArtist:
        case C::CopyAlbum:
        case C::CopyYear:
        case C::CopyComment:
        case C::CopyGenre:
        case C::CopyEmAll:
        case C::TrackNo:
        case C::PluralPaste:
        case C::Rename:
        case C::Readings:
        case C::RepairMojibake:
        case C::Undo:
        case C::Cut:
        case C::Copy:
        case C::Paste:
        case C::Erase:
        case C::Delete:
        case C::CopyTitle:
        case C::SerialNumber:
        case C::DeleteFile:
        case C::MoveFile:
        case C::ModeShiftJIS:
        case C::ModeUTF8:
        case C::ConvToShiftJIS:
        case C::ConvToUTF8:
        case C::ModeWindows1252:
        case C::ConvToWindows1252:
        case C::GetArtwork:
        case C::ShowRanking:
        case C::Version:
            return true;
        default:
            return false;
    }
}

// A null or empty name returns nullptr at once, so separators, whose name is "", are never
// matched.
const MenuEntry* FindMenuEntry(const char* name) {
    if (!name || !*name) return nullptr;
    // Searches the main menu, then the editing pop-up, then the folder tree pop-up. strcmp makes
    // the match exact and case-sensitive, and the returned pointer points into a static table.
    for (auto table : {MainMenuEntries(), EditingPopupEntries(), ShellTreePopupEntries()})
        for (const MenuEntry& e : table)
            if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

}  // namespace sorv
