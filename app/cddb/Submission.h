#pragma once
// The album submission: the listed album (table of contents from the durations, disc
// fields from the first track, titles from every track) confirmed by the user and sent to
// the server as a new entry or a new revision of the one it holds.
#include <QStringList>
#include <optional>

#include "cddb/CddbTypes.h"
#include "cddb/CddbWorkflow.h"

namespace sorv {

class TCDDBComponent;
class TTrackDataList;

// The submit dialog.
class ISubmissionEditor {
public:
    virtual ~ISubmissionEditor() = default;
    // Shows the entry's title and artist and the server's categories, the one equal to the
    // entry's Genre (letter case ignored) selected if there is one. On OK Title, Artist and
    // Genre take the dialog's values (Genre the selected category, empty when none is) and
    // `compilation` whether the compilation box is ticked; false on Cancel, entry unchanged.
    virtual bool EditSubmission(const QStringList& categories, TCDInfo& entry, bool& compilation) = 0;
};

// The index of the category `genre` selects (letter case ignored), -1 when none.
int MatchCategory(const QStringList& categories, const QString& genre);

// The entry of the listed album before the dialog: DiscId from the table of contents,
// Revision 0, Artist, Title, Year, Genre and ExtData from the disc's first track
// (DiscOrder). nullopt when a field cannot be read as text (the track has no such field).
std::optional<TCDInfo> SubmissionEntry(const TTrackDataList& tracks, const TTrackInfo& toc);
// One title per track in disc order (DiscOrder): "title", or "title/artist" for a
// compilation. nullopt when a field cannot be read as text.
std::optional<std::vector<std::string>> SubmissionTitles(const TTrackDataList& tracks, bool compilation);

// True when Genre, Title, Artist and every track title are set; otherwise tells the user
// which one is missing (the last found in the order genre, album title, artist, titles).
bool CheckSubmission(const TCDInfo& entry);
// The revision the server holds for the table of contents (that of the first match's
// entry, whatever its category), 0 when it holds none; never over kMaxRevision (Xmcd.h),
// so the submission can raise it.
int32_t FetchRevision(TCDDBComponent& client, const TTrackInfo& toc);

struct TSubmissionRequest {
    QString Host;
    QString Path;
    QString SubmitPath;
};

enum class TSubmitResult { Accepted, Refused, Stopped };

// The whole submission over `client`. Once the connection is tried, the client is
// disconnected at the end whatever happens. Accepted and Refused are the server's answer
// (both reported to the user); Stopped when the workflow ended before sending.
TSubmitResult RegisterCDDB(TCDDBComponent& client, const TTrackDataList& tracks, ICddbWindow& window,
                           ISubmissionEditor& editor, const TSubmissionRequest& request);

}  // namespace sorv
