#pragma once
// Album data and cover art from MusicBrainz (web service version 2, JSON) and the Cover
// Art Archive: the addresses of the lookups, the readers of their replies, the table of
// contents a folder of tracks makes, and a client that keeps to the service's rules (a
// User-Agent naming the program and a contact, at most one request a second, one retry
// of a 503 after the time the reply names, replies bounded in size and time).
#include <QString>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "web/Artwork.h"

namespace sorv {

class TConfigData;
class TTrackDataList;

// Search matches below this score are not offered.
inline constexpr int kMusicBrainzMinScore = 90;
// The thumbnail widths of the Cover Art Archive used as the small, medium and large sizes.
inline constexpr int kCoverArtSizes[3] = {250, 500, 1200};

// "Sorvane/<version> ( <contact> )", or "Sorvane/<version>" when there is no contact.
QString MusicBrainzUserAgent(const QString& version, const QString& contact);

// A term of the search syntax as a quoted phrase: the reserved characters
// + - && || ! ( ) { } [ ] ^ " ~ * ? : \ / are escaped with "\", so a title such as
// "Help!" or "AC/DC" matches itself and cannot change the query.
QString SearchPhrase(const QString& text);

// True for the 36-character form of an identifier (8-4-4-4-12 lower or upper hex).
bool IsMbid(const QString& text);

// The table of contents of the tracks as one disc, for the fuzzy lookup:
// "1+<count>+<lead-out>+<offset 1>+...", in frames (1/75 s) with the 150-frame lead-in
// before the first track, each track starting where the previous one's play time ends.
// nullopt when a play time is missing or not positive, or there are no tracks (or more
// than 99).
std::optional<QString> MusicBrainzToc(const std::vector<std::optional<double>>& seconds);
std::optional<QString> MusicBrainzToc(const TTrackDataList& tracks);

struct MbTrack {
    int position = 0;
    QString title;
    QString artist;  // the track's credit as shown
    int lengthMs = 0;
};

struct MbRelease {
    QString id;
    QString title;
    QString artist;  // the release's credit as shown ("Various Artists" on compilations)
    QString date;    // "1997", "1997-06" or "1997-06-16"
    QString country;
    QString script;  // text-representation script: "Jpan", "Latn", ...
    QString releaseGroupId;
    int score = 100;              // search matches only
    int trackCount = 0;           // of the medium in `tracks`, or of the whole release from a search
    int discNumber = 0;           // position of that medium, 0 when unknown
    int discCount = 0;            // media of the release, 0 when unknown
    std::vector<MbTrack> tracks;  // empty for search matches: looked up when chosen

    QString Year() const { return date.left(4); }
    // Some track is credited to someone else than the release.
    bool IsCompilation() const;
};

struct MbReleaseGroup {
    QString id;
    QString title;
    QString artist;
    QString year;
    QString country;  // of its first release that names one; often empty
    int score = 0;
};

// Readers of the replies. They throw WebError with a short message when the reply is not
// the JSON the service sends (an error reply's "error" text is given as it stands).
// Release groups of a search, those scoring at least `minScore`, best first.
std::vector<MbReleaseGroup> ParseReleaseGroupSearch(const std::string& json, int minScore = kMusicBrainzMinScore);
// Releases of a search (minScore applies) or of a disc lookup (`trackCount` > 0 chooses the
// medium with that many tracks). Releases in Japanese script come first, the rest keep
// the service's order.
std::vector<MbRelease> ParseReleaseList(const std::string& json, int trackCount = 0,
                                        int minScore = kMusicBrainzMinScore);
// One release looked up with its recordings; `trackCount` > 0 chooses the medium.
MbRelease ParseRelease(const std::string& json, int trackCount = 0);

// Addresses. `base` is the service's address without a trailing "/".
std::string ReleaseGroupSearchUrl(const QString& base, const QString& artist, const QString& album);
std::string ReleaseSearchUrl(const QString& base, const QString& artist, const QString& album);
std::string TocLookupUrl(const QString& base, const QString& toc);
std::string ReleaseLookupUrl(const QString& base, const QString& releaseId);
// The release group's front image in the three sizes (small, medium, large).
ArtworkUrlList CoverArtUrls(const QString& coverArtBase, const QString& releaseGroupId);

// Spaces requests to one service: Reserve() returns how long the caller must wait before
// sending, and books the slot, so callers on several threads queue up in turn. Nothing
// here sleeps; the caller waits where waiting does not block a window.
class RequestPacer {
public:
    using Clock = std::chrono::steady_clock;
    explicit RequestPacer(std::chrono::milliseconds interval = std::chrono::milliseconds(1000)) : interval_(interval) {}
    std::chrono::milliseconds Reserve(Clock::time_point now = Clock::now());
    // Pushes the next free slot to at least `until` (a 503's Retry-After).
    void HoldUntil(Clock::time_point until);

private:
    std::mutex mutex_;
    std::chrono::milliseconds interval_;
    std::optional<Clock::time_point> next_;
};

struct MusicBrainzService {
    QString baseUrl;      // "https://musicbrainz.org"
    QString coverArtUrl;  // "https://coverartarchive.org"
    QString userAgent;
    int connectTimeoutMs = 15000;
    int timeoutMs = 30000;  // a whole request
    size_t maxReplyBytes = size_t{4} << 20;
    // Longest Retry-After the client waits once for; a longer one fails the request.
    int maxRetryWaitMs = 10000;
};

// The service as the settings name it: "MusicBrainzUrl", "CoverArtUrl", and a User-Agent
// with the program's version and the contact address (else the web site).
MusicBrainzService MusicBrainzServiceFrom(const TConfigData& config);

// Blocking requests to the service; run them off the window's thread. The pacer belongs
// to whoever owns the clients of one service (the session, a command-line run), so that
// all of them keep to one request a second together.
class MusicBrainzClient {
public:
    // `sleep` waits the paced time (tests pass their own); by default the thread sleeps.
    MusicBrainzClient(MusicBrainzService service, RequestPacer& pacer,
                      std::function<void(std::chrono::milliseconds)> sleep = {});

    std::vector<MbRelease> LookupToc(const QString& toc, int trackCount);
    std::vector<MbRelease> SearchReleases(const QString& artist, const QString& album);
    MbRelease LookupRelease(const QString& releaseId, int trackCount = 0);
    std::vector<MbReleaseGroup> SearchReleaseGroups(const QString& artist, const QString& album);
    const MusicBrainzService& Service() const { return service_; }

private:
    std::string Get(const std::string& url);

    MusicBrainzService service_;
    RequestPacer& pacer_;
    std::function<void(std::chrono::milliseconds)> sleep_;
};

}  // namespace sorv
