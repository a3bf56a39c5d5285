#pragma once
// The main window's command logic without any widget: the list of paths, the load and
// save workflows, the save question, the field tabs and the storing of cell edits. The
// window implements IEditorView and forwards its events here; tests drive it with a
// small view of their own.
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "data/CharsetPass.h"
#include "data/FieldIndex.h"
#include "data/Tracks.h"
#include "editor/PathList.h"
#include "host/TagEditorLib.h"

namespace sorv {

class IColumnWidthTarget;
class Session;
class TConfigData;

// What the logic asks of the window.
class IEditorView {
public:
    virtual ~IEditorView() = default;
    // Status panel 1; the text is shown at once (the logic has already replaced an empty text).
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetProgress(int maximum, int position) = 0;
    virtual void SetCaption(const QString& caption) = 0;
    // pnlCancel, visible exactly while a load runs.
    virtual void SetCancelPanelVisible(bool visible) = 0;
    // Lets the window handle pending input (the "キャンセル" button, a tab change, a drop).
    virtual void ProcessEvents() = 0;
    // Repaints without handling input.
    virtual void Repaint() = 0;
    // Rebuilds the columns of both grids for a field set.
    virtual void BuildColumns(const FieldTable& fields) = 0;
    // Writes every track of the session's list into both grids (change events detached).
    virtual void FillGrids() = 0;
    // Removes one row from both grids.
    virtual void RemoveGridRow(int row) = 0;
    // The grids' column widths for the settings store; null when there are no grids.
    virtual IColumnWidthTarget* ColumnWidths() = 0;
    // Fits the head area to the head grid's columns.
    virtual void FitHeadArea() {}
    // Closes the preview's media file before files are renamed.
    virtual void CloseMedia() {}
    // Ends any cell edit and refuses new ones while a load rebuilds the track list (grid
    // rows then no longer match the tracks); lifted when the outermost load ends.
    virtual void SetGridsLocked(bool /*locked*/) {}
};

// The nine characters that a file name may not hold on the media music is copied to.
inline constexpr char16_t kInvalidFileNameChars[] = u"\\/:*?\"<>|";
// Whether a "filename" value can be given to a file in its folder: not empty, not "."
// or "..", at most 255 UTF-8 bytes, none of kInvalidFileNameChars and no control
// character (U+0000-U+001F, U+007F).
bool IsUsableFileName(const QString& name);
// The save's message for a name IsUsableFileName refuses (`path`: folder + wanted name).
QString UnusableFileNameMessage(const QString& path);

// The files of `folder` whose extension a plug-in of `plugins` serves (letter case ignored;
// hidden files included), then, with `withSubfolders`, those of each visible subfolder one
// level down, all in the order the file system lists them. The folder is listed once
// whatever the number of extensions, and each entry's kind comes from the listing. Each
// folder is first tidied after saves that were killed there (TidyAfterKilledSaves).
QStringList ListFolderFiles(const QString& folder, const TTagEditorList& plugins, bool withSubfolders);

class MainWindowLogic {
public:
    MainWindowLogic(IEditorView& view, Session& session);
    MainWindowLogic(const MainWindowLogic&) = delete;
    MainWindowLogic& operator=(const MainWindowLogic&) = delete;

    static constexpr const char* kGeneralTab = "全般";

    TPathList PathList;
    bool CancelRequested = false;
    QString SortField;

    // --- frame ---
    bool Modified() const { return modified_; }
    void SetModified(bool modified);  // caption "Sorvane" / "Sorvane *"
    void ShowStatus(const QString& text);
    void SetProgress(int maximum, int position) { view_.SetProgress(maximum, position); }
    void RefreshGrid();
    // Asks to save unsaved values: true to go on (Yes saved them, No discarded them),
    // false when the user cancelled or a save left values unwritten.
    bool ConfirmSave();

    // --- field tabs ---
    // "全般", then one tab per plug-in that serves an extension, captioned with its
    // description. No tab is current afterwards.
    void RebuildTabs();
    const QStringList& Tabs() const { return tabs_; }
    int CurrentTab() const { return currentTab_; }
    // The first tab after "全般" with this caption; 0 when none.
    int FindModeTab(const QString& caption) const;
    // The first plug-in whose description is the tab's caption (tab -1: the current one).
    TTagEditor* PluginForTab(int tab = -1) const;
    // tsModeChange: false when the change is refused (the save question was cancelled).
    bool ChangeTab(int newTab);

    // --- file list ---
    // Whether adding more paths goes on after one.
    enum class AddResult { GoOn, Cancelled };
    AddResult AddPath(const QString& path, bool withSubfolders);
    AddResult AddFileChecked(const QString& path);
    void SyncPathList();
    void LoadTracks(int tab = -1);
    bool Loading() const { return loadDepth_ > 0; }
    // A load or a save is running (the window then shows progress sparingly).
    bool Busy() const { return loadDepth_ > 0 || saving_ || commandRunning_; }
    // A command's long file loop (moving files) is running: the window shows it sparingly too.
    void SetCommandRunning(bool running) { commandRunning_ = running; }
    // A workflow that waits on a server (album lookup, submission, vote, artwork) runs: it
    // works on the list as it was when it began, so nothing may load, save, reorder or
    // clear the list meanwhile. Those operations do nothing while this is set.
    bool WorkflowRunning() const { return workflowRunning_; }
    void SetWorkflowRunning(bool running) { workflowRunning_ = running; }
    // Repaints the window at once (sparingly while Busy).
    void RepaintNow() { view_.Repaint(); }
    // The list part of opening a folder; false when the save question refused it.
    bool OpenFolder(const QString& folder);
    // The same once the caller has asked the save question.
    void LoadFolder(const QString& folder);
    // The files chosen in the open dialog (miAddClick after the dialog).
    void AddFiles(const QStringList& files);
    // Files and folders dropped on the window.
    void DropPaths(const QStringList& paths);
    // miForceFolderClick: the folder with one level of subfolders added to the list.
    bool AddFolderWithSubfolders(const QString& folder);
    // false when the save question refused it.
    bool ClearItems();
    // Empties the list without asking (the caller has asked).
    void ClearList();
    void RemoveTrack(int row);

    // --- saving ---
    void SaveTags();
    void RewriteTags();  // miRewriteClick
    void ReplacePath(const QString& oldPath, const QString& newPath) { PathList.ReplacePath(oldPath, newPath); }

    // --- editing ---
    // The value type of the current tab's column for `field`, -1 when it has none.
    int ColumnType(const QString& field) const;
    // The display text of a track's field for a grid cell of the current tab (FieldText).
    QString CellText(const TTrackData& track, const QString& field) const;
    // A grid column as CellText needs it, worked out once for a whole fill of the grid.
    struct CellColumn {
        QByteArray name;
        int type = -1;  // ColumnType
    };
    CellColumn ColumnFor(const QString& field) const { return {field.toUtf8(), ColumnType(field)}; }
    // The CellText of each column for one row, read by position: `fields` keeps the
    // plug-ins' name indexes from row to row (one cache for one fill of the grid).
    void RowTexts(const TTrackData& track, const std::vector<CellColumn>& columns, FieldIndexCache& fields,
                  QStringList& texts) const;
    // GevChange: stores the text written into cell (row, field) (StoreFieldText). When it
    // is refused (a tvRefer field, a text that is no choice of the track's list, a file
    // name longer than 255 UTF-8 bytes, refused with the unusable-name message) nothing is
    // stored and false is returned with `writeBack` set to the stored value's text, which
    // the caller puts back into the cell. During a load nothing is stored either, and
    // `writeBack` is `text`.
    // A text the track's charset cannot hold is asked about first (ConvertQuestion): No
    // leaves the track unchanged and names it in the status line.
    bool StoreCellEdit(int row, const QString& field, const QString& text, QString* writeBack);
    // One command's charset question (CharsetPass): asked through the message service.
    ConvertQuestion AskConvert() const;
    // Names the tracks a command's pass left out in the status line (nothing when none).
    void ReportSkipped(const CharsetPass& pass);
    // The refer button of cell (row, field): runs the plug-in's callback; true with the
    // cell's new text when the track changed.
    bool ReferClick(int row, const QString& field, QString* newText);
    // GevColumnClick: sorts the list by a field and refreshes.
    void SortBy(const QString& field);

    Session& CurrentSession() const { return session_; }
    TTrackDataList& Tracks() const;

private:
    IEditorView& view_;
    Session& session_;
    TConfigData& config_;
    bool modified_ = false;
    QPair<int, QString> declinedCell_{-1, {}};  // the cell whose charset question was answered No
    QStringList tabs_;
    int currentTab_ = -1;
    const FieldTable* columns_ = nullptr;  // the current tab's descriptors
    int loadDepth_ = 0;
    bool saving_ = false;
    bool commandRunning_ = false;
    bool workflowRunning_ = false;
    unsigned loadGeneration_ = 0;
    mutable std::vector<int> records_;  // RowTexts' scratch, kept between rows
};

}  // namespace sorv
