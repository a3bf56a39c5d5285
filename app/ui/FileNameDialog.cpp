/*
 * A dialog that shows a rename pattern, a live preview of what it would do to the tracks' file
 * names, a key reference and an option to limit it to the selected rows. The constructor builds
 * and lays out the widgets. Each edit of the pattern and each toggle of the option rebuilds the
 * preview from the previewer. The apply button hands the pattern and the option to the caller's
 * Apply callback and closes the dialog; the dialog renames nothing itself.
 */
#include "ui/FileNameDialog.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data/Tracks.h"

namespace sorv {

namespace {

// The preview lists this many renamed tracks at most; the summary counts all of them.
constexpr int kPreviewRows = 500;

// Asks for the named family first and falls back to the system's fixed-width family, so the
// pattern and the key list line up in columns.
QFont GothicFont() {
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    return font;
}

}  // namespace

// Every widget except memo1_ is parented to the dialog at creation, so the dialog owns and deletes
// them.
TfrmFileName::TfrmFileName(const TTrackDataList& tracks, std::vector<int> selectedRows, Apply apply, QWidget* parent)
    : QDialog(parent),
      tracks_(tracks),
      selectedRows_(std::move(selectedRows)),
      apply_(std::move(apply)),
      label1_(new QLabel(this)),
      edtRename_(new QLineEdit(this)),
      memo1_(new QPlainTextEdit),
      cbSelected_(new QCheckBox(QStringLiteral("選択中のアイテムのみ適用(&S)"), this)),
      button1_(new QPushButton(QStringLiteral("適用(&A)"), this)),
      button2_(new QPushButton(QStringLiteral("キャンセル"), this)),
      preview_(new QTreeWidget(this)),
      previewSummary_(new QLabel(this)) {
    setObjectName(QStringLiteral("frmFileName"));
    setWindowTitle(QStringLiteral("ファイル名の一括変更"));
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setText(QStringLiteral("ファイル名を一括で変更します。\r\n下のテキストボックスに変更フォーマットを入力して下さい。\r\n"
                                    "(例: \"%a_%n\"→\"アルバム名_トラック番号\")\r\nなお、拡張子は変わりません。"));
    edtRename_->setObjectName(QStringLiteral("edtRename"));
    edtRename_->setFont(GothicFont());
    auto* group = new QGroupBox(QStringLiteral("置き換えキー"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    // memo1_ is created without a parent and only here placed in the group box, which then owns
    // it.
    memo1_->setParent(group);
    memo1_->setObjectName(QStringLiteral("Memo1"));
    memo1_->setReadOnly(true);
    memo1_->setFrameShape(QFrame::NoFrame);
    memo1_->setFont(GothicFont());
    memo1_->setPlainText(QStringLiteral("%n - トラック番号\n%t - 曲タイトル\n%r - アーティスト名\n%a - アルバム名\n"
                                        "%y - 年\n%c - コメント\n%g - ジャンル"));
    // Japanese text may come from a fallback font with taller lines than the memo's own.
    memo1_->setFixedHeight(memo1_->fontMetrics().lineSpacing() * 7 * 4 / 3 + 2 * memo1_->frameWidth() + 12);
    // The fixed height already fits every key, so a scroll bar would only take width.
    memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(memo1_);
    cbSelected_->setObjectName(QStringLiteral("cbSelected"));
    button1_->setObjectName(QStringLiteral("Button1"));
    // Enter in the pattern field presses the apply button.
    button1_->setDefault(true);
    button2_->setObjectName(QStringLiteral("Button2"));
    connect(button1_, &QPushButton::clicked, this, &TfrmFileName::Button1Click);
    connect(button2_, &QPushButton::clicked, this, &QDialog::reject);

    preview_->setObjectName(QStringLiteral("lvPreview"));
    preview_->setRootIsDecorated(false);
    preview_->setUniformRowHeights(true);
    preview_->setHeaderLabels({QStringLiteral("変更前"), QStringLiteral("変更後")});
    preview_->header()->setSectionResizeMode(QHeaderView::Stretch);
    previewSummary_->setObjectName(QStringLiteral("lblPreview"));
    // The preview is rebuilt on every keystroke and on every toggle of the option, so it always
    // matches what apply would receive.
    connect(edtRename_, &QLineEdit::textChanged, this, &TfrmFileName::UpdatePreview);
    connect(cbSelected_, &QCheckBox::toggled, this, &TfrmFileName::UpdatePreview);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbSelected_);
    buttons->addStretch();
    buttons->addWidget(button1_);
    buttons->addWidget(button2_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1_);
    layout->addWidget(edtRename_);
    layout->addWidget(preview_, 1);
    layout->addWidget(previewSummary_);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(520, 560);
}

// Setting the same text again emits no textChanged, so that case builds the preview directly.
void TfrmFileName::SetPattern(const QString& pattern) {
    // A changed text updates the preview through textChanged.
    if (edtRename_->text() == pattern)
        UpdatePreview();
    else
        edtRename_->setText(pattern);
}

void TfrmFileName::UpdatePreview() {
    const RenamePreview p = previewer_.Preview(tracks_, edtRename_->text(), cbSelected_->isChecked(), selectedRows_);
    // Repaints are held off while the list is cleared and refilled, and the rows are added in one
    // call rather than one by one.
    preview_->setUpdatesEnabled(false);
    preview_->clear();
    QList<QTreeWidgetItem*> items;
    // With 620 renamed tracks, 500 rows are listed and the summary still says 620, followed by a
    // note that only the first 500 are shown.
    const int shown = std::min<int>(static_cast<int>(p.changed.size()), kPreviewRows);
    items.reserve(shown);
    for (int i = 0; i < shown; ++i) {
        const RenamePreviewRow& row = p.changed[static_cast<size_t>(i)];
        // A colliding name is marked in the new-name column with a suffix, red text and a tooltip;
        // the row is listed anyway.
        auto* item = new QTreeWidgetItem({row.oldName, row.collides ? row.newName + QStringLiteral("  (重複)") : row.newName});
        if (row.collides) {
            item->setForeground(1, QColor(200, 0, 0));
            item->setToolTip(1, QStringLiteral("同じ名前のファイルがあるため、保存時にこの名前は付けられません。"));
        }
        items.append(item);
    }
    preview_->addTopLevelItems(items);
    preview_->setUpdatesEnabled(true);
    QString summary = QStringLiteral("変更: %1 件　変更なし: %2 件").arg(p.changed.size()).arg(p.unchanged);
    if (p.collisions > 0) summary += QStringLiteral("　重複: %1 件").arg(p.collisions);
    if (static_cast<int>(p.changed.size()) > shown)
        summary += QStringLiteral("　(先頭の %1 件を表示)").arg(shown);
    previewSummary_->setText(summary);
}

// The callback is optional; the dialog is accepted even when none was given.
void TfrmFileName::Button1Click() {
    if (apply_) apply_(edtRename_->text(), cbSelected_->isChecked());
    accept();
}

}  // namespace sorv
