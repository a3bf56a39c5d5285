/*
 * Collects, for one command, the rows whose charset cannot hold a text the command stores, then
 * settles them with a single question. Note adds a row to misfits_ when TrackHoldsText fails.
 * Resolve asks once with their file names, converts each misfit row to UTF-8 on Yes, and moves
 * every row left unconverted into skipped_, which Allowed and SkippedNames read afterwards.
 * Resolve clears misfits_, so it must follow every Note of the command.
 */
#include "data/CharsetPass.h"

#include "data/FieldText.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "platform/PathParts.h"

namespace sorv {

namespace {

constexpr int kNamesShown = 10;

QString NameList(const QStringList& names) {
    QStringList shown = names.mid(0, kNamesShown);
    // At most ten names are listed: with 13 names the list shows ten, then a line counting the
    // other 3.
    if (names.size() > kNamesShown) shown << QStringLiteral("ほか %1 件").arg(names.size() - kNamesShown);
    return shown.join(QStringLiteral("\r\n"));
}

}  // namespace

QString ConvertQuestionText(const QStringList& fileNames) {
    return QStringLiteral(
               "次のトラックの文字コードでは保存できない文字があります。\r\n"
               "これらのトラックをUTF-8に変換して保存しますか？\r\n"
               "（いいえを選ぶと、これらのトラックは変更しません）\r\n\r\n") +
           NameList(fileNames);
}

QString SkippedTracksText(const QStringList& fileNames) {
    return QStringLiteral("文字コードが保持できない文字のため変更しなかったトラック: ") +
           fileNames.join(QStringLiteral(", "));
}

bool TrackHoldsText(const TTrackData& track, QByteArrayView name, const QString& text) {
    const int f = track.FindField(name);
    // A missing field counts as holding the text, and so does "filename", which is read back as
    // UTF-8 whatever the charset.
    if (f < 0 || name == QByteArrayView("filename")) return true;
    switch (track.Field(f).ValueType) {
        case tvText:
        case tvMemo:
        case tvListText:
            return CharsetCanHold(track.GetCharset(), text);
        default:
            return true;
    }
}

void CharsetPass::Note(int row, QByteArrayView name, const QString& text) {
    // Rows outside the list are ignored rather than noted.
    if (row < 0 || row >= tracks_.Count()) return;
    if (!TrackHoldsText(tracks_.Item(row), name, text)) misfits_.insert(row);
}

void CharsetPass::Resolve(const ConvertQuestion& ask) {
    if (misfits_.empty()) return;
    QStringList names;
    for (int row : misfits_) names << NamePart(tracks_.Item(row).FileName());
    // An empty `ask` counts as No, so every misfit row is skipped.
    const bool convert = ask && ask(names);
    for (int row : misfits_) {
        // A row is skipped when the answer is No or when its conversion fails; a failed conversion
        // leaves the track unchanged.
        if (!convert || !ConvertTrackToUtf8(tracks_.Item(row))) skipped_.insert(row);
    }
    misfits_.clear();
}

QStringList CharsetPass::SkippedNames() const {
    QStringList names;
    for (int row : skipped_) names << NamePart(tracks_.Item(row).FileName());
    return names;
}

}  // namespace sorv
