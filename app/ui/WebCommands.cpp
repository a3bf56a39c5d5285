#include "ui/WebCommands.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "controls/GridEditableView.h"
#include "platform/MessageService.h"
#include "ui/AboutForm.h"
#include "ui/ArtworkDialog.h"
#include "ui/MainWindow.h"
#include "web/Voter.h"

namespace sorv {

void ShowErrorReport(const std::exception& error) {
    Messages().Show(QString::fromUtf8(error.what()), QStringLiteral("Sorvane"), MsgIcon::Error,
                    MsgButtons::Ok);
}

void miGetArtworkClick(TfrmMain& window) {
    const std::vector<int> rows = window.Gev()->SelectedRows();
    MainWindowLogic& logic = window.Logic();
    if (rows.empty() || rows.front() >= logic.Tracks().Count()) {
        Messages().Show(QStringLiteral("項目を選択してください。"), QStringLiteral("注意"), MsgIcon::Warning,
                        MsgButtons::Ok);
        return;
    }
    const ArtworkQuery query = ArtworkQueryFor(logic.Tracks().Item(rows.front()));
    const ArtworkHost host{[&logic](const QString& text) { logic.ShowStatus(text); },
                           [&logic](int maximum, int position) { logic.SetProgress(maximum, position); }};
    try {
        FindArtwork(query, logic.CurrentSession().Settings(), host, &window);
    } catch (const WebError& e) {
        ShowErrorReport(e);
    }
}

void miShowRankingClick(TfrmMain& window) {
    const QString url = RankingUrl(window.Logic().CurrentSession().Settings().WebSiteUrl);
    if (url.isEmpty()) {
        window.Logic().ShowStatus(QString::fromUtf8(kNoWebSiteStatus));
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void miVersionClick(TfrmMain& window) {
    MainWindowLogic& logic = window.Logic();
    ShowAbout(logic.CurrentSession().Settings(), [&logic](const QString& text) { logic.ShowStatus(text); }, &window);
}

}  // namespace sorv
