/*
 * Two main-window commands. One opens the ranking page built from the configured site address in
 * the desktop's browser, or shows a status message when no address results. The other shows the
 * About box.
 */
#include "ui/WebCommands.h"

#include <QDesktopServices>
#include <QUrl>

#include "config/ConfigData.h"
#include "ui/AboutForm.h"
#include "web/Voter.h"

namespace sorv {

void miShowRankingClick(const WebCommandHost& host) {
    const QString url = RankingUrl(host.settings.WebSiteUrl);
    // An empty address opens nothing; the status line says why.
    if (url.isEmpty()) {
        host.showStatus(QString::fromUtf8(kNoWebSiteStatus));
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void miVersionClick(const WebCommandHost& host) {
    ShowAbout(host.settings, host.showStatus, host.parent);
}

}  // namespace sorv
