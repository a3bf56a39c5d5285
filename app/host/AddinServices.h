#pragma once
// The add-in services: "AddinMenu" (commands of a plug-in in the main window's menus and
// tool bar) and "GetTrackDataInfo" (the ten track-access entry points of
// TrackDataTable). They are plain C entry points, so they reach the window through one
// process-wide pointer: the window that is current for add-ins (SetAddinWindow).
//
// Nothing thrown inside crosses back into a plug-in: a refused call returns -1 (menus)
// or -100 (tracks).
#include <TagEditorLibAddinConsts.h>

#include <QByteArray>
#include <QString>

namespace sorv {

class TServiceRegistry;
class TTrackDataList;

// What the services need of the main window.
class IAddinWindow {
public:
    virtual ~IAddinWindow() = default;

    // Whether a component of this name exists in the window already.
    virtual bool ComponentExists(const QString& name) const = 0;
    // Adds an item (placements 0-4), a tool button (5) or an item shown nowhere (other
    // values) running `proc`. `name` is empty for an unnamed item. `image` is the icon
    // choice of the call: kind -1 none, 1 the image file `imagePath`, 2 the same with its
    // top-left pixel's colour transparent, other kinds the window's stock add-in picture.
    virtual void AddAddinItem(int placement, const QString& name, const QString& caption, TAddinProc proc,
                              int imageKind, const QString& imagePath) = 0;

    virtual TTrackDataList& AddinTracks() = 0;
    // Row selected in the main grid.
    virtual bool IsRowSelected(int row) const = 0;
    // The cell being edited: the main grid's when it edits, else the head grid's. Returns
    // the row (-1 when neither edits) and sets the field name of the editor's column.
    virtual int EditingCell(QByteArray* fieldName) = 0;
    // Shows the track's stored value again in the cell of (row, field), the in-place
    // editor included when it holds that cell.
    virtual void ShowTrackValue(int row, const QByteArray& fieldName) = 0;
    virtual void SetModified() = 0;
    // RemoveTrack and a grid refresh.
    virtual void DeleteTrack(int row) = 0;
    // Appends to the path list as it is.
    virtual void AppendPath(const QString& path) = 0;
    // LoadTracks for the current tab and RefreshGrid.
    virtual void ReloadList() = 0;
};

// Registers "AddinMenu" and then "GetTrackDataInfo".
void RegisterAddinServices(TServiceRegistry& registry);

// The window the services act on (null: none; "AddinMenu" then refuses with -1 and the
// track entries see an empty list). A window sets itself before loading plug-ins and
// clears itself when it goes.
void SetAddinWindow(IAddinWindow* window);
IAddinWindow* AddinWindow();

// The services' entry points, for callers inside the program and for tests.
int32_t TAGEDITOR_CALL AddinMenu(int32_t placement, const char* name, const char* caption, TAddinProc proc,
                                 int32_t imageKind, void* imageHandle);
int32_t TAGEDITOR_CALL GetTrackDataInfo(TrackDataTable* table);

// Whether `name` can name a component: an ASCII letter or "_" followed by letters, digits
// and "_".
bool IsValidComponentName(const QByteArray& name);

}  // namespace sorv
