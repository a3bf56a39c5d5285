/*
 * Exposes the column widths of the body grid by index and the head grid's file-name column (its
 * second column) to the settings interface.
 */
#include "ui/GridColumnWidths.h"

#include "controls/GridEditableView.h"

namespace sorv {

int TGridColumnWidths::ColumnCount() const {
    return body_.GevColumns().Count();
}

QString TGridColumnWidths::ColumnFieldName(int index) const {
    return body_.GevColumns()[index].FieldName();
}

int TGridColumnWidths::ColumnWidth(int index) const {
    return body_.GevColumns()[index].Width();
}

void TGridColumnWidths::SetColumnWidth(int index, int width) {
    body_.GevColumns()[index].SetWidth(width);
}

int TGridColumnWidths::FileNameColumnWidth() const {
    // Before the head grid has its file-name column, the default of 100 is reported.
    return head_.GevColumns().Count() > 1 ? head_.GevColumns()[1].Width() : kHeadFileNameWidth;
}

void TGridColumnWidths::SetFileNameColumnWidth(int width) {
    // The width is dropped while the head grid has no second column.
    if (head_.GevColumns().Count() > 1) head_.GevColumns()[1].SetWidth(width);
}

}  // namespace sorv
