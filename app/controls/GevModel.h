#pragma once
// The grid's row store: one QStringList of texts per row (padded lazily) and an optional
// row icon, shown to the view as a table model. Only TGridEditableView uses it.
//
// With a row source set, a row's texts and icon are made the first time anything reads or
// writes the row (painting, Cell, an edit), so that filling a long list costs only the rows
// that are looked at.
#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "controls/GridEditableView.h"

namespace sorv {

class TGevModel : public QAbstractTableModel {
public:
    explicit TGevModel(TGridEditableView* grid) : grid_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : cols_; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const Row& r = Filled(index.row());
        if (role == Qt::DisplayRole) {
            const TGevColumnItem& col = grid_->GevColumns()[index.column()];
            if (!col.Visible()) return QString();
            return col.DisplayText(Text(index.row(), index.column()));
        }
        if (role == Qt::EditRole) return Text(index.row(), index.column());
        if (role == Qt::DecorationRole && index.column() == 0 && !r.icon.isNull()) return r.icon;
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < cols_)
            return grid_->GevColumns()[section].Caption();
        return {};
    }

    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (!dragFactory) return nullptr;
        std::vector<int> rows;
        for (const QModelIndex& i : indexes) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return dragFactory(rows);
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    TGridEditableView::DragDataFactory dragFactory;

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    }

    QString Text(int row, int col) const {
        if (row < 0 || row >= static_cast<int>(rows_.size()) || col < 0) return {};
        const QStringList& t = Filled(row).texts;
        return col < t.size() ? t[col] : QString();
    }

    void SetText(int row, int col, const QString& text) {
        QStringList& t = Filled(row).texts;
        // Pad the row up to the column count (at least up to the written cell).
        const int need = std::max(cols_, col + 1);
        if (t.size() < need) {
            t.reserve(need);
            while (t.size() < need) t.append(QString());
        }
        t[col] = text;
        CellChanged(row, col);
    }

    void SetRowTexts(int row, const QStringList& texts) {
        Filled(row).texts = texts;
        if (updating_ > 0) {
            dirty_ = true;
        } else if (cols_ > 0) {
            emit dataChanged(index(row, 0), index(row, cols_ - 1), {Qt::DisplayRole});
        }
    }

    void SetIcon(int row, const QIcon& icon) {
        Filled(row).icon = icon;
        CellChanged(row, 0);
    }
    QIcon Icon(int row) const { return Filled(row).icon; }

    // Every row is made again from `source` when next read; an empty source leaves the
    // rows not made yet empty.
    void SetRowSource(TGridEditableView::RowSource source) {
        source_ = std::move(source);
        for (Row& r : rows_) {
            r.texts.clear();
            r.icon = QIcon();
            r.filled = !source_;
        }
        if (rows_.empty() || cols_ == 0) return;
        if (updating_ > 0)
            dirty_ = true;
        else
            emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, cols_ - 1));
    }

    void SetRowCount(int n) {
        const int cur = static_cast<int>(rows_.size());
        if (n > cur) {
            beginInsertRows(QModelIndex(), cur, n - 1);
            rows_.resize(static_cast<size_t>(n), Row{{}, {}, !source_});
            endInsertRows();
        } else if (n < cur) {
            beginRemoveRows(QModelIndex(), n, cur - 1);
            rows_.resize(static_cast<size_t>(n));
            endRemoveRows();
        }
    }

    void RemoveRow(int row) {
        beginRemoveRows(QModelIndex(), row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }

    void ColumnAdded() {
        beginInsertColumns(QModelIndex(), cols_, cols_);
        ++cols_;
        endInsertColumns();
    }
    void ColumnsCleared() {
        if (cols_ == 0) return;
        beginRemoveColumns(QModelIndex(), 0, cols_ - 1);
        cols_ = 0;
        endRemoveColumns();
    }
    void ColumnLookChanged(int col) {
        if (col >= 0 && col < cols_) emit headerDataChanged(Qt::Horizontal, col, col);
        if (!rows_.empty() && col >= 0 && col < cols_)
            emit dataChanged(index(0, col), index(static_cast<int>(rows_.size()) - 1, col), {Qt::DisplayRole});
    }

    void BeginUpdate() { ++updating_; }
    bool Updating() const { return updating_ > 0; }
    void EndUpdate() {
        if (updating_ == 0 || --updating_ > 0) return;
        if (dirty_ && !rows_.empty() && cols_ > 0)
            emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, cols_ - 1));
        dirty_ = false;
    }

private:
    struct Row {
        QStringList texts;
        QIcon icon;
        bool filled = true;
    };

    // The row, made from the source first when it has not been yet.
    Row& Filled(int row) const {
        Row& r = rows_[static_cast<size_t>(row)];
        if (!r.filled) {
            r.filled = true;
            if (source_) source_(row, r.texts, r.icon);
        }
        return r;
    }

    void CellChanged(int row, int col) {
        if (updating_ > 0) {
            dirty_ = true;
        } else if (col < cols_) {
            const QModelIndex i = index(row, col);
            emit dataChanged(i, i, {Qt::DisplayRole});
        }
    }

    TGridEditableView* grid_;
    TGridEditableView::RowSource source_;
    mutable std::vector<Row> rows_;
    int cols_ = 0;
    int updating_ = 0;
    bool dirty_ = false;
};

}  // namespace sorv
