#pragma once
// The main window's web-service commands: artwork of the selected track, the ranking
// page, the About box.
#include <exception>

namespace sorv {

class TfrmMain;

void miGetArtworkClick(TfrmMain& window);
void miShowRankingClick(TfrmMain& window);
void miVersionClick(TfrmMain& window);

// The report of a failure no command handles itself: its message in an error box
// captioned with the application's name.
void ShowErrorReport(const std::exception& error);

}  // namespace sorv
