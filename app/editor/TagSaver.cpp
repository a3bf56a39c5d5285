#include "editor/TagSaver.h"

#include "data/Tracks.h"
#include "editor/MainWindowLogic.h"
#include "platform/FileOps.h"
#include "platform/MessageService.h"
#include "text/Charset.h"

namespace sorv {

namespace {

const QString kErrorCaption = QStringLiteral("エラー");

QString NamePart(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString FolderPart(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

}  // namespace

std::vector<int> SaveTrackList(TTrackDataList& tracks, bool keepDate, const SaveCallbacks& cb) {
    const int n = tracks.Count();
    cb.progress(3 * n, 0);
    cb.status(QStringLiteral("ファイル名変更中..."));

    const auto newPathOf = [](const TTrackData& t) {
        return FolderPart(t.FileName()) + Utf8ToUtf16(t.RawText("filename"));
    };

    // Pass 1: every file whose name changes moves to a temporary name first, so that
    // two tracks can exchange their names.
    std::vector<QString> startPaths(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TTrackData& t = tracks.Item(i);
        if (!t.Modified()) continue;
        cb.progress(3 * n, i);
        const QString old = t.FileName();
        startPaths[static_cast<size_t>(i)] = old;
        if (newPathOf(t) == old) continue;
        // A name that pass 2 will refuse keeps the file where it is: once it left its
        // name, another track could take it and strand this file under its temporary one.
        if (!IsUsableFileName(Utf8ToUtf16(t.RawText("filename")))) continue;
        const QString temp = FolderPart(old) + QStringLiteral("tmp#") + QString::number(i + 1);
        if (RenameNoReplace(old, temp) != 0) {
            Messages().Show(QStringLiteral("ファイル名を変更できませんでした。\r\n") + old, kErrorCaption,
                            MsgIcon::Error, MsgButtons::Ok);
            break;
        }
        t.SetFileName(temp);
        cb.renamed(old, temp);
    }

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
        if (target == before) continue;
        if (IsUsableFileName(name) && RenameNoReplace(before, target) == 0) {
            t.SetFileName(target);
        } else {
            // Back to the name from before the save; when that name has been taken in
            // the meantime the file keeps its temporary name, and the track follows it.
            const QString& start = startPaths[static_cast<size_t>(i)];
            if (!start.isEmpty() && start != before && RenameNoReplace(before, start) == 0) t.SetFileName(start);
            const QString text = IsUsableFileName(name)
                                     ? QStringLiteral("ファイル名を変更できませんでした。\r\n") + target
                                     : QStringLiteral("ファイル名に使用できない文字が含まれています。\r\n") + target +
                                           QStringLiteral("\r\n") + QString::fromUtf16(kInvalidFileNameChars);
            Messages().Show(text, kErrorCaption, MsgIcon::Error, MsgButtons::Ok);
        }
        cb.renamed(before, t.FileName());
    }
    startPaths.clear();

    // Pass 3: the tags. A track that could not be written keeps its mark, and so does
    // one left out by Cancel, so that closing still asks about them.
    std::vector<int> unwritten;
    for (int i = 0; i < n; ++i) {
        TTrackData& t = tracks.Item(i);
        if (!t.Modified()) continue;
        cb.status(QStringLiteral("タグ保存中...") + NamePart(t.FileName()));
        cb.progress(3 * n, 2 * n + i);
        cb.repaint();
        if (t.SaveToFile(keepDate) == 0) continue;
        unwritten.push_back(i);
        if (Messages().Show(
                QStringLiteral("ファイル書き込みエラー、または未サポートの形式です\r\n") + NamePart(t.FileName()),
                QStringLiteral("保存"), MsgIcon::Error, MsgButtons::OkCancel) == MsgResult::Cancel) {
            for (int j = i + 1; j < n; ++j)
                if (tracks.Item(j).Modified()) unwritten.push_back(j);
            break;
        }
    }
    return unwritten;
}

}  // namespace sorv
