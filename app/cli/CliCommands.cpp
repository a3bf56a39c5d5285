#include "cli/CliCommands.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

#include "cli/CddbCli.h"
#include "core/Session.h"
#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "data/TrackCharset.h"

namespace sorv {

namespace {

constexpr auto kUsage =
    "usage: sorvane-cli plugins\n"
    "       sorvane-cli tags [--json] FILE...\n"
    "       sorvane-cli set NAME=VALUE... [--] FILE...\n"
    "       sorvane-cli discid FILE...\n"
    "       sorvane-cli cddb ...\n";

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

// Loads `rawPath` into `track` and detects its charset; reports and returns false on failure.
bool LoadTrack(const TTagEditorList& plugins, TTrackData& track, const QByteArray& rawPath, QTextStream& err) {
    const QString path = Lossy(rawPath);
    if (!IsUtf8Text(rawPath)) {
        Fail(err, path, QStringLiteral("cannot read: the file name is not valid UTF-8"));
        return false;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QFileInfo info(absolute);
    if (!info.isFile()) {
        Fail(err, path,
             info.exists() ? QStringLiteral("cannot read: not a file") : QStringLiteral("cannot read: no such file"));
        return false;
    }
    if (!plugins.PluginForFile(absolute)) {
        Fail(err, path,
             QStringLiteral("cannot read: no plug-in serves the extension \"%1\"").arg(FileExtension(absolute)));
        return false;
    }
    if (track.LoadFromFile(plugins, absolute) != TagResultOk) {
        Fail(err, path, QStringLiteral("cannot read: the plug-in could not read its tags"));
        return false;
    }
    DetectTrackCharset(track);
    track.SetModified(false);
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
    return name == "filename" ? TagValueToUtf8Text(v) : TagValueToText(v);
}

QString Escaped(QString text) {
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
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

int RunTags(const TTagEditorList& plugins, QByteArrayList args, QTextStream& out, QTextStream& err) {
    bool json = false;
    if (!args.isEmpty() && args.front() == "--json") {
        json = true;
        args.removeFirst();
    }
    if (!args.isEmpty() && args.front() == "--") args.removeFirst();
    if (args.isEmpty()) return Usage(err, QStringLiteral("tags needs at least one file"));

    int result = CliOk;
    QJsonArray files;
    bool first = true;
    for (const QByteArray& rawPath : args) {
        TTrackData track;
        if (!LoadTrack(plugins, track, rawPath, err)) {
            result = CliFailed;
            continue;
        }
        const QByteArrayList names = UniqueFieldNames(track);
        if (json) {
            QJsonObject fields;
            for (const QByteArray& name : names) fields.insert(QString::fromUtf8(name), JsonValue(track, name));
            files.append(QJsonObject{{QStringLiteral("file"), Lossy(rawPath)}, {QStringLiteral("fields"), fields}});
        } else {
            if (!first) out << '\n';
            first = false;
            out << Lossy(rawPath) << '\n';
            for (const QByteArray& name : names) {
                const QJsonValue v = JsonValue(track, name);
                if (v.isNull()) continue;
                const QString text = v.isString() ? v.toString() : v.toVariant().toString();
                out << '\t' << QString::fromUtf8(name) << '\t' << Escaped(text) << '\n';
            }
        }
    }
    if (json) out << QJsonDocument(files).toJson(QJsonDocument::Indented);
    return result;
}

int RunSet(const TTagEditorList& plugins, const QByteArrayList& args, QTextStream& err) {
    QList<QPair<QByteArray, QString>> pairs;
    qsizetype i = 0;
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
    for (const QByteArray& rawPath : files) {
        TTrackData track;
        if (!LoadTrack(plugins, track, rawPath, err)) {
            result = CliFailed;
            continue;
        }
        QByteArrayList unknown;
        for (const auto& [name, value] : pairs) {
            if (track.FindField(name) < 0) unknown << name;
        }
        if (!unknown.isEmpty()) {
            Fail(err, Lossy(rawPath), QStringLiteral("not written: no field %1").arg(Lossy(unknown.join(", "))));
            result = CliFailed;
            continue;
        }
        for (const auto& [name, value] : pairs) {
            if (name == "filename") {
                track.SetRawText(name, value.toUtf8());
            } else {
                track.SetValue(name, value);
            }
        }
        const int r = track.SaveToFile(true);
        if (r != TagResultOk) {
            Fail(err, Lossy(rawPath), QStringLiteral("writing failed (plug-in result %1)").arg(r));
            result = CliFailed;
        }
    }
    return result;
}

QStringList ToStrings(const QByteArrayList& args) {
    QStringList list;
    for (const QByteArray& a : args) list << Lossy(a);
    return list;
}

}  // namespace

int RunCli(Session& session, const QByteArrayList& args, const QString& pluginMask, QTextStream& out,
           QTextStream& err) {
    if (args.isEmpty()) return Usage(err);
    const QByteArray command = args.front();
    const QByteArrayList rest = args.mid(1);
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return CliOk;
    }
    enum { Plugins, Tags, Set, DiscId, Cddb } which;
    if (command == "plugins") {
        which = Plugins;
    } else if (command == "tags") {
        which = Tags;
    } else if (command == "set") {
        which = Set;
    } else if (command == "discid") {
        which = DiscId;
    } else if (command == "cddb") {
        which = Cddb;
    } else {
        return Usage(err, QStringLiteral("unknown command \"%1\"").arg(Lossy(command)));
    }
    if (!LoadPluginsOnce(session.Plugins(), pluginMask, err)) return CliFailed;
    switch (which) {
        case Plugins:
            return RunPlugins(session.Plugins(), rest, out, err);
        case Tags:
            return RunTags(session.Plugins(), rest, out, err);
        case Set:
            return RunSet(session.Plugins(), rest, err);
        case DiscId:
            return RunDiscIdCommand(session, ToStrings(rest), out, err);
        case Cddb:
            return RunCddbCommand(session, ToStrings(rest), out, err);
    }
    return CliUsage;
}

}  // namespace sorv
