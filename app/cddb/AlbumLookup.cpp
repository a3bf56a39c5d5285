/*
 * Runs an album lookup against a CDDB server and writes the chosen album into the listed tracks.
 * GetCDDB connects the communicator's active client, greets it and queries the disc. SelectAlbum
 * then reads every match, lets the chooser pick one, asks about values too long for a tag and
 * settles charset conversions through a CharsetPass. Only after that does ApplyToTracks write the
 * ticked fields. The helpers convert the server's 8-bit code-page text to QString for the dialog
 * rows and messages. A LookupEnd guard closes every exit of the lookup.
 */
#include "cddb/AlbumLookup.h"

#include <exception>

#include "cddb/CDDBCommunicator.h"
#include "cddb/DiscId.h"
#include "data/CharsetPass.h"
#include "data/Tracks.h"
#include "platform/MessageService.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// Caption of every message box this lookup shows.
const QString kLookupCaption = QStringLiteral("CDDB検索");

// Keeps the entry's 8-bit code-page bytes unconverted; track values are set in that form.
QByteArray Bytes(const std::string& ansi) {
    return QByteArray::fromStdString(ansi);
}

// Runs at the end of a lookup however it ends.
class LookupEnd {
public:
    LookupEnd(TCDDBComponent& client, ICddbWindow& window) : client_(client), window_(window) {}
    // Runs on every way out of GetCDDB's inner scope, including returns and exceptions. The server
    // is told to quit only when `connected` is set. The grids are refreshed and the status is
    // cleared even when the connection never succeeded.
    ~LookupEnd() {
        if (connected) {
            window_.ShowStatus(QStringLiteral("切断中..."));
            client_.DisconnectServer();
        }
        window_.RefreshGrid();
        window_.ShowStatus(QString());
    }
    LookupEnd(const LookupEnd&) = delete;
    LookupEnd& operator=(const LookupEnd&) = delete;

    // Set by GetCDDB only after a non-empty greeting; a failed connect sends no quit.
    bool connected = false;

private:
    TCDDBComponent& client_;
    ICddbWindow& window_;
};

}  // namespace

QString CddbText(const std::string& ansi) {
    return AnsiToUtf16(QByteArray::fromStdString(ansi));
}

std::string CddbAnsi(const QString& text) {
    return Utf16ToAnsi(text).toStdString();
}

QString EntryCaption(const TCDInfo& entry) {
    return CddbText(entry.Artist) + QStringLiteral(" / ") + CddbText(entry.Title);
}

QStringList EntryInfoRows(const TCDInfo& entry) {
    return {QStringLiteral("Revision: ") + QString::number(entry.Revision),
            QStringLiteral("Processed by: ") + CddbText(entry.ProcessedBy),
            QStringLiteral("Submitted via: ") + CddbText(entry.SubmittedVia)};
}

QStringList EntryFieldRows(const TCDInfo& entry) {
    return {QStringLiteral("Artist: ") + CddbText(entry.Artist),
            QStringLiteral("Album: ") + CddbText(entry.Title),
            QStringLiteral("Tracks: ") + QString::number(entry.TrackTitles.size()),
            QStringLiteral("Year: ") + CddbText(entry.Year),
            QStringLiteral("Genre: ") + CddbText(entry.Genre),
            QStringLiteral("Comment: ") + CddbText(entry.ExtData)};
}

// Numbers from 1, so titles {"A", "B"} give "#1: A" and "#2: B".
QStringList EntryTrackRows(const TCDInfo& entry) {
    QStringList rows;
    for (size_t n = 0; n < entry.TrackTitles.size(); ++n)
        rows << QStringLiteral("#") + QString::number(n + 1) + QStringLiteral(": ") + CddbText(entry.TrackTitles[n]);
    return rows;
}

// ReadEntry returns an empty TCDInfo when a read fails, so dropping entries without an artist also
// drops failed reads.
std::vector<TCDInfo> OfferedEntries(const std::vector<TCDInfo>& entries) {
    std::vector<TCDInfo> offered;
    for (const TCDInfo& e : entries)
        if (!e.Artist.empty()) offered.push_back(e);
    return offered;
}

void NoteEntryTexts(const TCDInfo& entry, const TApplyTicks& ticks, const TTrackDataList& tracks, CharsetPass& pass) {
    // Notes nothing when the counts differ, matching the case in which ApplyToTracks writes
    // nothing. The track number is an integer and is not noted.
    if (static_cast<size_t>(tracks.Count()) != entry.TrackTitles.size()) return;
    const std::vector<int> order = DiscOrder(tracks);
    for (int i = 0; i < tracks.Count(); ++i) {
        const int row = order[static_cast<size_t>(i)];
        if (ticks.TitleTicked(static_cast<size_t>(i))) pass.Note(row, "title", CddbText(entry.TrackTitles[i]));
        if (ticks.Artist) pass.Note(row, "artist", CddbText(entry.Artist));
        if (ticks.Album) pass.Note(row, "album", CddbText(entry.Title));
        if (ticks.Year) pass.Note(row, "year", CddbText(entry.Year));
        if (ticks.Genre) pass.Note(row, "genre", CddbText(entry.Genre));
        if (ticks.Comment) pass.Note(row, "comment", CddbText(entry.ExtData));
    }
}

bool ApplyToTracks(const TCDInfo& entry, const TApplyTicks& ticks, TTrackDataList& tracks, const CharsetPass* pass) {
    // Checked first, so a mismatch leaves every track untouched.
    if (static_cast<size_t>(tracks.Count()) != entry.TrackTitles.size()) return false;
    // The entry's tracks are the disc's, in the order the disc id was made in.
    const std::vector<int> order = DiscOrder(tracks);
    for (int i = 0; i < tracks.Count(); ++i) {
        // Tracks the pass did not allow keep all their current values.
        if (pass && !pass->Allowed(order[static_cast<size_t>(i)])) continue;
        TTrackData& track = tracks.Item(order[static_cast<size_t>(i)]);
        if (ticks.TitleTicked(static_cast<size_t>(i))) track.SetValue("title", Bytes(entry.TrackTitles[i]));
        if (ticks.Artist) track.SetValue("artist", Bytes(entry.Artist));
        if (ticks.Album) track.SetValue("album", Bytes(entry.Title));
        // Numbered by disc position, not list row: the track at order[2] gets 3 wherever it sits
        // in the list.
        if (ticks.Tracks) track.SetValue("track", static_cast<int32_t>(i + 1));
        if (ticks.Year) track.SetValue("year", Bytes(entry.Year));
        if (ticks.Genre) track.SetValue("genre", Bytes(entry.Genre));
        if (ticks.Comment) track.SetValue("comment", Bytes(entry.ExtData));
    }
    return true;
}

std::vector<TOverlongValue> OverlongValues(const TCDInfo& entry, const TApplyTicks& ticks,
                                           const TTrackDataList& tracks) {
    std::vector<TOverlongValue> overlong;
    // Skips fields the track's format lacks. Otherwise it measures the text in the track's charset
    // and flags it when more than MaxTagTextBytes remain.
    const auto check = [&](int row, const TTrackData& track, const char* field, const std::string& text) {
        if (track.FindField(field) < 0) return;
        QByteArray bytes = TagValueToBytes(Bytes(text), track.GetCharset());
        const qsizetype nul = bytes.indexOf('\0');
        // An embedded NUL ends the value, so only the bytes before it are counted.
        if (nul >= 0) bytes.truncate(nul);
        if (bytes.size() > MaxTagTextBytes) overlong.push_back({row, field, static_cast<int>(bytes.size())});
    };
    // The entry's titles go to the tracks in disc order, as ApplyToTracks puts them.
    const std::vector<int> order = DiscOrder(tracks);
    for (int i = 0; i < tracks.Count(); ++i) {
        const int row = order[static_cast<size_t>(i)];
        const TTrackData& track = tracks.Item(row);
        // The index guard keeps the title read in range even if the counts differ. SelectAlbum
        // calls this only when they match.
        if (ticks.TitleTicked(static_cast<size_t>(i)) && static_cast<size_t>(i) < entry.TrackTitles.size())
            check(row, track, "title", entry.TrackTitles[static_cast<size_t>(i)]);
        if (ticks.Artist) check(row, track, "artist", entry.Artist);
        if (ticks.Album) check(row, track, "album", entry.Title);
        if (ticks.Year) check(row, track, "year", entry.Year);
        if (ticks.Genre) check(row, track, "genre", entry.Genre);
        if (ticks.Comment) check(row, track, "comment", entry.ExtData);
    }
    return overlong;
}

QString OverlongQuestion(const std::vector<TOverlongValue>& values, const TTrackDataList& tracks) {
    // At most ten values are listed; with 13 values, ten lines are followed by "ほか 3 件".
    constexpr size_t kShown = 10;
    QString text =
        QStringLiteral("次の値は %1 バイトを超えるため、そのままではタグに入りません。\r\n").arg(MaxTagTextBytes);
    for (size_t i = 0; i < values.size() && i < kShown; ++i) {
        const TOverlongValue& v = values[i];
        const TTrackData& track = tracks.Item(v.Track);
        const int f = track.FindField(v.Field);
        const char* caption = f >= 0 ? track.Field(f).Caption : "";
        // Reads at most TagNameSize bytes of the caption. An empty caption falls back to the raw
        // field name.
        const QByteArray captionBytes(caption, static_cast<qsizetype>(FixedTextLength(caption, TagNameSize)));
        const QString name = captionBytes.isEmpty() ? QString::fromUtf8(v.Field) : AnsiToUtf16(captionBytes);
        text += QStringLiteral("%1 曲目 (%2) の%3: %4 バイト\r\n")
                    .arg(v.Track + 1)
                    .arg(track.FileName().mid(track.FileName().lastIndexOf(u'/') + 1), name)
                    .arg(v.Bytes);
    }
    if (values.size() > kShown) text += QStringLiteral("ほか %1 件\r\n").arg(values.size() - kShown);
    return text + QStringLiteral("\r\n切り詰めて設定しますか?");
}

QString CountMismatchMessage(int tracks, int titles) {
    return QStringLiteral("トラック数 (%1) とアルバム情報の曲数 (%2) が一致しないため、タグに設定できませんでした.")
        .arg(tracks)
        .arg(titles);
}

TSelectResult SelectAlbum(TCDDBComponent& client, const TCDQueryInfoList& matches, IAlbumChooser& chooser,
                          TTrackDataList& tracks, ICddbWindow& window, const TVoteHook& vote, TCDInfo& result) {
    // Cleared first, so every result but Applied leaves `result` empty.
    result = TCDInfo{};
    std::vector<TCDInfo> entries;
    entries.reserve(matches.size());
    // All entries are read before the dialog opens, one server read per match.
    for (const TCDQueryInfo& match : matches) entries.push_back(client.ReadEntry(match));
    const std::vector<TCDInfo> offered = OfferedEntries(entries);
    if (offered.empty()) return TSelectResult::NothingOffered;

    int row = 0;
    TApplyTicks ticks;
    // A row outside the offered list counts as a cancel, as does closing the dialog without OK.
    if (!chooser.ChooseAlbum(offered, row, ticks) || row < 0 || static_cast<size_t>(row) >= offered.size())
        return TSelectResult::Cancelled;
    const TCDInfo& chosen = offered[static_cast<size_t>(row)];
    // The length check only matters when the counts match, because otherwise ApplyToTracks refuses
    // anyway. Answering No here returns before any track changes.
    if (static_cast<size_t>(tracks.Count()) == chosen.TrackTitles.size()) {
        const std::vector<TOverlongValue> overlong = OverlongValues(chosen, ticks, tracks);
        if (!overlong.empty() && Messages().Show(OverlongQuestion(overlong, tracks), kLookupCaption, MsgIcon::Warning,
                                                 MsgButtons::YesNo) != MsgResult::Yes)
            return TSelectResult::Cancelled;
    }
    // The texts must be noted before Resolve asks about conversions; ApplyToTracks then skips the
    // tracks the pass does not allow.
    CharsetPass pass(tracks);
    NoteEntryTexts(chosen, ticks, tracks, pass);
    pass.Resolve([](const QStringList& names) {
        return Messages().Show(ConvertQuestionText(names), kLookupCaption, MsgIcon::Question, MsgButtons::YesNo) ==
               MsgResult::Yes;
    });
    if (!ApplyToTracks(chosen, ticks, tracks, &pass)) {
        Messages().Show(CountMismatchMessage(tracks.Count(), static_cast<int>(chosen.TrackTitles.size())),
                        kLookupCaption, MsgIcon::Warning, MsgButtons::Ok);
        return TSelectResult::CountMismatch;
    }
    result = chosen;
    window.SetModified();
    if (!pass.Skipped().empty()) window.ShowStatus(SkippedTracksText(pass.SkippedNames()));
    // The vote comes after the tracks and the modified mark are set, so a throwing hook leaves the
    // album applied.
    if (vote) vote(Bytes(chosen.Artist), Bytes(chosen.Title), Bytes(chosen.Genre));
    return TSelectResult::Applied;
}

void GetCDDB(TCDDBCommunicator& communicator, TTrackDataList& tracks, ICddbWindow& window, IAlbumChooser& chooser,
             const TLookupRequest& request) {
    TCDDBComponent& client = communicator.ActiveClient();
    QString failure;
    {
        // The guard's scope ends before the failure message below. The disconnect, grid refresh
        // and status reset therefore come before the error is shown.
        LookupEnd end(client, window);
        try {
            window.ShowStatus(request.Host + QStringLiteral(" に接続中..."));
            const std::string greeting = client.ConnectServer(CddbAnsi(request.Host), CddbAnsi(request.Path));
            // An empty greeting is what ConnectServer returns on any connect or greeting failure.
            if (greeting.empty()) {
                Messages().Show(request.Host + QStringLiteral(" の接続に失敗しました."), kLookupCaption,
                                MsgIcon::Error, MsgButtons::Ok);
                return;
            }
            end.connected = true;
            // The line protocol's greeting starts with its reply code; the gateway's
            // "greeting" is the host name, shown whole.
            const QString shown = QString::fromUtf8(greeting);
            window.ShowStatus(QStringLiteral("認証中...") +
                              (communicator.ProtocolMode() == pmCDDBP ? shown : shown.mid(4)));
            if (!client.SendHello()) {
                Messages().Show(request.Host + QStringLiteral(" の認証に失敗しました."), kLookupCaption,
                                MsgIcon::Error, MsgButtons::Ok);
                return;
            }
            window.ShowStatus(QStringLiteral("アルバム検索中..."));
            // An empty list stands for both no match and a failed query; both get the same
            // message.
            const TCDQueryInfoList matches = client.QueryDisc(MakeTrackInfo(tracks));
            if (matches.empty()) {
                Messages().Show(QStringLiteral("アルバムは見つかりませんでした."), kLookupCaption, MsgIcon::Warning,
                                MsgButtons::Ok);
                return;
            }
            window.ShowStatus(QStringLiteral("アルバム情報取得中..."));
            TCDInfo chosen;
            // The hook is passed on only when the Vote setting is on; an empty hook makes
            // SelectAlbum skip the vote.
            const TVoteHook vote = request.Vote ? request.VoteHook : TVoteHook();
            // Only NothingOffered needs a message here. The other outcomes were already reported
            // inside SelectAlbum or need none.
            switch (SelectAlbum(client, matches, chooser, tracks, window, vote, chosen)) {
                case TSelectResult::NothingOffered:
                    Messages().Show(QStringLiteral("アルバムは見つかりませんでした."), kLookupCaption,
                                    MsgIcon::Warning, MsgButtons::Ok);
                    break;
                case TSelectResult::Applied:
                case TSelectResult::Cancelled:
                case TSelectResult::CountMismatch:
                    break;
            }
        } catch (const std::exception& e) {
            // Reported once the connection is closed and the grids show the tracks (a
            // failed vote comes after the tracks have changed).
            failure = QString::fromUtf8(e.what());
            // An exception with an empty message is reported with the vote-failure text.
            if (failure.isEmpty()) failure = QStringLiteral("アルバムの投票に失敗しました.");
        } catch (...) {
            failure = QStringLiteral("アルバムの投票に失敗しました.");
        }
    }
    // By this point the connection is closed and the grids show the tracks as left.
    if (!failure.isEmpty()) Messages().Show(failure, QStringLiteral("エラー"), MsgIcon::Error, MsgButtons::Ok);
}

}  // namespace sorv
