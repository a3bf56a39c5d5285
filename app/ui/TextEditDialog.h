#pragma once
// frmTextEdit: a multi-line text editor in a modal dialog (the refer button of memo cells).
#include <QDialog>

class QPlainTextEdit;

namespace sorv {

class TfrmTextEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTextEdit(QWidget* parent = nullptr);

    QPlainTextEdit* mmText() const { return mmText_; }
    // Longest text the memo accepts, in characters (0: no limit).
    void SetMaxLength(int maxLength);

private:
    void Clip();

    QPlainTextEdit* mmText_;
    int maxLength_ = 0;
};

// Shows a new text dialog captioned `title` + "の編集" holding `text`; on OK `text`
// becomes the memo's text. Returns whether OK was pressed.
bool EditText(QWidget* parent, const QString& title, QString& text, int maxLength);

}  // namespace sorv
