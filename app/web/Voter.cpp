/*
 * Builds the vote service's addresses and sends an album vote as two GET requests, reading each
 * reply's leading status code. MakeVoteHook wraps VoteAlbum in a callable that rereads the
 * settings on every call.
 */
#include "web/Voter.h"

#include "config/ConfigData.h"
#include "web/Artwork.h"
#include "web/WebHttp.h"

namespace sorv {

namespace {

QString WithoutTrailingSlashes(QString base) {
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

}  // namespace

std::string JoinServiceUrl(const QString& base, const char* path) {
    return WithoutTrailingSlashes(base.trimmed()).toUtf8().toStdString() + path;
}

int ReplyStatusCode(const std::string& reply) {
    bool ok = false;
    // A reply shorter than three characters yields what there is; "200 OK" gives 200, while "OK"
    // does not parse and gives 400.
    const int code = QByteArray::fromStdString(reply.substr(0, 3)).toInt(&ok, 10);
    return ok ? code : 400;
}

int VoteAlbum(const QString& serviceUrl, const QByteArray& artist, const QByteArray& album, const QByteArray& genre) {
    const std::string script = JoinServiceUrl(serviceUrl, "/sorvane/vote.php");
    const int handshake = ReplyStatusCode(HttpGetText(script + "?act=handshake", kVoteAgent));
    if (handshake != 200) return handshake;
    const std::string vote = script + "?act=vote&artist=" + UrlEncode(artist).toStdString() +
                             "&album=" + UrlEncode(album).toStdString() + "&genre=" + UrlEncode(genre).toStdString();
    return ReplyStatusCode(HttpGetText(vote, kVoteAgent));
}

VoteHook MakeVoteHook(const TConfigData& config) {
    // The config is captured by reference, so it must outlive the hook.
    return [&config](const QByteArray& artist, const QByteArray& album, const QByteArray& genre) {
        if (!config.Vote || config.WebServiceUrl.trimmed().isEmpty()) return 0;
        return VoteAlbum(config.WebServiceUrl, artist, album, genre);
    };
}

QString RankingUrl(const QString& webSiteUrl) {
    const QString base = WithoutTrailingSlashes(webSiteUrl.trimmed());
    // A base of only spaces or slashes, such as "/", ends up empty and so gives no URL.
    if (base.isEmpty()) return QString();
    return base + QStringLiteral("/app/Sorvane/ranking/view.php");
}

}  // namespace sorv
