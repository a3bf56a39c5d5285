#include "cli/ArtworkCli.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "cli/CliText.h"
#include "core/Session.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "platform/FileOps.h"
#include "web/Artwork.h"
#include "web/JpegCheck.h"
#include "web/MusicBrainz.h"
#include "web/WebHttp.h"

namespace sorv {

namespace {

constexpr auto kArtworkUsage =
    "usage: sorvane-cli artwork [--size small|medium|large] [--out FILE] [--force] [--timeout SECONDS] FILE\n";

int ArtworkUsage(QTextStream& err, const QString& why) {
    return UsageError(err, why, kArtworkUsage);
}

// The picture at urls[index] as served; empty when there is none or it is no JPEG picture
// within the bounds (the next smaller size is tried then).
QByteArray DownloadPicture(const ArtworkUrlList& urls, int index, const std::string& agent) {
    QByteArray data = QByteArray::fromStdString(DownloadArtwork(urls, index, {}, agent));
    return IsJpegPicture(data) ? data : QByteArray();
}

// Writes the picture through a temporary file in the target's folder that then takes the
// name, so a failed write leaves no partial file; an existing file is replaced only with
// `replace`. 0, or an errno value (EEXIST: the name is taken).
int SavePicture(const QByteArray& data, const QString& path, bool replace) {
    if (replace) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return EIO;
        return file.commit() ? 0 : EIO;
    }
    const QFileInfo target(path);
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.sorvane-artwork-XXXXXX"));
    if (!file.open()) return errno != 0 ? errno : EIO;
    if (file.write(data) != data.size() || !file.flush()) return EIO;
    // As a file made by the program anyway: readable by all, written by its owner.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    const int result = RenameNoReplace(file.fileName(), target.absoluteFilePath());
    if (result == 0) file.setAutoRemove(false);
    return result;
}

// Sets the time limit of every request of this run, and puts the old limits back after.
class RequestTimeLimit {
public:
    explicit RequestTimeLimit(int milliseconds) : old_(CurrentHttpLimits()) {
        if (milliseconds <= 0) return;
        HttpLimits limits = old_;
        limits.textTimeoutMs = milliseconds;
        limits.downloadTimeoutMs = milliseconds;
        SetHttpLimits(limits);
    }
    ~RequestTimeLimit() { SetHttpLimits(old_); }
    RequestTimeLimit(const RequestTimeLimit&) = delete;
    RequestTimeLimit& operator=(const RequestTimeLimit&) = delete;

private:
    HttpLimits old_;
};

}  // namespace

int RunArtworkCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    int first = kArtworkLarge;
    QString outFile;
    bool force = false;
    int timeoutMs = 0;
    QStringList files;
    bool optionsEnd = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!optionsEnd && a == QLatin1String("--")) {
            optionsEnd = true;
        } else if (!optionsEnd && a == QLatin1String("--force")) {
            force = true;
        } else if (!optionsEnd &&
                   (a == QLatin1String("--size") || a == QLatin1String("--out") || a == QLatin1String("--timeout"))) {
            if (i + 1 >= args.size()) return ArtworkUsage(err, QStringLiteral("%1 needs a value").arg(a));
            const QString value = args[++i];
            if (a == QLatin1String("--out")) {
                outFile = value;
                continue;
            }
            if (a == QLatin1String("--timeout")) {
                bool ok = false;
                const double seconds = value.toDouble(&ok);
                // Up to a day; a fraction of a second is allowed, none at all is not.
                if (!ok || !std::isfinite(seconds) || seconds * 1000 < 1 || seconds > 86400)
                    return ArtworkUsage(err, QStringLiteral("bad value for --timeout: %1").arg(value));
                timeoutMs = static_cast<int>(std::lround(seconds * 1000));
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

    TTrackData track;
    const QFileInfo info(file);
    if (!info.isFile() || track.LoadFromFile(session.Plugins(), info.absoluteFilePath()) != 0)
        return Failure(err, file + QStringLiteral(": cannot read its tags"));
    DetectTrackCharset(track);
    const ArtworkQuery query = ArtworkQueryFor(track);

    const RequestTimeLimit timeLimit(timeoutMs);
    try {
        // The web service when one is set, else the Cover Art Archive's front image of the
        // best release group MusicBrainz finds for the artist and album.
        ArtworkUrlList urls;
        std::string agent = kArtworkImageAgent;
        if (!config.WebServiceUrl.trimmed().isEmpty()) {
            urls = FindArtworkUrls(config.WebServiceUrl, query.artist, query.album, "SJIS");
        } else {
            RequestPacer pacer;
            MusicBrainzClient client(MusicBrainzServiceFrom(config), pacer);
            const std::vector<MbReleaseGroup> groups = client.SearchReleaseGroups(query.artistText, query.albumText);
            if (!groups.empty()) urls = CoverArtUrls(client.Service().coverArtUrl, groups.front().id);
            agent = client.Service().userAgent.toStdString();
        }
        if (NoArtwork(urls)) return Failure(err, QStringLiteral("アートワークは見つかりませんでした。"));
        for (int index = first; index >= 0; --index) {
            const QByteArray picture = DownloadPicture(urls, index, agent);
            if (picture.isEmpty()) continue;
            const QString target = outFile.isEmpty() ? ArtworkFileName(ArtworkBaseName(query), index) : outFile;
            const int result = SavePicture(picture, target, force);
            if (result == EEXIST)
                return Failure(err, target + QStringLiteral(": already exists (--force replaces it)"));
            if (result != 0) return Failure(err, QStringLiteral("保存に失敗しました"));
            out << target << "\n";
            return 0;
        }
        return Failure(err, QStringLiteral("アートワークは見つかりませんでした。"));
    } catch (const WebError& e) {
        return Failure(err, e.Message());
    }
}

}  // namespace sorv
