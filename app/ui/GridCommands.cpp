/*
 * Turns each window command into an editing operation, a file operation or a dialog, reading the
 * rows from the head and body grids given by the host. Row commands take the body's selection or
 * the head's. Clipboard commands act only on an open in-place editor. The rename, readings and
 * multi-line paste dialogs hand their results to the same editing object. miEditingPopup sets
 * which pop-up items are shown, enabled and checked from the selection, the editors and the
 * clipboard.
 */
#include "ui/GridCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>

#include "config/ConfigData.h"
#include "controls/GridEditableView.h"
#include "core/Session.h"
#include "editor/FileCommands.h"
#include "editor/MainWindowLogic.h"
#include "platform/MessageService.h"
#include "text/Charset.h"
#include "ui/FileNameDialog.h"
#include "ui/MojibakeDialog.h"
#include "ui/PluralCopyDialog.h"
#include "ui/ReadingsDialog.h"

namespace sorv {

// The body's editor wins when it is open; otherwise the head grid receives the edit commands.
TGridEditableView* TGridCommands::ActiveGrid() const {
    return host_.body->InplaceEdit().IsEditing() ? host_.body : host_.head;
}

void TGridCommands::Run(Command command) {
    // A lambda, so each case reads the body's selection at the moment it needs it.
    const auto gevRows = [this] { return host_.body->SelectedRows(); };
    // Delete and DeleteFile do nothing when the list is empty.
    const bool listed = logic_.Tracks().Count() > 0;
    switch (command) {
        case Command::SelectAll: {
            std::vector<int> all(static_cast<size_t>(host_.head->RowCount()));
            for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
            host_.head->SetRowsSelected(all, true);
            break;
        }
        case Command::InvertSel: {
            // The walk needs SelectedRows in ascending order: with five rows and {1, 3} selected,
            // the others are {0, 2, 4}.
            const std::vector<int> selected = host_.head->SelectedRows();
            std::vector<int> others;
            size_t k = 0;
            for (int i = 0; i < host_.head->RowCount(); ++i) {
                if (k < selected.size() && selected[k] == i)
                    ++k;
                else
                    others.push_back(i);
            }
            // The old rows are deselected before the others are selected.
            host_.head->SetRowsSelected(selected, false);
            host_.head->SetRowsSelected(others, true);
            break;
        }
        case Command::Up:
        case Command::Down: {
            const std::vector<int> rows = gevRows();
            if (rows.empty()) break;
            // The scroll position is saved before the move and restored after selecting, so the
            // view stays where it was while the selection follows the rows.
            const int top = host_.body->VerticalScrollPos();
            const std::vector<int> moved = command == Command::Up ? edit_.MoveUp(rows) : edit_.MoveDown(rows);
            // When the move returns the same rows, the selection and the view are left alone.
            if (moved == rows) break;
            SelectRows(moved);
            host_.body->SetVerticalScrollPos(top);
            break;
        }
        case Command::Delete:
            if (listed) {
                edit_.RemoveTracks(gevRows());
                // After removal, the selection is cleared.
                SelectRows({});
            }
            break;
        case Command::CopyArtist:
            edit_.CopyFirst("artist");
            break;
        case Command::CopyAlbum:
            edit_.CopyFirst("album");
            break;
        case Command::CopyYear:
            edit_.CopyFirst("year");
            break;
        case Command::CopyComment:
            edit_.CopyFirst("comment");
            break;
        case Command::CopyGenre:
            edit_.CopyFirst("genre");
            break;
        case Command::CopyEmAll:
            edit_.CopyAllFirst();
            break;
        case Command::TrackNo:
            edit_.NumberTracks();
            break;
        case Command::ModeShiftJIS:
        case Command::ModeUTF8:
        case Command::ModeWindows1252:
            // ModeUTF8 maps to UTF-8, ModeWindows1252 to Windows-1252, and the remaining case
            // (ModeShiftJIS) to Shift JIS.
            edit_.SetCharsetMode(gevRows(), command == Command::ModeUTF8          ? csUtf8
                                            : command == Command::ModeWindows1252 ? csWindows1252
                                                                                  : csShiftJis);
            break;
        case Command::ConvToShiftJIS:
        case Command::ConvToUTF8:
        case Command::ConvToWindows1252: {
            const int to = command == Command::ConvToUTF8          ? csUtf8
                           : command == Command::ConvToWindows1252 ? csWindows1252
                                                                   : csShiftJis;
            // The rows refused for characters the target cannot hold are listed by file name in
            // the status line; the other rows are converted.
            const std::vector<int> refused = edit_.ConvertCharset(gevRows(), to);
            if (!refused.empty()) {
                QStringList names;
                for (int row : refused) names << logic_.Tracks().Item(row).FileNameText();
                logic_.ShowStatus(QStringLiteral("変換できない文字があるため変換しませんでした: ") +
                                  names.join(QStringLiteral(", ")));
            }
            break;
        }
        case Command::CopyTitle:
            // These two commands use the active grid's selection and are skipped when it is empty.
            if (ActiveGrid()->SelectedCount() > 0) edit_.CopyTitleFromFileName(ActiveGrid()->SelectedRows());
            break;
        case Command::SerialNumber:
            if (ActiveGrid()->SelectedCount() > 0) edit_.NumberFileNames(ActiveGrid()->SelectedRows());
            break;
        case Command::Rename:
            miRenameClick();
            break;
        case Command::Readings:
            miReadingsClick();
            break;
        case Command::RepairMojibake:
            RunMojibakeRepair(host_.window, logic_, ActiveGrid()->SelectedRows());
            break;
        case Command::PluralPaste:
            miPluralPasteClick();
            break;
        case Command::DeleteFile:
            if (listed) {
                // The media is closed first; only then are the selected body rows' files deleted.
                host_.closeMedia();
                files_.DeleteFiles(gevRows());
            }
            break;
        case Command::Undo:
        case Command::Cut:
        case Command::Copy:
        case Command::Paste:
        case Command::Erase: {
            TGevInplaceEdit& edit = ActiveGrid()->InplaceEdit();
            // Without an open editor, none of these commands does anything; Paste goes through
            // miPasteClick to choose between a plain and a multi-line paste.
            if (!edit.IsEditing()) break;
            if (command == Command::Undo) edit.Undo();
            if (command == Command::Cut) edit.Cut();
            if (command == Command::Copy) edit.Copy();
            if (command == Command::Erase) edit.DeleteSelection();
            if (command == Command::Paste) miPasteClick();
            break;
        }
        default:
            break;
    }
}

// An empty list only clears the selection; otherwise both grids focus the first of the rows.
void TGridCommands::SelectRows(const std::vector<int>& rows) {
    host_.head->SetRowsSelected(host_.head->SelectedRows(), false);
    host_.head->SetRowsSelected(rows, true);
    if (!rows.empty()) {
        host_.head->SetFocusedRow(rows.front());
        host_.body->SetFocusedRow(rows.front());
    }
}

void TGridCommands::miRenameClick() {
    TfrmFileName dialog(
        logic_.Tracks(), host_.head->SelectedRows(),
        [this](const QString& pattern, bool onlySelected) {
            // The head selection is read again when apply is pressed, not taken from the dialog's
            // opening.
            edit_.Rename(pattern, onlySelected, host_.head->SelectedRows());
        },
        host_.window);
    dialog.SetPattern(logic_.CurrentSession().Settings().RenamePattern);
    dialog.exec();
}

void TGridCommands::miReadingsClick() {
    const QString caption = QStringLiteral("読みを自動入力");
    const std::vector<int> rows = host_.head->SelectedRows();
    if (rows.empty()) {
        Messages().Show(QStringLiteral("読みを入力するトラックを選択して下さい。"), caption, MsgIcon::Information,
                        MsgButtons::Ok);
        return;
    }
    TfrmReadings dialog(
        logic_.CurrentSession().Readings(), logic_.Tracks(), rows,
        [this](const ReadingPlan& plan) { return edit_.ApplyReadings(plan); }, host_.window);
    // Only a proposal that is neither refused for a missing engine nor cancelled opens the dialog.
    const ProposeResult proposed = dialog.Propose();
    if (proposed == ProposeResult::NoEngine) {
        // MeCab or its dictionary is missing: say which, change nothing.
        Messages().Show(logic_.CurrentSession().Readings().ErrorText(), caption, MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    if (proposed == ProposeResult::Cancelled) return;
    dialog.exec();
}

void TGridCommands::miPasteClick() {
    const QString text = QApplication::clipboard()->text();
    // Text of three lines goes to the multi-line paste; a single line is pasted into the open
    // editor.
    if (SplitLines(TrimControls(text)).size() < 2) {
        ActiveGrid()->InplaceEdit().Paste();
        return;
    }
    miPluralPasteClick();
}

void TGridCommands::miPluralPasteClick() {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return;
    QStringList lines = SplitLines(text);
    // When the dialog is declined, nothing is pasted.
    if (!ShowPluralCopy(host_.window, lines)) return;
    TGridEditableView* grid = ActiveGrid();
    const int field = grid->InplaceEdit().EditField();
    const std::vector<int> selected = grid->SelectedRows();
    // The target column is the editor's field and must be in range, writable, visible and named;
    // otherwise nothing is pasted.
    if (selected.empty() || field < 0 || field >= grid->GevColumns().Count()) return;
    const TGevColumnItem& column = grid->GevColumns()[field];
    if (column.ReadOnly() || !column.Visible() || column.FieldName().isEmpty()) return;
    // The cells are stored through the tracks; the grids show them again afterwards, and
    // an editor still open on one of them would write its old text back.
    grid->EditCell(-1, 0);
    // The lines are pasted from the first selected row down.
    edit_.PasteLines(lines, selected.front(), column.FieldName());
}

void TGridCommands::miEditingPopup() {
    // Row items are shown only with a body selection, edit items only while either grid's editor
    // is open, and Paste is enabled only when the clipboard holds text.
    const bool rowSelected = host_.body->SelectedCount() > 0;
    for (const char* name : {"miDelete", "miRemoveFile", "miMoveFile", "miPopupPlay", "miPopupStop"})
        if (QAction* a = host_.action(QString::fromLatin1(name))) a->setVisible(rowSelected);
    const bool editing = host_.body->InplaceEdit().IsEditing() || host_.head->InplaceEdit().IsEditing();
    for (const char* name : {"miUndo", "miCut", "miCopy", "miPaste", "miErase"})
        if (QAction* a = host_.action(QString::fromLatin1(name))) a->setVisible(editing);
    if (QAction* paste = host_.action(QStringLiteral("miPaste")))
        paste->setEnabled(!QApplication::clipboard()->text().isEmpty());
    const std::vector<int> headRows = host_.head->SelectedRows();
    // The charset check marks follow the first selected head row, which must be within the track
    // list; Shift JIS is checked when the charset is neither UTF-8 nor Windows-1252.
    if (!headRows.empty() && headRows.front() < logic_.Tracks().Count()) {
        const int charset = logic_.Tracks().Item(headRows.front()).GetCharset();
        const bool utf8 = IsUtf8Charset(charset), windows1252 = IsWindows1252Charset(charset);
        if (QAction* a = host_.action(QStringLiteral("miModeUTF8"))) a->setChecked(utf8);
        if (QAction* a = host_.action(QStringLiteral("miModeWindows1252"))) a->setChecked(windows1252);
        if (QAction* a = host_.action(QStringLiteral("miModeShiftJIS"))) a->setChecked(!utf8 && !windows1252);
    }
}

}  // namespace sorv
