#include "editor/TrackSave.h"

#include "data/FieldText.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "platform/FileOps.h"
#include "platform/FolderSync.h"
#include "platform/PathParts.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// How often a file that keeps changing under the save is looked at again.
constexpr int kAttempts = 3;

// What a value means, for comparing values read at different times: a text decoded by
// the charset it was read with, anything else its bytes.
QByteArray Meaning(int32_t type, const QByteArray& bytes, int charset) {
    if (!IsTextType(type)) return bytes;
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray text = nul < 0 ? bytes : bytes.left(nul);
    return Utf16ToUtf8(TrackBytesToText(text, charset));
}

QByteArray StoredBytes(const TTrackData& track, QByteArrayView name) {
    const int i = track.FindValue(name);
    if (i < 0) return {};
    const std::string_view bytes = track.Values().Bytes(i);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The fields edited in `mine` whose value in the file (`disk`, read now) is neither the
// one `mine` read at its load nor the one it holds now.
QByteArrayList ConflictingFields(const TTrackData& mine, const TTrackData& disk) {
    QByteArrayList conflicts;
    for (const QByteArray& name : mine.EditedFields()) {
        if (name == "charset") continue;  // how texts are stored, not a value
        const int32_t type = mine.Field(mine.FindField(name)).ValueType;
        const QByteArray loaded = Meaning(type, mine.LoadedBytes(name), mine.LoadedCharset());
        const QByteArray now = Meaning(type, StoredBytes(disk, name), disk.GetCharset());
        const QByteArray ours = Meaning(type, StoredBytes(mine, name), mine.GetCharset());
        if (now != loaded && now != ours) conflicts << name;
    }
    return conflicts;
}

// Reads the file as it is now into `disk`, with the state it was read in (equal before
// and after the read). UnreadableTag when the plug-in cannot read it any more,
// ChangedMeanwhile when it keeps changing under the read.
SaveProblem ReadAgain(const TTrackData& track, TTrackData& disk, FileState& state) {
    for (int i = 0; i < kAttempts; ++i) {
        state = ReadFileState(track.FileName());
        if (!state.valid) return SaveProblem::Missing;
        if (disk.LoadFromFile(*track.Plugin(), track.FileName(), state) != TagResultOk)
            return SaveProblem::UnreadableTag;
        if (ReadFileState(track.FileName()) == state) {
            DetectTrackCharset(disk);
            return SaveProblem::None;
        }
    }
    return SaveProblem::ChangedMeanwhile;
}

void Reload(TTrackData& track) {
    const QString path = track.FileName();
    const TTagEditor* plugin = track.Plugin();
    if (track.LoadFromFile(*plugin, path, ReadFileState(path)) == TagResultOk) DetectTrackCharset(track);
}

SaveProblem ProblemOfObstacle(WriteObstacle obstacle) {
    switch (obstacle) {
        case WriteObstacle::None:
            return SaveProblem::None;
        case WriteObstacle::Missing:
            return SaveProblem::Missing;
        case WriteObstacle::ReadOnlyFileSystem:
            return SaveProblem::ReadOnlyFileSystem;
        case WriteObstacle::FileNotWritable:
            return SaveProblem::FileNotWritable;
        case WriteObstacle::FolderNotWritable:
            return SaveProblem::FolderNotWritable;
        case WriteObstacle::NoSpace:
            return SaveProblem::NoSpace;
    }
    return SaveProblem::None;
}

SaveProblem ProblemOfResult(int code) {
    switch (code) {
        case TagResultChangedMeanwhile:
            return SaveProblem::ChangedMeanwhile;
        case TagResultUnreadableTag:
            return SaveProblem::UnreadableTag;
        case TagResultUnkeptContent:
            return SaveProblem::UnkeptContent;
        case TagResultDuplicateTags:
            return SaveProblem::DuplicateTags;
        case TagResultDamagedAudio:
            return SaveProblem::DamagedAudio;
        case TagResultNotVerified:
            return SaveProblem::NotVerified;
        case TagResultNoSpace:
            return SaveProblem::NoSpace;
        case TagResultNoPlugin:
            return SaveProblem::NoPlugin;
        default:
            return SaveProblem::None;
    }
}

// Whether a file a plug-in failed to write differs from its state before the call.
bool ChangedByOthers(const FileState& before, const FileState& after) {
    return before.valid && !(before == after);
}

}  // namespace

TrackSaveResult SaveTrack(TTrackData& track, bool keepDate, const ConflictHandler& onConflict) {
    TrackSaveResult result;
    if (!track.Plugin()) {
        result.code = TagResultNoPlugin;
        result.problem = SaveProblem::NoPlugin;
        return result;
    }
    // Nothing of the file's own fields was edited (a rename, say): nothing to write.
    if (track.EditedFields().isEmpty() && track.PictureEdits().empty()) return result;

    const QString path = track.FileName();
    // What the host can see before the plug-in tries; the plug-in is asked anyway (one
    // that writes in place needs no room for a copy), and when it fails this names the
    // cause.
    const WriteObstacle obstacle = FindWriteObstacle(path);
    bool overwrite = false;
    bool changedOutside = false;
    FileState before;
    for (int attempt = 0;; ++attempt) {
        before = ReadFileState(path);
        FileState expected = before;
        if (before.valid && !(before == track.LoadState())) {
            // Changed since the load (or never known): what changed there?
            // A file that cannot be read as it is now is not written either: what the
            // other program changed could not be told from what it left.
            TTrackData disk;
            FileState read;
            const SaveProblem unread = ReadAgain(track, disk, read);
            if (unread != SaveProblem::None) {
                result.code = TagResultFailed;
                result.problem = obstacle != WriteObstacle::None ? ProblemOfObstacle(obstacle) : unread;
                return result;
            }
            changedOutside = true;
            expected = read;
            const QByteArrayList conflicts = ConflictingFields(track, disk);
            if (!conflicts.isEmpty() && !overwrite) {
                result.conflicts = conflicts;
                switch (onConflict ? onConflict(track, conflicts) : ConflictChoice::Keep) {
                    case ConflictChoice::Overwrite:
                        overwrite = true;
                        break;
                    case ConflictChoice::Reload:
                        Reload(track);
                        result.reloaded = true;
                        return result;
                    case ConflictChoice::Keep:
                        result.code = TagResultChangedMeanwhile;
                        result.problem = SaveProblem::Conflict;
                        return result;
                }
            }
        }
        result.code = track.SaveToFile(keepDate, expected.valid ? &expected : nullptr);
        // Changed between the look and the write: look again.
        if (result.code != TagResultChangedMeanwhile || attempt + 1 >= kAttempts) break;
        track.SetModified(true);
    }

    if (result.code == TagResultOk) {
        // A plug-in that rewrote the file renamed its new copy over the old one.
        NoteFileRenamedIn(path);
        const FileState after = track.LoadState();
        if (before.valid && before.links > 1 && !after.SameFile(before)) result.otherLinks = before.links - 1;
        // The other program's values are in the file now: the track shows them too. A
        // legacy-charset track is read again as well: a save can give its file a Unicode
        // tag holding every value, and then the track is UTF-8.
        const int charset = track.GetCharset();
        if (changedOutside || charset == csShiftJis || charset == csWindows1252) Reload(track);
        return result;
    }
    result.problem = ProblemOfResult(result.code);
    if (result.problem == SaveProblem::None) result.problem = ProblemOfObstacle(obstacle);
    if (result.problem == SaveProblem::None && ChangedByOthers(before, ReadFileState(path)))
        result.problem = SaveProblem::ChangedMeanwhile;
    if (result.problem == SaveProblem::None) result.problem = SaveProblem::Unknown;
    return result;
}

QString SaveProblemText(SaveProblem problem) {
    switch (problem) {
        case SaveProblem::None:
        case SaveProblem::Unknown:
            return {};
        case SaveProblem::Missing:
            return QStringLiteral("ファイルが見つからないか、普通のファイルではありません。");
        case SaveProblem::ReadOnlyFileSystem:
            return QStringLiteral("読み取り専用のファイルシステムにあります。");
        case SaveProblem::FileNotWritable:
            return QStringLiteral("ファイルへの書き込み権限がありません。");
        case SaveProblem::FolderNotWritable:
            return QStringLiteral("フォルダへの書き込み権限がありません。");
        case SaveProblem::NoSpace:
            return QStringLiteral("ディスクの空き容量が足りません。");
        case SaveProblem::ChangedMeanwhile:
            return QStringLiteral("書き込み中に他のプログラムがファイルを変更しました。");
        case SaveProblem::Conflict:
            return QStringLiteral("読み込んだ後に他のプログラムが同じ項目を変更しました。");
        case SaveProblem::UnreadableTag:
            return QStringLiteral("タグを最後まで読み取れません。書き込むと読めなかった部分が失われます。");
        case SaveProblem::UnkeptContent:
            return QStringLiteral(
                "書き換えると保てないデータ (暗号化やグループ化されたフレームなど) がタグにあります。");
        case SaveProblem::DuplicateTags:
            return QStringLiteral("同じ種類のタグが二つあります (ID3v2 タグが二つなど)。");
        case SaveProblem::DamagedAudio:
            return QStringLiteral("音声データが途中で切れているか壊れています。");
        case SaveProblem::NotVerified:
            return QStringLiteral("書き込んだファイルを読み直すと、書いた内容と一致しませんでした。");
        case SaveProblem::NoPlugin:
            return QStringLiteral("このファイルを扱うプラグインがありません。");
    }
    return {};
}

QString SaveProblemEnglish(SaveProblem problem) {
    switch (problem) {
        case SaveProblem::None:
        case SaveProblem::Unknown:
            return {};
        case SaveProblem::Missing:
            return QStringLiteral("no such file, or not a regular file");
        case SaveProblem::ReadOnlyFileSystem:
            return QStringLiteral("the file system is mounted read-only");
        case SaveProblem::FileNotWritable:
            return QStringLiteral("no permission to write the file");
        case SaveProblem::FolderNotWritable:
            return QStringLiteral("no permission to create files in its folder");
        case SaveProblem::NoSpace:
            return QStringLiteral("the disk is full");
        case SaveProblem::ChangedMeanwhile:
            return QStringLiteral("another program changed the file while it was being written");
        case SaveProblem::Conflict:
            return QStringLiteral("another program changed the same fields since it was read");
        case SaveProblem::UnreadableTag:
            return QStringLiteral("a tag of the file cannot be read whole; writing would lose what was not read");
        case SaveProblem::UnkeptContent:
            return QStringLiteral("the tag holds data a rewrite cannot keep (encrypted or grouped frames)");
        case SaveProblem::DuplicateTags:
            return QStringLiteral("the file holds two tags of one kind (two ID3v2 tags)");
        case SaveProblem::DamagedAudio:
            return QStringLiteral("the audio is cut short or damaged");
        case SaveProblem::NotVerified:
            return QStringLiteral("the rewritten file did not read back as written");
        case SaveProblem::NoPlugin:
            return QStringLiteral("no plug-in serves it");
    }
    return {};
}

QString ConflictQuestion(const TTrackData& track, const QByteArrayList& fields) {
    QStringList captions;
    for (const QByteArray& name : fields) captions << FieldCaption(track, name);
    return QStringLiteral("読み込んだ後に他のプログラムがこのファイルを変更しました。\r\n") +
           NamePart(track.FileName()) + QStringLiteral("\r\nここでもあちらでも変更された項目: ") +
           captions.join(QStringLiteral(", ")) +
           QStringLiteral(
               "\r\n\r\nはい: ここでの値で上書きします。\r\n"
               "いいえ: このトラックの変更を捨てて、ファイルから読み込み直します。\r\n"
               "キャンセル: このファイルには書き込まず、保存を中止します。");
}

QString ConflictEnglish(const QByteArrayList& fields) {
    return QStringLiteral(
               "not written: another program changed it since it was read, and these fields were "
               "edited here and there: %1")
        .arg(QString::fromUtf8(fields.join(", ")));
}

}  // namespace sorv
