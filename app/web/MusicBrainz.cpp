/*
 * Builds the addresses of MusicBrainz lookups, fetches them through a paced client and turns the
 * JSON replies into MbRelease and MbReleaseGroup values; it also makes a disc table of contents
 * from track play times. A client method builds its address, Get waits for a slot from the shared
 * RequestPacer, sends the request, retries a 503 once and maps a 404 to an empty object. The reply
 * then goes to a reader, which goes through ParseObject and ReleaseOf or TracksOf. The pacer is
 * the only state shared between clients, and its mutex guards it. Every failure is thrown as
 * WebError through Fail.
 */
#include "web/MusicBrainz.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <thread>

#include "cddb/DiscId.h"
#include "config/ConfigData.h"
#include "data/Tracks.h"
#include "platform/HttpClient.h"

namespace sorv {

namespace {

// Every reader and Get reports through here, so callers only need to catch WebError, whose text
// always starts with "MusicBrainz: ".
[[noreturn]] void Fail(const QString& why) {
    throw WebError(QStringLiteral("MusicBrainz: ") + why);
}

// Anything that is not a JSON object fails, as does an object with an "error" member, whose text
// is passed on as it stands. The "{}" that Get returns for a 404 passes as an empty object.
QJsonObject ParseObject(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        Fail(QStringLiteral("応答を読めません (%1)").arg(error.errorString()));
    const QJsonObject object = doc.object();
    if (object.contains(QLatin1String("error"))) Fail(object.value(QLatin1String("error")).toString());
    return object;
}

// "Artist A & Artist B": each credited name followed by its join phrase.
QString CreditText(const QJsonValue& credit) {
    // The parts are joined in order, each credited name followed by its join phrase. For example
    // [{name:"A", joinphrase:" & "}, {name:"B"}] gives "A & B". A part with no credited name falls
    // back to its artist's name, and an empty or missing array gives "".
    QString text;
    for (const QJsonValue& part : credit.toArray()) {
        const QJsonObject o = part.toObject();
        QString name = o.value(QLatin1String("name")).toString();
        if (name.isEmpty()) name = o.value(QLatin1String("artist")).toObject().value(QLatin1String("name")).toString();
        text += name + o.value(QLatin1String("joinphrase")).toString();
    }
    return text;
}

int ScoreOf(const QJsonObject& o) {
    const QJsonValue v = o.value(QLatin1String("score"));
    // Older replies give the score as a string.
    return v.isString() ? v.toString().toInt() : v.toInt(100);
}

// The title and the artist credit fall back to the recording's when the track's own is empty. The
// length is the track's only when it is a number, else the recording's, and 0 when neither is
// given.
std::vector<MbTrack> TracksOf(const QJsonObject& medium) {
    std::vector<MbTrack> tracks;
    for (const QJsonValue& value : medium.value(QLatin1String("tracks")).toArray()) {
        const QJsonObject t = value.toObject();
        const QJsonObject recording = t.value(QLatin1String("recording")).toObject();
        MbTrack track;
        track.position = t.value(QLatin1String("position")).toInt();
        track.title = t.value(QLatin1String("title")).toString();
        if (track.title.isEmpty()) track.title = recording.value(QLatin1String("title")).toString();
        track.artist = CreditText(t.value(QLatin1String("artist-credit")));
        if (track.artist.isEmpty()) track.artist = CreditText(recording.value(QLatin1String("artist-credit")));
        const QJsonValue length = t.value(QLatin1String("length"));
        track.lengthMs = length.isDouble() ? length.toInt() : recording.value(QLatin1String("length")).toInt();
        tracks.push_back(track);
    }
    return tracks;
}

MbRelease ReleaseOf(const QJsonObject& o, int trackCount) {
    MbRelease r;
    r.id = o.value(QLatin1String("id")).toString();
    r.title = o.value(QLatin1String("title")).toString();
    r.artist = CreditText(o.value(QLatin1String("artist-credit")));
    r.date = o.value(QLatin1String("date")).toString();
    r.country = o.value(QLatin1String("country")).toString();
    r.script = o.value(QLatin1String("text-representation")).toObject().value(QLatin1String("script")).toString();
    r.releaseGroupId = o.value(QLatin1String("release-group")).toObject().value(QLatin1String("id")).toString();
    r.score = ScoreOf(o);
    const QJsonArray media = o.value(QLatin1String("media")).toArray();
    r.discCount = static_cast<int>(media.size());
    // The whole release's count stands unless a medium below is chosen and replaces it with its
    // own.
    r.trackCount = o.value(QLatin1String("track-count")).toInt();
    // The medium the tracks came from: the one with as many tracks as the folder holds,
    // else the only one.
    for (const QJsonValue& value : media) {
        const QJsonObject medium = value.toObject();
        // When a medium has no "track-count", the size of its tracks array is used.
        const int count = medium.value(QLatin1String("track-count"))
                              .toInt(static_cast<int>(medium.value(QLatin1String("tracks")).toArray().size()));
        // The first medium that matches wins. With trackCount 12 and media of 10 and 12 tracks,
        // the second is chosen. With trackCount 0 and two media, none is chosen, so the tracks
        // stay empty and discNumber stays 0.
        if ((trackCount > 0 && count == trackCount) || (trackCount <= 0 && media.size() == 1)) {
            r.discNumber = medium.value(QLatin1String("position")).toInt();
            r.trackCount = count;
            r.tracks = TracksOf(medium);
            break;
        }
    }
    return r;
}

std::string Query(const QString& base, const char* path, const QString& query, int limit) {
    return base.toStdString() + path + "?query=" + http::PercentEncode(query.toStdString()) +
           "&fmt=json&limit=" + std::to_string(limit);
}

// Blank parts are left out. Album "Help!" with artist "X" gives releasegroup:"Help\!" AND
// artist:"X", and both blank give an empty query.
QString ArtistAlbumQuery(const char* albumKey, const QString& artist, const QString& album) {
    QStringList terms;
    if (!album.trimmed().isEmpty()) terms << QLatin1String(albumKey) + QLatin1Char(':') + SearchPhrase(album.trimmed());
    if (!artist.trimmed().isEmpty()) terms << QStringLiteral("artist:") + SearchPhrase(artist.trimmed());
    return terms.join(QStringLiteral(" AND "));
}

}  // namespace

QString MusicBrainzUserAgent(const QString& version, const QString& contact) {
    QString agent = QStringLiteral("Sorvane/") + version;
    const QString c = contact.simplified();
    // simplified() trims the contact and collapses its inner whitespace, so a contact of only
    // spaces adds nothing.
    if (!c.isEmpty()) agent += QStringLiteral(" ( ") + c + QStringLiteral(" )");
    return agent;
}

QString SearchPhrase(const QString& text) {
    static const QString reserved = QStringLiteral("+-&|!(){}[]^\"~*?:\\/");
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // Each reserved character gets a backslash before it, and the whole text is then quoted,
        // so "AC/DC" becomes "AC\/DC" inside quotes.
        if (reserved.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

bool IsMbid(const QString& text) {
    // The anchors refuse any text around the identifier. Being static, the pattern is compiled
    // once.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern.match(text).hasMatch();
}

std::optional<QString> MusicBrainzToc(const std::vector<std::optional<double>>& seconds) {
    if (seconds.empty() || seconds.size() > 99) return std::nullopt;
    // The position keeps its fractions; each offset is rounded to the nearest frame, as a
    // ripper's table rounds the sample count of each track.
    double position = kLeadInFrames;
    QStringList offsets;
    for (const std::optional<double>& s : seconds) {
        // One unusable play time (missing, not finite, not positive, or over a day) refuses the
        // whole table.
        if (!s || !std::isfinite(*s) || *s <= 0 || *s > 24 * 3600) return std::nullopt;
        // Each offset is the rounded position before the track's own time is added. With a lead-in
        // of 150 and 75 frames a second, tracks of 2.0 s and 3.0 s give "1+2+525+150+300". The
        // position itself is never rounded, so rounding errors do not add up.
        offsets << QString::number(static_cast<long long>(std::llround(position)));
        position += *s * kFramesPerSecond;
    }
    return QStringLiteral("1+%1+%2+").arg(seconds.size()).arg(static_cast<long long>(std::llround(position))) +
           offsets.join(QLatin1Char('+'));
}

std::optional<QString> MusicBrainzToc(const TTrackDataList& tracks) {
    std::vector<std::optional<double>> seconds;
    // Tracks are taken in DiscOrder. A duration that does not convert becomes nullopt, which makes
    // the overload above return nullopt.
    for (int i : DiscOrder(tracks)) {
        bool ok = false;
        const double s = TagValueToDouble(tracks.Item(i).GetValue("duration"), &ok);
        seconds.push_back(ok ? std::optional<double>(s) : std::nullopt);
    }
    return MusicBrainzToc(seconds);
}

bool MbRelease::IsCompilation() const {
    // Tracks with an empty artist do not count. A search match has no tracks, so it is never a
    // compilation.
    return std::any_of(tracks.begin(), tracks.end(),
                       [this](const MbTrack& t) { return !t.artist.isEmpty() && t.artist != artist; });
}

std::vector<MbReleaseGroup> ParseReleaseGroupSearch(const std::string& json, int minScore) {
    const QJsonObject root = ParseObject(json);
    std::vector<MbReleaseGroup> groups;
    for (const QJsonValue& value : root.value(QLatin1String("release-groups")).toArray()) {
        const QJsonObject o = value.toObject();
        MbReleaseGroup g;
        g.id = o.value(QLatin1String("id")).toString();
        g.title = o.value(QLatin1String("title")).toString();
        g.artist = CreditText(o.value(QLatin1String("artist-credit")));
        g.year = o.value(QLatin1String("first-release-date")).toString().left(4);
        g.score = ScoreOf(o);
        // The first release naming a country sets it. When none does, the field keeps the last
        // empty value read.
        for (const QJsonValue& release : o.value(QLatin1String("releases")).toArray()) {
            g.country = release.toObject().value(QLatin1String("country")).toString();
            if (!g.country.isEmpty()) break;
        }
        // Entries without an identifier of the expected form are dropped along with low scores,
        // which also keeps them out of later lookup paths.
        if (g.score >= minScore && IsMbid(g.id)) groups.push_back(g);
    }
    // The sort is stable, so groups with equal scores keep the service's order.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const MbReleaseGroup& a, const MbReleaseGroup& b) { return a.score > b.score; });
    return groups;
}

std::vector<MbRelease> ParseReleaseList(const std::string& json, int trackCount, int minScore) {
    const QJsonObject root = ParseObject(json);
    std::vector<MbRelease> releases;
    for (const QJsonValue& value : root.value(QLatin1String("releases")).toArray()) {
        MbRelease r = ReleaseOf(value.toObject(), trackCount);
        if (r.score >= minScore && IsMbid(r.id)) releases.push_back(std::move(r));
    }
    // The partition is stable, so both the Japanese-script releases and the rest keep their
    // relative order.
    std::stable_partition(releases.begin(), releases.end(),
                          [](const MbRelease& r) { return r.script == QLatin1String("Jpan"); });
    return releases;
}

MbRelease ParseRelease(const std::string& json, int trackCount) {
    MbRelease r = ReleaseOf(ParseObject(json), trackCount);
    // A 404, which Get turns into "{}", leaves the id empty and so fails here.
    if (!IsMbid(r.id)) Fail(QStringLiteral("リリースがありません"));
    return r;
}

std::string ReleaseGroupSearchUrl(const QString& base, const QString& artist, const QString& album) {
    // Release-group searches ask for 10 matches and release searches for 25.
    return Query(base, "/ws/2/release-group/", ArtistAlbumQuery("releasegroup", artist, album), 10);
}

std::string ReleaseSearchUrl(const QString& base, const QString& artist, const QString& album) {
    return Query(base, "/ws/2/release/", ArtistAlbumQuery("release", artist, album), 25);
}

std::string TocLookupUrl(const QString& base, const QString& toc) {
    // The "-" in place of a disc id with a toc parameter makes this the fuzzy table-of-contents
    // lookup, and cdstubs=no leaves stubs out.
    return base.toStdString() + "/ws/2/discid/-?toc=" + http::PercentEncode(toc.toStdString()) +
           "&cdstubs=no&inc=artist-credits+recordings&fmt=json";
}

std::string ReleaseLookupUrl(const QString& base, const QString& releaseId) {
    // The identifier goes into the path: only the identifier form is let through.
    if (!IsMbid(releaseId)) Fail(QStringLiteral("リリース ID ではありません: ") + releaseId);
    return base.toStdString() + "/ws/2/release/" + releaseId.toLower().toStdString() +
           "?inc=artist-credits+recordings+release-groups&fmt=json";
}

ArtworkUrlList CoverArtUrls(const QString& coverArtBase, const QString& releaseGroupId) {
    ArtworkUrlList urls;
    if (!IsMbid(releaseGroupId)) return urls;
    const std::string base = coverArtBase.toStdString() + "/release-group/" + releaseGroupId.toLower().toStdString();
    // With base B, the entries become B/front-250, B/front-500 and B/front-1200, in the order of
    // kCoverArtSizes. An invalid group id returns urls without filling it.
    for (size_t i = 0; i < urls.size(); ++i) urls[i] = base + "/front-" + std::to_string(kCoverArtSizes[i]);
    return urls;
}

MusicBrainzService MusicBrainzServiceFrom(const TConfigData& config) {
    MusicBrainzService service;
    service.baseUrl = config.MusicBrainzUrl.trimmed();
    service.coverArtUrl = config.CoverArtUrl.trimmed();
    // A blank contact address falls back to the web site address.
    const QString contact = config.ContactAddress.trimmed().isEmpty() ? config.WebSiteUrl : config.ContactAddress;
    service.userAgent = MusicBrainzUserAgent(config.Version, contact);
    return service;
}

// The slot is the later of the booked time and now, and the next booking is one interval after it.
// With 1000 ms and a booking at now+300 ms, this returns 300 ms and books now+1300 ms. The first
// call returns 0, and ceil keeps the wait from being shorter than the slot.
std::chrono::milliseconds RequestPacer::Reserve(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const Clock::time_point slot = next_ && *next_ > now ? *next_ : now;
    next_ = slot + interval_;
    return std::chrono::ceil<std::chrono::milliseconds>(slot - now);
}

void RequestPacer::HoldUntil(Clock::time_point until) {
    std::lock_guard lock(mutex_);
    // The booked time only moves later, never earlier.
    if (!next_ || *next_ < until) next_ = until;
}

MusicBrainzClient::MusicBrainzClient(MusicBrainzService service, RequestPacer& pacer,
                                     std::function<void(std::chrono::milliseconds)> sleep)
    : service_(std::move(service)), pacer_(pacer), sleep_(std::move(sleep)) {
    while (service_.baseUrl.endsWith(QLatin1Char('/'))) service_.baseUrl.chop(1);
    while (service_.coverArtUrl.endsWith(QLatin1Char('/'))) service_.coverArtUrl.chop(1);
    if (!sleep_) sleep_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

std::string MusicBrainzClient::Get(const std::string& url) {
    http::Options options;
    options.userAgent = service_.userAgent.toStdString();
    options.connectTimeoutMs = service_.connectTimeoutMs;
    options.totalTimeoutMs = service_.timeoutMs;
    // Asking for one byte more than allowed tells a reply at the limit from one over it, and the
    // check below refuses the latter.
    options.maxBodyBytes = service_.maxReplyBytes + 1;
    options.headers = {"Accept: application/json"};
    for (int attempt = 0;; ++attempt) {
        const std::chrono::milliseconds wait = pacer_.Reserve();
        if (wait.count() > 0) sleep_(wait);
        const http::Response r = http::Get(url, options);
        if (r.outcome == http::Outcome::TimedOut) Fail(QStringLiteral("応答が遅すぎます"));
        if (!r.Ok()) Fail(QStringLiteral("サーバーに接続できません (%1)").arg(QString::fromStdString(r.error)));
        if (r.truncated || r.body.size() > service_.maxReplyBytes) Fail(QStringLiteral("応答が大きすぎます"));
        // Only the first attempt retries, so a second 503 fails as a non-200 status. A missing
        // Retry-After means 1 s, and one longer than maxRetryWaitMs fails without waiting.
        // HoldUntil delays every client that shares the pacer.
        if (r.status == 503 && attempt == 0) {
            const int64_t seconds = r.retryAfterSeconds.value_or(1);
            if (seconds * 1000 > service_.maxRetryWaitMs)
                Fail(QStringLiteral("サーバーが混んでいます (%1 秒後に再試行)").arg(seconds));
            pacer_.HoldUntil(RequestPacer::Clock::now() + std::chrono::seconds(seconds));
            continue;
        }
        // A lookup of an unknown disc or release answers 404 with a JSON error text.
        if (r.status == 404) return "{}";
        if (r.status != 200) Fail(QStringLiteral("サーバーがエラーを返しました (HTTP %1)").arg(r.status));
        return r.body;
    }
}

std::vector<MbRelease> MusicBrainzClient::LookupToc(const QString& toc, int trackCount) {
    // A minScore of 0 is given because disc lookups carry no scores.
    return ParseReleaseList(Get(TocLookupUrl(service_.baseUrl, toc)), trackCount, 0);
}

std::vector<MbRelease> MusicBrainzClient::SearchReleases(const QString& artist, const QString& album) {
    // Blank terms give no matches and send no request.
    if (artist.trimmed().isEmpty() && album.trimmed().isEmpty()) return {};
    return ParseReleaseList(Get(ReleaseSearchUrl(service_.baseUrl, artist, album)));
}

MbRelease MusicBrainzClient::LookupRelease(const QString& releaseId, int trackCount) {
    return ParseRelease(Get(ReleaseLookupUrl(service_.baseUrl, releaseId)), trackCount);
}

std::vector<MbReleaseGroup> MusicBrainzClient::SearchReleaseGroups(const QString& artist, const QString& album) {
    if (artist.trimmed().isEmpty() && album.trimmed().isEmpty()) return {};
    return ParseReleaseGroupSearch(Get(ReleaseGroupSearchUrl(service_.baseUrl, artist, album)));
}

}  // namespace sorv
