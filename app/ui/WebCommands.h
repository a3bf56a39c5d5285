#pragma once
// The main window's web-site commands: the ranking page and the About box. (The artwork
// search is a server workflow: editor/ServerWorkflows.h.)
#include <QString>
#include <functional>

class QWidget;

namespace sorv {

class TConfigData;

// What the commands need of the main window.
struct WebCommandHost {
    const TConfigData& settings;
    std::function<void(const QString&)> showStatus;
    QWidget* parent = nullptr;
};

void miShowRankingClick(const WebCommandHost& host);
void miVersionClick(const WebCommandHost& host);

}  // namespace sorv
