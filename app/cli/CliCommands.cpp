#include "cli/CliCommands.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>

#include "cli/CddbCli.h"
#include "cli/CliText.h"
#include "cli/ArtworkCli.h"
#include "core/Session.h"
#include "data/FieldText.h"
#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "data/TrackCharset.h"
#include "editor/RenamePattern.h"
#include "editor/TagSaver.h"
#include "platform/MessageService.h"
#include "platform/FileTime.h"
#include "platform/FolderList.h"

namespace sorv {

namespace {

constexpr auto kUsage =
    "usage: sorvane-cli plugins\n"
    "       sorvane-cli tags [--json] [-r] FILE...\n"
    "       sorvane-cli set [--utf8] [-r] NAME=VALUE... [--] FILE...\n"
    "       sorvane-cli rename --pattern P [--dry-run] [-r] FILE...\n"
    "       sorvane-cli discid [-r] FILE...\n"
    "       sorvane-cli cddb ...\n"
    "       sorvane-cli artwork [--size small|medium|large] [--out FILE] FILE\n"
    "A FILE may be a folder (its music files, sorted by name; -r descends into subfolders)\n"
    "or - (file names read from standard input, one per line).\n";

bool IsUtf8Text(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

QString Lossy(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

int Usage(QTextStream& err, const QString& why = {}) {
    if (!why.isEmpty()) err << "sorvane-cli: " << why << "\n";
    err << kUsage;
    return CliUsage;
}

bool LoadPluginsOnce(TTagEditorList& plugins, const QString& mask, QTextStream& err) {
    if (plugins.Count() > 0) return true;
    try {
        plugins.LoadPlugins(mask);
        return true;
    } catch (const HostError& e) {
        err << "sorvane-cli: plug-ins: " << QString(e.Message()).replace(QStringLiteral("\r\n"), QStringLiteral(": "))
            << "\n";
        return false;
    }
}

void Fail(QTextStream& err, const QString& file, const QString& why) {
    err << "sorvane-cli: " << file << ": " << why << "\n";
}

// The file arguments of a command, handed on one name at a time: a file name as given, a
// folder as the files in it whose extension a plug-in serves (sorted by name; with
// `recursive` its subfolders too, each walked at its place in that order), and "-" as the
// names read from standard input, one per line. Nothing is gathered up front, so any number
// of files goes through without the argument-length limit or a list of them all in memory.
class FileArgs {
public:
    using Visit = std::function<void(const QByteArray&)>;

    FileArgs(const TTagEditorList& plugins, bool recursive, QIODevice* in, QTextStream& err)
        : plugins_(plugins), recursive_(recursive), in_(in), err_(err) {}

    // False when some argument could not be walked (reported on stderr).
    bool ForEach(const QByteArrayList& args, const Visit& visit) {
        bool ok = true;
        for (const QByteArray& arg : args) {
            if (arg == "-") {
                ok = ReadNames(visit) && ok;
                continue;
            }
            ok = Expand(arg, visit) && ok;
        }
        return ok;
    }

private:
    bool ReadNames(const Visit& visit) {
        QFile standardInput;
        QIODevice* in = in_;
        if (!in) {
            if (!standardInput.open(stdin, QIODevice::ReadOnly)) {
                Fail(err_, QStringLiteral("-"), QStringLiteral("cannot read standard input"));
                return false;
            }
            in = &standardInput;
        }
        bool ok = true;
        while (!in->atEnd()) {
            QByteArray line = in->readLine();
            if (line.endsWith('\n')) line.chop(1);
            if (line.endsWith('\r')) line.chop(1);
            if (line.isEmpty()) continue;
            ok = Expand(line, visit) && ok;
        }
        return ok;
    }

    // A folder is walked; anything else goes on as a file name (LoadTrack reports it).
    bool Expand(const QByteArray& path, const Visit& visit) {
        std::vector<FolderEntry> entries;
        const QByteArray folder = path.endsWith('/') ? path : path + '/';
        if (!ListFolder(folder, entries)) {
            visit(path);
            return true;
        }
        Walk(folder, std::move(entries), visit);
        return true;
    }

    void Walk(const QByteArray& folder, std::vector<FolderEntry> entries, const Visit& visit) {
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        for (const FolderEntry& e : entries) {
            const QByteArray path = folder + e.name;
            if (e.isFolder) {
                if (!recursive_) continue;
                std::vector<FolderEntry> inner;
                if (!ListFolder(path + '/', inner)) {
                    Fail(err_, Lossy(path), QStringLiteral("cannot list the folder"));
                    continue;
                }
                Walk(path + '/', std::move(inner), visit);
            } else if (plugins_.FindByExtension(FileExtension(Lossy(e.name))) >= 0) {
                visit(path);
            }
        }
    }

    const TTagEditorList& plugins_;
    bool recursive_;
    QIODevice* in_;
    QTextStream& err_;
};

// Loads `rawPath` into `track` and detects its charset; reports and returns false on failure.
bool LoadTrack(const TTagEditorList& plugins, TTrackData& track, const QByteArray& rawPath, QTextStream& err) {
    const QString path = Lossy(rawPath);
    if (!IsUtf8Text(rawPath)) {
        Fail(err, path, QStringLiteral("cannot read: the file name is not valid UTF-8"));
        return false;
    }
    // The working folder is asked once per run; one stat per file gives its kind and date.
    static const QString workingFolder = QDir::currentPath();
    const QString absolute =
        path.startsWith(u'/') ? path : QDir::cleanPath(workingFolder + QLatin1Char('/') + path);
    struct stat st {};
    const bool missing = ::stat(rawPath.constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (missing || !S_ISREG(st.st_mode)) {
        Fail(err, path, missing ? QStringLiteral("cannot read: no such file") : QStringLiteral("cannot read: not a file"));
        return false;
    }
    if (!plugins.PluginForFile(absolute)) {
        Fail(err, path,
             QStringLiteral("cannot read: no plug-in serves the extension \"%1\"").arg(FileExtension(absolute)));
        return false;
    }
    const int64_t date = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (track.LoadFromFile(plugins, absolute, date < 0 ? UnknownFileTime : date) != TagResultOk) {
        Fail(err, path, QStringLiteral("cannot read: the plug-in could not read its tags"));
        return false;
    }
    DetectTrackCharset(track);
    return true;
}

QByteArray FieldName(const TTagFieldRec& field) {
    return QByteArray(field.Name, static_cast<qsizetype>(FixedTextLength(field.Name, TagNameSize)));
}

// The track's fields in descriptor order, each name once.
QByteArrayList UniqueFieldNames(const TTrackData& track) {
    QByteArrayList names;
    QSet<QByteArray> seen;
    for (int i = 0; i < track.FieldCount(); ++i) {
        const QByteArray name = FieldName(track.Field(i));
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

QJsonValue JsonValue(const TTrackData& track, const QByteArray& name) {
    if (track.FindValue(name) < 0) return QJsonValue::Null;
    const TagValue v = track.GetValue(name);
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return std::isfinite(*d) ? QJsonValue(*d) : QJsonValue::Null;
    if (IsEmptyValue(v)) return QJsonValue::Null;
    return FieldText(track, name);
}

int RunPlugins(const TTagEditorList& plugins, const QByteArrayList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) return Usage(err, QStringLiteral("plugins takes no arguments"));
    auto text = [](const std::string& s) { return AnsiToUtf16(QByteArray::fromStdString(s)); };
    for (int i = 0; i < plugins.Count(); ++i) {
        const TTagEditor& p = plugins.Item(i);
        out << p.FileName << '\t' << text(p.LibInfo.Extensions) << '\t' << text(p.LibInfo.Description) << '\t'
            << text(p.LibInfo.Version) << '\t' << text(p.LibInfo.Author) << '\n';
    }
    return CliOk;
}

int RunTags(const TTagEditorList& plugins, QByteArrayList args, QIODevice* in, QTextStream& out,
            QTextStream& err) {
    bool json = false;
    bool recursive = false;
    while (!args.isEmpty() && (args.front() == "--json" || args.front() == "-r")) {
        (args.front() == "-r" ? recursive : json) = true;
        args.removeFirst();
    }
    if (!args.isEmpty() && args.front() == "--") args.removeFirst();
    if (args.isEmpty()) return Usage(err, QStringLiteral("tags needs at least one file"));

    int result = CliOk;
    bool first = true;
    // JSON goes out one file's object at a time; the array is closed after the last.
    if (json) out << "[";
    FileArgs files(plugins, recursive, in, err);
    const bool walked = files.ForEach(args, [&](const QByteArray& rawPath) {
        TTrackData track;
        if (!LoadTrack(plugins, track, rawPath, err)) {
            result = CliFailed;
            return;
        }
        const QByteArrayList names = UniqueFieldNames(track);
        if (json) {
            QJsonObject fields;
            for (const QByteArray& name : names) fields.insert(QString::fromUtf8(name), JsonValue(track, name));
            const QJsonObject file{{QStringLiteral("file"), Lossy(rawPath)}, {QStringLiteral("fields"), fields}};
            out << (first ? "\n" : ",\n") << QJsonDocument(file).toJson(QJsonDocument::Compact);
            first = false;
            return;
        }
        if (!first) out << '\n';
        first = false;
        out << Lossy(rawPath) << '\n';
        for (const QByteArray& name : names) {
            const QJsonValue v = JsonValue(track, name);
            if (v.isNull()) continue;
            QString text = v.isString() ? v.toString() : v.toVariant().toString();
            // A list index is followed by its choice.
            const int f = track.FindField(name);
            if (f >= 0 && track.Field(f).ValueType == tvListIndex) {
                const QString choice = FieldText(track, name, tvText);
                if (!choice.isEmpty() && choice != text) text += QStringLiteral(" (%1)").arg(choice);
            }
            out << '\t' << QString::fromUtf8(name) << '\t' << EscapeControls(text) << '\n';
        }
    });
    if (json) out << (first ? "]\n" : "\n]\n");
    return walked ? result : CliFailed;
}

// Why a value was refused, for the one line on stderr.
QString RefusalText(StoreResult result) {
    switch (result) {
        case StoreResult::ReadOnly:
            return QStringLiteral("the field is read-only");
        case StoreResult::ReferField:
            return QStringLiteral("the field changes only through its plug-in");
        case StoreResult::NotANumber:
            return QStringLiteral("not a number");
        case StoreResult::NotAChoice:
            return QStringLiteral("neither an index nor a choice of the field's list");
        case StoreResult::NotInCharset:
            return QStringLiteral("the track's charset (Shift-JIS) cannot hold it; --utf8 converts the track to UTF-8");
        default:
            return QStringLiteral("no such field");
    }
}

int RunSet(const TTagEditorList& plugins, const QByteArrayList& args, QIODevice* in, QTextStream& err) {
    QList<QPair<QByteArray, QString>> pairs;
    qsizetype i = 0;
    bool toUtf8 = false;
    bool recursive = false;
    for (; i < args.size() && (args[i] == "--utf8" || args[i] == "-r"); ++i) (args[i] == "-r" ? recursive : toUtf8) = true;
    for (; i < args.size(); ++i) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        const qsizetype eq = args[i].indexOf('=');
        if (eq < 0) break;
        const QByteArray name = args[i].left(eq);
        const QByteArray value = args[i].mid(eq + 1);
        if (name.isEmpty()) return Usage(err, QStringLiteral("empty field name in \"%1\"").arg(Lossy(args[i])));
        if (name.size() >= static_cast<qsizetype>(TagNameSize))
            return Usage(err, QStringLiteral("field name too long"));
        if (!IsUtf8Text(value))
            return Usage(err, QStringLiteral("the value of %1 is not valid UTF-8").arg(Lossy(name)));
        pairs.append({name, QString::fromUtf8(value)});
    }
    const QByteArrayList files = args.mid(i);
    if (pairs.isEmpty()) return Usage(err, QStringLiteral("set needs at least one NAME=VALUE"));
    if (files.isEmpty()) return Usage(err, QStringLiteral("set needs at least one file"));

    int result = CliOk;
    FileArgs walk(plugins, recursive, in, err);
    const bool walked = walk.ForEach(files, [&](const QByteArray& rawPath) {
        TTrackData track;
        if (!LoadTrack(plugins, track, rawPath, err)) {
            result = CliFailed;
            return;
        }
        QByteArrayList unknown;
        for (const auto& [name, value] : pairs) {
            if (track.FindField(name) < 0) unknown << name;
        }
        if (!unknown.isEmpty()) {
            Fail(err, Lossy(rawPath), QStringLiteral("not written: no field %1").arg(Lossy(unknown.join(", "))));
            result = CliFailed;
            return;
        }
        if (toUtf8 && !IsUtf8Charset(track.GetCharset())) ConvertTrackToUtf8(track);
        // Every value is checked before anything is written: a refused one leaves the file
        // as it was.
        bool refused = false;
        for (const auto& [name, value] : pairs) {
            const StoreResult stored = StoreFieldText(track, name, value, StoreRules{-1, true});
            if (stored == StoreResult::Stored) continue;
            Fail(err, Lossy(rawPath),
                 QStringLiteral("not written: %1=%2: %3").arg(Lossy(name), value, RefusalText(stored)));
            refused = true;
            break;
        }
        if (refused) {
            result = CliFailed;
            return;
        }
        const int r = track.SaveToFile(true);
        if (r != TagResultOk) {
            Fail(err, Lossy(rawPath), QStringLiteral("writing failed (plug-in result %1)").arg(r));
            result = CliFailed;
        }
    });
    return walked ? result : CliFailed;
}

// The save's message boxes as lines on stderr, while a command saves through it.
class StderrMessages final : public IMessageService {
public:
    explicit StderrMessages(QTextStream& err) : err_(err), previous_(SetMessageService(this)) {}
    ~StderrMessages() override { SetMessageService(previous_); }
    StderrMessages(const StderrMessages&) = delete;
    StderrMessages& operator=(const StderrMessages&) = delete;

    MsgResult Show(const QString& text, const QString&, MsgIcon, MsgButtons buttons) override {
        err_ << "sorvane-cli: " << EscapeControls(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(": ")))
             << "\n";
        ++shown;
        // Every file gets its chance: a failure never ends the batch.
        switch (buttons) {
            case MsgButtons::YesNo:
            case MsgButtons::YesNoCancel:
                return MsgResult::No;
            default:
                return MsgResult::Ok;
        }
    }
    int shown = 0;

private:
    QTextStream& err_;
    IMessageService* previous_;
};

// rename: names from a pattern of tag keys, through the window's rename and save passes.
int RunRename(const TTagEditorList& plugins, const QByteArrayList& args, QIODevice* in, QTextStream& out,
              QTextStream& err) {
    QString pattern;
    bool havePattern = false, dryRun = false, recursive = false;
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "-r") {
            recursive = true;
        } else if (a == "--pattern" || a.startsWith("--pattern=")) {
            QByteArray value;
            if (a == "--pattern") {
                if (++i >= args.size()) return Usage(err, QStringLiteral("--pattern needs a value"));
                value = args[i];
            } else {
                value = a.mid(10);
            }
            if (!IsUtf8Text(value)) return Usage(err, QStringLiteral("the pattern is not valid UTF-8"));
            pattern = QString::fromUtf8(value);
            havePattern = true;
        } else if (a == "--") {
            ++i;
            break;
        } else {
            break;
        }
    }
    const QByteArrayList files = args.mid(i);
    if (!havePattern || pattern.isEmpty()) return Usage(err, QStringLiteral("rename needs --pattern P"));
    if (files.isEmpty()) return Usage(err, QStringLiteral("rename needs at least one file"));

    // The whole list first: the save renames every file through a temporary name, so that
    // files given together may exchange their names.
    int result = CliOk;
    TTrackDataList tracks;
    QByteArrayList given;
    QSet<QString> seen;
    FileArgs walk(plugins, recursive, in, err);
    const bool walked = walk.ForEach(files, [&](const QByteArray& rawPath) {
        TTrackData& track = tracks.AddTrack();
        if (!LoadTrack(plugins, track, rawPath, err)) {
            tracks.DeleteTrack(tracks.Count() - 1);
            result = CliFailed;
        } else if (seen.contains(track.FileName())) {
            tracks.DeleteTrack(tracks.Count() - 1);  // the same file twice is renamed once
        } else {
            seen.insert(track.FileName());
            given << rawPath;
        }
    });
    if (!walked) result = CliFailed;

    if (dryRun) {
        for (int t = 0; t < tracks.Count(); ++t) {
            const QString old = Lossy(given[t]);
            const QString name = RenamedFileName(pattern, tracks.Item(t));
            const QString folder = old.left(old.lastIndexOf(QLatin1Char('/')) + 1);
            out << EscapeControls(old) << '\t' << EscapeControls(name.isEmpty() ? old : folder + name) << '\n';
        }
        return result;
    }
    ApplyRenamePattern(tracks, pattern, false, {});
    StderrMessages messages(err);
    const SaveCallbacks callbacks{[](const QString&) {}, [](int, int) {}, [] {}, [](const QString&, const QString&) {}};
    const std::vector<int> unwritten = SaveTrackList(tracks, true, callbacks);
    if (!unwritten.empty() || messages.shown > 0) result = CliFailed;
    return result;
}

QStringList ToStrings(const QByteArrayList& args) {
    QStringList list;
    for (const QByteArray& a : args) list << Lossy(a);
    return list;
}

// discid takes a whole album at once: its file arguments are expanded first.
QStringList DiscIdFiles(const TTagEditorList& plugins, QByteArrayList args, QIODevice* in, QTextStream& err) {
    bool recursive = false;
    if (!args.isEmpty() && args.front() == "-r") {
        recursive = true;
        args.removeFirst();
    }
    QStringList files;
    FileArgs(plugins, recursive, in, err).ForEach(args, [&](const QByteArray& path) { files << Lossy(path); });
    return files;
}

}  // namespace

int RunCli(Session& session, const QByteArrayList& args, const QString& pluginMask, QTextStream& out,
           QTextStream& err, QIODevice* in) {
    if (args.isEmpty()) return Usage(err);
    const QByteArray command = args.front();
    const QByteArrayList rest = args.mid(1);
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return CliOk;
    }
    enum { Plugins, Tags, Set, Rename, DiscId, Cddb, Artwork } which;
    if (command == "plugins") {
        which = Plugins;
    } else if (command == "tags") {
        which = Tags;
    } else if (command == "set") {
        which = Set;
    } else if (command == "rename") {
        which = Rename;
    } else if (command == "discid") {
        which = DiscId;
    } else if (command == "cddb") {
        which = Cddb;
    } else if (command == "artwork") {
        which = Artwork;
    } else {
        return Usage(err, QStringLiteral("unknown command \"%1\"").arg(Lossy(command)));
    }
    if (!LoadPluginsOnce(session.Plugins(), pluginMask, err)) return CliFailed;
    switch (which) {
        case Plugins:
            return RunPlugins(session.Plugins(), rest, out, err);
        case Tags:
            return RunTags(session.Plugins(), rest, in, out, err);
        case Set:
            return RunSet(session.Plugins(), rest, in, err);
        case Rename:
            return RunRename(session.Plugins(), rest, in, out, err);
        case DiscId:
            return RunDiscIdCommand(session, DiscIdFiles(session.Plugins(), rest, in, err), out, err);
        case Cddb:
            return RunCddbCommand(session, ToStrings(rest), out, err);
        case Artwork:
            return RunArtworkCommand(session, ToStrings(rest), out, err);
    }
    return CliUsage;
}

}  // namespace sorv
