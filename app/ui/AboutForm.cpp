/*
 * Builds the fixed-size about dialog from the settings and the program's version data, and opens
 * the contact address or the web site when their labels are clicked. The constructor places every
 * widget at fixed pixel coordinates, keeps the trimmed contact and site addresses, and makes the
 * dialog the event filter of the mail label and the banner. eventFilter turns a left-button
 * release on either of them into lblMailClick or imgBannerClick. ShowAbout owns the dialog for the
 * length of one modal run.
 */
#include "ui/AboutForm.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "config/ConfigData.h"
#include "core/AppInfo.h"
#include "ui/StartUp.h"

namespace sorv {

namespace {

// The dialog has a fixed size: a label whose text is wider than its place gets a smaller font.
void FitText(QLabel* label) {
    // Shrinks the font in steps of 0.5 point while the text is wider than the label's current
    // width and the size is still above 7. A 9-point line that first fits at 7.5 goes 9, 8.5, 8,
    // 7.5 and stops; a line that never fits ends at 7 and is clipped. The label's geometry must be
    // set before the call, because its width is read here.
    QFont font = label->font();
    while (font.pointSizeF() > 7 && QFontMetrics(font).horizontalAdvance(label->text()) > label->width())
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
}

}  // namespace

// The flags give only a title bar with system menu and close button, and setFixedSize below stops
// resizing. Both addresses are trimmed, so an address made only of spaces counts as empty in the
// visibility test and in the click handlers.
TAboutForm::TAboutForm(const TConfigData& config, std::function<void(const QString&)> showStatus, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      contact_(config.ContactAddress.trimmed()),
      site_(config.WebSiteUrl.trimmed()),
      showStatus_(std::move(showStatus)) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFixedSize(311, 129);
    // Read once here: its FileVersion feeds the version line and its LegalNotice the holder line.
    const TAppInfo info = ReadAppInfo();

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(12, 12, 32, 32);
    Image1->setPixmap(ApplicationIcon().pixmap(32, 32));

    lnlName = new QLabel(config.AppName, this);
    lnlName->setObjectName(QStringLiteral("lnlName"));
    QFont bold = lnlName->font();
    bold.setBold(true);
    lnlName->setFont(bold);
    lnlName->setGeometry(56, 8, 245, 18);

    lblVer = new QLabel(QStringLiteral("Version ") + info.FileVersion, this);
    lblVer->setObjectName(QStringLiteral("lblVer"));
    lblVer->setGeometry(56, 27, 245, 16);

    lblHolder = new QLabel(QString::fromUtf8(kHolderPrefix) + info.LegalNotice, this);
    lblHolder->setObjectName(QStringLiteral("lblHolder"));
    lblHolder->setGeometry(56, 44, 245, 16);
    // Called after setGeometry, so the text is measured against the 245-pixel width.
    FitText(lblHolder);

    Label2 = new QLabel(QStringLiteral("mail: "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setEnabled(false);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setGeometry(56, 61, 40, 16);

    lblMail = new QLabel(contact_, this);
    lblMail->setObjectName(QStringLiteral("lblMail"));
    QPalette navy = lblMail->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lblMail->setPalette(navy);
    lblMail->setCursor(Qt::PointingHandCursor);
    lblMail->setGeometry(96, 61, 205, 16);
    FitText(lblMail);
    // QLabel has no click signal, so the dialog watches its events and eventFilter turns a left
    // release into lblMailClick.
    lblMail->installEventFilter(this);
    // No contact address set: no caption pointing at nothing.
    Label2->setVisible(!contact_.isEmpty());
    lblMail->setVisible(!contact_.isEmpty());

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 86, 295, 2);

    imgBanner = new QLabel(this);
    imgBanner->setObjectName(QStringLiteral("imgBanner"));
    imgBanner->setGeometry(12, 93, 88, 31);
    imgBanner->setPixmap(QPixmap(QStringLiteral(":/about/banner.png")));
    imgBanner->setCursor(Qt::PointingHandCursor);
    imgBanner->setToolTip(QStringLiteral("HomePage"));
    // The banner is watched the same way. It stays visible even with no web site set; a click then
    // only reports the status text.
    imgBanner->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setGeometry(224, 96, 79, 26);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    Button1->setFocus();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release counts; presses, double-clicks and other buttons go on to the
    // base filter. Returning true keeps the release from the label itself.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lblMail) {
            lblMailClick();
            return true;
        }
        if (watched == imgBanner) {
            imgBannerClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::lblMailClick() {
    // The label is hidden when the address is empty, so this guard matters only for direct calls.
    if (contact_.isEmpty()) return;
    // The trimmed address goes after the scheme unchanged: "a@b" opens "mailto:a@b".
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + contact_));
}

void TAboutForm::imgBannerClick() {
    if (site_.isEmpty()) {
        // The status callback is optional; without it an empty site makes the click do nothing.
        if (showStatus_) showStatus_(QString::fromUtf8(kNoWebSiteStatus));
        return;
    }
    QDesktopServices::openUrl(QUrl(site_));
}

void ShowAbout(const TConfigData& config, std::function<void(const QString&)> showStatus, QWidget* parent) {
    // The dialog lives on the stack, so it is destroyed when exec returns and this function ends.
    TAboutForm form(config, std::move(showStatus), parent);
    // Centred on the screen rather than on the window.
    if (QScreen* screen = parent ? parent->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        // Without a parent no screen is known and the default placement stays. Example: an
        // available area of 1920×1040 at the origin has its centre at (959, 519); minus half of
        // 311×129, that is (155, 64), the dialog goes to (804, 455).
        form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    }
    form.exec();
}

}  // namespace sorv
