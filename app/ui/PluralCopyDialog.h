#pragma once
// frmPluralCopy: the lines of a multi-track paste, shown for checking and trimming before
// they go into the tracks.
#include <QDialog>
#include <QStringList>

class QAction;
class QPlainTextEdit;

namespace sorv {

class TfrmPluralCopy : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPluralCopy(QWidget* parent = nullptr);

    QPlainTextEdit* mmLines() const { return mmLines_; }
    QAction* tbConfirm() const { return tbConfirm_; }
    QAction* tbTrimIt() const { return tbTrimIt_; }
    // The "トリム" button: track numbers, blanks and link texts go from every line.
    void tbTrimItClick();

private:
    QPlainTextEdit* mmLines_;
    QAction* tbConfirm_;
    QAction* tbTrimIt_;
};

// Puts `lines` into a new dialog, trims them once and shows it; when confirmed, `lines`
// becomes the memo's lines and true is returned.
bool ShowPluralCopy(QWidget* parent, QStringList& lines);

}  // namespace sorv
