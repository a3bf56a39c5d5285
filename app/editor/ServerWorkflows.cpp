/*
 * Connects the main window's logic to the CDDB lookup and submission and to the artwork search.
 * Run refuses to start while another workflow runs, and a local struct's destructor clears that
 * mark again even if the workflow throws. While the workflow runs, a scoped wait hook calls the
 * window's wait callback. GetCddb and RegisterCddb wrap the logic in a short-lived CddbWindow
 * adapter and build their requests from the current config. GetArtwork checks the row, then gives
 * the search a query and a host that sends status and progress to the logic.
 */
#include "editor/ServerWorkflows.h"

#include "cddb/CDDBCommunicator.h"
#include "cddb/Submission.h"
#include "config/ConfigData.h"
#include "editor/MainWindowLogic.h"
#include "platform/MessageService.h"
#include "platform/WaitHook.h"
#include "web/Voter.h"
#include "web/WebHttp.h"

namespace sorv {

namespace {

// The main window as the CDDB workflows see it.
class CddbWindow final : public ICddbWindow {
public:
    explicit CddbWindow(MainWindowLogic& logic) : logic_(logic) {}
    void ShowStatus(const QString& text) override { logic_.ShowStatus(text); }
    void SetModified() override { logic_.SetModified(true); }
    void RefreshGrid() override { logic_.RefreshGrid(); }

private:
    MainWindowLogic& logic_;
};

}  // namespace

void ShowErrorReport(const std::exception& error) {
    Messages().Show(QString::fromUtf8(error.what()), QStringLiteral("Sorvane"), MsgIcon::Error, MsgButtons::Ok);
}

// VoteAlbum is built from the config first; ApplySettings then sets up the owned communicator.
ServerWorkflows::ServerWorkflows(MainWindowLogic& logic, TConfigData& config)
    : VoteAlbum(MakeVoteHook(config)), logic_(logic), config_(config), cddb_(std::make_unique<TCDDBCommunicator>()) {
    ApplySettings();
}

ServerWorkflows::~ServerWorkflows() = default;

void ServerWorkflows::ApplySettings() {
    cddb_->ApplyConfig(config_);
}

void ServerWorkflows::Run(const std::function<void()>& workflow) {
    // A call made while a workflow runs returns at once, and its workflow never runs.
    if (busy_) return;
    busy_ = true;
    logic_.SetWorkflowRunning(true);
    struct Done {
        bool& busy;
        MainWindowLogic& logic;
        // Runs on a normal return and when workflow() throws, so busy_ and the running mark are
        // always reset.
        ~Done() {
            busy = false;
            logic.SetWorkflowRunning(false);
        }
    } done{busy_, logic_};
    // whileWaiting_ is read at each call, so a hook set later is used; an empty one is skipped.
    const ScopedWaitHook paint([this] {
        if (whileWaiting_) whileWaiting_();
    });
    workflow();
}

void ServerWorkflows::GetCddb(IAlbumChooser& chooser) {
    CddbWindow window(logic_);
    sorv::GetCDDB(*cddb_, logic_.Tracks(), window, chooser,
                  TLookupRequest{config_.Host, config_.Path, config_.Vote, VoteAlbum});
}

void ServerWorkflows::RegisterCddb(ISubmissionEditor& editor) {
    CddbWindow window(logic_);
    sorv::RegisterCDDB(cddb_->ActiveClient(), logic_.Tracks(), window, editor,
                       TSubmissionRequest{config_.Host, config_.Path, config_.Submit});
}

void ServerWorkflows::GetArtwork(int row, const std::function<void(const ArtworkQuery&, const ArtworkHost&)>& search) {
    // A row of -1 (nothing selected) or one past the end warns and returns without calling search.
    if (row < 0 || row >= logic_.Tracks().Count()) {
        Messages().Show(QStringLiteral("項目を選択してください。"), QStringLiteral("注意"), MsgIcon::Warning,
                        MsgButtons::Ok);
        return;
    }
    const ArtworkQuery query = ArtworkQueryFor(logic_.Tracks().Item(row));
    const ArtworkHost report{[this](const QString& text) { logic_.ShowStatus(text); },
                             [this](int maximum, int position) { logic_.SetProgress(maximum, position); }};
    // Only WebError is caught and shown; any other exception leaves GetArtwork.
    try {
        search(query, report);
    } catch (const WebError& e) {
        ShowErrorReport(e);
    }
}

}  // namespace sorv
