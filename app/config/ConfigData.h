#pragma once
// The settings store: every setting that outlives a run, kept in "config.ini" (section
// "config", one section of column widths per field tab, section "Shortcut").
//
// Column widths and shortcuts belong to widgets; the store reaches them only through
// the two small interfaces below, which the Qt layer implements (tests use doubles).
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace sorv {

class IniFile;

// The two grids of the main window as far as column widths go.
class IColumnWidthTarget {
public:
    virtual ~IColumnWidthTarget() = default;
    // Columns of the main grid, the first (blank) column under the head grid included.
    virtual int ColumnCount() const = 0;
    virtual QString ColumnFieldName(int index) const = 0;
    virtual int ColumnWidth(int index) const = 0;
    // Widths come as stored in the file (any int); the target keeps them within what its
    // view accepts.
    virtual void SetColumnWidth(int index, int width) = 0;
    // The file-name column of the fixed left-hand (head) grid.
    virtual int FileNameColumnWidth() const = 0;
    virtual void SetFileNameColumnWidth(int width) = 0;
};

// The main window's components as far as shortcuts go.
class IShortcutTarget {
public:
    enum class Kind { Missing, Other, MenuItem };
    struct MenuShortcut {
        QString name;      // component name of the menu item ("miSave")
        QString shortcut;  // shortcut as text ("Ctrl+S"), empty for none
    };

    virtual ~IShortcutTarget() = default;
    // Looks for a component of this name among the main window and everything it owns,
    // depth first, the first match winning.
    virtual Kind FindComponent(const QString& name) const = 0;
    // Gives the menu item found by FindComponent the shortcut the text names; an empty
    // text clears it. Returns false when the text names no valid shortcut (the item is
    // then left without a shortcut).
    virtual bool SetMenuShortcut(const QString& name, const QString& text) = 0;
    // Every node of the options dialog's menu tree that stands for a menu item, with all
    // descendants, in tree order (a name may occur more than once).
    virtual std::vector<MenuShortcut> MenuShortcuts() const = 0;
};

// The protocol item of the options dialog: 0 HTTP gateway, 1 line protocol over TCP.
constexpr int kProtocolModeHttp = 0;
constexpr int kProtocolModeTcp = 1;

class TConfigData {
public:
    // Binds the store to a settings file (not read until Load).
    explicit TConfigData(const QString& iniFileName);
    ~TConfigData();
    TConfigData(const TConfigData&) = delete;
    TConfigData& operator=(const TConfigData&) = delete;

    // Reads section "config"; a missing key or a key that is not a number gives its
    // default. Never fails: a file that cannot be read leaves every default in place.
    void Load();
    // Writes section "config" and flushes the file atomically. Returns false when the file
    // could not be written; callers may ignore that (the values in memory stay as they are,
    // the file stays as it was).
    bool Save();

    // Column widths of the main grid and of the head grid's file-name column, under a
    // section named after the field tab's caption.
    bool SaveColumnWidths(const QString& section, const IColumnWidthTarget& target);
    void LoadColumnWidths(const QString& section, IColumnWidthTarget& target);

    // Section "Shortcut". SaveShortcuts writes the shortcut of every menu item of the menu
    // tree and flushes. ApplyShortcuts gives each stored item its shortcut; a text that
    // names no valid shortcut leaves its item without one, silently. It returns false
    // only when the shortcuts could not be applied as a whole.
    bool SaveShortcuts(const IShortcutTarget& target);
    bool ApplyShortcuts(IShortcutTarget& target);
    // Erases the whole "Shortcut" section and flushes at once ("back to the defaults").
    bool EraseShortcuts();

    QString FileName() const;
    // The INI file behind the store, for sections of its own (plug-in dialogs and such).
    IniFile& Ini();

    // Fixed at creation, never stored.
    const QString AppName;  // "Sorvane": client name sent to CDDB servers
    const QString User;     // "anonymous": user name sent to CDDB servers
    const QString Version;  // the program's file version, four dotted numbers

    // Section "config", named after their keys.
    QStringList Hosts;     // "hosts": servers offered in the options dialog (only grows)
    QString Host;          // "host": CDDB server for lookups and submissions
    QString Path;          // "path": path of the server's HTTP gateway
    QString Submit;        // "submit": path of the server's submission script
    int ProtocolMode = 0;  // "ProtocolMode": kProtocolModeHttp or kProtocolModeTcp
    QString MailAddr;      // "mailaddr": the user's e-mail address sent with submissions
    bool KeepDateTime = true;
    int FormLeft = 50;
    int FormWidth = 680;
    int FormTop = 50;
    int FormHeight = 330;
    int FolderViewWidth = 168;
    bool FolderViewVisible = true;
    QString RenamePattern;  // "%a_%n"
    bool TrackTwoDigits = false;
    QString Mode;        // caption of the field tab selected last
    QString LastFolder;  // "LastFolder": the folder opened last, opened again at start
    bool Vote = true;
    int CharsetMode = 0;     // 0 Shift-JIS, 1 UTF-8
    QString SortType;        // "filename"
    int CddbPort = 8880;     // "CddbPort": port of the CDDB line protocol
    int HttpPort = 80;       // "HttpPort": port of the HTTP gateway and of submissions
    QString WebServiceUrl;   // "WebServiceUrl": base address of the web service (votes, artwork)
    QString WebSiteUrl;      // "WebSiteUrl": the program's web site
    QString ContactAddress;  // "ContactAddress": the developers' contact address
    int AlbumSources = 2;    // "AlbumSources": kAlbumSourceCddb, kAlbumSourceMusicBrainz or kAlbumSourceBoth
    QString MusicBrainzUrl;  // "MusicBrainzUrl": the MusicBrainz service (album data, artwork search)
    QString CoverArtUrl;     // "CoverArtUrl": the Cover Art Archive (artwork images)

private:
    void SetDefaults();

    std::unique_ptr<IniFile> ini_;
};

// Defaults that other code may want to show or compare with.
inline constexpr const char* kDefaultHosts = "gnudb.gnudb.org,gnudb.org";
inline constexpr const char* kDefaultHost = "gnudb.gnudb.org";
inline constexpr const char* kDefaultMailAddr = "user@example.com";
inline constexpr const char* kDefaultMusicBrainzUrl = "https://musicbrainz.org";
inline constexpr const char* kDefaultCoverArtUrl = "https://coverartarchive.org";
// Where album lookups go ("AlbumSources").
inline constexpr int kAlbumSourceCddb = 0;
inline constexpr int kAlbumSourceMusicBrainz = 1;
inline constexpr int kAlbumSourceBoth = 2;

// Comma text of a list of names, as the "hosts" key holds it: items are separated by
// commas (and, outside quotes, by blanks); an item holding a blank, a comma or a double
// quote is written in double quotes with inner quotes doubled.
QStringList CommaTextToList(const QString& text);
QString ListToCommaText(const QStringList& items);

}  // namespace sorv
