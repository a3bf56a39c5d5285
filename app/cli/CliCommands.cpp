#include "cli/CliCommands.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <variant>

#include "cli/ArtworkCli.h"
#include "cli/CddbCli.h"
#include "cli/CliSave.h"
#include "cli/CliText.h"
#include "cli/PictureCli.h"
#include "cli/LookupCli.h"
#include "cli/RepairCli.h"
#include "core/Session.h"
#include "data/FieldIndex.h"
#include "data/FieldText.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "editor/ReadingCommands.h"
#include "editor/RenamePattern.h"
#include "editor/TagSaver.h"
#include "host/PluginCatalog.h"
#include "host/TagEditorLib.h"
#include "platform/FileTime.h"
#include "platform/FolderList.h"
#include "platform/FolderSync.h"
#include "platform/MessageService.h"
#include "platform/RenameJournal.h"
#include "text/Charset.h"

namespace sorv {

namespace {

constexpr auto kUsage =
    "usage: sorvane-cli plugins\n"
    "       sorvane-cli tags [--json] [-r] FILE...\n"
    "       sorvane-cli set [--utf8] [-r] NAME=VALUE... [--] FILE...\n"
    "       sorvane-cli rename --pattern P [--dry-run] [-r] FILE...\n"
    "       sorvane-cli readings [--hiragana] [--overwrite] [--dry-run] [--dictionary DIR] [-r] FILE...\n"
    "       sorvane-cli discid [-r] FILE...\n"
    "       sorvane-cli cddb ...\n"
    "       sorvane-cli picture list|get|set|remove ...\n"
    "       sorvane-cli lookup [--source cddb|musicbrainz|both] FILE...\n"
    "       sorvane-cli apply --source cddb|musicbrainz [--cut] ID FILE...\n"
    "       sorvane-cli artwork [--size small|medium|large] [--out FILE] [--force] [--timeout SECONDS] FILE\n"
    "       sorvane-cli repair [--dry-run] FILE...\n"
    "A FILE may be a folder (its music files, sorted by name; -r descends into subfolders)\n"
    "or - (file names read from standard input, one per line).\n";

bool IsUtf8Text(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

QString Lossy(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

int MainUsage(QTextStream& err, const QString& why = {}) {
    return UsageError(err, why, kUsage);
}

// Loads the plug-ins of `mask` unless some are loaded already; with `wanted`, only those it
// accepts (TTagEditorList::LoadPlugins).
bool LoadPluginsOnce(TTagEditorList& plugins, const QString& mask, QTextStream& err,
                     const std::function<bool(const QString& path)>& wanted = {}) {
    if (plugins.Count() > 0) return true;
    try {
        plugins.LoadPlugins(mask, wanted);
        return true;
    } catch (const HostError& e) {
        err << "sorvane-cli: plug-ins: " << QString(e.Message()).replace(QStringLiteral("\r\n"), QStringLiteral(": "))
            << "\n";
        return false;
    }
}

// The extensions of the files `tags` would read from its arguments (those of every name in
// a folder given, whether music or not), or nothing when that is not known before the
// walk: names read from standard input, or folders walked down (-r). Nothing either for
// many names: telling files from folders costs a call each, more than loading every
// plug-in saves.
std::optional<QSet<QString>> TagsExtensions(const QByteArrayList& args) {
    constexpr qsizetype kMaxNames = 16;
    if (args.size() > kMaxNames + 3) return std::nullopt;  // room for --json, -r and --
    QSet<QString> present;
    bool options = true;
    int names = 0;
    for (const QByteArray& arg : args) {
        if (options && (arg == "--json")) continue;
        if (options && arg == "-r") return std::nullopt;
        if (options && arg == "--") {
            options = false;
            continue;
        }
        options = false;
        if (arg == "-" || ++names > kMaxNames) return std::nullopt;
        const QString path = QFile::decodeName(arg);
        struct stat st {};
        if (::stat(arg.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            DIR* dir = ::opendir(arg.constData());
            if (!dir) continue;  // the walk reports it
            while (const dirent* entry = ::readdir(dir))
                present.insert(FileExtension(QFile::decodeName(entry->d_name)));
            ::closedir(dir);
        } else {
            present.insert(FileExtension(path));
        }
    }
    return present;
}

// Loads the plug-ins `tags` needs for `args`: with what the catalog remembers, only those
// serving an extension of the files named; all of them when that cannot be known.
bool LoadPluginsForTags(TTagEditorList& plugins, const QString& mask, const QString& catalogFile,
                        const QByteArrayList& args, QTextStream& err) {
    PluginCatalog catalog(catalogFile);
    const std::optional<QSet<QString>> present = TagsExtensions(args);
    std::function<bool(const QString&)> wanted;
    if (present) wanted = [&](const QString& path) { return catalog.Needed(path, *present); };
    if (!LoadPluginsOnce(plugins, mask, err, wanted)) return false;
    catalog.RememberAll(plugins);
    catalog.Save();
    return true;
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
    // The path, and for a file found in a folder listing (a regular file, or a link to
    // one) the plug-in that serves its extension; null for a name given as it is.
    using Visit = std::function<void(const QByteArray& path, const TTagEditor* listed)>;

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
        Tidy(folder);
        if (!ListFolder(folder, entries)) {
            const qsizetype slash = path.lastIndexOf('/');
            Tidy(slash >= 0 ? path.left(slash + 1) : QByteArray("./"));
            visit(path, nullptr);
            return true;
        }
        Walk(folder, std::move(entries), visit);
        return true;
    }

    // Files a killed save left under temporary names are put in place before a folder's
    // files are looked at (once per folder).
    void Tidy(const QByteArray& folder) {
        if (tidied_.contains(folder)) return;
        tidied_.insert(folder);
        struct stat st {};
        if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            TidyAfterKilledSaves(QFile::decodeName(folder));
    }

    void Walk(const QByteArray& folder, std::vector<FolderEntry> entries, const Visit& visit) {
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        for (const FolderEntry& e : entries) {
            const QByteArray path = folder + e.name;
            if (e.isFolder) {
                if (!recursive_) continue;
                std::vector<FolderEntry> inner;
                Tidy(path + '/');
                if (!ListFolder(path + '/', inner)) {
                    Fail(err_, Lossy(path), QStringLiteral("cannot list the folder"));
                    continue;
                }
                Walk(path + '/', std::move(inner), visit);
            } else if (const TTagEditor* plugin = PluginForName(e.name)) {
                visit(path, plugin);
            }
        }
    }

    // The plug-in serving a listed name's extension; the extensions seen are remembered,
    // since a folder of music holds few of them.
    const TTagEditor* PluginForName(const QByteArray& name) {
        const qsizetype dot = name.lastIndexOf('.');
        if (dot < 0) return nullptr;
        const QByteArray extension = name.mid(dot).toLower();
        const auto known = extensions_.constFind(extension);
        if (known != extensions_.constEnd()) return *known;
        const int index = plugins_.FindByExtension(FileExtension(Lossy(name)));
        const TTagEditor* plugin = index < 0 ? nullptr : &plugins_.Item(index);
        extensions_.insert(extension, plugin);
        return plugin;
    }

    const TTagEditorList& plugins_;
    bool recursive_;
    QIODevice* in_;
    QTextStream& err_;
    QHash<QByteArray, const TTagEditor*> extensions_;
    QSet<QByteArray> tidied_;
};

// Loads `rawPath` into `track` and detects its charset; reports and returns false on failure.
// `listed` is the plug-in FileArgs found for a file of a folder listing. Such a file is
// known to be a regular file, so it is not asked about again unless its date is needed
// (`needDate`: a command that writes keeps the date and compares the file's state at
// its save with the one taken here).
bool LoadTrack(const TTagEditorList& plugins, TTrackData& track, const QByteArray& rawPath, QTextStream& err,
               const TTagEditor* listed = nullptr, bool needDate = true) {
    const QString path = Lossy(rawPath);
    if (!IsUtf8Text(rawPath)) {
        Fail(err, path, QStringLiteral("cannot read: the file name is not valid UTF-8"));
        return false;
    }
    // The working folder is asked once per run; one stat per file gives its kind and date.
    static const QString workingFolder = QDir::currentPath();
    const QString absolute = path.startsWith(u'/') ? path : QDir::cleanPath(workingFolder + QLatin1Char('/') + path);
    FileState state;
    if (!listed || needDate) {
        struct stat st {};
        const bool missing = ::stat(rawPath.constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
        if (missing || !S_ISREG(st.st_mode)) {
            Fail(err, path,
                 missing ? QStringLiteral("cannot read: no such file") : QStringLiteral("cannot read: not a file"));
            return false;
        }
        state = FileStateOf(st);
    }
    const TTagEditor* plugin = listed ? listed : plugins.PluginForFile(absolute);
    if (!plugin) {
        Fail(err, path,
             QStringLiteral("cannot read: no plug-in serves the extension \"%1\"").arg(FileExtension(absolute)));
        return false;
    }
    if (track.LoadFromFile(*plugin, absolute, state) != TagResultOk) {
        Fail(err, path, QStringLiteral("cannot read: the plug-in could not read its tags"));
        return false;
    }
    DetectTrackCharset(track);
    return true;
}

// What `tags` shows of the tracks one plug-in reads: the fields in descriptor order, each
// name once. Every file of a plug-in has the same fields, so this is worked out once per
// plug-in (with its FieldIndex, which places each file's value records).
class ShownFields {
public:
    explicit ShownFields(const TTrackData& track) : index_(track) {
        for (int f = 0; f < track.FieldCount(); ++f) {
            const TTagFieldRec& field = track.Field(f);
            const QByteArrayView name(field.Name, static_cast<qsizetype>(FixedTextLength(field.Name, TagNameSize)));
            if (index_.Field(name) != f) continue;  // a later descriptor of a name shown already
            fields_.push_back(f);
            names_ << QString::fromUtf8(name);
            utf8Names_.push_back(name.toByteArray());
            choices_.push_back(field.ValueType == tvListIndex ? FieldChoices(field) : QStringList());
        }
    }
    int Count() const { return static_cast<int>(fields_.size()); }
    int Field(int place) const { return fields_[static_cast<size_t>(place)]; }
    const QString& Name(int place) const { return names_[place]; }
    const QByteArray& Utf8Name(int place) const { return utf8Names_[static_cast<size_t>(place)]; }
    const QStringList& Choices(int place) const { return choices_[static_cast<size_t>(place)]; }
    const FieldIndex& Index() const { return index_; }

private:
    FieldIndex index_;
    std::vector<int> fields_;
    QStringList names_;
    std::vector<QByteArray> utf8Names_;
    std::vector<QStringList> choices_;
};

// One shown field of a track: a number, a text, or nothing (no record, or a number that
// is none); a list index also carries its choice.
struct ShownValue {
    std::variant<std::monostate, int32_t, double, QString> value;
    QString choice;
};

QString ToText(const ShownValue& shown) {
    if (const auto* i = std::get_if<int32_t>(&shown.value)) {
        QString text = QString::number(*i);
        // A list index is followed by its choice.
        if (!shown.choice.isEmpty()) text += QStringLiteral(" (%1)").arg(shown.choice);
        return text;
    }
    if (const auto* d = std::get_if<double>(&shown.value)) return TagValueToText(*d);
    if (const auto* t = std::get_if<QString>(&shown.value)) return *t;
    return {};
}

// Text for `out` gathered as UTF-8 and handed over in large pieces: straight to the
// stream's device when it has one (the program's standard output), else through the
// stream itself.
class Utf8Out {
public:
    explicit Utf8Out(QTextStream& out) : out_(out) {}
    ~Utf8Out() { Flush(); }
    Utf8Out(const Utf8Out&) = delete;
    Utf8Out& operator=(const Utf8Out&) = delete;

    QByteArray& Bytes() { return bytes_; }
    void MaybeFlush() {
        if (bytes_.size() >= kChunk) Flush();
    }
    void Flush() {
        if (bytes_.isEmpty()) return;
        if (QIODevice* device = out_.device()) {
            out_.flush();  // what went through the stream before comes first
            device->write(bytes_);
            if (auto* file = qobject_cast<QFileDevice*>(device)) file->flush();
        } else {
            out_ << QString::fromUtf8(bytes_);
        }
        bytes_.clear();
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;
    QTextStream& out_;
    QByteArray bytes_;
};

class TagsPrinter {
public:
    // The shown fields of `track` (null entries for what it does not hold), in order.
    const std::vector<ShownValue>& Read(const TTrackData& track) {
        const ShownFields& shown = FieldsOf(track);
        shown.Index().Records(track, records_);
        const int charset = track.GetCharset();
        out_.assign(static_cast<size_t>(shown.Count()), ShownValue{});
        for (int place = 0; place < shown.Count(); ++place) {
            const int record = records_[static_cast<size_t>(shown.Field(place))];
            if (record >= 0) out_[static_cast<size_t>(place)] = ReadOne(track, shown, place, record, charset);
        }
        return out_;
    }

    // The text form: a line "\tname\tvalue" for every shown field the track holds, the
    // value with its control characters escaped, as UTF-8.
    void AppendText(const TTrackData& track, QByteArray& text) {
        const ShownFields& shown = FieldsOf(track);
        shown.Index().Records(track, records_);
        const int charset = track.GetCharset();
        const auto line = [&](int place, QByteArrayView value) {
            text += '\t';
            text += shown.Utf8Name(place);
            text += '\t';
            text += value;
            text += '\n';
        };
        for (int place = 0; place < shown.Count(); ++place) {
            const int field = shown.Field(place);
            const int record = records_[static_cast<size_t>(field)];
            if (record < 0) continue;
            // Printable ASCII without "\\" reads the same as code page 932 and as UTF-8, and
            // needs no escape: its bytes are the line as they are.
            if (IsTextType(track.Field(field).ValueType)) {
                const std::string_view bytes = track.Values().Bytes(record);
                const std::string_view value = bytes.substr(0, bytes.find('\0'));
                if (std::all_of(value.begin(), value.end(),
                                [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; })) {
                    line(place, QByteArrayView(value.data(), static_cast<qsizetype>(value.size())));
                    continue;
                }
            }
            const ShownValue value = ReadOne(track, shown, place, record, charset);
            if (std::holds_alternative<std::monostate>(value.value)) continue;
            line(place, EscapeControls(ToText(value)).toUtf8());
        }
    }
    const ShownFields& FieldsOf(const TTrackData& track) {
        const std::pair<const void*, int> key{track.PluginFieldTable(), track.FieldCount()};
        auto it = fields_.find(key);
        if (it == fields_.end()) it = fields_.emplace(key, ShownFields(track)).first;
        return it->second;
    }

private:
    static ShownValue ReadOne(const TTrackData& track, const ShownFields& shown, int place, int record, int charset) {
        ShownValue shownValue;
        const TagValue v = track.ValueAt(shown.Field(place), record, charset);
        if (const auto* i = std::get_if<int32_t>(&v)) {
            shownValue.value = *i;
            const QStringList& choices = shown.Choices(place);
            if (*i >= 0 && *i < choices.size() && choices[*i] != QString::number(*i)) shownValue.choice = choices[*i];
        } else if (const auto* d = std::get_if<double>(&v)) {
            if (std::isfinite(*d)) shownValue.value = *d;
        } else if (const auto* bytes = std::get_if<QByteArray>(&v); bytes && shown.Name(place) == u"filename") {
            shownValue.value = Utf8ToUtf16(*bytes);  // UTF-8 whatever the charset
        } else if (!IsEmptyValue(v)) {
            shownValue.value = TagValueToText(v);
        }
        return shownValue;
    }

    std::map<std::pair<const void*, int>, ShownFields> fields_;
    std::vector<int> records_;
    std::vector<ShownValue> out_;
};

QJsonValue ToJson(const ShownValue& shown) {
    if (const auto* i = std::get_if<int32_t>(&shown.value)) return *i;
    if (const auto* d = std::get_if<double>(&shown.value)) return *d;
    if (const auto* t = std::get_if<QString>(&shown.value)) return *t;
    return QJsonValue::Null;
}

int RunPlugins(const TTagEditorList& plugins, const QByteArrayList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) return MainUsage(err, QStringLiteral("plugins takes no arguments"));
    auto text = [](const std::string& s) { return AnsiToUtf16(QByteArray::fromStdString(s)); };
    for (int i = 0; i < plugins.Count(); ++i) {
        const TTagEditor& p = plugins.Item(i);
        out << p.FileName << '\t' << text(p.LibInfo.Extensions) << '\t' << text(p.LibInfo.Description) << '\t'
            << text(p.LibInfo.Version) << '\t' << text(p.LibInfo.Author) << '\n';
    }
    return CliOk;
}

int RunTags(const TTagEditorList& plugins, QByteArrayList args, QIODevice* in, QTextStream& out, QTextStream& err) {
    bool json = false;
    bool recursive = false;
    while (!args.isEmpty() && (args.front() == "--json" || args.front() == "-r")) {
        (args.front() == "-r" ? recursive : json) = true;
        args.removeFirst();
    }
    if (!args.isEmpty() && args.front() == "--") args.removeFirst();
    if (args.isEmpty()) return MainUsage(err, QStringLiteral("tags needs at least one file"));

    int result = CliOk;
    bool first = true;
    // JSON goes out one file's object at a time; the array is closed after the last.
    if (json) out << "[";
    FileArgs files(plugins, recursive, in, err);
    TagsPrinter printer;
    Utf8Out text(out);
    const bool walked = files.ForEach(args, [&](const QByteArray& rawPath, const TTagEditor* listed) {
        TTrackData track;
        // Reading needs no date: a listed file is not asked about twice.
        if (!LoadTrack(plugins, track, rawPath, err, listed, false)) {
            result = CliFailed;
            return;
        }
        if (json) {
            const std::vector<ShownValue>& shown = printer.Read(track);
            const ShownFields& fields = printer.FieldsOf(track);
            QJsonObject object;
            for (int place = 0; place < fields.Count(); ++place)
                object.insert(fields.Name(place), ToJson(shown[static_cast<size_t>(place)]));
            const QJsonObject file{{QStringLiteral("file"), Lossy(rawPath)}, {QStringLiteral("fields"), object}};
            out << (first ? "\n" : ",\n") << QJsonDocument(file).toJson(QJsonDocument::Compact);
            first = false;
            return;
        }
        QByteArray& bytes = text.Bytes();
        if (!first) bytes += '\n';
        first = false;
        // The path as UTF-8, what is no UTF-8 replaced.
        if (IsAscii(rawPath))
            bytes += rawPath;
        else
            bytes += Lossy(rawPath).toUtf8();
        bytes += '\n';
        printer.AppendText(track, bytes);
        text.MaybeFlush();
    });
    text.Flush();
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
            return QStringLiteral("the track's charset cannot hold it; --utf8 converts the track to UTF-8");
        default:
            return QStringLiteral("no such field");
    }
}

int RunSet(const TTagEditorList& plugins, const QByteArrayList& args, QIODevice* in, QTextStream& err) {
    QList<QPair<QByteArray, QString>> pairs;
    qsizetype i = 0;
    bool toUtf8 = false;
    bool recursive = false;
    for (; i < args.size() && (args[i] == "--utf8" || args[i] == "-r"); ++i)
        (args[i] == "-r" ? recursive : toUtf8) = true;
    for (; i < args.size(); ++i) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        const qsizetype eq = args[i].indexOf('=');
        if (eq < 0) break;
        const QByteArray name = args[i].left(eq);
        const QByteArray value = args[i].mid(eq + 1);
        if (name.isEmpty()) return MainUsage(err, QStringLiteral("empty field name in \"%1\"").arg(Lossy(args[i])));
        if (name.size() >= static_cast<qsizetype>(TagNameSize))
            return MainUsage(err, QStringLiteral("field name too long"));
        if (!IsUtf8Text(value))
            return MainUsage(err, QStringLiteral("the value of %1 is not valid UTF-8").arg(Lossy(name)));
        pairs.append({name, QString::fromUtf8(value)});
    }
    const QByteArrayList files = args.mid(i);
    if (pairs.isEmpty()) return MainUsage(err, QStringLiteral("set needs at least one NAME=VALUE"));
    if (files.isEmpty()) return MainUsage(err, QStringLiteral("set needs at least one file"));

    int result = CliOk;
    FileArgs walk(plugins, recursive, in, err);
    const bool walked = walk.ForEach(files, [&](const QByteArray& rawPath, const TTagEditor* listed) {
        TTrackData track;
        if (!LoadTrack(plugins, track, rawPath, err, listed)) {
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
        if (toUtf8 && !ConvertTrackToUtf8(track)) {
            Fail(err, Lossy(rawPath),
                 QStringLiteral("not written: its texts cannot be converted to UTF-8 without loss"));
            result = CliFailed;
            return;
        }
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
        if (!CliSaveTrack(track, Lossy(rawPath), err)) result = CliFailed;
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
                if (++i >= args.size()) return MainUsage(err, QStringLiteral("--pattern needs a value"));
                value = args[i];
            } else {
                value = a.mid(10);
            }
            if (!IsUtf8Text(value)) return MainUsage(err, QStringLiteral("the pattern is not valid UTF-8"));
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
    if (!havePattern || pattern.isEmpty()) return MainUsage(err, QStringLiteral("rename needs --pattern P"));
    if (files.isEmpty()) return MainUsage(err, QStringLiteral("rename needs at least one file"));

    // The whole list first: the save renames every file through a temporary name, so that
    // files given together may exchange their names.
    int result = CliOk;
    TTrackDataList tracks;
    QByteArrayList given;
    QSet<QString> seen;
    FileArgs walk(plugins, recursive, in, err);
    const bool walked = walk.ForEach(files, [&](const QByteArray& rawPath, const TTagEditor* listed) {
        TTrackData& track = tracks.AddTrack();
        if (!LoadTrack(plugins, track, rawPath, err, listed)) {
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

// readings: the sort fields filled with readings of their source fields, file by file.
int RunReadings(const TTagEditorList& plugins, ReadingEngine& sessionEngine, const QByteArrayList& args, QIODevice* in,
                QTextStream& out, QTextStream& err) {
    ReadingOptions options;
    bool dryRun = false, recursive = false;
    QString dictionary;
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        if (a == "--hiragana") {
            options.script = KanaScript::Hiragana;
        } else if (a == "--overwrite") {
            options.overwrite = true;
        } else if (a == "--dry-run") {
            dryRun = true;
        } else if (a == "-r") {
            recursive = true;
        } else if (a == "--dictionary" || a.startsWith("--dictionary=")) {
            if (a == "--dictionary" && ++i >= args.size())
                return MainUsage(err, QStringLiteral("--dictionary needs a folder"));
            dictionary = QFile::decodeName(a == "--dictionary" ? args[i] : a.mid(13));
            if (dictionary.isEmpty()) return MainUsage(err, QStringLiteral("--dictionary needs a folder"));
        } else if (a == "--") {
            ++i;
            break;
        } else if (a.startsWith("--")) {
            return MainUsage(err, QStringLiteral("unknown option \"%1\"").arg(Lossy(a)));
        } else {
            break;
        }
    }
    const QByteArrayList files = args.mid(i);
    if (files.isEmpty()) return MainUsage(err, QStringLiteral("readings needs at least one file"));

    std::optional<ReadingEngine> ownEngine;
    if (!dictionary.isEmpty()) ownEngine.emplace(dictionary);
    ReadingEngine& engine = ownEngine ? *ownEngine : sessionEngine;
    if (!engine.Load()) {
        err << "sorvane-cli: readings: "
            << QString(engine.ErrorText()).replace(QStringLiteral("\r\n"), QStringLiteral(": ")) << "\n";
        return CliFailed;
    }

    int result = CliOk;
    std::vector<ReadingRow> rows;
    FileArgs walk(plugins, recursive, in, err);
    const bool walked = walk.ForEach(files, [&](const QByteArray& rawPath, const TTagEditor* listed) {
        TTrackData track;
        if (!LoadTrack(plugins, track, rawPath, err, listed, !dryRun)) {
            result = CliFailed;
            return;
        }
        rows.clear();
        ProposeTrackReadings(engine, track, 0, options, rows);
        if (dryRun) {
            // The preview's rows: file, field, text, proposed reading.
            for (const ReadingRow& row : rows) {
                out << EscapeControls(Lossy(rawPath)) << '\t' << Lossy(row.field) << '\t' << EscapeControls(row.text)
                    << '\t' << EscapeControls(row.reading) << '\n';
            }
            return;
        }
        if (rows.empty()) return;
        for (const ReadingRow& row : rows) {
            if (StoreReading(track, row)) continue;
            Fail(err, Lossy(rawPath),
                 QStringLiteral("not written: %1=%2: %3")
                     .arg(Lossy(row.field), row.reading, RefusalText(StoreResult::NotInCharset)));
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
    FileArgs(plugins, recursive, in, err).ForEach(args, [&](const QByteArray& path, const TTagEditor*) {
        files << Lossy(path);
    });
    return files;
}

}  // namespace

int RunCli(Session& session, const QByteArrayList& args, const QString& pluginMask, QTextStream& out, QTextStream& err,
           QIODevice* in, const QString& pluginCatalog) {
    if (args.isEmpty()) return MainUsage(err);
    // The folders the command renamed or rewrote files in are flushed once each, at its end.
    FolderSyncScope flushFolders;
    const QByteArray command = args.front();
    const QByteArrayList rest = args.mid(1);
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return CliOk;
    }
    enum { Plugins, Tags, Set, Rename, Readings, DiscId, Cddb, Artwork, Picture, Lookup, Apply, Repair } which;
    if (command == "plugins") {
        which = Plugins;
    } else if (command == "tags") {
        which = Tags;
    } else if (command == "set") {
        which = Set;
    } else if (command == "rename") {
        which = Rename;
    } else if (command == "readings") {
        which = Readings;
    } else if (command == "discid") {
        which = DiscId;
    } else if (command == "cddb") {
        which = Cddb;
    } else if (command == "artwork") {
        which = Artwork;
    } else if (command == "picture") {
        which = Picture;
    } else if (command == "lookup") {
        which = Lookup;
    } else if (command == "apply") {
        which = Apply;
    } else if (command == "repair") {
        which = Repair;
    } else {
        return MainUsage(err, QStringLiteral("unknown command \"%1\"").arg(Lossy(command)));
    }
    const bool loaded = which == Tags && !pluginCatalog.isEmpty() && session.Plugins().Count() == 0
                            ? LoadPluginsForTags(session.Plugins(), pluginMask, pluginCatalog, rest, err)
                            : LoadPluginsOnce(session.Plugins(), pluginMask, err);
    if (!loaded) return CliFailed;
    switch (which) {
        case Plugins:
            return RunPlugins(session.Plugins(), rest, out, err);
        case Tags:
            return RunTags(session.Plugins(), rest, in, out, err);
        case Set:
            return RunSet(session.Plugins(), rest, in, err);
        case Rename:
            return RunRename(session.Plugins(), rest, in, out, err);
        case Readings:
            return RunReadings(session.Plugins(), session.Readings(), rest, in, out, err);
        case DiscId:
            return RunDiscIdCommand(session, DiscIdFiles(session.Plugins(), rest, in, err), out, err);
        case Cddb:
            return RunCddbCommand(session, ToStrings(rest), out, err);
        case Artwork:
            return RunArtworkCommand(session, ToStrings(rest), out, err);
        case Picture:
            return RunPictureCommand(session, ToStrings(rest), out, err);
        case Lookup:
            return RunLookupCommand(session, ToStrings(rest), out, err);
        case Apply:
            return RunApplyCommand(session, ToStrings(rest), out, err);
        case Repair:
            return RunRepairCommand(session.Plugins(), ToStrings(rest), out, err);
    }
    return CliUsage;
}

}  // namespace sorv
