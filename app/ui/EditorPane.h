#pragma once
// The editor pane of the main window: the two grids read as one table (the head with the
// row number, icon and file name laid over the body's spacer column), the strip of
// track-moving buttons above them and the field tabs below. It builds the columns for a
// field set and shows the session's tracks; what an edit means is the window's (and the
// cell rules') business.
#include <QHash>
#include <QIcon>
#include <QWidget>
#include <functional>
#include <memory>

#include "editor/CommandTable.h"
#include "host/TagEditorLib.h"

class QTabBar;

namespace sorv {

class CellRules;
class MainWindowLogic;
class TGridColumnWidths;
class TGridEditableView;
class TwinGridCoupler;

class TEditorPane final : public QWidget {
    Q_OBJECT
public:
    // `runCommand` runs the strip's buttons' commands.
    TEditorPane(MainWindowLogic& logic, CellRules& cells, std::function<void(Command)> runCommand,
                QWidget* parent = nullptr);
    ~TEditorPane() override;

    TGridEditableView* Body() const { return gev_; }
    TGridEditableView* Head() const { return gevHead_; }
    TwinGridCoupler* Coupler() const { return coupler_; }
    QTabBar* Tabs() const { return tsMode_; }
    TGridColumnWidths* ColumnWidths() const { return columnWidths_.get(); }

    // Both grids' columns for a field set: the head's three, the body's spacer and one per
    // visible field.
    void BuildColumns(const FieldTable& fields);
    // Shows every track of the session's list (rows made as they are shown).
    void FillGrids();
    // Fits the head area to the head grid's columns.
    void FitHeadArea();
    void SetGridsLocked(bool locked);
    void RemoveRow(int row);
    // Replaces the tabs with the logic's captions, none current (no change is reported).
    void RebuildTabs();
    // Makes tab `index` current through the logic (the tabs' own handler); a change the
    // logic refuses (the save question was cancelled) leaves the old tab current.
    void SelectTab(int index);

    // The grids' events, public for the window's tests.
    // The refer button of the body's cell (row, field): a memo edited in a dialog, a
    // refer field through its plug-in.
    void ReferClick(int row, int field);
    // A click on a column's caption sorts the list by its field.
    void ColumnClicked(TGridEditableView* grid, int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An edit of a cell stored through the cell rules; a refused one shows the stored value.
    void CellChanged(TGridEditableView* grid, int row, int field);
    void EditLeft(TGridEditableView* grid, int row, int field);
    void HeadColumnResized();
    void BodyColumnResized(int column);
    void LayoutGrids();
    QIcon FileIcon(const QString& path);

    MainWindowLogic& logic_;
    CellRules& cells_;
    std::unique_ptr<TGridColumnWidths> columnWidths_;
    QWidget* gridArea_ = nullptr;
    QWidget* pnlHead_ = nullptr;
    TGridEditableView* gev_ = nullptr;
    TGridEditableView* gevHead_ = nullptr;
    TwinGridCoupler* coupler_ = nullptr;
    QTabBar* tsMode_ = nullptr;
    QHash<QString, QIcon> iconCache_;
};

// The data of a drag of head-grid rows: this format only, so that the window's own drop of
// files from other programs never takes it for a list of files.
QString TrackRowsMimeType();

}  // namespace sorv
