#include "cli/CddbCli.h"

#include <QFileInfo>
#include <optional>

#include "cddb/CDDBCommunicator.h"
#include "cddb/CddbReply.h"
#include "cddb/DiscId.h"
#include "config/ConfigData.h"
#include "core/Session.h"
#include "data/Tracks.h"
#include "data/TrackCharset.h"

namespace sorv {

namespace {

constexpr auto kCddbUsage =
    "usage: sorvane-cli discid FILE...\n"
    "       sorvane-cli cddb [OPTIONS] lscat\n"
    "       sorvane-cli cddb [OPTIONS] query FILE...\n"
    "       sorvane-cli cddb [OPTIONS] read CATEGORY DISCID\n"
    "       sorvane-cli cddb [OPTIONS] submit --category CATEGORY FILE...\n"
    "options: --host HOST --port PORT --http-port PORT --path PATH --proto http|tcp\n"
    "(defaults from the settings \"host\", \"CddbPort\", \"HttpPort\", \"path\", \"ProtocolMode\")\n";

enum { kOk = 0, kFailed = 1, kUsage = 2 };

int Usage(QTextStream& err, const QString& why) {
    err << "sorvane-cli: " << why << "\n" << kCddbUsage;
    return kUsage;
}

// A failure as the workflow would report it.
int Failed(QTextStream& err, const QString& message) {
    err << "sorvane-cli: " << message << "\n";
    return kFailed;
}

QString Text(const std::string& ansi) {
    return AnsiToUtf16(QByteArray::fromStdString(ansi));
}
std::string Ansi(const QString& text) {
    return Utf16ToAnsi(text).toStdString();
}

// Loads the files, in the order given, as the track list.
bool LoadTracks(const TTagEditorList& plugins, const QStringList& files, TTrackDataList& tracks, QTextStream& err) {
    for (const QString& file : files) {
        const QFileInfo info(file);
        TTrackData& track = tracks.AddTrack();
        if (!info.isFile() || track.LoadFromFile(plugins, info.absoluteFilePath()) != 0) {
            err << "sorvane-cli: " << file << ": cannot read its tags\n";
            return false;
        }
        DetectTrackCharset(track);
    }
    return true;
}

std::string QueryLine(const TTrackInfo& toc) {
    std::vector<std::string> words{"cddb", "query", toc.DiscId};
    AppendTocWords(toc, words);
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i];
    return line;
}

// A field of a track as text in the 8-bit code page; nullopt when it has no such field.
std::optional<std::string> FieldText(const TTrackData& track, const char* name) {
    const TagValue value = track.GetValue(name);
    if (IsNull(value)) return std::nullopt;
    if (const auto* bytes = std::get_if<QByteArray>(&value)) return bytes->toStdString();
    return Ansi(TagValueToText(value));
}

struct Server {
    QString host;
    QString path;
    QString submit;
    TCDDBCommunicator comm;
};

// Settings, then the options; returns the words left (subcommand and its arguments).
std::optional<QStringList> Configure(const TConfigData& config, const QStringList& args, Server& server, QString& category,
                                     QTextStream& err) {
    server.comm.ApplyConfig(config);
    server.host = config.Host;
    server.path = config.Path;
    server.submit = config.Submit;
    int cddbPort = config.CddbPort;
    int httpPort = config.HttpPort;

    QStringList words;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--"))) {
            words << a;
            continue;
        }
        if (i + 1 >= args.size()) {
            Usage(err, QStringLiteral("%1 needs a value").arg(a));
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
            Usage(err, QStringLiteral("unknown option %1").arg(a));
            return std::nullopt;
        }
        if (!ok || cddbPort <= 0 || cddbPort > 65535 || httpPort <= 0 || httpPort > 65535) {
            Usage(err, QStringLiteral("bad value for %1: %2").arg(a, value));
            return std::nullopt;
        }
    }
    server.comm.SetPorts(cddbPort, httpPort);
    return words;
}

enum class HelloFailure { AsLookup, AsSubmission };

// ConnectServer and SendHello; false after reporting. The lookup reports a refused hello
// as a failed authentication, the submission as a failed connection.
bool Connect(Server& server, QTextStream& err, HelloFailure helloFailure = HelloFailure::AsLookup) {
    TCDDBComponent& client = server.comm.ActiveClient();
    if (client.ConnectServer(Ansi(server.host), Ansi(server.path)).empty()) {
        Failed(err, server.host + QStringLiteral(" の接続に失敗しました."));
        return false;
    }
    if (!client.SendHello()) {
        Failed(err, server.host + (helloFailure == HelloFailure::AsLookup ? QStringLiteral(" の認証に失敗しました.")
                                                                          : QStringLiteral(" の接続に失敗しました.")));
        return false;
    }
    return true;
}

void PrintEntry(const TCDInfo& e, QTextStream& out) {
    out << "DiscId\t" << Text(e.DiscId) << "\n"
        << "Artist\t" << Text(e.Artist) << "\n"
        << "Title\t" << Text(e.Title) << "\n"
        << "Year\t" << Text(e.Year) << "\n"
        << "Genre\t" << Text(e.Genre) << "\n"
        << "ExtData\t" << Text(e.ExtData) << "\n"
        << "Revision\t" << e.Revision << "\n"
        << "ProcessedBy\t" << Text(e.ProcessedBy) << "\n"
        << "SubmittedVia\t" << Text(e.SubmittedVia) << "\n";
    for (size_t i = 0; i < e.TrackTitles.size(); ++i)
        out << "Track " << (i + 1) << "\t" << Text(e.TrackTitles[i]) << "\n";
}

int Submit(const TTagEditorList& plugins, Server& server, const QString& category, const QStringList& files,
           QTextStream& out, QTextStream& err) {
    if (category.isEmpty()) return Usage(err, QStringLiteral("submit needs --category"));
    TTrackDataList tracks;
    if (!LoadTracks(plugins, files, tracks, err)) return kFailed;
    if (tracks.Count() == 0) return Failed(err, QStringLiteral("トラックデータがありません"));
    const QString invalid = QStringLiteral("タグの内容が不正です。正しく入力されているか確認して下さい。");

    const TTrackInfo toc = MakeTrackInfo(tracks);
    TCDInfo entry;
    entry.DiscId = toc.DiscId;
    const TTrackData& first = tracks.Item(0);
    const auto artist = FieldText(first, "artist");
    const auto album = FieldText(first, "album");
    const auto year = FieldText(first, "year");
    const auto comment = FieldText(first, "comment");
    if (!artist || !album || !year || !comment) return Failed(err, invalid);
    entry.Artist = *artist;
    entry.Title = *album;
    entry.Year = *year;
    entry.ExtData = *comment;
    for (int i = 0; i < tracks.Count(); ++i) {
        const auto title = FieldText(tracks.Item(i), "title");
        if (!title) return Failed(err, invalid);
        entry.TrackTitles.push_back(*title);
    }

    if (!Connect(server, err, HelloFailure::AsSubmission)) {
        server.comm.ActiveClient().DisconnectServer();
        return kFailed;
    }
    TCDDBComponent& client = server.comm.ActiveClient();
    int result = kOk;
    do {
        // The category must be one of the server's, as the submission dialog offers them.
        const std::vector<std::string> categories = SplitReplyLines(client.ListCategories(), 10000);
        for (const std::string& name : categories)
            if (Text(name).compare(category, Qt::CaseInsensitive) == 0) entry.Genre = name;
        if (entry.Genre.empty()) {
            result = Failed(err, invalid);
            break;
        }
        // The last missing item in the order genre, album title, artist, track titles is named.
        QString missing;
        if (entry.Title.empty()) missing = QStringLiteral("アルバム名");
        if (entry.Artist.empty()) missing = QStringLiteral("アーティスト名");
        for (const std::string& t : entry.TrackTitles)
            if (t.empty()) missing = QStringLiteral("曲名");
        if (!missing.isEmpty()) {
            result = Failed(err, missing + QStringLiteral("を設定してください."));
            break;
        }
        const TCDQueryInfoList matches = client.QueryDisc(toc);
        entry.Revision = (matches.empty() ? 0 : client.ReadEntry(matches.front()).Revision) + 1;
        if (!client.SubmitEntry(entry, toc, Ansi(server.submit))) {
            result = Failed(err, QStringLiteral("アルバムの登録は出来ませんでした."));
            break;
        }
        out << QStringLiteral("アルバムをCDDBに登録しました.") << "\n";
    } while (false);
    client.DisconnectServer();
    return result;
}

}  // namespace

int RunDiscIdCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.isEmpty()) return Usage(err, QStringLiteral("discid needs at least one file"));
    TTrackDataList tracks;
    if (!LoadTracks(session.Plugins(), args, tracks, err)) return kFailed;
    const TTrackInfo toc = MakeTrackInfo(tracks);
    out << "discid\t" << Text(toc.DiscId) << "\n"
        << "tracks\t" << toc.TrackCount << "\n"
        << "offsets\t";
    for (size_t i = 0; i < toc.Offsets.size(); ++i) out << (i ? " " : "") << toc.Offsets[i];
    out << "\n"
        << "length\t" << toc.DiscLength << "\n"
        << "query\t" << Text(QueryLine(toc)) << "\n";
    return kOk;
}

int RunCddbCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    Server server;
    QString category;
    const std::optional<QStringList> words = Configure(session.Settings(), args, server, category, err);
    if (!words) return kUsage;
    if (words->isEmpty()) return Usage(err, QStringLiteral("cddb needs a command"));
    const QString command = words->front();
    const QStringList rest = words->mid(1);

    if (command == QLatin1String("submit")) return Submit(session.Plugins(), server, category, rest, out, err);
    if (!category.isEmpty()) return Usage(err, QStringLiteral("--category belongs to submit"));

    if (command == QLatin1String("lscat")) {
        if (!rest.isEmpty()) return Usage(err, QStringLiteral("lscat takes no arguments"));
        if (!Connect(server, err)) return kFailed;
        const std::string text = server.comm.ActiveClient().ListCategories();
        server.comm.ActiveClient().DisconnectServer();
        if (text.empty()) return Failed(err, server.host + QStringLiteral(": no category list"));
        for (const std::string& name : SplitReplyLines(text, 10000)) out << Text(name) << "\n";
        return kOk;
    }
    if (command == QLatin1String("query")) {
        if (rest.isEmpty()) return Usage(err, QStringLiteral("query needs at least one file"));
        TTrackDataList tracks;
        if (!LoadTracks(session.Plugins(), rest, tracks, err)) return kFailed;
        if (!Connect(server, err)) return kFailed;
        const TCDQueryInfoList matches = server.comm.ActiveClient().QueryDisc(MakeTrackInfo(tracks));
        server.comm.ActiveClient().DisconnectServer();
        if (matches.empty()) return Failed(err, QStringLiteral("アルバムは見つかりませんでした."));
        for (const TCDQueryInfo& m : matches)
            out << Text(m.Category) << "\t" << Text(m.DiscId) << "\t" << Text(m.Title) << "\n";
        return kOk;
    }
    if (command == QLatin1String("read")) {
        if (rest.size() != 2) return Usage(err, QStringLiteral("read needs CATEGORY and DISCID"));
        if (!Connect(server, err)) return kFailed;
        const TCDInfo entry = server.comm.ActiveClient().ReadEntry(TCDQueryInfo{Ansi(rest[1]), "", Ansi(rest[0])});
        server.comm.ActiveClient().DisconnectServer();
        if (entry == TCDInfo{}) return Failed(err, QStringLiteral("アルバムは見つかりませんでした."));
        PrintEntry(entry, out);
        return kOk;
    }
    return Usage(err, QStringLiteral("unknown cddb command \"%1\"").arg(command));
}

}  // namespace sorv
