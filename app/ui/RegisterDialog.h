#pragma once
// frmRegister: title, artist and category of an album about to be submitted, and whether
// it is a compilation.
#include <QDialog>

#include "cddb/Submission.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace sorv {

class TfrmRegister : public QDialog, public ISubmissionEditor {
    Q_OBJECT
public:
    explicit TfrmRegister(QWidget* parent = nullptr);

    // ISubmissionEditor
    bool EditSubmission(const QStringList& categories, TCDInfo& entry, bool& compilation) override;

    QLineEdit* edtTitle() const { return edtTitle_; }
    QLineEdit* edtArtist() const { return edtArtist_; }
    QComboBox* cbCategory() const { return cbCategory_; }
    QCheckBox* cbCompilation() const { return cbCompilation_; }
    QPushButton* btnOK() const { return btnOK_; }
    QPushButton* btnCancel() const { return btnCancel_; }

private:
    QLineEdit* edtTitle_;
    QLineEdit* edtArtist_;
    QComboBox* cbCategory_;
    QCheckBox* cbCompilation_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

}  // namespace sorv
