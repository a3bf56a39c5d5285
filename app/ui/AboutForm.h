#pragma once
// AboutForm: the program's icon, name and version, the holder line, the contact address
// (opens the mail program) and the banner (opens the web site).
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QFrame;

namespace sorv {

class TConfigData;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // `showStatus` takes the status text shown when the banner has no web site to open.
    TAboutForm(const TConfigData& config, std::function<void(const QString&)> showStatus, QWidget* parent = nullptr);

    static constexpr const char* kHolderPrefix = "Copyright ";

    QLabel* Image1 = nullptr;
    QLabel* lnlName = nullptr;
    QLabel* lblVer = nullptr;
    QLabel* lblHolder = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblMail = nullptr;
    QLabel* imgBanner = nullptr;
    QPushButton* Button1 = nullptr;
    QFrame* Bevel1 = nullptr;

    void lblMailClick();
    void imgBannerClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString contact_;
    QString site_;
    std::function<void(const QString&)> showStatus_;
};

// miVersionClick: creates the form, shows it modally and releases it.
void ShowAbout(const TConfigData& config, std::function<void(const QString&)> showStatus, QWidget* parent);

// The status text when no web site is set.
inline constexpr const char* kNoWebSiteStatus = "Webサイトが設定されていません。";

}  // namespace sorv
