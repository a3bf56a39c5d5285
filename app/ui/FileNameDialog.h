#pragma once
// frmFileName: the batch rename. The pattern of tag keys gives every track (or every
// selected one) a new file name; a preview under the pattern shows what it would do.
#include <QDialog>
#include <functional>
#include <vector>

#include "editor/RenamePattern.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace sorv {

class TTrackDataList;

class TfrmFileName : public QDialog {
    Q_OBJECT
public:
    // Called by "適用(&A)" with the pattern and whether only the selected rows count.
    using Apply = std::function<void(const QString& pattern, bool onlySelected)>;

    // `selectedRows`: the rows selected in the head grid, ascending.
    TfrmFileName(const TTrackDataList& tracks, std::vector<int> selectedRows, Apply apply, QWidget* parent = nullptr);

    QLabel* Label1() const { return label1_; }
    QLineEdit* edtRename() const { return edtRename_; }
    QPlainTextEdit* Memo1() const { return memo1_; }
    QCheckBox* cbSelected() const { return cbSelected_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button2() const { return button2_; }
    QTreeWidget* lvPreview() const { return preview_; }
    QLabel* lblPreview() const { return previewSummary_; }

    // Fills the pattern (from RenamePattern) before the dialog is shown.
    void SetPattern(const QString& pattern);
    void Button1Click();

private:
    void UpdatePreview();

    const TTrackDataList& tracks_;
    std::vector<int> selectedRows_;
    Apply apply_;
    RenamePreviewer previewer_;
    QLabel* label1_;
    QLineEdit* edtRename_;
    QPlainTextEdit* memo1_;
    QCheckBox* cbSelected_;
    QPushButton* button1_;
    QPushButton* button2_;
    QTreeWidget* preview_;
    QLabel* previewSummary_;
};

}  // namespace sorv
