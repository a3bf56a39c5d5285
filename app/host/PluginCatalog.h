#pragma once
// What each plug-in library serves, remembered between runs of the command line, so that
// a command can load only the plug-ins its files need: loading a library (and what it
// links, such as a tag library) is a good part of a short run.
//
// An entry holds the library's extensions and the identity of its file (device, inode,
// size, modification and change time). It answers only while the file is the same one:
// any change to the file moves its change time, so an entry can never describe another
// library. A library without an answer is loaded as always, and remembered afterwards.
//
//   PluginCatalog catalog(DefaultPluginCatalogPath());
//   plugins.LoadPlugins(mask, [&](const QString& path) { return catalog.Needed(path, present); });
//   catalog.RememberAll(plugins);
//   catalog.Save();
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace sorv {

class TTagEditorList;

class PluginCatalog {
public:
    // Reads `file`; an empty name keeps nothing and saves nothing.
    explicit PluginCatalog(QString file);

    // The extensions the library at `path` served when last loaded, while its file is the
    // same; nothing otherwise.
    std::optional<QStringList> Extensions(const QString& path) const;
    // Whether the library at `path` must be loaded for files with the extensions
    // `present` (lower-case, with their dots): when it is not known, or serves one of them.
    bool Needed(const QString& path, const QSet<QString>& present) const;

    void Remember(const QString& path, const QStringList& extensions);
    // Every plug-in loaded in `plugins`, under its path.
    void RememberAll(const TTagEditorList& plugins);
    // Writes the file when something was remembered: whole, through a temporary file.
    // Entries whose files changed or went are left out. Failures are ignored: the
    // catalog only saves time.
    void Save();

private:
    struct Entry {
        QString identity;
        QStringList extensions;
    };
    static QString Identity(const QString& path);

    QString file_;
    QHash<QString, Entry> entries_;
    bool changed_ = false;
};

// "$XDG_CACHE_HOME/sorvane/plugins" (~/.cache when unset); empty without a home.
QString DefaultPluginCatalogPath();

}  // namespace sorv
