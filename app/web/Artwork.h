#pragma once
// Cover artwork from the web service: the search (up to three image addresses, small,
// medium and large), the query-value encoding it shares with the votes, and the names
// artwork is saved under. Decoding and writing images live in ArtworkImage.h.
#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <string>

#include "web/WebHttp.h"

namespace sorv {

class TTrackData;

inline constexpr const char* kArtworkSearchAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
inline constexpr const char* kArtworkImageAgent =
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; .NET CLR 1.1.4322)";

// Indexed like ArtworkUrlList: 0 small, 1 medium, 2 large.
inline constexpr const char* SizeNames[3] = {"Small", "Medium", "Large"};
inline constexpr int kArtworkLarge = 2;

using ArtworkUrlList = std::array<std::string, 3>;

// The query-value form of a byte string: a blank, "*#%<>&=+" and every byte of 128 or
// above become "%XX" (upper-case hex), then every "%20" becomes "+".
QByteArray UrlEncode(const QByteArray& text);

// The search reply: exactly three lines (CR LF, CR or LF; a break at the end closes the
// last line) are the small, medium and large addresses, an empty line a missing size.
// Any other number of lines gives three empty addresses.
ArtworkUrlList ParseArtworkReply(const std::string& body);
bool NoArtwork(const ArtworkUrlList& urls);

// Asks the service at `serviceUrl` for the artwork of an album; artist and album are
// bytes in the code page `encoding` names ("SJIS": code page 932). Throws WebError.
ArtworkUrlList FindArtworkUrls(const QString& serviceUrl, const QByteArray& artist, const QByteArray& album,
                               const QByteArray& encoding);

// Downloads the image at urls[index] (not decoded): empty when that size has no address or
// the download fails, so that the caller goes on to the next smaller size. A download
// given up for a slow server (WebError::GivenUp) throws.
// `agent` is the User-Agent sent (the Cover Art Archive gets the program's own).
std::string DownloadArtwork(const ArtworkUrlList& urls, int index, const HttpProgress& progress,
                            const std::string& agent = kArtworkImageAgent);

// What a search for a track's artwork needs: artist and album as code page 932 bytes for
// the request, as text for file names, and the track's folder ending with "/".
struct ArtworkQuery {
    QByteArray artist;
    QByteArray album;
    QString artistText;
    QString albumText;
    QString folder;
};
ArtworkQuery ArtworkQueryFor(const TTrackData& track);

// What the artwork search shows in the main window while it runs.
struct ArtworkHost {
    std::function<void(const QString&)> showStatus;
    HttpProgress progress;  // the window's progress gauge
};

// "<folder><artist>-<album>" and "<base>-<SizeNames[index]>.jpg". The name part is made
// as the rename pattern makes file names (no "/", control characters "_"), never starts
// with "." or "-" (made "_"), and is cut so that every size's name fits 255 UTF-8 bytes:
// the file lies in the track's folder whatever the tags hold.
QString ArtworkBaseName(const ArtworkQuery& query);
QString ArtworkFileName(const QString& baseName, int index);

}  // namespace sorv
