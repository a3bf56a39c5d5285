/*
 * Serves as the ISubmissionEditor for a CDDB submission. EditSubmission fills the fields from the
 * entry through CddbText, lists the given categories and preselects the one MatchCategory picks
 * for the entry's genre. It then runs the dialog modally and, only when it is sent, writes the
 * edited values back through CddbAnsi and sets the compilation flag.
 */
#include "ui/RegisterDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorv {

TfrmRegister::TfrmRegister(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRegister"));
    setWindowTitle(QStringLiteral("CDDB登録"));

    edtTitle_ = new QLineEdit(this);
    edtTitle_->setObjectName(QStringLiteral("edtTitle"));
    edtArtist_ = new QLineEdit(this);
    edtArtist_->setObjectName(QStringLiteral("edtArtist"));
    cbCategory_ = new QComboBox(this);
    cbCategory_->setObjectName(QStringLiteral("cbCategory"));
    // A non-editable combo box limits the category to the list passed to EditSubmission.
    cbCategory_->setEditable(false);
    cbCompilation_ = new QCheckBox(QStringLiteral("コンピレーションアルバム(&C)"), this);
    cbCompilation_->setObjectName(QStringLiteral("cbCompilation"));
    cbCompilation_->setToolTip(QStringLiteral("曲名を「曲名/アーティスト名」の形式で登録します"));

    btnOK_ = new QPushButton(QStringLiteral("送信(&S)"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    btnCancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("タイトル : "), edtTitle_);
    form->addRow(QStringLiteral("アーティスト : "), edtArtist_);
    form->addRow(QStringLiteral("カテゴリ : "), cbCategory_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbCompilation_);
    buttons->addStretch();
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(380);
}

bool TfrmRegister::EditSubmission(const QStringList& categories, TCDInfo& entry, bool& compilation) {
    edtTitle_->setText(CddbText(entry.Title));
    edtArtist_->setText(CddbText(entry.Artist));
    // Clearing first keeps categories from piling up when the same dialog is reused for another
    // submission.
    cbCategory_->clear();
    cbCategory_->addItems(categories);
    // When the index is -1 the combo box shows no selection, which the send path turns into an
    // empty genre.
    cbCategory_->setCurrentIndex(MatchCategory(categories, CddbText(entry.Genre)));
    // The box is reset on each call, so an earlier answer does not carry over to the next album.
    cbCompilation_->setChecked(false);
    edtTitle_->setFocus();
    // On cancel, `entry` and `compilation` are left exactly as they came in.
    if (exec() != QDialog::Accepted) return false;
    entry.Title = CddbAnsi(edtTitle_->text());
    entry.Artist = CddbAnsi(edtArtist_->text());
    // With no category selected, the genre is stored as an empty string instead of text from the
    // combo box.
    entry.Genre = cbCategory_->currentIndex() < 0 ? std::string() : CddbAnsi(cbCategory_->currentText());
    compilation = cbCompilation_->isChecked();
    return true;
}

}  // namespace sorv
