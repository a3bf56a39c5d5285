/*
 * Runs the picture subcommands of the command-line tool. RunPictureCommand parses every argument
 * once into PictureOptions, takes the first plain word as the subcommand and hands the rest to
 * List, Get, Set or Remove. Each file is read through Load, which goes through the session's
 * plug-ins and then detects the track's charset. Listing and reading call the plug-in's picture
 * functions directly, while Set and Remove queue TPictureEdit values on the track and save it with
 * CliSaveTrack. Files are handled one by one, so a file that fails sets the failure result and the
 * rest still run.
 */
#include "cli/PictureCli.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

#include "cli/CliSave.h"
#include "cli/CliText.h"
#include "core/Session.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "host/PluginPictures.h"
#include "web/Artwork.h"
#include "web/JpegCheck.h"

namespace sorv {

namespace {

constexpr auto kPictureUsage =
    "usage: sorvane-cli picture list FILE...\n"
    "       sorvane-cli picture get [--index N] [--out IMAGE] [--force] FILE\n"
    "       sorvane-cli picture set [--type TYPE] [--description TEXT] IMAGE FILE...\n"
    "       sorvane-cli picture remove [--index N | --type TYPE] FILE...\n"
    "TYPE is front (the default), back, other, ... or a number 0-255; IMAGE is a JPEG or PNG\n"
    "picture of at most 16 MiB. get takes the front cover (else the first picture) and names\n"
    "the file after the track's artist and album unless --out names it.\n";

// Prints the reason with the picture usage text; callers return its value as the command's result.
int PictureUsage(QTextStream& err, const QString& why) {
    return UsageError(err, why, kPictureUsage);
}

// Every option the picture subcommands take, parsed before the subcommand is known; words holds
// the subcommand and its operands in order. index and type stay empty unless given, so Get and
// Remove can tell "not given" apart from 0.
struct PictureOptions {
    std::optional<int> index;
    std::optional<int> type;
    QString out;
    QString description;
    bool force = false;
    QStringList words;
};

// Options may stand anywhere among the words, so "picture --force get a.mp3" and "picture get
// a.mp3 --force" parse alike. "--" ends the options and passes everything after it as words, and a
// lone "-" is a word. An option the chosen subcommand does not use is accepted and ignored.
// Returns nullopt after printing the usage error.
std::optional<PictureOptions> Parse(const QStringList& args, QTextStream& err) {
    PictureOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--force")) {
            o.force = true;
            continue;
        }
        if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("--")) {
            o.words << (a == QLatin1String("--") ? args.mid(i + 1) : QStringList{a});
            if (a == QLatin1String("--")) break;
            continue;
        }
        // Every option but --force takes the next argument as its value, even one that starts with
        // "--".
        if (i + 1 >= args.size()) {
            PictureUsage(err, QStringLiteral("%1 needs a value").arg(a));
            return std::nullopt;
        }
        const QString value = args[++i];
        bool ok = true;
        if (a == QLatin1String("--index")) {
            o.index = value.toInt(&ok);
            // A negative or non-numeric index is refused, e.g. "--index -1" or "--index x".
            ok = ok && *o.index >= 0;
        } else if (a == QLatin1String("--type")) {
            o.type = PictureTypeOfName(value);
            // PictureTypeOfName gives a negative value for a name it does not know, which is
            // refused here.
            ok = *o.type >= 0;
        } else if (a == QLatin1String("--out")) {
            o.out = value;
        } else if (a == QLatin1String("--description")) {
            o.description = value;
        } else {
            PictureUsage(err, QStringLiteral("unknown option %1").arg(a));
            return std::nullopt;
        }
        if (!ok) {
            PictureUsage(err, QStringLiteral("bad value for %1: %2").arg(a, value));
            return std::nullopt;
        }
    }
    return o;
}

// The file's track, read through its plug-in; null after reporting why not.
std::unique_ptr<TTrackData> Load(Session& session, const QString& file, QTextStream& err) {
    auto track = std::make_unique<TTrackData>();
    const QFileInfo info(file);
    // A path that is not a regular file (a folder, a missing path) fails before any plug-in is
    // tried; any nonzero result of LoadFromFile counts as unreadable.
    if (!info.isFile() || track->LoadFromFile(session.Plugins(), info.absoluteFilePath()) != 0) {
        Failure(err, file + QStringLiteral(": cannot read its tags"));
        return nullptr;
    }
    // Detection runs before any text of the track is used, such as the artist and album that Get's
    // default file name is built from.
    DetectTrackCharset(*track);
    return track;
}

// Turns a plug-in picture result into the reason printed after the file name; unknown codes show
// their number.
QString Why(int code) {
    switch (code) {
        case TagResultNoPictures:
            return QStringLiteral("its format holds no pictures");
        case TagResultPictureTooLarge:
            return QStringLiteral("the picture is larger than the plug-in takes");
        case TagResultNoSuchPicture:
            return QStringLiteral("no such picture");
        default:
            return QStringLiteral("the plug-in failed (result %1)").arg(code);
    }
}

// The file's track and its pictures; null after reporting why they cannot be had.
std::unique_ptr<TTrackData> LoadListed(Session& session, const QString& file, std::vector<TPictureEntry>& pictures,
                                       QTextStream& err) {
    std::unique_ptr<TTrackData> track = Load(session, file, err);
    if (!track) return nullptr;
    // TagResultOk with an empty list is success: a file without pictures is not a failure.
    const int code = ListPictures(*track->Plugin(), track->FileName(), pictures);
    if (code != TagResultOk) {
        Failure(err, file + QStringLiteral(": ") + Why(code));
        return nullptr;
    }
    return track;
}

// Prints one tab-separated line per picture: file, index, type name, MIME type, size as WxH or "-"
// when the width is not positive, byte count, and the description with control characters escaped.
// A file without pictures prints nothing and still counts as success; an unreadable one sets
// CliFailed and the next file is tried.
int List(Session& session, const QStringList& files, QTextStream& out, QTextStream& err) {
    int result = CliOk;
    for (const QString& file : files) {
        std::vector<TPictureEntry> pictures;
        const std::unique_ptr<TTrackData> track = LoadListed(session, file, pictures, err);
        if (!track) {
            result = CliFailed;
            continue;
        }
        for (size_t i = 0; i < pictures.size(); ++i) {
            const TPictureEntry& p = pictures[i];
            out << file << "\t" << i << "\t" << PictureTypeName(p.Type) << "\t" << p.MimeType << "\t"
                << (p.Width > 0 ? QStringLiteral("%1x%2").arg(p.Width).arg(p.Height) : QStringLiteral("-")) << "\t"
                << p.Bytes << "\t" << EscapeControls(p.Description) << "\n";
        }
    }
    return result;
}

int Get(Session& session, const PictureOptions& o, QTextStream& out, QTextStream& err) {
    // Exactly one file; with none or several the usage is printed.
    if (o.words.size() != 1) return PictureUsage(err, QStringLiteral("get takes one file"));
    const std::unique_ptr<TTrackData> track = Load(session, o.words.front(), err);
    if (!track) return CliFailed;
    std::vector<TPictureEntry> pictures;
    int code = ListPictures(*track->Plugin(), track->FileName(), pictures);
    if (code != TagResultOk) return Failure(err, o.words.front() + QStringLiteral(": ") + Why(code));
    if (pictures.empty()) return Failure(err, o.words.front() + QStringLiteral(": 画像なし"));
    int index = 0;
    if (o.index) {
        index = *o.index;
    } else {
        // Without --index the first picture of type 3 wins (the type Set uses when no --type is
        // given); with none, the first picture is taken. An explicit --index is not checked
        // against the list here; ReadPicture's result decides.
        for (size_t i = 0; i < pictures.size(); ++i)
            if (pictures[i].Type == 3) {
                index = static_cast<int>(i);
                break;
            }
    }
    QByteArray data;
    code = ReadPicture(*track->Plugin(), track->FileName(), index, data);
    if (code != TagResultOk) return Failure(err, o.words.front() + QStringLiteral(": ") + Why(code));
    QString target = o.out;
    if (target.isEmpty()) {
        // The extension comes from the picture's bytes, not from the file: PNG data gets .png and
        // anything else .jpg.
        const QByteArray mime = PictureMimeType(data);
        target = ArtworkBaseName(ArtworkQueryFor(*track)) +
                 (mime == "image/png" ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    }
    // An existing file is replaced only with --force; the check comes before writing, so nothing
    // is touched on refusal.
    if (QFileInfo::exists(target) && !o.force)
        return Failure(err, target + QStringLiteral(": already exists (--force replaces it)"));
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
    // existing target as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return Failure(err, target + QStringLiteral(": 保存に失敗しました"));
    // Only the name of the written file goes to out.
    out << target << "\n";
    return CliOk;
}

// Changes every file the same way and saves it; files whose format holds no pictures are
// named and left alone.
int Change(Session& session, const QStringList& files, const TPictureEdit& edit, QTextStream& out, QTextStream& err) {
    int result = CliOk;
    for (const QString& file : files) {
        const std::unique_ptr<TTrackData> track = Load(session, file, err);
        if (!track) {
            result = CliFailed;
            continue;
        }
        // Checked before the edit is queued, so a file that cannot hold pictures is named and
        // never saved; the failure is kept and the next file is tried.
        if (!track->Plugin()->HandlesPictures()) {
            result = Failure(err, file + QStringLiteral(": ") + Why(TagResultNoPictures));
            continue;
        }
        // The same edit value is queued on every track; CliSaveTrack writes it.
        track->AddPictureEdit(edit);
        if (!CliSaveTrack(*track, file, err)) {
            result = CliFailed;
            continue;
        }
        // Only files actually saved are named on out.
        out << file << "\n";
    }
    return result;
}

int Set(Session& session, const PictureOptions& o, QTextStream& out, QTextStream& err) {
    // The first word is the image and every further word is a file to receive it.
    if (o.words.size() < 2) return PictureUsage(err, QStringLiteral("set needs an image and at least one file"));
    QFile image(o.words.front());
    if (!image.open(QIODevice::ReadOnly)) return Failure(err, o.words.front() + QStringLiteral(": cannot read it"));
    // The size is checked before readAll, so an oversized image is never loaded into memory.
    if (image.size() > PictureMinBound) return Failure(err, o.words.front() + QStringLiteral(": larger than 16 MiB"));
    TPictureEdit edit;
    edit.Data = image.readAll();
    // The MIME type is taken from the bytes, so the image's extension does not matter.
    edit.MimeType = PictureMimeType(edit.Data);
    // Only pictures every reader shows, checked as pictures from outside are.
    const bool usable = edit.MimeType == "image/png" || (edit.MimeType == "image/jpeg" && IsJpegPicture(edit.Data));
    if (!usable) return Failure(err, o.words.front() + QStringLiteral(": not a JPEG or PNG picture"));
    edit.What = TPictureEdit::Set;
    // 3 is used when --type is absent; the usage names front as the default.
    edit.Type = o.type.value_or(3);
    edit.Description = o.description;
    // The image is read and checked once, before any file is loaded, so a bad image leaves every
    // file unchanged.
    return Change(session, o.words.mid(1), edit, out, err);
}

int Remove(Session& session, const PictureOptions& o, QTextStream& out, QTextStream& err) {
    if (o.words.isEmpty()) return PictureUsage(err, QStringLiteral("remove needs at least one file"));
    // With neither option every picture is removed; with --index only that position, the same
    // index in every file.
    if (o.index && o.type) return PictureUsage(err, QStringLiteral("--index and --type exclude each other"));
    if (!o.type) {
        TPictureEdit edit;
        edit.What = o.index ? TPictureEdit::Remove : TPictureEdit::RemoveAll;
        edit.Index = o.index.value_or(0);
        return Change(session, o.words, edit, out, err);
    }
    // By type: the indexes differ from file to file.
    int result = CliOk;
    for (const QString& file : o.words) {
        std::vector<TPictureEntry> pictures;
        const std::unique_ptr<TTrackData> track = LoadListed(session, file, pictures, err);
        if (!track) {
            result = CliFailed;
            continue;
        }
        // Every picture of the type gets its own Remove edit, queued in ascending index order;
        // e.g. back covers at 1 and 3 queue edits for 1, then 3.
        for (size_t i = 0; i < pictures.size(); ++i)
            if (pictures[i].Type == *o.type) {
                TPictureEdit edit;
                edit.What = TPictureEdit::Remove;
                edit.Index = static_cast<int>(i);
                track->AddPictureEdit(edit);
            }
        // A file with no picture of that type is neither saved nor named, and counts as success.
        if (track->PictureEdits().empty()) continue;
        if (!CliSaveTrack(*track, file, err)) {
            result = CliFailed;
            continue;
        }
        out << file << "\n";
    }
    return result;
}

}  // namespace

// A missing command or a parse error gives a usage result; the options parsed here go unchanged to
// whichever subcommand is named.
int RunPictureCommand(Session& session, const QStringList& args, QTextStream& out, QTextStream& err) {
    const std::optional<PictureOptions> o = Parse(args, err);
    if (!o) return CliUsage;
    if (o->words.isEmpty()) return PictureUsage(err, QStringLiteral("picture needs a command"));
    PictureOptions rest = *o;
    const QString command = rest.words.takeFirst();
    if (command == QLatin1String("list")) {
        if (rest.words.isEmpty()) return PictureUsage(err, QStringLiteral("list needs at least one file"));
        return List(session, rest.words, out, err);
    }
    if (command == QLatin1String("get")) return Get(session, rest, out, err);
    if (command == QLatin1String("set")) return Set(session, rest, out, err);
    if (command == QLatin1String("remove")) return Remove(session, rest, out, err);
    return PictureUsage(err, QStringLiteral("unknown picture command \"%1\"").arg(command));
}

}  // namespace sorv
