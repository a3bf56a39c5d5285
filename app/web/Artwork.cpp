#include "web/Artwork.h"

#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "data/TagValue.h"
#include "data/Tracks.h"
#include "editor/RenamePattern.h"
#include "text/Charset.h"
#include "web/Voter.h"

namespace sorv {

QByteArray UrlEncode(const QByteArray& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool escaped = c == ' ' || c == '*' || c == '#' || c == '%' || c == '<' || c == '>' || c == '&' ||
                             c == '=' || c == '+' || c >= 128;
        if (escaped) {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 15]);
        } else {
            out.append(ch);
        }
    }
    return out.replace("%20", "+");
}

ArtworkUrlList ParseArtworkReply(const std::string& body) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(body.substr(start));
            break;
        }
        lines.push_back(body.substr(start, end - start));
        start = end + ((body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ? 2 : 1);
    }
    ArtworkUrlList urls;
    if (lines.size() == urls.size())
        for (size_t i = 0; i < urls.size(); ++i) urls[i] = lines[i];
    return urls;
}

bool NoArtwork(const ArtworkUrlList& urls) {
    for (const std::string& u : urls)
        if (!u.empty()) return false;
    return true;
}

ArtworkUrlList FindArtworkUrls(const QString& serviceUrl, const QByteArray& artist, const QByteArray& album,
                               const QByteArray& encoding) {
    const std::string url = JoinServiceUrl(serviceUrl, "/sorvane/artwork.cgi") +
                            "?act=get&artist=" + UrlEncode(artist).toStdString() +
                            "&album=" + UrlEncode(album).toStdString() + "&encode=" + encoding.toStdString();
    return ParseArtworkReply(HttpGetText(url, kArtworkSearchAgent));
}

std::string DownloadArtwork(const ArtworkUrlList& urls, int index, const HttpProgress& progress,
                            const std::string& agent) {
    if (index < 0 || index >= static_cast<int>(urls.size()) || urls[static_cast<size_t>(index)].empty()) return {};
    std::string data;
    try {
        HttpDownload(urls[static_cast<size_t>(index)], data, progress, agent);
    } catch (const WebError& e) {
        // A download the user gave up waiting for ends the whole command: the next size
        // would come from the same slow server.
        if (e.GivenUp()) throw;
        return {};
    }
    return data;
}

ArtworkQuery ArtworkQueryFor(const TTrackData& track) {
    ArtworkQuery q;
    const TagValue artist = track.GetValue("artist");
    const TagValue album = track.GetValue("album");
    q.artist = TagValueToBytes(artist, 0);
    q.album = TagValueToBytes(album, 0);
    q.artistText = TagValueToText(artist);
    q.albumText = TagValueToText(album);
    q.folder = QFileInfo(track.FileName()).absolutePath();
    if (!q.folder.endsWith(QLatin1Char('/'))) q.folder += QLatin1Char('/');
    return q;
}

QString ArtworkBaseName(const ArtworkQuery& query) {
    // The tags come from outside (a CDDB entry can set them): the name is made as a rename
    // pattern makes names, so that it stays in the track's folder whatever they hold ...
    QString stem = FileNameSafeText(query.artistText + QLatin1Char('-') + query.albumText);
    // ... and is neither a hidden file nor a name other programs take for an option.
    if (stem.startsWith(QLatin1Char('.')) || stem.startsWith(QLatin1Char('-'))) stem[0] = u'_';
    // Every size's name stays within the longest file name.
    qsizetype suffixBytes = 0;
    for (int index = 0; index < 3; ++index)
        suffixBytes = std::max(suffixBytes, ArtworkFileName(QString(), index).toUtf8().size());
    return query.folder + CutToUtf8Bytes(stem, MaxTagTextBytes - static_cast<int>(suffixBytes));
}

QString ArtworkFileName(const QString& baseName, int index) {
    return baseName + QLatin1Char('-') + QLatin1String(SizeNames[index]) + QStringLiteral(".jpg");
}

}  // namespace sorv
