#pragma once
// The album lookup: the disc id from the listed tracks' durations, the server's matches,
// every match's entry read, the user's choice among them, and the ticked fields of the
// chosen entry written into the tracks (in memory; saving is a command of its own).
#include <QByteArray>
#include <QStringList>
#include <functional>
#include <vector>

#include "cddb/CddbTypes.h"
#include "cddb/CddbWorkflow.h"

namespace sorv {

class TCDDBCommunicator;
class TCDDBComponent;
class CharsetPass;
class TTrackDataList;

// The fields the choice dialog leaves ticked.
struct TApplyTicks {
    bool Artist = true;
    bool Album = true;
    bool Tracks = true;  // numbers the tracks 1, 2, 3 ... in disc order
    bool Year = true;
    bool Genre = true;
    bool Comment = true;
    std::vector<bool> Titles;  // one per title row; a row without an entry counts as ticked

    bool TitleTicked(size_t row) const { return row >= Titles.size() || Titles[row]; }
};

// The row of the dialog's combo box for an entry: the artist, " / " and the title.
QString EntryCaption(const TCDInfo& entry);
// The rows of lbInfo, clList and cbTracks for an entry.
QStringList EntryInfoRows(const TCDInfo& entry);
QStringList EntryFieldRows(const TCDInfo& entry);
QStringList EntryTrackRows(const TCDInfo& entry);
// The entries that can be offered (a non-empty artist), in their order.
std::vector<TCDInfo> OfferedEntries(const std::vector<TCDInfo>& entries);

// Writes the ticked fields of `entry` into the tracks, its n-th title into the n-th track
// of DiscOrder (texts in the 8-bit code page, the track number as an integer). False, with
// nothing changed, when the number of tracks differs from the entry's number of titles.
// `pass` (when given) names tracks that are left as they are.
bool ApplyToTracks(const TCDInfo& entry, const TApplyTicks& ticks, TTrackDataList& tracks,
                   const CharsetPass* pass = nullptr);
// Notes the ticked texts of `entry` into `pass` (CharsetPass), for the tracks they go to.
void NoteEntryTexts(const TCDInfo& entry, const TApplyTicks& ticks, const TTrackDataList& tracks, CharsetPass& pass);
// The warning shown for that case (caption "CDDB検索").
QString CountMismatchMessage(int tracks, int titles);

// A ticked value of an entry that is longer than a value record holds (255 bytes in the
// track's charset): ApplyToTracks would cut it.
struct TOverlongValue {
    int Track = 0;     // row in the list, from 0
    QByteArray Field;  // "title", "artist", ...
    int Bytes = 0;     // its length in the track's charset
};
// The ticked values of `entry` that ApplyToTracks would cut, track by track in field order.
std::vector<TOverlongValue> OverlongValues(const TCDInfo& entry, const TApplyTicks& ticks,
                                           const TTrackDataList& tracks);
// The question asked before such values are cut (Yes cuts them, No applies nothing).
QString OverlongQuestion(const std::vector<TOverlongValue>& values, const TTrackDataList& tracks);

// The choice dialog.
class IAlbumChooser {
public:
    virtual ~IAlbumChooser() = default;
    // Shows the offered entries (at least one), the first selected; true when the user
    // closed it with OK, with the chosen row and the ticks.
    virtual bool ChooseAlbum(const std::vector<TCDInfo>& offered, int& row, TApplyTicks& ticks) = 0;
};

// Reports a looked-up album to the voting service; texts in the 8-bit code page. May
// throw when the service cannot be reached.
using TVoteHook = std::function<int(const QByteArray& artist, const QByteArray& album, const QByteArray& genre)>;

enum class TSelectResult { Applied, Cancelled, NothingOffered, CountMismatch };

// Reads the entry of every match (one read each, before anything is shown), offers the
// usable ones and applies the chosen one, setting the window's modified mark; with `vote`
// set, reports it afterwards. Values too long for a tag are cut only when the user says
// so (OverlongQuestion); No applies nothing (Cancelled). A track count that differs from the entry's title count is
// reported as a warning and changes nothing. On Applied `result` holds the chosen entry,
// otherwise its DiscId is empty.
TSelectResult SelectAlbum(TCDDBComponent& client, const TCDQueryInfoList& matches, IAlbumChooser& chooser,
                          TTrackDataList& tracks, ICddbWindow& window, const TVoteHook& vote, TCDInfo& result);

struct TLookupRequest {
    QString Host;
    QString Path;
    // The "Vote" setting; the hook is called only when it is on.
    bool Vote = false;
    TVoteHook VoteHook;
};

// The whole lookup over the communicator's active client. Whatever happens after the
// connection is made, the client is disconnected, the grids are refreshed and the status
// line returns to its default text.
void GetCDDB(TCDDBCommunicator& communicator, TTrackDataList& tracks, ICddbWindow& window, IAlbumChooser& chooser,
             const TLookupRequest& request);

}  // namespace sorv
