#pragma once
// Album votes: every album taken over from the CDDB server is reported to the web
// service, which keeps a ranking of looked-up albums; the ranking page is on the web site.
#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

namespace sorv {

class TConfigData;

inline constexpr const char* kVoteAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// The service's status code at the start of a reply: its first three characters as a
// decimal number, 400 when they are none.
int ReplyStatusCode(const std::string& reply);

// Reports one album (artist, album title and genre as code page 932 bytes) to the service
// at `serviceUrl`: a handshake, then, only when it answers 200, the vote. Returns the
// status code of the last request made. Network failures throw WebError.
int VoteAlbum(const QString& serviceUrl, const QByteArray& artist, const QByteArray& album, const QByteArray& genre);

// What the album lookup calls once the chosen entry is in the tracks.
using VoteHook = std::function<int(const QByteArray& artist, const QByteArray& album, const QByteArray& genre)>;
// A hook that votes through the settings as they are at each call: nothing is sent (and 0
// returned) while "Vote" is off or no web service is set.
VoteHook MakeVoteHook(const TConfigData& config);

// The ranking page on the web site; empty when no site is set.
QString RankingUrl(const QString& webSiteUrl);

// A base address joined with a path that begins with "/" (one "/" between them).
std::string JoinServiceUrl(const QString& base, const char* path);

}  // namespace sorv
