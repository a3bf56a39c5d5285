/*
 * Previews automatic readings. Propose asks ProposeReadings for a plan over trackRows_ using the
 * two check boxes as options, and Fill rebuilds the grid from plan_; toggling either box runs both
 * again. Grid row i always stands for plan_.rows[i]: its first-column check box decides whether
 * the row enters EditedPlan, and its last column holds the editable reading. ApplyClick passes the
 * edited plan to the Apply callback and reports a stale list or refused rows from the
 * StoredReadings it returns. The constructor does not call Propose, so the grid stays empty until
 * someone does.
 */
#include "ui/ReadingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <set>

#include "data/FieldText.h"
#include "data/Tracks.h"
#include "platform/MessageService.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// Below this many tracks a proposal is quick enough to need no progress window.
constexpr int kProgressFrom = 500;

const QString kTitle = QStringLiteral("読みを自動入力");

QTableWidgetItem* ReadOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Only the editable flag is cleared, so these cells can still be selected and checked; the
    // reading column is the one column left editable.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

TfrmReadings::TfrmReadings(ReadingEngine& engine, const TTrackDataList& tracks, std::vector<int> trackRows, Apply apply,
                           QWidget* parent)
    : QDialog(parent),
      engine_(engine),
      tracks_(tracks),
      trackRows_(std::move(trackRows)),
      applyFn_(std::move(apply)),
      cbHiragana_(new QCheckBox(QStringLiteral("ひらがなで入力する(&H)"), this)),
      cbOverwrite_(new QCheckBox(QStringLiteral("入力済みの読みも置き換える(&O)"), this)),
      grid_(new QTableWidget(0, kColumnCount, this)),
      summary_(new QLabel(this)),
      apply_(new QPushButton(QStringLiteral("適用(&A)"), this)),
      cancel_(new QPushButton(QStringLiteral("キャンセル"), this)) {
    setObjectName(QStringLiteral("frmReadings"));
    setWindowTitle(kTitle);
    cbHiragana_->setObjectName(QStringLiteral("cbHiragana"));
    cbOverwrite_->setObjectName(QStringLiteral("cbOverwrite"));
    grid_->setObjectName(QStringLiteral("gdReadings"));
    summary_->setObjectName(QStringLiteral("lblSummary"));
    apply_->setObjectName(QStringLiteral("btnApply"));
    cancel_->setObjectName(QStringLiteral("btnCancel"));

    auto* note = new QLabel(QStringLiteral("選択したトラックのタイトル・アーティスト・アルバム・アルバムアーティスト・"
                                           "作曲者から読み(ソート用の項目)を入力します。\n"
                                           "読みは書き換えられます。入力しない行はチェックを外して下さい。"),
                            this);
    note->setWordWrap(true);

    grid_->setHorizontalHeaderLabels({QStringLiteral("トラック"), QStringLiteral("項目"), QStringLiteral("元の文字列"),
                                      QStringLiteral("現在の読み"), QStringLiteral("読み")});
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Any key press starts an edit, but only reading cells accept one, since every other cell goes
    // through ReadOnlyItem.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setWordWrap(false);

    apply_->setDefault(true);
    connect(apply_, &QPushButton::clicked, this, &TfrmReadings::ApplyClick);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // A toggle rebuilds the plan and the grid, so readings typed and rows unticked before it are
    // lost.
    connect(cbHiragana_, &QCheckBox::toggled, this, &TfrmReadings::Repropose);
    connect(cbOverwrite_, &QCheckBox::toggled, this, &TfrmReadings::Repropose);
    // itemChanged fires both for check-box toggles and for reading edits, so the summary and the
    // Apply button follow either.
    connect(grid_, &QTableWidget::itemChanged, this, &TfrmReadings::UpdateSummary);

    auto* options = new QHBoxLayout;
    options->addWidget(cbHiragana_);
    options->addWidget(cbOverwrite_);
    options->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(summary_, 1);
    buttons->addWidget(apply_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(options);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);
    resize(820, 460);
}

ProposeResult TfrmReadings::Propose() {
    ReadingOptions options;
    options.script = cbHiragana_->isChecked() ? KanaScript::Hiragana : KanaScript::Katakana;
    options.overwrite = cbOverwrite_->isChecked();
    std::unique_ptr<QProgressDialog> progress;
    // From 500 tracks upward a progress window is made; with 499 there is none and the callback
    // always answers true.
    if (static_cast<int>(trackRows_.size()) >= kProgressFrom) {
        progress =
            std::make_unique<QProgressDialog>(QStringLiteral("読みを作成しています..."), QStringLiteral("キャンセル"),
                                              0, static_cast<int>(trackRows_.size()), parentWidget());
        progress->setWindowTitle(kTitle);
        progress->setWindowModality(Qt::WindowModal);
        // The window appears only if the proposal is still running after 300 ms.
        progress->setMinimumDuration(300);
    }
    const ProposeResult result =
        ProposeReadings(engine_, tracks_, trackRows_, options, plan_, [&](int done, int /*total*/) {
            if (!progress) return true;
            progress->setValue(done);
            QApplication::processEvents();
            return !progress->wasCanceled();
        });
    // Fill runs whatever the result, so the grid always shows what plan_ holds after the call.
    Fill();
    return result;
}

void TfrmReadings::Repropose() {
    // Only NoEngine is reported here; every other result passes without a message.
    if (Propose() == ProposeResult::NoEngine)
        Messages().Show(engine_.ErrorText(), kTitle, MsgIcon::Error, MsgButtons::Ok);
}

void TfrmReadings::Fill() {
    // The blocker keeps itemChanged from running UpdateSummary once per cell; it is called a
    // single time at the end instead.
    const QSignalBlocker block(grid_);
    grid_->setRowCount(static_cast<int>(plan_.rows.size()));
    for (int i = 0; i < grid_->rowCount(); ++i) {
        const ReadingRow& row = plan_.rows[static_cast<size_t>(i)];
        const TTrackData& track = tracks_.Item(row.track);
        auto* name = ReadOnlyItem(QFileInfo(track.FileName()).fileName());
        name->setFlags(name->flags() | Qt::ItemIsUserCheckable);
        name->setCheckState(Qt::Checked);
        name->setToolTip(track.FileName());
        grid_->setItem(i, colTrack, name);
        grid_->setItem(i, colField, ReadOnlyItem(FieldCaption(track, row.field)));
        grid_->setItem(i, colText, ReadOnlyItem(row.text));
        grid_->setItem(i, colCurrent, ReadOnlyItem(row.current));
        auto* reading = new QTableWidgetItem(row.reading);
        if (!row.complete) {
            // Some kanji had no reading and stand as they are: worth a look before applying.
            reading->setForeground(QColor(0xB0, 0x30, 0x00));
            reading->setToolTip(QStringLiteral("読めない漢字がそのまま残っています"));
        }
        grid_->setItem(i, colReading, reading);
    }
    // The current-reading column is shown only while existing readings are to be replaced.
    grid_->setColumnHidden(colCurrent, !cbOverwrite_->isChecked());
    grid_->resizeColumnsToContents();
    // Every column before the reading is capped at 240 px: a 300 px file name column shrinks to
    // 240, while one of 120 px keeps its width.
    for (int c = 0; c < colReading; ++c) grid_->setColumnWidth(c, std::min(grid_->columnWidth(c), 240));
    UpdateSummary();
}

ReadingPlan TfrmReadings::EditedPlan() const {
    ReadingPlan plan;
    // The generation is copied unchanged, so the plan handed to Apply carries the one its rows
    // came from.
    plan.generation = plan_.generation;
    // Both counts bound the loop, so a grid and plan_ of different sizes cannot index past either.
    for (int i = 0; i < grid_->rowCount() && i < static_cast<int>(plan_.rows.size()); ++i) {
        if (grid_->item(i, colTrack)->checkState() != Qt::Checked) continue;
        ReadingRow row = plan_.rows[static_cast<size_t>(i)];
        row.reading = grid_->item(i, colReading)->text();
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

void TfrmReadings::UpdateSummary() {
    int checked = 0;
    std::set<int> tracks;
    // The set counts distinct tracks: three checked rows (title and artist of one track, title of
    // another) give 2 tracks and 3 fields.
    for (int i = 0; i < grid_->rowCount() && i < static_cast<int>(plan_.rows.size()); ++i) {
        if (grid_->item(i, colTrack)->checkState() != Qt::Checked) continue;
        ++checked;
        tracks.insert(plan_.rows[static_cast<size_t>(i)].track);
    }
    if (plan_.rows.empty())
        summary_->setText(QStringLiteral("入力する読みはありません。"));
    else
        summary_->setText(QStringLiteral("%1 トラックの %2 項目に読みを入力します。").arg(tracks.size()).arg(checked));
    // Apply is disabled whenever no row is checked, including when the plan is empty.
    apply_->setEnabled(checked > 0);
}

void TfrmReadings::ApplyClick() {
    const ReadingPlan plan = EditedPlan();
    const StoredReadings stored = applyFn_(plan);
    if (stored.stale) {
        Messages().Show(QStringLiteral("トラックの一覧が変わったため、読みを入力できませんでした。\r\n"
                                       "もう一度実行して下さい。"),
                        kTitle, MsgIcon::Warning, MsgButtons::Ok);
        // A stale list closes the dialog as rejected, so the caller sees the same outcome as a
        // cancel.
        reject();
        return;
    }
    if (!stored.refusedRows.empty()) {
        QStringList lines;
        // refusedRows index the edited plan passed to Apply, not plan_, since unticked rows were
        // left out of it.
        for (int i : stored.refusedRows) {
            const ReadingRow& row = plan.rows[static_cast<size_t>(i)];
            lines << QStringLiteral("%1: %2").arg(tracks_.Item(row.track).FileName(), row.reading);
        }
        Messages().Show(QStringLiteral("次の読みはトラックの文字コードで表せないため入力しませんでした。\r\n") +
                            lines.join(QStringLiteral("\r\n")),
                        kTitle, MsgIcon::Warning, MsgButtons::Ok);
    }
    // The dialog is accepted even when some rows were refused, because the rest were stored.
    accept();
}

}  // namespace sorv
