#pragma once
// The main window's workflows that wait on a server: the album lookup and submission over
// the CDDB communicator this object owns (a looked-up album voted for through its hook),
// and the artwork search for a track. One runs at a time; while it runs the logic keeps
// the list as it is (MainWindowLogic::WorkflowRunning) and the window takes no other
// command. The window gives the dialogs and shows what the workflows report.
#include <exception>
#include <functional>
#include <memory>

#include "cddb/AlbumLookup.h"
#include "web/Artwork.h"

namespace sorv {

class ISubmissionEditor;
class MainWindowLogic;
class TCDDBCommunicator;
class TConfigData;

class ServerWorkflows {
public:
    ServerWorkflows(MainWindowLogic& logic, TConfigData& config);
    ~ServerWorkflows();
    ServerWorkflows(const ServerWorkflows&) = delete;
    ServerWorkflows& operator=(const ServerWorkflows&) = delete;

    TCDDBCommunicator& Communicator() { return *cddb_; }
    // Applies the settings to the communicator again (user info, ports, protocol) after
    // they changed.
    void ApplySettings();
    // Reports a looked-up album to the voting service when the "Vote" setting is on and a
    // web service is set; nothing is reported while it is empty.
    TVoteHook VoteAlbum;

    // A workflow is running.
    bool Busy() const { return busy_; }
    // Runs `workflow` unless one runs already. While the server is waited for, `whileWaiting`
    // runs between the slices of each wait (the window handles its paint events there).
    void Run(const std::function<void()>& workflow);
    void SetWaitHook(std::function<void()> whileWaiting) { whileWaiting_ = std::move(whileWaiting); }

    // The album lookup for the listed tracks, the album chosen with `chooser`.
    void GetCddb(IAlbumChooser& chooser);
    // The submission of the listed tracks, the entry edited with `editor`.
    void RegisterCddb(ISubmissionEditor& editor);
    // The artwork of the track in `row` (the first selected one): warns when there is none;
    // `search` runs the search and its dialog for the track's query. A network failure
    // is shown as an error.
    void GetArtwork(int row, const std::function<void(const ArtworkQuery&, const ArtworkHost&)>& search);

private:
    MainWindowLogic& logic_;
    TConfigData& config_;
    std::unique_ptr<TCDDBCommunicator> cddb_;
    std::function<void()> whileWaiting_;
    bool busy_ = false;
};

// The report of a failure no command handles itself: its message in an error box
// captioned with the application's name.
void ShowErrorReport(const std::exception& error);

}  // namespace sorv
