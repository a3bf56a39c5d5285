#include "cli/ArtworkCli.h"

#include <QFileInfo>
#include <QSaveFile>

#include "cli/CliText.h"
#include "cli/JpegCheck.h"
#include "core/Session.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "web/Artwork.h"
#include "web/WebHttp.h"

namespace sorv {

namespace {

constexpr auto kArtworkUsage = "usage: sorvane-cli artwork [--size small|medium|large] [--out FILE] FILE\n";

int ArtworkUsage(QTextStream& err, const QString& why) {
    return UsageError(err, why, kArtworkUsage);
}

// The picture at urls[index] as served; empty when there is none or it is no JPEG picture
// (the next smaller size is tried then).
QByteArray DownloadPicture(const ArtworkUrlList& urls, int index) {
    QByteArray data = QByteArray::fromStdString(DownloadArtwork(urls, index, {}));
    return IsJpegPicture(data) ? data : QByteArray();
}

// Writes the picture through a temporary file that then replaces `path`, so a failed
// write leaves no partial file.
bool SavePicture(const QByteArray& data, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return false;
    return file.commit();
}

}  // namespace

int RunArtworkCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    int first = kArtworkLarge;
    QString outFile;
    QStringList files;
    bool optionsEnd = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!optionsEnd && a == QLatin1String("--")) {
            optionsEnd = true;
        } else if (!optionsEnd && (a == QLatin1String("--size") || a == QLatin1String("--out"))) {
            if (i + 1 >= args.size()) return ArtworkUsage(err, QStringLiteral("%1 needs a value").arg(a));
            const QString value = args[++i];
            if (a == QLatin1String("--out")) {
                outFile = value;
                continue;
            }
            first = -1;
            for (int s = 0; s < 3; ++s)
                if (value.compare(QLatin1String(SizeNames[s]), Qt::CaseInsensitive) == 0) first = s;
            if (first < 0) return ArtworkUsage(err, QStringLiteral("bad value for --size: %1").arg(value));
        } else if (!optionsEnd && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return ArtworkUsage(err, QStringLiteral("unknown option %1").arg(a));
        } else {
            files << a;
        }
    }
    if (files.size() != 1) return ArtworkUsage(err, QStringLiteral("artwork takes one file"));
    const QString file = files.front();

    const TConfigData& config = session.Settings();
    if (config.WebServiceUrl.trimmed().isEmpty())
        return Failure(err, QStringLiteral("アートワークサービスが設定されていません。"));

    TTrackData track;
    const QFileInfo info(file);
    if (!info.isFile() || track.LoadFromFile(session.Plugins(), info.absoluteFilePath()) != 0)
        return Failure(err, file + QStringLiteral(": cannot read its tags"));
    DetectTrackCharset(track);
    const ArtworkQuery query = ArtworkQueryFor(track);

    try {
        const ArtworkUrlList urls = FindArtworkUrls(config.WebServiceUrl, query.artist, query.album, "SJIS");
        if (NoArtwork(urls)) return Failure(err, QStringLiteral("アートワークは見つかりませんでした。"));
        for (int index = first; index >= 0; --index) {
            const QByteArray picture = DownloadPicture(urls, index);
            if (picture.isEmpty()) continue;
            const QString target = outFile.isEmpty() ? ArtworkFileName(ArtworkBaseName(query), index) : outFile;
            if (!SavePicture(picture, target)) return Failure(err, QStringLiteral("保存に失敗しました"));
            out << target << "\n";
            return 0;
        }
        return Failure(err, QStringLiteral("アートワークは見つかりませんでした。"));
    } catch (const WebError& e) {
        return Failure(err, e.Message());
    }
}

}  // namespace sorv
