#pragma once
// The column widths of the window's two grids as the settings store reads and writes them:
// the body grid's columns by field name, the head grid's file-name column on its own.
#include "config/ConfigData.h"

namespace sorv {

class TGridEditableView;

class TGridColumnWidths final : public IColumnWidthTarget {
public:
    static constexpr int kHeadFileNameWidth = 100;

    TGridColumnWidths(TGridEditableView& body, TGridEditableView& head) : body_(body), head_(head) {}

    int ColumnCount() const override;
    QString ColumnFieldName(int index) const override;
    int ColumnWidth(int index) const override;
    void SetColumnWidth(int index, int width) override;
    int FileNameColumnWidth() const override;
    void SetFileNameColumnWidth(int width) override;

private:
    TGridEditableView& body_;
    TGridEditableView& head_;
};

}  // namespace sorv
