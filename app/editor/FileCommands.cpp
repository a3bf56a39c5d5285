/*
 * Deletes or moves the files of chosen tracks on disk. Rows are first cleaned by ValidRows and
 * then handled from the highest row down. Each command stops at the first file that fails, after
 * showing its error. Moves run with the logic's command-running flag set and a folder sync scope
 * open, and both are closed before the final status.
 */
#include "editor/FileCommands.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "data/Tracks.h"
#include "editor/MainWindowLogic.h"
#include "platform/FileMove.h"
#include "platform/FolderSync.h"
#include "platform/MessageService.h"

namespace sorv {

namespace {

// Sorts, removes duplicates and drops rows outside 0..count-1; for example {3,1,3,9} with count 4
// gives {1,3}.
std::vector<int> ValidRows(std::vector<int> rows, int count) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int r) { return r < 0 || r >= count; }), rows.end());
    return rows;
}

// The text after the last '/', or the whole path when there is none, since lastIndexOf then gives
// -1 and mid(0) keeps everything.
QString LastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

int FileCommands::DeleteFiles(const std::vector<int>& rows) {
    TTrackDataList& tracks = logic_.Tracks();
    if (tracks.Count() == 0 || logic_.WorkflowRunning()) return 0;
    const std::vector<int> chosen = ValidRows(rows, tracks.Count());
    if (Messages().Show(QString::number(chosen.size()) + QStringLiteral("個のファイルを削除します。よろしいですか？"),
                        QStringLiteral("確認"), MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return 0;
    int deleted = 0;
    // Going from the last row to the first keeps the rows still to come valid, because RemoveTrack
    // shifts only the rows after the removed one.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        const QString path = tracks.Item(*it).FileName();
        if (::unlink(path.toUtf8().constData()) != 0) {
            Messages().Show(QStringLiteral("ファイルを削除できませんでした。\r\n") + path, QStringLiteral("エラー"),
                            MsgIcon::Error, MsgButtons::Ok);
            break;
        }
        logic_.RemoveTrack(*it);
        ++deleted;
    }
    // The rows below the removed ones move up: their numbers are shown anew.
    if (deleted > 0) logic_.RefreshGrid();
    return deleted;
}

int FileCommands::MoveFiles(const QString& folder, const std::vector<int>& rows) {
    TTrackDataList& tracks = logic_.Tracks();
    if (logic_.WorkflowRunning()) return 0;
    const QString target = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const std::vector<int> chosen = ValidRows(rows, tracks.Count());
    int moved = 0;
    struct Running {
        MainWindowLogic& logic;
        explicit Running(MainWindowLogic& l) : logic(l) { logic.SetCommandRunning(true); }
        ~Running() { logic.SetCommandRunning(false); }
    };
    std::optional<Running> running(std::in_place, logic_);
    std::optional<FolderSyncScope> flushFolders(std::in_place);  // both folders, once, after the moves
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        TTrackData& track = tracks.Item(*it);
        const QString old = track.FileName();
        logic_.ShowStatus(QStringLiteral("移動中...") + old);
        logic_.RepaintNow();
        const QString moveTo = target + LastComponent(old);
        // A file already in the target folder counts neither as moved nor as failed.
        if (moveTo == old) continue;
        if (MoveFileNoReplace(old, moveTo) != 0) {
            Messages().Show(QStringLiteral("ファイルを移動できませんでした。\r\n") + old, QStringLiteral("エラー"),
                            MsgIcon::Error, MsgButtons::Ok);
            break;
        }
        // The logic gets the old path while the track still holds it; the track takes the new name
        // only after that.
        logic_.ReplacePath(old, moveTo);
        track.SetFileName(moveTo);
        ++moved;
    }
    // The folders are flushed before the running flag clears, so the command ends only after its
    // moves are synced.
    flushFolders.reset();
    running.reset();
    logic_.ShowStatus(QStringLiteral("完了."));
    return moved;
}

}  // namespace sorv
