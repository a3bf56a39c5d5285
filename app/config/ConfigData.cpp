/*
 * Keeps the program's lasting settings in an INI file through IniFile. The constructor only binds
 * the file and fills in the defaults. Load rereads the file and takes every key of section
 * "config" with its default, and Save writes them back and flushes with UpdateFile. Column widths
 * and menu shortcuts reach their widgets through IColumnWidthTarget and IShortcutTarget and live
 * in sections of their own. CommaTextToList and ListToCommaText turn the "hosts" list into one key
 * and back.
 */
#include "config/ConfigData.h"

#include <exception>

#include "core/AppInfo.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "version.h"

namespace sorv {

namespace {

const QString kConfig = QStringLiteral("config");
const QString kShortcut = QStringLiteral("Shortcut");
const QString kFileNameKey = QStringLiteral("filename");
constexpr int kDefaultColumnWidth = 100;
constexpr int kDefaultCddbPort = 8880;
constexpr int kDefaultHttpPort = 80;

// Any code point up to the space counts as blank, control characters included.
bool IsBlank(QChar c) {
    return c.unicode() <= u' ';
}

// A port outside 1-65535 falls back to its default; e.g. 70000 or 0 read as CddbPort gives 8880.
int ReadPort(const IniFile& ini, const QString& key, int defaultPort) {
    const int port = ini.ReadInteger(kConfig, key, defaultPort);
    return port >= 1 && port <= 65535 ? port : defaultPort;
}

}  // namespace

// Blanks around items and commas are skipped, and outside quotes a blank also ends an item, so "a
// b" gives two items. Example: a, "b c",,d gives a, b c, an empty item, and d. A trailing comma as
// in "a," adds one empty item, and empty text gives an empty list.
QStringList CommaTextToList(const QString& text) {
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && IsBlank(text[i])) ++i;
    while (i < n) {
        QString item;
        if (text[i] == u'"') {
            // Quoted item: "" stands for one quote; an unterminated quote runs to the end.
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !IsBlank(text[i]) && text[i] != u',') ++i;
            item = text.mid(start, i - start);
        }
        items.append(item);
        while (i < n && IsBlank(text[i])) ++i;
        // Only a comma at the very end yields an empty last item here; an empty item in the middle
        // comes from the next pass reading nothing before the following comma.
        if (i < n && text[i] == u',') {
            if (i + 1 == n) items.append(QString());
            do {
                ++i;
            } while (i < n && IsBlank(text[i]));
        }
    }
    return items;
}

QString ListToCommaText(const QStringList& items) {
    // A lone empty item is written as "" because plain joining would give empty text, which reads
    // back as no items at all.
    if (items.size() == 1 && items.front().isEmpty()) return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString& item : items) {
        bool quote = false;
        // Items holding a blank, quote or comma are quoted, e.g. q"r becomes "q""r", so
        // CommaTextToList reads them back unchanged.
        for (QChar c : item) quote = quote || IsBlank(c) || c == u'"' || c == u',';
        if (quote) {
            QString quoted = item;
            quoted.replace(u'"', QStringLiteral("\"\""));
            parts.append(u'"' + quoted + u'"');
        } else {
            parts.append(item);
        }
    }
    return parts.join(u',');
}

TConfigData::TConfigData(const QString& iniFileName)
    : AppName(QStringLiteral("Sorvane")),
      User(QStringLiteral("anonymous")),
      Version(ReadAppInfo().FileVersion),
      ini_(std::make_unique<IniFile>(iniFileName)) {
    // Defaults are in place before Load, so a store that is never loaded still holds usable
    // values.
    SetDefaults();
}

TConfigData::~TConfigData() = default;

void TConfigData::SetDefaults() {
    Hosts.clear();
    Host = QString::fromLatin1(kDefaultHost);
    Path = QStringLiteral("/~cddb/cddb.cgi");
    Submit = QStringLiteral("/~cddb/submit.cgi");
    ProtocolMode = kProtocolModeHttp;
    MailAddr = QString::fromLatin1(kDefaultMailAddr);
    KeepDateTime = true;
    FormLeft = 50;
    FormWidth = 680;
    FormTop = 50;
    FormHeight = 330;
    FolderViewWidth = 168;
    FolderViewVisible = true;
    RenamePattern = QStringLiteral("%a_%n");
    TrackTwoDigits = false;
    Mode.clear();
    Vote = true;
    CharsetMode = 0;
    SortType = QStringLiteral("filename");
    CddbPort = kDefaultCddbPort;
    HttpPort = kDefaultHttpPort;
    // No web service, web site or contact exists for a new user: the features that need
    // one say so until the user sets it.
    WebServiceUrl.clear();
    WebSiteUrl.clear();
    ContactAddress.clear();
    AlbumSources = kAlbumSourceBoth;
    MusicBrainzUrl = QString::fromLatin1(kDefaultMusicBrainzUrl);
    CoverArtUrl = QString::fromLatin1(kDefaultCoverArtUrl);
}

QString TConfigData::FileName() const {
    return ini_->FileName();
}

IniFile& TConfigData::Ini() {
    return *ini_;
}

void TConfigData::Load() {
    // A file that cannot be read reads as empty: every key takes its default.
    ini_->Reload();
    const IniFile& ini = *ini_;
    Hosts = CommaTextToList(ini.ReadString(kConfig, QStringLiteral("hosts"), QString::fromLatin1(kDefaultHosts)));
    Host = ini.ReadString(kConfig, QStringLiteral("host"), QString::fromLatin1(kDefaultHost));
    Path = ini.ReadString(kConfig, QStringLiteral("path"), QStringLiteral("/~cddb/cddb.cgi"));
    Submit = ini.ReadString(kConfig, QStringLiteral("submit"), QStringLiteral("/~cddb/submit.cgi"));
    ProtocolMode = ini.ReadInteger(kConfig, QStringLiteral("ProtocolMode"), kProtocolModeHttp);
    MailAddr = ini.ReadString(kConfig, QStringLiteral("mailaddr"), QString::fromLatin1(kDefaultMailAddr));
    KeepDateTime = ini.ReadBool(kConfig, QStringLiteral("KeepDateTime"), true);
    FormLeft = ini.ReadInteger(kConfig, QStringLiteral("FormLeft"), 50);
    FormWidth = ini.ReadInteger(kConfig, QStringLiteral("FormWidth"), 680);
    FormTop = ini.ReadInteger(kConfig, QStringLiteral("FormTop"), 50);
    FormHeight = ini.ReadInteger(kConfig, QStringLiteral("FormHeight"), 330);
    FolderViewWidth = ini.ReadInteger(kConfig, QStringLiteral("FolderViewWidth"), 168);
    FolderViewVisible = ini.ReadBool(kConfig, QStringLiteral("FolderViewVisible"), true);
    RenamePattern = ini.ReadString(kConfig, QStringLiteral("RenamePattern"), QStringLiteral("%a_%n"));
    TrackTwoDigits = ini.ReadBool(kConfig, QStringLiteral("TrackTwoDigits"), false);
    Mode = ini.ReadString(kConfig, QStringLiteral("Mode"), QString());
    LastFolder = ini.ReadString(kConfig, QStringLiteral("LastFolder"), QString());
    Vote = ini.ReadBool(kConfig, QStringLiteral("Vote"), true);
    SortType = ini.ReadString(kConfig, QStringLiteral("SortType"), QStringLiteral("filename"));
    CharsetMode = ini.ReadInteger(kConfig, QStringLiteral("CharsetMode"), 0);
    // Settings of this port, after the others.
    CddbPort = ReadPort(ini, QStringLiteral("CddbPort"), kDefaultCddbPort);
    HttpPort = ReadPort(ini, QStringLiteral("HttpPort"), kDefaultHttpPort);
    WebServiceUrl = ini.ReadString(kConfig, QStringLiteral("WebServiceUrl"), QString());
    WebSiteUrl = ini.ReadString(kConfig, QStringLiteral("WebSiteUrl"), QString());
    ContactAddress = ini.ReadString(kConfig, QStringLiteral("ContactAddress"), QString());
    AlbumSources = ini.ReadInteger(kConfig, QStringLiteral("AlbumSources"), kAlbumSourceBoth);
    // An out-of-range value such as 5 or -1 becomes kAlbumSourceBoth.
    if (AlbumSources < kAlbumSourceCddb || AlbumSources > kAlbumSourceBoth) AlbumSources = kAlbumSourceBoth;
    MusicBrainzUrl =
        ini.ReadString(kConfig, QStringLiteral("MusicBrainzUrl"), QString::fromLatin1(kDefaultMusicBrainzUrl));
    CoverArtUrl = ini.ReadString(kConfig, QStringLiteral("CoverArtUrl"), QString::fromLatin1(kDefaultCoverArtUrl));
}

bool TConfigData::Save() {
    IniFile& ini = *ini_;
    ini.WriteString(kConfig, QStringLiteral("host"), Host);
    ini.WriteString(kConfig, QStringLiteral("path"), Path);
    ini.WriteString(kConfig, QStringLiteral("submit"), Submit);
    ini.WriteString(kConfig, QStringLiteral("mailaddr"), MailAddr);
    ini.WriteBool(kConfig, QStringLiteral("KeepDateTime"), KeepDateTime);
    ini.WriteInteger(kConfig, QStringLiteral("ProtocolMode"), ProtocolMode);
    ini.WriteInteger(kConfig, QStringLiteral("FormLeft"), FormLeft);
    ini.WriteInteger(kConfig, QStringLiteral("FormWidth"), FormWidth);
    ini.WriteInteger(kConfig, QStringLiteral("FormTop"), FormTop);
    ini.WriteInteger(kConfig, QStringLiteral("FormHeight"), FormHeight);
    ini.WriteInteger(kConfig, QStringLiteral("FolderViewWidth"), FolderViewWidth);
    ini.WriteBool(kConfig, QStringLiteral("FolderViewVisible"), FolderViewVisible);
    ini.WriteString(kConfig, QStringLiteral("RenamePattern"), RenamePattern);
    ini.WriteBool(kConfig, QStringLiteral("TrackTwoDigits"), TrackTwoDigits);
    ini.WriteString(kConfig, QStringLiteral("Mode"), Mode);
    ini.WriteString(kConfig, QStringLiteral("LastFolder"), LastFolder);
    ini.WriteBool(kConfig, QStringLiteral("Vote"), Vote);
    ini.WriteInteger(kConfig, QStringLiteral("CharsetMode"), CharsetMode);
    ini.WriteString(kConfig, QStringLiteral("SortType"), SortType);
    // The server in use joins the offered list at its front; the list never shrinks. An
    // empty server name is no server and is not offered.
    if (!Host.trimmed().isEmpty() && !Hosts.contains(Host, Qt::CaseSensitive)) Hosts.prepend(Host);
    // The prepend also changes Hosts in memory, so the list written here already has the server in
    // use at its front.
    ini.WriteString(kConfig, QStringLiteral("hosts"), ListToCommaText(Hosts));
    ini.WriteInteger(kConfig, QStringLiteral("CddbPort"), CddbPort);
    ini.WriteInteger(kConfig, QStringLiteral("HttpPort"), HttpPort);
    ini.WriteString(kConfig, QStringLiteral("WebServiceUrl"), WebServiceUrl);
    ini.WriteString(kConfig, QStringLiteral("WebSiteUrl"), WebSiteUrl);
    ini.WriteString(kConfig, QStringLiteral("ContactAddress"), ContactAddress);
    ini.WriteInteger(kConfig, QStringLiteral("AlbumSources"), AlbumSources);
    ini.WriteString(kConfig, QStringLiteral("MusicBrainzUrl"), MusicBrainzUrl);
    ini.WriteString(kConfig, QStringLiteral("CoverArtUrl"), CoverArtUrl);
    // The writes above are only buffered; UpdateFile writes them out, and its result is Save's.
    return ini.UpdateFile();
}

bool TConfigData::SaveColumnWidths(const QString& section, const IColumnWidthTarget& target) {
    // Column 0 is the blank column under the head grid; the head grid's file-name column
    // is stored under "filename".
    for (int i = 1; i < target.ColumnCount(); ++i)
        ini_->WriteInteger(section, target.ColumnFieldName(i), target.ColumnWidth(i));
    ini_->WriteInteger(section, kFileNameKey, target.FileNameColumnWidth());
    return ini_->UpdateFile();
}

void TConfigData::LoadColumnWidths(const QString& section, IColumnWidthTarget& target) {
    // Every stored key is matched case-insensitively against each column's field name and sets the
    // first match; keys naming no column are ignored. A key equal to "filename" also sets the head
    // grid's file-name column, even when a column matched it too.
    for (const QString& key : ini_->ReadSection(section)) {
        // 100 is the width handed to ReadInteger as its fallback.
        const int width = ini_->ReadInteger(section, key, kDefaultColumnWidth);
        for (int i = 0; i < target.ColumnCount(); ++i) {
            if (target.ColumnFieldName(i).compare(key, Qt::CaseInsensitive) == 0) {
                target.SetColumnWidth(i, width);
                break;
            }
        }
        if (key.compare(kFileNameKey, Qt::CaseInsensitive) == 0) target.SetFileNameColumnWidth(width);
    }
}

bool TConfigData::SaveShortcuts(const IShortcutTarget& target) {
    // Items without a name are skipped. The section is not cleared first, so keys of items no
    // longer listed stay in the file.
    for (const IShortcutTarget::MenuShortcut& item : target.MenuShortcuts())
        if (!item.name.isEmpty()) ini_->WriteString(kShortcut, item.name, item.shortcut);
    return ini_->UpdateFile();
}

bool TConfigData::ApplyShortcuts(IShortcutTarget& target) {
    try {
        for (const QString& key : ini_->ReadSection(kShortcut)) {
            const QString text = ini_->ReadString(kShortcut, key, QString());
            // Keys that name something other than a menu item, or nothing at all, are skipped.
            if (target.FindComponent(key) != IShortcutTarget::Kind::MenuItem) continue;
            // A text naming no valid shortcut leaves the item without one, silently.
            target.SetMenuShortcut(key, text);
        }
    } catch (const std::exception&) {
        // Any std::exception stops the loop; items set before it keep their new shortcuts, and the
        // result is false.
        return false;
    }
    return true;
}

bool TConfigData::EraseShortcuts() {
    // The section is dropped and the file written at once; the menu items' current shortcuts are
    // not touched here.
    ini_->EraseSection(kShortcut);
    return ini_->UpdateFile();
}

}  // namespace sorv
