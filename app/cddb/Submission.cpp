/*
 * Runs the album submission. The table of contents and the album fields come from the track list;
 * then the client connects, fetches the category list and hands it, with the entry, to the editor,
 * whose choices decide the track titles. After the checks pass, the first match of a query
 * supplies the existing revision, and the entry goes out one revision higher. Two guards in
 * RegisterCDDB clear the status line and disconnect on every return after the connection attempt.
 * Each failure shows a message and stops.
 */
#include "cddb/Submission.h"

#include "cddb/CDDBClient.h"
#include "cddb/CddbReply.h"
#include "cddb/DiscId.h"
#include "data/Tracks.h"
#include "platform/MessageService.h"
#include "text/Charset.h"

namespace sorv {

namespace {

const QString kRegisterCaption = QStringLiteral("CDDB登録");
// This is the upper bound on the category lines read from the server's reply.
constexpr size_t kMaxCategories = 10000;

void ShowInvalid() {
    Messages().Show(QStringLiteral("タグの内容が不正です。正しく入力されているか確認して下さい。"),
                    QStringLiteral("エラー"), MsgIcon::Error, MsgButtons::Ok);
}

// A field of a track as text in the 8-bit code page; nullopt when it has no such field.
std::optional<std::string> FieldAnsi(const TTrackData& track, const char* name) {
    const TagValue value = track.GetValue(name);
    if (IsNull(value)) return std::nullopt;
    // Byte values are taken as they are, already in the code page; other values go through text
    // first.
    if (const auto* bytes = std::get_if<QByteArray>(&value)) return bytes->toStdString();
    return CddbAnsi(TagValueToText(value));
}

// Closes the connection at the end of the workflow whatever happens.
class Disconnect {
public:
    explicit Disconnect(TCDDBComponent& client) : client_(client) {}
    // Runs on every return after construction, including a failed connect.
    ~Disconnect() { client_.DisconnectServer(); }
    Disconnect(const Disconnect&) = delete;
    Disconnect& operator=(const Disconnect&) = delete;

private:
    TCDDBComponent& client_;
};

}  // namespace

int MatchCategory(const QStringList& categories, const QString& genre) {
    for (int i = 0; i < categories.size(); ++i)
        if (categories[i].compare(genre, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

std::optional<TCDInfo> SubmissionEntry(const TTrackDataList& tracks, const TTrackInfo& toc) {
    if (tracks.Count() == 0) return std::nullopt;
    // The disc's first track, whatever row the list shows it in.
    const TTrackData& first = tracks.Item(DiscOrder(tracks).front());
    const auto artist = FieldAnsi(first, "artist");
    const auto album = FieldAnsi(first, "album");
    const auto year = FieldAnsi(first, "year");
    const auto genre = FieldAnsi(first, "genre");
    const auto comment = FieldAnsi(first, "comment");
    // An absent field fails here. A field that is present but empty passes, and CheckSubmission
    // catches it later.
    if (!artist || !album || !year || !genre || !comment) return std::nullopt;
    TCDInfo entry;
    entry.DiscId = toc.DiscId;
    // Replaced by the server's revision plus one before submitting.
    entry.Revision = 0;
    entry.Artist = *artist;
    entry.Title = *album;
    entry.Year = *year;
    entry.Genre = *genre;
    entry.ExtData = *comment;
    return entry;
}

std::optional<std::vector<std::string>> SubmissionTitles(const TTrackDataList& tracks, bool compilation) {
    std::vector<std::string> titles;
    for (int i : DiscOrder(tracks)) {
        const auto title = FieldAnsi(tracks.Item(i), "title");
        // If one track lacks a title, the whole list fails.
        if (!title) return std::nullopt;
        if (!compilation) {
            titles.push_back(*title);
            continue;
        }
        const auto artist = FieldAnsi(tracks.Item(i), "artist");
        if (!artist) return std::nullopt;
        // A compilation joins each title and artist, as in "Song/Singer".
        titles.push_back(*title + "/" + *artist);
    }
    return titles;
}

bool CheckSubmission(const TCDInfo& entry) {
    QString missing;
    if (entry.Genre.empty()) missing = QStringLiteral("ジャンル");
    if (entry.Title.empty()) missing = QStringLiteral("アルバム名");
    if (entry.Artist.empty()) missing = QStringLiteral("アーティスト名");
    for (const std::string& title : entry.TrackTitles)
        if (title.empty()) missing = QStringLiteral("曲名");
    if (missing.isEmpty()) return true;
    Messages().Show(missing + QStringLiteral("を設定してください."), kRegisterCaption, MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

int32_t FetchRevision(TCDDBComponent& client, const TTrackInfo& toc) {
    const TCDQueryInfoList matches = client.QueryDisc(toc);
    // No match means there is no entry yet, so the submission gets revision 1. Only the first
    // match is read.
    if (matches.empty()) return 0;
    return client.ReadEntry(matches.front()).Revision;
}

TSubmitResult RegisterCDDB(TCDDBComponent& client, const TTrackDataList& tracks, ICddbWindow& window,
                           ISubmissionEditor& editor, const TSubmissionRequest& request) {
    if (tracks.Count() == 0) {
        Messages().Show(QStringLiteral("トラックデータがありません"), QStringLiteral("エラー"), MsgIcon::Error,
                        MsgButtons::Ok);
        return TSubmitResult::Stopped;
    }
    const TTrackInfo toc = MakeTrackInfo(tracks);
    std::optional<TCDInfo> filled = SubmissionEntry(tracks, toc);
    if (!filled) {
        ShowInvalid();
        return TSubmitResult::Stopped;
    }
    TCDInfo entry = std::move(*filled);

    // Declared before disconnect, so it is destroyed after it: the connection closes before the
    // status line is cleared.
    struct StatusReset {
        ICddbWindow& window;
        ~StatusReset() { window.ShowStatus(QString()); }
    } statusReset{window};
    window.ShowStatus(request.Host + QStringLiteral(" に接続中..."));
    Disconnect disconnect(client);
    // An empty host returned by ConnectServer means the connection was not set up.
    if (client.ConnectServer(CddbAnsi(request.Host), CddbAnsi(request.Path)).empty() || !client.SendHello()) {
        Messages().Show(request.Host + QStringLiteral(" の接続に失敗しました."), QStringLiteral("CDDB検索"),
                        MsgIcon::Error, MsgButtons::Ok);
        return TSubmitResult::Stopped;
    }

    QStringList categories;
    // The category text ends each name with CR LF. Splitting drops the CR, and blank names are
    // skipped.
    for (const std::string& name : SplitReplyLines(client.ListCategories(), kMaxCategories))
        if (!name.empty()) categories << CddbText(name);
    bool compilation = false;
    // The editor may change entry and compilation. A false result stops the workflow without a
    // message.
    if (!editor.EditSubmission(categories, entry, compilation)) return TSubmitResult::Stopped;
    // Checked again because the editor can clear the genre.
    if (entry.Genre.empty()) {
        ShowInvalid();
        return TSubmitResult::Stopped;
    }
    std::optional<std::vector<std::string>> titles = SubmissionTitles(tracks, compilation);
    if (!titles) {
        ShowInvalid();
        return TSubmitResult::Stopped;
    }
    entry.TrackTitles = std::move(*titles);
    if (!CheckSubmission(entry)) return TSubmitResult::Stopped;

    window.ShowStatus(QStringLiteral("リビジョン取得中..."));
    // If the server holds revision 3, the entry goes out as revision 4.
    entry.Revision = FetchRevision(client, toc) + 1;
    window.ShowStatus(QStringLiteral("アルバム登録中..."));
    if (client.SubmitEntry(entry, toc, CddbAnsi(request.SubmitPath))) {
        Messages().Show(QStringLiteral("アルバムをCDDBに登録しました."), kRegisterCaption, MsgIcon::Information,
                        MsgButtons::Ok);
        return TSubmitResult::Accepted;
    }
    Messages().Show(QStringLiteral("アルバムの登録は出来ませんでした."), kRegisterCaption, MsgIcon::Error, MsgButtons::Ok);
    return TSubmitResult::Refused;
}

}  // namespace sorv
