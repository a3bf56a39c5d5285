/*
 * Shows artwork downloaded from a list of addresses in one of three sizes and saves the shown
 * picture as JPEG. FindArtwork checks that a service address is set, searches, builds the dialog,
 * loads the largest size that succeeds, sets the base file name and runs the dialog modally.
 * Inside the dialog each tab change calls LoadArtwork for that index, and ShowPicture keeps the
 * decoded image that btnSaveClick writes out. AskSaveFileName stands between the save button and
 * the file dialog, so another answer can be put in its place.
 */
#include "ui/ArtworkDialog.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "config/ConfigData.h"
#include "platform/MessageService.h"
#include "web/ArtworkImage.h"

namespace sorv {

TfrmArtwork::TfrmArtwork(ArtworkHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
    setObjectName(QStringLiteral("frmArtwork"));
    setWindowTitle(QStringLiteral("アートワーク取得"));
    setSizeGripEnabled(true);
    resize(420, 460);

    // A tab bar without its base line above a styled frame takes the place of a tab control: the
    // tabs only choose the size, and one picture panel is shared by all three.
    auto* frame = new QFrame(this);  // the tab control's client area
    frame->setFrameShape(QFrame::StyledPanel);
    tcSize = new QTabBar(this);
    tcSize->setObjectName(QStringLiteral("tcSize"));
    tcSize->setDrawBase(false);
    tcSize->addTab(QStringLiteral("&Small"));
    tcSize->addTab(QStringLiteral("&Medium"));
    tcSize->addTab(QStringLiteral("&Large"));
    // Selected before currentChanged is connected, so this does not start a download.
    tcSize->setCurrentIndex(kArtworkLarge);

    pnlPicture = new QFrame(frame);
    pnlPicture->setObjectName(QStringLiteral("pnlPicture"));
    pnlPicture->setFrameShape(QFrame::Panel);
    pnlPicture->setFrameShadow(QFrame::Sunken);
    pnlPicture->setAutoFillBackground(true);
    QPalette workspace = pnlPicture->palette();
    // The panel is filled with the palette's Dark colour, so a picture smaller than the panel sits
    // on a plain background.
    workspace.setColor(QPalette::Window, workspace.color(QPalette::Dark));
    pnlPicture->setPalette(workspace);
    imgPicture = new QLabel(pnlPicture);
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    imgPicture->setAlignment(Qt::AlignCenter);
    imgPicture->setAttribute(Qt::WA_TranslucentBackground);
    auto* pictureLayout = new QVBoxLayout(pnlPicture);
    pictureLayout->setContentsMargins(2, 2, 2, 2);
    pictureLayout->addWidget(imgPicture);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    frameLayout->addWidget(pnlPicture);

    btnCancel = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // With auto-default off, Return in the dialog presses Save, the default button, rather than
    // Cancel.
    btnCancel->setAutoDefault(false);
    btnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSave, &QPushButton::clicked, this, &TfrmArtwork::btnSaveClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(tcSize);
    layout->addWidget(frame, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // Connected after the large tab is selected, so creating the dialog downloads nothing.
    connect(tcSize, &QTabBar::currentChanged, this, &TfrmArtwork::tcSizeChange);
    // The default answer is the real save dialog; the function can be replaced before the dialog
    // runs.
    AskSaveFileName = [this](const QString& proposed) { return RunSaveDialog(proposed); };
}

void TfrmArtwork::ShowPicture(const QImage& image) {
    picture_ = image;
    // The image is kept in picture_ for saving, and a null image clears the label, so a failed
    // load leaves nothing shown and nothing to save.
    imgPicture->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

bool TfrmArtwork::LoadArtwork(int index) {
    // The status callback is optional and gets the text before the blocking download starts.
    if (host_.showStatus) host_.showStatus(QStringLiteral("ダウンロード中.."));
    QImage image;
    try {
        image = LoadArtworkImage(ArtworkUrls, index, host_.progress);
    } catch (const WebError&) {
        // The picture of the earlier tab is cleared before the error goes on, so it cannot be
        // saved under the name of the tab that failed.
        ShowPicture(QImage());
        throw;
    }
    ShowPicture(image);
    // A failed download or decode gives a null image: the picture is cleared and false is
    // returned, with no exception.
    return !image.isNull();
}

void TfrmArtwork::tcSizeChange(int index) {
    try {
        // The result is ignored here: a null image has already cleared the picture. Only a
        // WebError is reported in a message box.
        LoadArtwork(index);
    } catch (const WebError& e) {
        Messages().Show(e.Message(), QStringLiteral("Sorvane"), MsgIcon::Error, MsgButtons::Ok);
    }
}

QString TfrmArtwork::ProposedFileName() const {
    return ArtworkFileName(BaseName, tcSize->currentIndex());
}

QString TfrmArtwork::RunSaveDialog(const QString& proposed) {
    QFileDialog dialog(this, QStringLiteral("アートワークの保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setNameFilters({QStringLiteral("JPEG Image(*.jpg)"), QStringLiteral("(*.*)")});
    dialog.selectFile(proposed);
    // A cancelled dialog, or an accepted one with no file, gives an empty path, which btnSaveClick
    // takes as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
}

void TfrmArtwork::btnSaveClick() {
    if (picture_.isNull()) {
        Messages().Show(QStringLiteral("保存する画像がありません。"), QStringLiteral("エラー"), MsgIcon::Error,
                        MsgButtons::Ok);
        return;
    }
    // An empty AskSaveFileName counts as cancelled as well.
    const QString path = AskSaveFileName ? AskSaveFileName(ProposedFileName()) : QString();
    if (path.isEmpty()) return;
    if (SaveJpeg(picture_, path)) {
        if (host_.showStatus) host_.showStatus(QStringLiteral("保存完了."));
    } else {
        Messages().Show(QStringLiteral("保存に失敗しました"), QStringLiteral("エラー"), MsgIcon::Error, MsgButtons::Ok);
    }
}

void FindArtwork(const ArtworkQuery& query, const TConfigData& config, const ArtworkHost& host, QWidget* parent,
                 const std::function<void(TfrmArtwork&)>& beforeShow) {
    // Checked after trimming, so an address made only of spaces counts as unset and no search is
    // made.
    if (config.WebServiceUrl.trimmed().isEmpty()) {
        Messages().Show(QStringLiteral("アートワークサービスが設定されていません。"), QStringLiteral("注意"),
                        MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    if (host.showStatus) host.showStatus(QStringLiteral("検索中.."));
    // Any WebError from the search leaves this function before a dialog exists.
    const ArtworkUrlList urls = FindArtworkUrls(config.WebServiceUrl, query.artist, query.album, "SJIS");
    if (NoArtwork(urls)) {
        Messages().Show(QStringLiteral("アートワークは見つかりませんでした。"), QStringLiteral("エラー"), MsgIcon::Error,
                        MsgButtons::Ok);
        return;
    }
    TfrmArtwork dialog(host, parent);
    dialog.ArtworkUrls = urls;
    for (int index = kArtworkLarge; index >= 0; --index)
        if (dialog.LoadArtwork(index)) break;
    // BaseName is needed only when a proposed save name is built, so it can be set after the
    // loads.
    dialog.BaseName = ArtworkBaseName(query);
    if (beforeShow) beforeShow(dialog);
    dialog.exec();
}

}  // namespace sorv
