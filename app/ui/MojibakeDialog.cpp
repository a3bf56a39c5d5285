/*
 * Runs the mojibake repair and shows its preview. RunMojibakeRepair gathers candidate fixes with
 * FindMojibake and builds a TfrmMojibake that lists them, one row each, with a check box. When the
 * dialog is accepted, only the ticked fixes go to ApplyMojibakeFixes, after which the grid is
 * refreshed and the session marked modified. The dialog keeps its own copy of the fixes in
 * table-row order, so Ticked can map row i straight back to fixes_[i].
 */
#include "ui/MojibakeDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <numeric>

#include "data/FieldText.h"
#include "data/Tracks.h"
#include "editor/MainWindowLogic.h"
#include "platform/MessageService.h"
#include "platform/PathParts.h"
#include "text/Charset.h"

namespace sorv {

namespace {

const QString kCaption = QStringLiteral("文字化けを修復");

}  // namespace

TfrmMojibake::TfrmMojibake(std::vector<MojibakeFix> fixes, const TTrackDataList& tracks, QWidget* parent)
    : QDialog(parent), fixes_(std::move(fixes)) {
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("次の値は別の文字コードで読まれて文字化けしています。"
                                                "チェックした値を修復します。"),
                                 this));
    // One row per fix and four columns; row i always describes fixes_[i], and Ticked depends on
    // that order.
    table_ = new QTableWidget(static_cast<int>(fixes_.size()), 4, this);
    table_->setObjectName(QStringLiteral("MojibakeTable"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("ファイル"), QStringLiteral("項目"), QStringLiteral("現在の値"), QStringLiteral("修復後")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int i = 0; i < static_cast<int>(fixes_.size()); ++i) {
        const MojibakeFix& fix = fixes_[static_cast<size_t>(i)];
        // fix.row indexes the list passed in here; the list is only read while the rows are built
        // and is not kept by the dialog.
        const TTrackData& track = tracks.Item(fix.row);
        auto* file = new QTableWidgetItem(NamePart(track.FileName()));
        // Only the file column carries a check box, and these flags leave out ItemIsEditable;
        // every fix starts ticked, so accepting at once applies all of them.
        file->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        file->setCheckState(Qt::Checked);
        table_->setItem(i, 0, file);
        table_->setItem(i, 1, new QTableWidgetItem(FieldCaption(track, fix.field)));
        table_->setItem(i, 2, new QTableWidgetItem(fix.before));
        table_->setItem(i, 3, new QTableWidgetItem(fix.after));
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("適用"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 360);
}

std::vector<MojibakeFix> TfrmMojibake::Ticked() const {
    std::vector<MojibakeFix> ticked;
    for (int i = 0; i < static_cast<int>(fixes_.size()); ++i)
        if (table_->item(i, 0)->checkState() == Qt::Checked) ticked.push_back(fixes_[static_cast<size_t>(i)]);
    return ticked;
}

void RunMojibakeRepair(QWidget* parent, MainWindowLogic& logic, const std::vector<int>& rows) {
    TTrackDataList& tracks = logic.Tracks();
    std::vector<int> looked = rows;
    // No rows given means every track: with 3 tracks, iota fills {0, 1, 2}.
    if (looked.empty()) {
        looked.resize(static_cast<size_t>(tracks.Count()));
        std::iota(looked.begin(), looked.end(), 0);
    }
    std::vector<MojibakeFix> fixes = FindMojibake(tracks, looked);
    // With nothing found, only an information box is shown and the dialog never opens.
    if (fixes.empty()) {
        Messages().Show(QStringLiteral("文字化けした値は見つかりませんでした。"), kCaption, MsgIcon::Information,
                        MsgButtons::Ok);
        return;
    }
    TfrmMojibake dialog(std::move(fixes), tracks, parent);
    // Cancelling or closing the dialog leaves the tracks untouched, and so does accepting with
    // every row unticked.
    if (dialog.exec() != QDialog::Accepted) return;
    const std::vector<MojibakeFix> ticked = dialog.Ticked();
    if (ticked.empty()) return;
    // The pass result is kept until the grid is refreshed and the session marked modified, then
    // handed to ReportSkipped.
    const CharsetPass pass = ApplyMojibakeFixes(tracks, ticked, logic.AskConvert());
    logic.RefreshGrid();
    logic.SetModified(true);
    logic.ReportSkipped(pass);
}

}  // namespace sorv
