#pragma once
// The rules of the grids' cells that are about tracks, not widgets: what a cell may hold,
// which cells are marked as cut, what a refused edit puts back, and what a cell's refer
// button does. The window asks and shows the answers.
#include <QByteArray>
#include <QString>
#include <optional>

namespace sorv {

class MainWindowLogic;

class CellRules {
public:
    explicit CellRules(MainWindowLogic& logic) : logic_(logic) {}

    // Whether `text` may be typed into the cell of `row` and `field` (CellFits); a cell
    // of no track or no field takes anything.
    bool Fits(int row, const QString& field, const QString& text) const;
    // Whether the cell shows only the start of a longer text in the file.
    bool CutMark(int row, const QString& field) const;

    // A cell of `grid` was edited to `text`: stores it (MainWindowLogic::StoreCellEdit).
    // Returns the text to put back into the cell when the edit was refused; none when the
    // cell keeps what it shows. `typingChoice`: the cell is a list text its editor still
    // holds, typed letter by letter: a refused text then stays in the editor, and the
    // stored value comes back when editing leaves the cell (EditLeft).
    std::optional<QString> Changed(const void* grid, int row, const QString& field, const QString& text,
                                   bool typingChoice);
    // Editing left the cell of `grid`: the stored value's text when this cell's typed text
    // was refused while it was being edited; none otherwise.
    std::optional<QString> EditLeft(const void* grid, int row, const QString& field);

    // What the refer button of a cell asks of the window.
    struct Refer {
        enum class Action {
            None,      // nothing changed
            EditMemo,  // a memo: the window edits the cell's text in a dialog titled `caption`
            Show,      // the plug-in's callback changed the track: the cell shows `text`
        };
        Action action = Action::None;
        QString caption;
        QString text;
    };
    // The refer button of the cell of `row` and `field` was clicked: runs the plug-in's
    // callback of a refer field.
    Refer ReferClick(int row, const QString& field);

private:
    MainWindowLogic& logic_;
    // A list-text cell whose typed text was refused while it was being edited.
    struct {
        const void* grid = nullptr;
        int row = -1;
        QString field;
    } refused_;
};

}  // namespace sorv
