/*
 * Turns a rename pattern into new file names and then previews or applies them.
 * ExpandRenamePattern replaces each %key with a track field through RenameKeyValue and makes the
 * text fit for a file name. RenamedFileName keeps the track's extension and cuts the stem to the
 * bytes left. ApplyRenamePattern and NumberFileNames write names with SetFileNameText.
 * RenamePreviewer works out the same names without storing them and flags collisions, caching
 * folder listings across calls.
 */
#include "editor/RenamePattern.h"

#include <QFile>

#include "data/FieldText.h"
#include "data/Tracks.h"
#include "editor/MainWindowLogic.h"
#include "platform/FolderList.h"
#include "platform/PathParts.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// The extension with its dot: the text from the last "." after the last "/" ("" if none).
QString ExtensionOf(const QString& name) {
    // A dot before the last slash belongs to a folder: in "a.b/c" the dot at 1 lies before the
    // slash at 3, so there is no extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 || dot < name.lastIndexOf(QLatin1Char('/')) ? QString() : name.mid(dot);
}

bool IsForbidden(char16_t c) {
    // Control characters: C0, DEL and C1.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    for (char16_t bad : std::u16string_view(kInvalidFileNameChars))
        if (c == bad) return true;
    return false;
}

}  // namespace

// Counts the UTF-8 size of each UTF-16 unit without encoding (1 below 0x80, 2 below 0x800, else 3,
// and 4 for a whole surrogate pair), then stops before the first character that would pass
// maxBytes. For "aé€" with maxBytes 5: 1+2 = 3, the € needs 3 and 6 > 5, so the result is "aé".
QString CutToUtf8Bytes(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + size > maxBytes) break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

QString RenameKeyValue(QChar key, const TTrackData& track) {
    const char* field = nullptr;
    switch (key.unicode()) {
        case u'n': field = "track"; break;
        case u't': field = "title"; break;
        case u'r': field = "artist"; break;
        case u'a': field = "album"; break;
        case u'y': field = "year"; break;
        case u'c': field = "comment"; break;
        case u'g': field = "genre"; break;
        default: return {};
    }
    if (track.FindField(field) < 0) return {};
    // The track's own reading: a list-index genre gives its index number.
    const QString text = FieldText(track, field);
    // A numeric track value is padded to two digits ("3" gives "03", "12" stays); -1 and
    // non-numbers pass through as text.
    if (key == u'n') {
        bool ok = false;
        const int n = text.toInt(&ok, 10);
        if (ok && n != -1) return QString::asprintf("%.2d", n);
    }
    return text;
}

QString ExpandRenamePattern(const QString& pattern, const TTrackData& track) {
    QString result;
    result.reserve(pattern.size() * 4);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A "%" as the last character has no key, so it is copied as it is.
        if (c != u'%' || i + 1 >= pattern.size()) {
            result += c;
            continue;
        }
        const QString value = RenameKeyValue(pattern.at(++i), track);
        // An unknown key or an empty field empties the whole name, and callers take that as no
        // rename.
        if (value.isEmpty()) return {};
        result += value;
    }
    return FileNameSafeText(std::move(result));
}

QString FileNameSafeText(QString text) {
    for (QChar& c : text)
        if (IsForbidden(c.unicode())) c = u'_';
    // A name that starts with "." is a hidden file: a value such as ".hack" must not hide
    // the file it names.
    if (text.startsWith(u'.')) text[0] = u'_';
    return text;
}

QString RenamedFileName(const QString& pattern, const TTrackData& track) {
    const QString name = ExpandRenamePattern(pattern, track);
    if (name.isEmpty()) return {};
    const QString ext = ExtensionOf(track.FileNameText());
    // Only the stem is cut, to the bytes left after the extension's UTF-8 size. A stem cut to
    // nothing gives no name at all.
    const int room = MaxTagTextBytes - static_cast<int>(Utf16ToUtf8(ext).size());
    if (room <= 0) return {};
    const QString cut = CutToUtf8Bytes(name, room);
    return cut.isEmpty() ? QString() : cut + ext;
}

int ApplyRenamePattern(TTrackDataList& tracks, const QString& pattern, bool onlyRows, const std::vector<int>& rows) {
    std::vector<bool> chosen;
    if (onlyRows) {
        chosen.assign(static_cast<size_t>(tracks.Count()), false);
        for (int r : rows)
            if (r >= 0 && r < tracks.Count()) chosen[static_cast<size_t>(r)] = true;
    }
    int named = 0;
    for (int i = 0; i < tracks.Count(); ++i) {
        if (onlyRows && !chosen[static_cast<size_t>(i)]) continue;
        TTrackData& track = tracks.Item(i);
        const QString name = RenamedFileName(pattern, track);
        if (name.isEmpty()) continue;
        track.SetFileNameText(name);
        ++named;
    }
    return named;
}

int NumberFileNames(TTrackDataList& tracks, const std::vector<int>& rows) {
    // Every new name is made first: one that would not fit refuses the whole command, so
    // no name is ever cut (through its extension) and no row is numbered alone.
    std::vector<std::pair<int, QString>> named;
    int counter = 1;
    for (int r : rows) {
        if (r < 0 || r >= tracks.Count()) continue;
        const QString name = tracks.Item(r).FileNameText();
        const int slash = name.lastIndexOf(QLatin1Char('/'));
        // The counter goes in front of the part after the last "/": "dir/song.mp3" as the third
        // row becomes "dir/03song.mp3". Rows out of range use no number.
        const QString numbered = name.left(slash + 1) + QString::asprintf("%.2d", counter) + name.mid(slash + 1);
        // The row that does not fit is returned and nothing is stored; -1 means that every row was
        // renamed.
        if (Utf16ToUtf8(numbered).size() > MaxTagTextBytes) return r;
        named.emplace_back(r, numbered);
        ++counter;
    }
    for (const auto& [r, name] : named) tracks.Item(r).SetFileNameText(name);
    return -1;
}

// Listings are cached per folder for the previewer's whole life, so later previews see each folder
// as it was first listed. A folder that cannot be listed caches an empty set.
const QSet<QString>& RenamePreviewer::FolderNames(const QString& folder) {
    auto it = folders_.find(folder);
    if (it != folders_.end()) return *it;
    QSet<QString> names;
    std::vector<FolderEntry> entries;
    if (ListFolder(QFile::encodeName(folder), entries))
        for (const FolderEntry& e : entries) names.insert(QFile::decodeName(e.name));
    return *folders_.insert(folder, std::move(names));
}

RenamePreview RenamePreviewer::Preview(const TTrackDataList& tracks, const QString& pattern, bool onlyRows,
                                       const std::vector<int>& rows) {
    const int n = tracks.Count();
    // Without onlyRows every track starts chosen, so `rows` then changes nothing.
    std::vector<bool> chosen(static_cast<size_t>(n), !onlyRows);
    for (int r : rows)
        if (r >= 0 && r < n) chosen[static_cast<size_t>(r)] = true;

    RenamePreview preview;
    // Where every listed file ends: the new name of a renamed track, the current one of the others.
    std::vector<QString> finalPath(static_cast<size_t>(n));
    QHash<QString, int> wanted;
    QSet<QString> listed;
    // wanted counts the final path of every listed file, unchanged ones included, so a rename onto
    // a name that another track keeps reaches 2.
    for (int i = 0; i < n; ++i) {
        const TTrackData& track = tracks.Item(i);
        const QString current = track.FileNameText();
        const QString newName = chosen[static_cast<size_t>(i)] ? RenamedFileName(pattern, track) : QString();
        const QString folder = FolderPart(track.FileName());
        listed.insert(track.FileName());
        if (!newName.isEmpty() && newName != current) {
            preview.changed.push_back({i, current, newName, false});
            finalPath[static_cast<size_t>(i)] = folder + newName;
        } else {
            if (chosen[static_cast<size_t>(i)]) ++preview.unchanged;
            finalPath[static_cast<size_t>(i)] = folder + current;
        }
        ++wanted[finalPath[static_cast<size_t>(i)]];
    }
    for (RenamePreviewRow& row : preview.changed) {
        const QString& path = finalPath[static_cast<size_t>(row.row)];
        const QString folder = FolderPart(path);
        // A file outside the list holds the name, or another listed file ends there too.
        const bool onDisk = FolderNames(folder).contains(row.newName) && !listed.contains(path);
        row.collides = wanted.value(path) > 1 || onDisk;
        if (row.collides) ++preview.collisions;
    }
    return preview;
}

}  // namespace sorv
