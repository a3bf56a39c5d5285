/*
 * Implements the discid and cddb subcommands of the command-line tool and the candidate listing
 * used elsewhere. Every cddb run starts with Configure, which fills a Server from the settings and
 * then from the options, and dispatches on the first word left. lscat, query and read connect
 * through Connect, make one request over the communicator's active client and disconnect before
 * printing. Submit hands the loaded files to RegisterCDDB with a silent window, terminal messages
 * and a dialog answered from the options. Apply reads one entry and writes it into the files
 * through a charset pass before saving them. Server text is turned from the 8-bit code page into
 * UTF-16 and has its control characters escaped before it is printed.
 */
#include "cli/CddbCli.h"

#include <QFileInfo>
#include <optional>

#include "cddb/AlbumLookup.h"
#include "cddb/CDDBCommunicator.h"
#include "cddb/CddbReply.h"
#include "cddb/DiscId.h"
#include "cddb/Submission.h"
#include "cli/CliSave.h"
#include "cli/CliText.h"
#include "config/ConfigData.h"
#include "core/Session.h"
#include "data/CharsetPass.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "platform/MessageService.h"

namespace sorv {

namespace {

// Printed with every usage error of both discid and cddb, so it lists the forms of both commands.
constexpr auto kCddbUsage =
    "usage: sorvane-cli discid FILE...\n"
    "       sorvane-cli cddb [OPTIONS] lscat\n"
    "       sorvane-cli cddb [OPTIONS] query FILE...\n"
    "       sorvane-cli cddb [OPTIONS] read CATEGORY DISCID\n"
    "       sorvane-cli cddb [OPTIONS] submit --category CATEGORY [--compilation] FILE...\n"
    "       sorvane-cli cddb [OPTIONS] apply [--cut] CATEGORY DISCID FILE...\n"
    "options: --host HOST --port PORT --http-port PORT --path PATH --proto http|tcp\n"
    "apply refuses values longer than a tag holds (255 bytes) unless --cut cuts them\n"
    "(defaults from the settings \"host\", \"CddbPort\", \"HttpPort\", \"path\", \"ProtocolMode\")\n";

int CddbUsage(QTextStream& err, const QString& why) {
    return UsageError(err, why, kCddbUsage);
}

// Server and tag text arrives as bytes of the 8-bit code page; this is the only way it reaches the
// terminal, either as is or through Shown.
QString Text(const std::string& ansi) {
    return AnsiToUtf16(QByteArray::fromStdString(ansi));
}
// Server text as printed: control characters escaped, as "tags" prints values.
QString Shown(const std::string& ansi) {
    return EscapeControls(Text(ansi));
}
// The reverse of Text, used for host, path, category and disc id before they go to the client.
std::string Ansi(const QString& text) {
    return Utf16ToAnsi(text).toStdString();
}

// The whole query command for the table of contents, single spaces between words, e.g. "cddb query
// <discid>" followed by whatever words AppendTocWords adds for the offsets and length.
std::string QueryLine(const TTrackInfo& toc) {
    std::vector<std::string> words{"cddb", "query", toc.DiscId};
    AppendTocWords(toc, words);
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i];
    return line;
}

// Where and how one run talks to the server: host, path and submit path start as the settings have
// them and may be replaced by options; comm holds the protocol mode and ports.
struct Server {
    QString host;
    QString path;
    QString submit;
    TCDDBCommunicator comm;
};

// Settings, then the options; returns the words left (subcommand and its arguments).
std::optional<QStringList> Configure(const TConfigData& config, const QStringList& args, Server& server,
                                     QString& category, bool& compilation, bool& cut, QTextStream& err) {
    // Applied first, so that a --proto option or the ports set after the loop override what the
    // settings put into the communicator.
    server.comm.ApplyConfig(config);
    server.host = config.Host;
    server.path = config.Path;
    server.submit = config.Submit;
    // Kept locally and handed to the communicator once after all options, so the last --port or
    // --http-port given wins.
    int cddbPort = config.CddbPort;
    int httpPort = config.HttpPort;

    QStringList words;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Options and other words may be mixed in any order; every word not starting with "--"
        // keeps its place among the words returned.
        if (!a.startsWith(QLatin1String("--"))) {
            words << a;
            continue;
        }
        // Taken for any command here; RunCddbCommand refuses these flags for commands they do not
        // belong to.
        if (a == QLatin1String("--compilation")) {
            compilation = true;
            continue;
        }
        if (a == QLatin1String("--cut")) {
            cut = true;
            continue;
        }
        // Every other option takes the next argument as its value, even one starting with "--"; an
        // option given last has none and is a usage error.
        if (i + 1 >= args.size()) {
            CddbUsage(err, QStringLiteral("%1 needs a value").arg(a));
            return std::nullopt;
        }
        const QString value = args[++i];
        bool ok = true;
        if (a == QLatin1String("--host")) {
            server.host = value;
        } else if (a == QLatin1String("--path")) {
            server.path = value;
        } else if (a == QLatin1String("--port")) {
            cddbPort = value.toInt(&ok);
        } else if (a == QLatin1String("--http-port")) {
            httpPort = value.toInt(&ok);
        } else if (a == QLatin1String("--category")) {
            category = value;
        } else if (a == QLatin1String("--proto")) {
            if (value == QLatin1String("http")) {
                server.comm.SetProtocolMode(pmCDDBP);
            } else if (value == QLatin1String("tcp")) {
                server.comm.SetProtocolMode(pmCDDB);
            } else {
                ok = false;
            }
        } else {
            CddbUsage(err, QStringLiteral("unknown option %1").arg(a));
            return std::nullopt;
        }
        // Checked after every option, so a value that toInt cannot read or a port outside 1..65535
        // is reported under that option's name, e.g. "--port 70000" gives "bad value for --port:
        // 70000".
        if (!ok || cddbPort <= 0 || cddbPort > 65535 || httpPort <= 0 || httpPort > 65535) {
            CddbUsage(err, QStringLiteral("bad value for %1: %2").arg(a, value));
            return std::nullopt;
        }
    }
    server.comm.SetPorts(cddbPort, httpPort);
    return words;
}

// ConnectServer and SendHello; false after reporting them as the lookup does.
bool Connect(Server& server, QTextStream& err) {
    // The same client every later request of the run uses; an empty answer from ConnectServer
    // means the connection failed, and a connection can be open when SendHello fails.
    TCDDBComponent& client = server.comm.ActiveClient();
    if (client.ConnectServer(Ansi(server.host), Ansi(server.path)).empty()) {
        Failure(err, server.host + QStringLiteral(" の接続に失敗しました."));
        return false;
    }
    if (!client.SendHello()) {
        Failure(err, server.host + QStringLiteral(" の認証に失敗しました."));
        return false;
    }
    return true;
}

// One tab-separated name/value line per field, then one per track title numbered from 1; Revision
// is printed as a number, the rest escaped.
void PrintEntry(const TCDInfo& e, QTextStream& out) {
    out << "DiscId\t" << Shown(e.DiscId) << "\n"
        << "Artist\t" << Shown(e.Artist) << "\n"
        << "Title\t" << Shown(e.Title) << "\n"
        << "Year\t" << Shown(e.Year) << "\n"
        << "Genre\t" << Shown(e.Genre) << "\n"
        << "ExtData\t" << Shown(e.ExtData) << "\n"
        << "Revision\t" << e.Revision << "\n"
        << "ProcessedBy\t" << Shown(e.ProcessedBy) << "\n"
        << "SubmittedVia\t" << Shown(e.SubmittedVia) << "\n";
    for (size_t i = 0; i < e.TrackTitles.size(); ++i)
        out << "Track " << (i + 1) << "\t" << Shown(e.TrackTitles[i]) << "\n";
}

// The command line as the workflows' window: nothing to show or refresh.
class QuietWindow final : public ICddbWindow {
public:
    void ShowStatus(const QString&) override {}
    void SetModified() override {}
    void RefreshGrid() override {}
};

// The workflows' messages on the terminal: information on stdout, the rest on stderr;
// questions (keep waiting for the server?) are answered No.
class CliMessages final : public IMessageService {
public:
    // Installs itself as the message service for its lifetime and puts the previous one back when
    // destroyed, which is why copying is deleted: a copy would restore it a second time.
    CliMessages(QTextStream& out, QTextStream& err) : out_(out), err_(err), previous_(SetMessageService(this)) {}
    ~CliMessages() override { SetMessageService(previous_); }
    CliMessages(const CliMessages&) = delete;
    CliMessages& operator=(const CliMessages&) = delete;

    MsgResult Show(const QString& text, const QString&, MsgIcon icon, MsgButtons buttons) override {
        if (icon == MsgIcon::Information)
            out_ << text << "\n";
        else
            err_ << "sorvane-cli: " << text << "\n";
        // OK boxes count as confirmed; every yes/no question gets No, so a workflow asking whether
        // to keep waiting stops; any other button set gets Cancel.
        switch (buttons) {
            case MsgButtons::Ok:
                return MsgResult::Ok;
            case MsgButtons::YesNo:
            case MsgButtons::YesNoCancel:
                return MsgResult::No;
            default:
                return MsgResult::Cancel;
        }
    }

private:
    QTextStream& out_;
    QTextStream& err_;
    IMessageService* previous_;
};

// The submit dialog answered from the command line: the category named by --category
// (letter case ignored; none when the server does not list it), title and artist as the
// first track has them.
class CliSubmissionEditor final : public ISubmissionEditor {
public:
    CliSubmissionEditor(QString category, bool compilation)
        : category_(std::move(category)), compilation_(compilation) {}
    // Title and artist stay as SubmissionEntry took them from the first track. Genre becomes the
    // server's own spelling of the category, e.g. --category rock against a listed "Rock" gives
    // "Rock"; a category the server does not list leaves Genre empty. The answer is always OK.
    bool EditSubmission(const QStringList& categories, TCDInfo& entry, bool& compilation) override {
        const int index = MatchCategory(categories, category_);
        entry.Genre = index < 0 ? std::string() : Ansi(categories[index]);
        compilation = compilation_;
        return true;
    }

private:
    QString category_;
    bool compilation_;
};

int Submit(const TTagEditorList& plugins, Server& server, const QString& category, bool compilation,
           const QStringList& files, QTextStream& out, QTextStream& err) {
    // Checked before any file is loaded, so a missing --category never reads the files.
    if (category.isEmpty()) return CddbUsage(err, QStringLiteral("submit needs --category"));
    TTrackDataList tracks;
    if (!CliLoadTracks(plugins, files, tracks, err)) return CliFailed;
    QuietWindow window;
    CliMessages messages(out, err);
    CliSubmissionEditor editor(category, compilation);
    // RegisterCDDB connects and disconnects itself; only Accepted gives exit status 0, while
    // Refused and Stopped both count as failure.
    const TSubmitResult result = RegisterCDDB(server.comm.ActiveClient(), tracks, window, editor,
                                              TSubmissionRequest{server.host, server.path, server.submit});
    return result == TSubmitResult::Accepted ? CliOk : CliFailed;
}

// Writes an entry of the server into the files as the lookup's "タグに設定" with every box
// ticked does, then saves them. A value longer than a tag holds refuses the whole apply
// (nothing written) unless `cut`.
int Apply(const TTagEditorList& plugins, Server& server, const QStringList& rest, bool cut, QTextStream& out,
          QTextStream& err) {
    // rest holds CATEGORY, DISCID and then the files, so the files are everything from the third
    // word on.
    if (rest.size() < 3) return CddbUsage(err, QStringLiteral("apply needs CATEGORY, DISCID and at least one file"));
    TTrackDataList tracks;
    if (!CliLoadTracks(plugins, rest.mid(2), tracks, err)) return CliFailed;
    // Disconnected even on failure, since the connection may be open when the hello is what
    // failed.
    if (!Connect(server, err)) {
        server.comm.ActiveClient().DisconnectServer();
        return CliFailed;
    }
    const TCDInfo entry = server.comm.ActiveClient().ReadEntry(TCDQueryInfo{Ansi(rest[1]), "", Ansi(rest[0])});
    server.comm.ActiveClient().DisconnectServer();
    // An entry without an artist counts as not found; a title count differing from the file count
    // also writes nothing.
    if (entry.Artist.empty()) return Failure(err, QStringLiteral("アルバムは見つかりませんでした."));
    if (static_cast<size_t>(tracks.Count()) != entry.TrackTitles.size())
        return Failure(err, CountMismatchMessage(tracks.Count(), static_cast<int>(entry.TrackTitles.size())));
    if (!cut) {
        const std::vector<TOverlongValue> overlong = OverlongValues(entry, TApplyTicks{}, tracks);
        for (const TOverlongValue& v : overlong)
            err << "sorvane-cli: " << tracks.Item(v.Track).FileName() << ": track " << (v.Track + 1) << ": "
                << QString::fromUtf8(v.Field) << " is " << v.Bytes << " bytes, more than the " << MaxTagTextBytes
                << " a tag value holds\n";
        // Every overlong value is listed first, then the apply fails as a whole without any file
        // touched.
        if (!overlong.empty())
            return Failure(err,
                           QStringLiteral("nothing written: --cut cuts such values to %1 bytes").arg(MaxTagTextBytes));
    }
    // A track whose charset cannot hold the entry's texts is refused, as `set` refuses it.
    CharsetPass pass(tracks);
    // The entry's texts are noted for every track, resolved, and only then written, so Allowed
    // below reflects every text the entry puts into each track.
    NoteEntryTexts(entry, TApplyTicks{}, tracks, pass);
    pass.Resolve({});
    ApplyToTracks(entry, TApplyTicks{}, tracks, &pass);
    int result = CliOk;
    // The files in the order the entry's titles went into them.
    const std::vector<int> order = DiscOrder(tracks);
    for (int i = 0; i < tracks.Count(); ++i) {
        TTrackData& track = tracks.Item(order[static_cast<size_t>(i)]);
        // A refused or unsaved track is reported and skipped; the remaining files are still saved,
        // and the exit status becomes failure.
        if (!pass.Allowed(order[static_cast<size_t>(i)])) {
            err << "sorvane-cli: " << track.FileName() << ": the track's charset cannot hold the album's texts\n";
            result = CliFailed;
            continue;
        }
        if (!CliSaveTrack(track, track.FileName(), err)) {
            result = CliFailed;
            continue;
        }
        out << track.FileName() << "\t" << Shown(entry.TrackTitles[static_cast<size_t>(i)]) << "\n";
    }
    return result;
}

}  // namespace

// Works from the files alone, without the network: the table of contents, its disc id and the
// query line that would be sent for it.
int RunDiscIdCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.isEmpty()) return CddbUsage(err, QStringLiteral("discid needs at least one file"));
    TTrackDataList tracks;
    if (!CliLoadTracks(session.Plugins(), args, tracks, err)) return CliFailed;
    const TTrackInfo toc = MakeTrackInfo(tracks);
    out << "discid\t" << Text(toc.DiscId) << "\n"
        << "tracks\t" << toc.TrackCount << "\n"
        << "offsets\t";
    for (size_t i = 0; i < toc.Offsets.size(); ++i) out << (i ? " " : "") << toc.Offsets[i];
    out << "\n"
        << "length\t" << toc.DiscLength << "\n"
        << "query\t" << Text(QueryLine(toc)) << "\n";
    return CliOk;
}

int RunCddbCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    Server server;
    QString category;
    bool compilation = false;
    bool cut = false;
    const std::optional<QStringList> words =
        Configure(session.Settings(), args, server, category, compilation, cut, err);
    if (!words) return CliUsage;
    if (words->isEmpty()) return CddbUsage(err, QStringLiteral("cddb needs a command"));
    const QString command = words->front();
    const QStringList rest = words->mid(1);

    // --cut is checked before dispatch, and --category and --compilation after submit is handled,
    // so each flag is refused outside the command it belongs to.
    if (cut && command != QLatin1String("apply")) return CddbUsage(err, QStringLiteral("--cut belongs to apply"));
    if (command == QLatin1String("submit"))
        return Submit(session.Plugins(), server, category, compilation, rest, out, err);
    if (!category.isEmpty() || compilation)
        return CddbUsage(err, QStringLiteral("--category and --compilation belong to submit"));
    if (command == QLatin1String("apply")) return Apply(session.Plugins(), server, rest, cut, out, err);

    if (command == QLatin1String("lscat")) {
        if (!rest.isEmpty()) return CddbUsage(err, QStringLiteral("lscat takes no arguments"));
        if (!Connect(server, err)) return CliFailed;
        const std::string text = server.comm.ActiveClient().ListCategories();
        server.comm.ActiveClient().DisconnectServer();
        if (text.empty()) return Failure(err, server.host + QStringLiteral(": no category list"));
        for (const std::string& name : SplitReplyLines(text, 10000)) out << Shown(name) << "\n";
        return CliOk;
    }
    if (command == QLatin1String("query")) {
        if (rest.isEmpty()) return CddbUsage(err, QStringLiteral("query needs at least one file"));
        TTrackDataList tracks;
        if (!CliLoadTracks(session.Plugins(), rest, tracks, err)) return CliFailed;
        // The files are loaded before connecting, so an unreadable file fails the command without
        // touching the network.
        if (!Connect(server, err)) return CliFailed;
        const TCDQueryInfoList matches = server.comm.ActiveClient().QueryDisc(MakeTrackInfo(tracks));
        server.comm.ActiveClient().DisconnectServer();
        if (matches.empty()) return Failure(err, QStringLiteral("アルバムは見つかりませんでした."));
        for (const TCDQueryInfo& m : matches)
            out << Shown(m.Category) << "\t" << Shown(m.DiscId) << "\t" << Shown(m.Title) << "\n";
        return CliOk;
    }
    if (command == QLatin1String("read")) {
        if (rest.size() != 2) return CddbUsage(err, QStringLiteral("read needs CATEGORY and DISCID"));
        if (!Connect(server, err)) return CliFailed;
        const TCDInfo entry = server.comm.ActiveClient().ReadEntry(TCDQueryInfo{Ansi(rest[1]), "", Ansi(rest[0])});
        server.comm.ActiveClient().DisconnectServer();
        // Unlike apply, only an entry equal to a default one counts as not found, so an entry with
        // some fields set is printed even without an artist.
        if (entry == TCDInfo{}) return Failure(err, QStringLiteral("アルバムは見つかりませんでした."));
        PrintEntry(entry, out);
        return CliOk;
    }
    return CddbUsage(err, QStringLiteral("unknown cddb command \"%1\"").arg(command));
}

}  // namespace sorv

namespace sorv {

// Lists every entry the server holds for the files' table of contents, one line each: "cddb",
// category/disc id, artist, title, year and the number of track titles. Matches whose entry has no
// disc id or artist are skipped, and finding none still returns success.
int RunCddbCandidates(Session& session, const QStringList& files, QTextStream& out, QTextStream& err) {
    Server server;
    QString category;
    bool compilation = false;
    bool cut = false;
    // No options are passed, so host, ports and protocol all come from the settings.
    if (!Configure(session.Settings(), {}, server, category, compilation, cut, err)) return CliUsage;
    TTrackDataList tracks;
    if (!CliLoadTracks(session.Plugins(), files, tracks, err)) return CliFailed;
    if (!Connect(server, err)) return CliFailed;
    TCDDBComponent& client = server.comm.ActiveClient();
    const TCDQueryInfoList matches = client.QueryDisc(MakeTrackInfo(tracks));
    for (const TCDQueryInfo& m : matches) {
        const TCDInfo entry = client.ReadEntry(m);
        if (entry.DiscId.empty() || entry.Artist.empty()) continue;
        out << "cddb\t" << Shown(m.Category) << "/" << Shown(m.DiscId) << "\t" << Shown(entry.Artist) << "\t"
            << Shown(entry.Title) << "\t" << Shown(entry.Year) << "\t" << entry.TrackTitles.size() << "\n";
    }
    client.DisconnectServer();
    return CliOk;
}

}  // namespace sorv
