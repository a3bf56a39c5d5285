/*
 * A modal dialog that lets the user pick one of several album entries and tick which of its fields
 * and track titles to apply. ChooseAlbum copies the offered entries into entries_, refills the
 * combo box with signals blocked, and then calls cbListChange once itself. cbListChange fills the
 * three lists on the disc page from the selected entry. After the dialog is accepted, Ticks reads
 * the check states back by row position. SelectAlbum hands the work to the free SelectAlbum and
 * passes this dialog as the chooser.
 */
#include "ui/SelectDialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace sorv {

namespace {

// The pale blue of the information list.
const QColor kInfoColor(0xC2, 0xDB, 0xF5);

QListWidget* MakeList(const char* name, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    return list;
}

// The list is cleared first, so refilling it for another entry never keeps old rows. Checkable
// rows start ticked, so by default everything is applied.
void Fill(QListWidget* list, const QStringList& rows, bool checkable) {
    list->clear();
    for (const QString& text : rows) {
        auto* item = new QListWidgetItem(text, list);
        if (checkable) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    }
}

// A list `rows` rows high for the rows it holds (their fonts may be taller than its own,
// as Japanese text is).
void FitRows(QListWidget* list, int rows) {
    // The base row height is the font height plus 2, raised to the tallest row's size hint. For
    // example, a 15 px font gives 17; a row hinting 20 raises it to 20; 3 rows with a frame width
    // of 1 give 3·20 + 2 + 4 = 66.
    int row = QFontMetrics(list->font()).height() + 2;
    for (int i = 0; i < list->count(); ++i) row = qMax(row, list->sizeHintForRow(i));
    list->setFixedHeight(rows * row + 2 * list->frameWidth() + 4);
}

// A row that does not exist counts as ticked, so a field list shorter than six rows still applies
// the missing fields.
bool Ticked(const QListWidget* list, int row) {
    const QListWidgetItem* item = list->item(row);
    return !item || item->checkState() == Qt::Checked;
}

}  // namespace

TfrmSelect::TfrmSelect(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSelect"));
    setWindowTitle(QStringLiteral("入力アルバム確認"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);

    auto* label = new QLabel(QStringLiteral("アルバム: "), this);
    cbList_ = new QComboBox(this);
    cbList_->setObjectName(QStringLiteral("cbList"));
    cbList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbList_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setBuddy(cbList_);

    btnCancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnOK_ = new QPushButton(QStringLiteral("タグに設定(&S)"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);

    pcView_ = new QTabWidget(this);
    pcView_->setObjectName(QStringLiteral("pcView"));
    tsDisc_ = new QWidget(pcView_);
    tsDisc_->setObjectName(QStringLiteral("tsDisc"));
    pcView_->addTab(tsDisc_, QStringLiteral("曲名情報(&D)"));
    auto* page = new QVBoxLayout(tsDisc_);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(2);
    lbInfo_ = MakeList("lbInfo", tsDisc_);
    QPalette palette = lbInfo_->palette();
    palette.setColor(QPalette::Base, kInfoColor);
    lbInfo_->setPalette(palette);
    clList_ = MakeList("clList", tsDisc_);
    cbTracks_ = MakeList("cbTracks", tsDisc_);
    // These first fits see empty lists and use the font height only; cbListChange fits again once
    // rows exist.
    FitRows(lbInfo_, 3);
    FitRows(clList_, 6);
    page->addWidget(lbInfo_);
    page->addWidget(clList_);
    // Only the track list stretches, so it takes whatever height the two fixed-height lists leave.
    page->addWidget(cbTracks_, 1);
    // Lets eventFilter see each list's focus-out.
    for (QListWidget* list : {lbInfo_, clList_, cbTracks_}) list->installEventFilter(this);

    auto* grid = new QGridLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(cbList_, 1);
    grid->addLayout(top, 0, 0);
    grid->addWidget(btnCancel_, 0, 1);
    // The tab widget spans rows 1 and 2, and row 2 stretches, so OK stays at the top beside the
    // tab widget's upper edge.
    grid->addWidget(pcView_, 1, 0, 2, 1);
    grid->addWidget(btnOK_, 1, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    // The lambda drops the index argument; cbListChange reads the current index itself.
    connect(cbList_, &QComboBox::currentIndexChanged, this, [this] { cbListChange(); });
    resize(520, 460);
}

TSelectResult TfrmSelect::SelectAlbum(TCDDBComponent& client, const TCDQueryInfoList& matches, TTrackDataList& tracks,
                                      ICddbWindow& window, const TVoteHook& vote, TCDInfo& result) {
    return sorv::SelectAlbum(client, matches, *this, tracks, window, vote, result);
}

bool TfrmSelect::ChooseAlbum(const std::vector<TCDInfo>& offered, int& row, TApplyTicks& ticks) {
    entries_ = offered;
    {
        const QSignalBlocker quiet(cbList_);
        cbList_->clear();
        for (const TCDInfo& e : entries_) cbList_->addItem(EntryCaption(e));
        cbList_->setCurrentIndex(entries_.empty() ? -1 : 0);
    }
    cbListChange();
    if (exec() != QDialog::Accepted) return false;
    // With no entries, an accepted dialog reports row -1.
    row = cbList_->currentIndex();
    ticks = Ticks();
    return true;
}

void TfrmSelect::showEvent(QShowEvent* event) {
    // Every showing starts on the disc page, whichever tab was left open.
    pcView_->setCurrentWidget(tsDisc_);
    QDialog::showEvent(event);
}

bool TfrmSelect::eventFilter(QObject* watched, QEvent* event) {
    // lbListExit: a list that loses the focus shows no selected row; its ticks stay.
    if (event->type() == QEvent::FocusOut)
        if (auto* list = qobject_cast<QListWidget*>(watched)) {
            list->clearSelection();
            // Clears the current row as well as the selection, so no highlighted row remains.
            // Check states are untouched.
            list->setCurrentRow(-1, QItemSelectionModel::Clear);
        }
    // The event is not consumed; the list still gets its focus-out.
    return QDialog::eventFilter(watched, event);
}

void TfrmSelect::cbListChange() {
    const int row = cbList_->currentIndex();
    // An index of -1 or one past entries_ empties all three lists instead of reading out of range.
    if (row < 0 || static_cast<size_t>(row) >= entries_.size()) {
        lbInfo_->clear();
        clList_->clear();
        cbTracks_->clear();
        return;
    }
    const TCDInfo& entry = entries_[static_cast<size_t>(row)];
    Fill(lbInfo_, EntryInfoRows(entry), false);
    Fill(clList_, EntryFieldRows(entry), true);
    Fill(cbTracks_, EntryTrackRows(entry), true);
    // Refit after filling, because rows in a taller font raise the row height.
    FitRows(lbInfo_, 3);
    FitRows(clList_, 6);
}

TApplyTicks TfrmSelect::Ticks() const {
    TApplyTicks ticks;
    // Rows are read by position: 0 artist, 1 album, 2 tracks, 3 year, 4 genre, 5 comment.
    ticks.Artist = Ticked(clList_, 0);
    ticks.Album = Ticked(clList_, 1);
    ticks.Tracks = Ticked(clList_, 2);
    ticks.Year = Ticked(clList_, 3);
    ticks.Genre = Ticked(clList_, 4);
    ticks.Comment = Ticked(clList_, 5);
    // One flag per track row, in row order. An empty track list gives no flags.
    for (int i = 0; i < cbTracks_->count(); ++i) ticks.Titles.push_back(Ticked(cbTracks_, i));
    return ticks;
}

}  // namespace sorv
