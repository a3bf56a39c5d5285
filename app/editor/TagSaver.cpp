#include "editor/TagSaver.h"

#include <QHash>
#include <QSet>
#include <map>
#include <memory>

#include "data/Tracks.h"
#include "editor/MainWindowLogic.h"
#include "editor/TrackSave.h"
#include "platform/FileOps.h"
#include "platform/FolderSync.h"
#include "platform/MessageService.h"
#include "platform/PathParts.h"
#include "platform/RenameJournal.h"
#include "platform/TestPause.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// Renames the file of `track`. The rename moves the file's change time: when the file was
// as the track read it just before, the state after the rename is the one to compare with
// at the write, so that the save's own rename does not count as another program's change.
int RenameTrackFile(TTrackData& track, const QString& from, const QString& to) {
    const bool unchanged = ReadFileState(from) == track.LoadState();
    const int result = RenameNoReplace(from, to);
    if (result == 0 && unchanged) track.SetLoadState(ReadFileState(to));
    return result;
}

// The modified tracks whose wanted name (`newPathOf`) is taken: by a file that no other
// rename of this save moves away, or by an earlier row that wants the same name. A track
// refused here keeps its file, so the name it holds counts as taken for the others in
// turn; this is repeated until nothing changes.
template <typename NewPath>
std::vector<bool> RefuseTakenNames(const TTrackDataList& tracks, NewPath newPathOf) {
    const int n = tracks.Count();
    struct Move {
        int row;
        QString from, to;
    };
    std::vector<Move> moves;
    for (int i = 0; i < n; ++i) {
        const TTrackData& t = tracks.Item(i);
        if (!t.Modified()) continue;
        const QString to = newPathOf(t);
        if (to == t.FileName() || !IsUsableFileName(Utf8ToUtf16(t.RawText("filename")))) continue;
        moves.push_back({i, t.FileName(), to});
    }
    std::vector<bool> refused(static_cast<size_t>(n), false);
    QHash<QString, int> movingAway;  // path -> row of the track leaving it
    for (const Move& m : moves) movingAway.insert(m.from, m.row);
    for (bool changed = true; changed;) {
        changed = false;
        QHash<QString, int> firstWanting;  // name -> first row still wanting it
        for (const Move& m : moves)
            if (!refused[static_cast<size_t>(m.row)] && !firstWanting.contains(m.to)) firstWanting.insert(m.to, m.row);
        for (const Move& m : moves) {
            if (refused[static_cast<size_t>(m.row)]) continue;
            const auto away = movingAway.constFind(m.to);
            const bool leaving = away != movingAway.constEnd() && !refused[static_cast<size_t>(*away)];
            if (firstWanting.value(m.to) != m.row || (!leaving && NameTaken(m.from, m.to))) {
                refused[static_cast<size_t>(m.row)] = true;
                changed = true;
            }
        }
    }
    return refused;
}

// A file that kept another name than the one wanted: its "filename" says again what the
// file is called, so the list shows the name on disk.
void ShowNameOnDisk(TTrackData& t) {
    t.SetRawText("filename", Utf16ToUtf8(NamePart(t.FileName())));
}

}  // namespace

std::vector<int> SaveTrackList(TTrackDataList& tracks, bool keepDate, const SaveCallbacks& cb) {
    // Every folder a rename or a rewrite changed is flushed once, when the save ends.
    FolderSyncScope flushFolders;
    const int n = tracks.Count();
    cb.progress(3 * n, 0);
    cb.status(QStringLiteral("ファイル名変更中..."));

    const auto newPathOf = [](const TTrackData& t) {
        return FolderPart(t.FileName()) + Utf8ToUtf16(t.RawText("filename"));
    };

    // A save that died in these folders left files under temporary names: they are put
    // where that save meant them (or back) before any name here is looked at.
    {
        QSet<QString> folders;
        for (int i = 0; i < n; ++i)
            if (tracks.Item(i).Modified()) folders.insert(FolderPart(tracks.Item(i).FileName()));
        for (const QString& folder : folders) FinishInterruptedRenames(folder);
    }

    // Every wanted name is checked before any file moves. A name held by a file that is
    // not itself renamed away (by a file outside the list, by a track that keeps its name,
    // or wanted by an earlier row too) is refused for that track, which keeps its name:
    // once a file had left its name for a temporary one it could find both taken.
    const std::vector<bool> refused = RefuseTakenNames(tracks, newPathOf);
    for (int i = 0; i < n; ++i) {
        if (!refused[static_cast<size_t>(i)]) continue;
        TTrackData& t = tracks.Item(i);
        Messages().Show(QStringLiteral("ファイル名を変更できませんでした。\r\n") + newPathOf(t), kErrorCaption,
                        MsgIcon::Error, MsgButtons::Ok);
        ShowNameOnDisk(t);
    }

    // The temporary name of every file that moves, and per folder a journal of the moves,
    // on the disk before the first file moves: a save killed between the passes is then
    // finished (or taken back) by the next load or save of the folder. A folder whose
    // journal cannot be written gets no temporaries; its files are renamed directly in
    // pass 2, one whole rename each.
    std::vector<QString> temporaries(static_cast<size_t>(n));
    std::map<QString, std::vector<int>> moving;  // folder -> rows
    for (int i = 0; i < n; ++i) {
        const TTrackData& t = tracks.Item(i);
        // A name that pass 2 will refuse keeps the file where it is: once it left its
        // name, another track could take it and strand this file under its temporary one.
        if (t.Modified() && newPathOf(t) != t.FileName() && !refused[static_cast<size_t>(i)] &&
            IsUsableFileName(Utf8ToUtf16(t.RawText("filename"))))
            moving[FolderPart(t.FileName())].push_back(i);
    }
    std::vector<std::unique_ptr<RenameJournal>> journals;
    QSet<QString> journaled;
    for (const auto& [folder, rows] : moving) {
        QSet<QString> taken;
        std::vector<RenameStep> steps;
        for (int i : rows) {
            const TTrackData& t = tracks.Item(i);
            const QString temp = RenameTemporaryName(folder, NamePart(t.FileName()), taken);
            if (temp.isEmpty()) continue;  // pass 1 reports it
            taken.insert(temp);
            temporaries[static_cast<size_t>(i)] = folder + temp;
            steps.push_back({NamePart(t.FileName()), temp, Utf8ToUtf16(t.RawText("filename"))});
        }
        auto journal = std::make_unique<RenameJournal>();
        if (!journal->Begin(folder, steps)) continue;
        journaled.insert(folder);
        journals.push_back(std::move(journal));
    }

    // Pass 1: every file whose name changes moves to a temporary name first, so that
    // two tracks can exchange their names.
    std::vector<QString> startPaths(static_cast<size_t>(n));
    int moved = 0;
    for (int i = 0; i < n; ++i) {
        TTrackData& t = tracks.Item(i);
        if (!t.Modified()) continue;
        cb.progress(3 * n, i);
        const QString old = t.FileName();
        startPaths[static_cast<size_t>(i)] = old;
        if (newPathOf(t) == old || refused[static_cast<size_t>(i)]) continue;
        if (!IsUsableFileName(Utf8ToUtf16(t.RawText("filename")))) continue;
        if (!journaled.contains(FolderPart(old))) continue;  // renamed directly in pass 2
        const QString& temp = temporaries[static_cast<size_t>(i)];
        PausePoint("rename-pass1", moved);
        if (temp.isEmpty() || RenameTrackFile(t, old, temp) != 0) {
            Messages().Show(QStringLiteral("ファイル名を変更できませんでした。\r\n") + old, kErrorCaption,
                            MsgIcon::Error, MsgButtons::Ok);
            break;
        }
        ++moved;
        t.SetFileName(temp);
        cb.renamed(old, temp);
    }
    for (const auto& journal : journals) journal->BeginFinalNames();
    moved = 0;

    // Pass 2: the final names.
    for (int i = 0; i < n; ++i) {
        TTrackData& t = tracks.Item(i);
        if (!t.Modified()) continue;
        cb.progress(3 * n, n + i);
        cb.status(QStringLiteral("ファイル名変更中...") + NamePart(t.FileName()));
        cb.repaint();
        const QString before = t.FileName();
        const QString name = Utf8ToUtf16(t.RawText("filename"));
        const QString target = FolderPart(before) + name;
        if (target == before || refused[static_cast<size_t>(i)]) continue;
        PausePoint("rename-pass2", moved++);
        if (IsUsableFileName(name) && RenameTrackFile(t, before, target) == 0) {
            t.SetFileName(target);
        } else {
            // Back to the name from before the save; when that name has been taken in
            // the meantime the file keeps its temporary name, and the track follows it.
            const QString& start = startPaths[static_cast<size_t>(i)];
            if (!start.isEmpty() && start != before && RenameTrackFile(t, before, start) == 0) t.SetFileName(start);
            const QString text = IsUsableFileName(name)
                                     ? QStringLiteral("ファイル名を変更できませんでした。\r\n") + target
                                     : UnusableFileNameMessage(target);
            Messages().Show(text, kErrorCaption, MsgIcon::Error, MsgButtons::Ok);
            ShowNameOnDisk(t);
        }
        cb.renamed(before, t.FileName());
    }
    for (const auto& journal : journals) journal->Finish();
    startPaths.clear();

    // Pass 3: the tags. A track that could not be written keeps its mark, and so does
    // one left out by Cancel, so that closing still asks about them.
    std::vector<int> unwritten;
    QStringList separated;  // written as new files while other names (hard links) kept the old
    bool cancelled = false;
    const ConflictHandler askConflict = [&](const TTrackData& track, const QByteArrayList& fields) {
        switch (Messages().Show(ConflictQuestion(track, fields), QStringLiteral("保存"), MsgIcon::Warning,
                                MsgButtons::YesNoCancel)) {
            case MsgResult::Yes:
                return ConflictChoice::Overwrite;
            case MsgResult::No:
                return ConflictChoice::Reload;
            default:
                cancelled = true;
                return ConflictChoice::Keep;
        }
    };
    for (int i = 0; i < n; ++i) {
        TTrackData& t = tracks.Item(i);
        if (!t.Modified()) continue;
        cb.status(QStringLiteral("タグ保存中...") + NamePart(t.FileName()));
        cb.progress(3 * n, 2 * n + i);
        cb.repaint();
        const TrackSaveResult saved = SaveTrack(t, keepDate, askConflict);
        if (saved.otherLinks > 0) separated << NamePart(t.FileName());
        if (saved.reloaded || saved.Written()) continue;
        unwritten.push_back(i);
        if (!cancelled) {
            QString text =
                QStringLiteral("ファイル書き込みエラー、または未サポートの形式です\r\n") + NamePart(t.FileName());
            const QString cause = SaveProblemText(saved.problem);
            if (!cause.isEmpty()) text += QStringLiteral("\r\n") + cause;
            cancelled = Messages().Show(text, QStringLiteral("保存"), MsgIcon::Error, MsgButtons::OkCancel) ==
                        MsgResult::Cancel;
        }
        if (cancelled) {
            for (int j = i + 1; j < n; ++j)
                if (tracks.Item(j).Modified()) unwritten.push_back(j);
            break;
        }
    }
    if (!separated.isEmpty())
        Messages().Show(QStringLiteral("次のファイルには別の名前 (ハードリンク) がありました。保存で新しいファイルに"
                                       "なったため、別の名前のほうは元のタグのままです。\r\n") +
                            separated.join(QStringLiteral("\r\n")),
                        QStringLiteral("保存"), MsgIcon::Information, MsgButtons::Ok);
    return unwritten;
}

}  // namespace sorv
