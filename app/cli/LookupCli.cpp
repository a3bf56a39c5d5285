/*
 * Runs the album commands lookup and apply. lookup asks CDDB through RunCddbCandidates and
 * MusicBrainz through its own client, and prints one candidate a line; a shared counter tells
 * whether any source found something. apply with MusicBrainz loads the files, fetches the release,
 * checks it against the tracks, applies it and saves each file in disc order. apply with CDDB only
 * rewrites its arguments and hands them to RunCddbCommand.
 */
#include "cli/LookupCli.h"

#include <optional>

#include "cddb/AlbumLookup.h"
#include "cli/CddbCli.h"
#include "cli/CliSave.h"
#include "cli/CliText.h"
#include "config/ConfigData.h"
#include "core/Session.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "text/Charset.h"
#include "web/MusicBrainz.h"
#include "web/ReleaseApply.h"

namespace sorv {

namespace {

constexpr auto kLookupUsage =
    "usage: sorvane-cli lookup [--source cddb|musicbrainz|both] FILE...\n"
    "       sorvane-cli apply --source musicbrainz [--cut] RELEASE-ID FILE...\n"
    "       sorvane-cli apply --source cddb [--cut] CATEGORY/DISCID FILE...\n"
    "lookup prints one candidate a line: source, id, artist, album, year, tracks\n"
    "(the default source is the setting \"AlbumSources\"; MusicBrainz is asked by the files'\n"
    "play times, then by the first file's artist and album)\n";

int LookupUsage(QTextStream& err, const QString& why) {
    return UsageError(err, why, kLookupUsage);
}

// `source` starts as the setting and is overridden by --source. `sourceGiven` tells apply whether
// the user chose a source. `words` are the non-option arguments in their order.
struct LookupOptions {
    int source = kAlbumSourceBoth;
    bool sourceGiven = false;
    bool cut = false;
    QStringList words;
};

std::optional<LookupOptions> ParseOptions(const TConfigData& config, const QStringList& args, bool allowCut,
                                    QTextStream& err) {
    // Each refusal prints the usage here, so the caller only returns CliUsage.
    LookupOptions o;
    o.source = config.AlbumSources;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Without allowCut, --cut falls through to the "--" branch and is reported as an unknown
        // option, so lookup refuses it.
        if (a == QLatin1String("--cut") && allowCut) {
            o.cut = true;
        } else if (a == QLatin1String("--source")) {
            if (i + 1 >= args.size()) {
                LookupUsage(err, QStringLiteral("--source needs a value"));
                return std::nullopt;
            }
            const QString v = args[++i];
            if (v == QLatin1String("cddb"))
                o.source = kAlbumSourceCddb;
            else if (v == QLatin1String("musicbrainz"))
                o.source = kAlbumSourceMusicBrainz;
            else if (v == QLatin1String("both"))
                o.source = kAlbumSourceBoth;
            else {
                LookupUsage(err, QStringLiteral("unknown source \"%1\"").arg(v));
                return std::nullopt;
            }
            o.sourceGiven = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            LookupUsage(err, QStringLiteral("unknown option %1").arg(a));
            return std::nullopt;
        } else {
            // Anything not starting with "--", a lone "-" included, is kept as a word (an id or a
            // file).
            o.words << a;
        }
    }
    return o;
}

// Escapes values that came from a service before they are printed as tab-separated fields.
QString Field(const QString& text) {
    return EscapeControls(text);
}

// MusicBrainz's candidates, one a line; false when the service failed (reported).
bool PrintMusicBrainzCandidates(Session& session, const QStringList& files, QTextStream& out, QTextStream& err,
                                int& printed) {
    TTrackDataList tracks;
    if (!CliLoadTracks(session.Plugins(), files, tracks, err)) return false;
    RequestPacer pacer;
    MusicBrainzClient client(MusicBrainzServiceFrom(session.Settings()), pacer);
    try {
        std::vector<MbRelease> releases;
        // The play-time lookup is tried only when MusicBrainzToc builds a TOC from the tracks. No
        // TOC, or an empty answer, falls back to a search by text.
        if (const std::optional<QString> toc = MusicBrainzToc(tracks))
            releases = client.LookupToc(*toc, tracks.Count());
        if (releases.empty()) {
            // The first track in disc order gives the artist and album. The list is not empty: the
            // caller refuses an empty word list, and every loaded file adds a track.
            const TTrackData& first = tracks.Item(DiscOrder(tracks).front());
            releases = client.SearchReleases(FieldText(first, "artist"), FieldText(first, "album"));
        }
        for (const MbRelease& r : releases) {
            out << "musicbrainz\t" << r.id << "\t" << Field(r.artist) << "\t" << Field(r.title) << "\t" << r.Year()
                << "\t" << r.trackCount << "\n";
            ++printed;
        }
    } catch (const WebError& e) {
        Failure(err, e.Message());
        return false;
    }
    return true;
}

int ApplyMusicBrainz(Session& session, const QString& id, const QStringList& files, bool cut, QTextStream& out,
                     QTextStream& err) {
    // The id is checked before any file is read, so a malformed id is a usage error (exit 2) and
    // no request is sent.
    if (!IsMbid(id)) return LookupUsage(err, QStringLiteral("\"%1\" is no MusicBrainz release id").arg(id));
    TTrackDataList tracks;
    if (!CliLoadTracks(session.Plugins(), files, tracks, err)) return CliFailed;
    RequestPacer pacer;
    MusicBrainzClient client(MusicBrainzServiceFrom(session.Settings()), pacer);
    MbRelease release;
    try {
        release = client.LookupRelease(id, tracks.Count());
    } catch (const WebError& e) {
        return Failure(err, e.Message());
    }
    const TReleaseCheck check = CheckRelease(release, tracks);
    const auto name = [&](const TReleaseValue& v) { return tracks.Item(v.Track).FileName(); };
    // Charset and length problems refuse the whole set before ApplyRelease, so no file is written;
    // each offending value is named first.
    switch (check.Problem) {
        case TReleaseProblem::None:
            break;
        case TReleaseProblem::CountMismatch:
            return Failure(err, CountMismatchMessage(tracks.Count(), static_cast<int>(release.tracks.size())));
        case TReleaseProblem::NotInCharset:
            for (const TReleaseValue& v : check.Values)
                err << "sorvane-cli: " << name(v) << ": " << QString::fromUtf8(v.Field) << " \"" << Field(v.Text)
                    << "\" cannot be stored in the file's character set\n";
            return Failure(err, QStringLiteral("nothing written: convert the files to UTF-8 first (set --utf8)"));
        case TReleaseProblem::Overlong:
            // With --cut, overlong values go on to ApplyRelease instead of being refused.
            if (cut) break;
            for (const TReleaseValue& v : check.Values)
                err << "sorvane-cli: " << name(v) << ": " << QString::fromUtf8(v.Field) << " is longer than the "
                    << MaxTagTextBytes << " bytes a tag value holds\n";
            return Failure(err,
                           QStringLiteral("nothing written: --cut cuts such values to %1 bytes").arg(MaxTagTextBytes));
    }
    ApplyRelease(release, tracks);
    int result = CliOk;
    const std::vector<int> order = DiscOrder(tracks);
    // Files are saved in disc order, so position i pairs file i with the release's track i in the
    // printed line. A failed save is reported, and the loop goes on with the next file.
    for (size_t i = 0; i < order.size(); ++i) {
        TTrackData& track = tracks.Item(order[i]);
        if (!CliSaveTrack(track, track.FileName(), err)) {
            result = CliFailed;
            continue;
        }
        out << track.FileName() << "\t" << Field(release.tracks[i].title) << "\n";
    }
    return result;
}

}  // namespace

int RunLookupCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<LookupOptions> o = ParseOptions(session.Settings(), args, false, err);
    if (!o) return CliUsage;
    if (o->words.isEmpty()) return LookupUsage(err, QStringLiteral("lookup needs at least one file"));
    int printed = 0;
    bool failed = false;
    // CDDB output is gathered in a string so that its lines can be counted into `printed` before
    // they are copied to `out`.
    if (o->source != kAlbumSourceMusicBrainz) {
        QString cddbOut;
        QTextStream cddbStream(&cddbOut);
        const int r = RunCddbCandidates(session, o->words, cddbStream, err);
        cddbStream.flush();
        out << cddbOut;
        printed += static_cast<int>(cddbOut.count(QLatin1Char('\n')));
        failed = r != CliOk;
    }
    if (o->source != kAlbumSourceCddb)
        failed = !PrintMusicBrainzCandidates(session, o->words, out, err, printed) || failed;
    // With no candidate line from any source, this is a failure even when no service reported an
    // error. Otherwise, a failing source gives exit 1 even though the other source's lines were
    // printed.
    if (printed == 0) return Failure(err, QStringLiteral("アルバムは見つかりませんでした."));
    return failed ? CliFailed : CliOk;
}

int RunApplyCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<LookupOptions> o = ParseOptions(session.Settings(), args, true, err);
    if (!o) return CliUsage;
    // The default source from the settings is not enough for apply: the user must name cddb or
    // musicbrainz.
    if (!o->sourceGiven || o->source == kAlbumSourceBoth)
        return LookupUsage(err, QStringLiteral("apply needs --source cddb or --source musicbrainz"));
    if (o->words.size() < 2) return LookupUsage(err, QStringLiteral("apply needs an id and at least one file"));
    const QString id = o->words.front();
    const QStringList files = o->words.mid(1);
    if (o->source == kAlbumSourceMusicBrainz) return ApplyMusicBrainz(session, id, files, o->cut, out, err);
    // The id is split at its first slash: "misc/abc" gives category "misc" and disc id "abc". No
    // slash (-1), a leading slash (0) or a trailing slash is refused.
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash == id.size() - 1)
        return LookupUsage(err, QStringLiteral("a CDDB id is CATEGORY/DISCID as lookup prints it"));
    // The arguments are rebuilt as the CDDB command's own apply form, with --cut kept, and handed
    // on.
    QStringList words{QStringLiteral("apply")};
    if (o->cut) words << QStringLiteral("--cut");
    words << id.left(slash) << id.mid(slash + 1) << files;
    return RunCddbCommand(session, words, out, err);
}

}  // namespace sorv
