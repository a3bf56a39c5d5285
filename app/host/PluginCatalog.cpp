/*
 * Keeps, between runs, which file extensions each plug-in library served, keyed by the library's
 * path. The constructor loads a tab-separated text file whose first line must be the header;
 * Extensions and Needed answer from it only while the library's stat identity still matches.
 * Remember updates entries and marks the catalog changed, and Save then rewrites the whole file
 * atomically, dropping entries whose files changed.
 */
#include "host/PluginCatalog.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "host/TagEditorLib.h"

namespace sorv {

namespace {
constexpr char kHeader[] = "sorvane plug-in catalog 1";
}

PluginCatalog::PluginCatalog(QString file) : file_(std::move(file)) {
    if (file_.isEmpty()) return;
    QFile in(file_);
    if (!in.open(QIODevice::ReadOnly)) return;
    // A missing or foreign file leaves the catalog empty; it is overwritten at the next Save.
    if (in.readLine().trimmed() != kHeader) return;
    while (!in.atEnd()) {
        // path \t identity \t extensions (comma-separated)
        const QList<QByteArray> parts = in.readLine().chopped(1).split('\t');
        // Malformed lines are skipped; a path listed twice keeps its last line.
        if (parts.size() != 3) continue;
        entries_.insert(QString::fromUtf8(parts[0]),
                        Entry{QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2]).split(u',', Qt::SkipEmptyParts)});
    }
}

QString PluginCatalog::Identity(const QString& path) {
    struct stat st {};
    // Anything that is not a regular file, or cannot be stat'ed, has no identity and so can never
    // match an entry.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Example: device 2049, inode 77, size 4096 and the two times give "2049:77:4096:<mtime
    // s>.<ns>:<ctime s>.<ns>".
    return QStringLiteral("%1:%2:%3:%4.%5:%6.%7")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec);
}

std::optional<QStringList> PluginCatalog::Extensions(const QString& path) const {
    const auto it = entries_.constFind(path);
    if (it == entries_.constEnd() || it->identity.isEmpty() || it->identity != Identity(path)) return std::nullopt;
    return it->extensions;
}

bool PluginCatalog::Needed(const QString& path, const QSet<QString>& present) const {
    const std::optional<QStringList> extensions = Extensions(path);
    if (!extensions) return true;
    for (const QString& extension : *extensions)
        if (present.contains(extension.toLower())) return true;
    return false;
}

void PluginCatalog::Remember(const QString& path, const QStringList& extensions) {
    // The file's lines cannot hold these.
    const auto unfit = [](const QString& text) {
        return text.contains(u'\t') || text.contains(u'\n') || text.contains(u'\r');
    };
    if (file_.isEmpty() || unfit(path)) return;
    for (const QString& extension : extensions)
        if (unfit(extension) || extension.contains(u',')) return;
    const QString identity = Identity(path);
    if (identity.isEmpty()) return;
    const auto it = entries_.constFind(path);
    // An unchanged entry leaves changed_ alone, so Save does not rewrite the file needlessly.
    if (it != entries_.constEnd() && it->identity == identity && it->extensions == extensions) return;
    entries_.insert(path, Entry{identity, extensions});
    changed_ = true;
}

void PluginCatalog::RememberAll(const TTagEditorList& plugins) {
    for (int i = 0; i < plugins.Count(); ++i) Remember(plugins.Item(i).Path(), plugins.Item(i).ExtList);
}

void PluginCatalog::Save() {
    if (file_.isEmpty() || !changed_) return;
    const qsizetype slash = file_.lastIndexOf(u'/');
    // With the slash at position 0 the folder is the root and is not created.
    if (slash > 0) QDir().mkpath(file_.left(slash));
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly)) return;
    QByteArray text = QByteArray(kHeader) + '\n';
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        // Each entry's identity is taken again here, so a library changed or removed since it was
        // remembered is left out.
        if (it->identity != Identity(it.key())) continue;
        text += it.key().toUtf8() + '\t' + it->identity.toUtf8() + '\t' + it->extensions.join(u',').toUtf8() + '\n';
    }
    out.write(text);
    // changed_ stays set when the commit fails, so a later Save tries again.
    if (out.commit()) changed_ = false;
}

QString DefaultPluginCatalogPath() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored and treated as unset.
    if (cache.isEmpty() || !cache.startsWith(u'/')) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) return {};
        cache = home + QStringLiteral("/.cache");
    }
    return cache + QStringLiteral("/sorvane/plugins");
}

}  // namespace sorv
