/*
 * Lists the loaded plug-ins in a read-only, single-selection list and opens the chosen plug-in's
 * own settings. The constructor builds the list and its two buttons. Each showing refills the list
 * from the plug-in list the dialog holds by reference, so row i of the list is plug-in i. The
 * settings button and a double click both turn the current row back into that index before calling
 * ShowPluginConfig.
 */
#include "ui/LibConfigDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "host/TagEditorLib.h"
#include "text/Charset.h"

namespace sorv {

// plugins_ is a reference, so the list passed in must outlive the dialog.
TfrmLibConfig::TfrmLibConfig(const TTagEditorList& plugins, QWidget* parent)
    : QDialog(parent), plugins_(plugins), lvLib_(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("frmLibConfig"));
    setWindowTitle(QStringLiteral("プラグイン一覧"));
    lvLib_->setObjectName(QStringLiteral("lvLib"));
    lvLib_->setRootIsDecorated(false);
    lvLib_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvLib_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvLib_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvLib_->setHeaderLabels({QStringLiteral("ライブラリ名"), QStringLiteral("対応拡張子"), QStringLiteral("説明"),
                             QStringLiteral("Ver."), QStringLiteral("著作権")});
    // There is one width per header label, and the loop bound of 5 must grow if a column is added.
    const int widths[] = {100, 100, 180, 40, 100};
    for (int i = 0; i < 5; ++i) lvLib_->setColumnWidth(i, widths[i]);
    connect(lvLib_, &QTreeWidget::itemDoubleClicked, this, [this] { btnConfigClick(); });

    auto* config = new QPushButton(QStringLiteral("設定(&S)"), this);
    config->setObjectName(QStringLiteral("btnConfig"));
    config->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);  // Enter closes; Escape closes through QDialog::reject
    connect(config, &QPushButton::clicked, this, &TfrmLibConfig::btnConfigClick);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(config);
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvLib_);
    layout->addLayout(row);
    resize(560, 260);
}

void TfrmLibConfig::showEvent(QShowEvent* event) {
    // The list is refilled on every showing, so plug-ins loaded since the last opening appear. The
    // refill happens before the base class shows the window.
    Refill();
    QDialog::showEvent(event);
}

void TfrmLibConfig::Refill() {
    // Clearing first keeps each row's index equal to its plug-in's index, which btnConfigClick
    // relies on.
    lvLib_->clear();
    const TTagEditorList& plugins = plugins_;
    for (int i = 0; i < plugins.Count(); ++i) {
        const TTagEditor& p = plugins.Item(i);
        auto* item = new QTreeWidgetItem(lvLib_);
        item->setText(0, p.FileName);
        // The plug-in's info strings are 8-bit text, converted through AnsiToUtf16 like the
        // window's other descriptor texts.
        item->setText(1, AnsiToUtf16(QByteArray::fromStdString(p.LibInfo.Extensions)));
        item->setText(2, AnsiToUtf16(QByteArray::fromStdString(p.LibInfo.Description)));
        item->setText(3, AnsiToUtf16(QByteArray::fromStdString(p.LibInfo.Version)));
        item->setText(4, AnsiToUtf16(QByteArray::fromStdString(p.LibInfo.Author)));
    }
}

void TfrmLibConfig::btnConfigClick() {
    QTreeWidgetItem* item = lvLib_->currentItem();
    // Qt can keep a current item that is not selected, so both conditions are checked.
    if (!item || !item->isSelected()) return;
    const int index = lvLib_->indexOfTopLevelItem(item);
    // This guards against a list that changed since the last refill.
    if (index < 0 || index >= plugins_.Count()) return;
    ShowPluginConfig(plugins_, index);  // warns by itself when the plug-in has no settings
}

}  // namespace sorv
