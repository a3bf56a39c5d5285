#include "editor/MainWindowLogic.h"

#include <QFile>
#include <QFileInfo>
#include <exception>

#include "config/ConfigData.h"
#include "core/Session.h"
#include "data/FieldText.h"
#include "data/TrackCharset.h"
#include "editor/TagSaver.h"
#include "platform/FileOps.h"
#include "platform/FileTime.h"
#include "platform/FolderList.h"
#include "platform/MessageService.h"
#include "platform/PathParts.h"
#include "platform/RenameJournal.h"

namespace sorv {

namespace {

const QString kCaption = QStringLiteral("Sorvane");
const QString kReadFailed = QStringLiteral("読み込みに失敗しました。\r\n");

QString StripTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// Shows the load failure of one file; true when the user chose to go on.
bool ReportReadFailure(const QString& path) {
    return Messages().Show(kReadFailed + NamePart(path), kErrorCaption, MsgIcon::Error, MsgButtons::OkCancel) !=
           MsgResult::Cancel;
}

}  // namespace

bool IsUsableFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    if (name.toUtf8().size() > MaxTagTextBytes) return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        for (char16_t bad : std::u16string_view(kInvalidFileNameChars))
            if (c.unicode() == bad) return false;
    }
    return true;
}

QString UnusableFileNameMessage(const QString& path) {
    return QStringLiteral("ファイル名に使用できない文字が含まれています。\r\n") + path + QStringLiteral("\r\n") +
           QString::fromUtf16(kInvalidFileNameChars);
}

QStringList ListFolderFiles(const QString& folder, const TTagEditorList& plugins, bool withSubfolders) {
    QStringList result;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Files a killed save left under temporary names are put in place before the listing.
    TidyAfterKilledSaves(base);
    std::vector<FolderEntry> entries;
    if (!ListFolder(QFile::encodeName(base), entries, true)) return result;
    std::vector<QString> subfolders;
    for (const FolderEntry& e : entries) {
        const QString name = QFile::decodeName(e.name);
        if (e.isFolder) {
            if (withSubfolders && !name.startsWith(QLatin1Char('.'))) subfolders.push_back(base + name);
        } else if (plugins.FindByExtension(FileExtension(name)) >= 0) {
            result.append(base + name);
        }
    }
    for (const QString& sub : subfolders) result.append(ListFolderFiles(sub, plugins, false));
    return result;
}

MainWindowLogic::MainWindowLogic(IEditorView& view, Session& session)
    : SortField(session.Settings().SortType), view_(view), session_(session), config_(session.Settings()) {}

TTrackDataList& MainWindowLogic::Tracks() const {
    return session_.Tracks();
}

void MainWindowLogic::SetModified(bool modified) {
    modified_ = modified;
    view_.SetCaption(modified ? kCaption + QStringLiteral(" *") : kCaption);
}

void MainWindowLogic::ShowStatus(const QString& text) {
    view_.SetStatusText(
        text.isEmpty() ? QStringLiteral("エクスプローラからアルバムの音楽ファイルをドロップしてください.") : text);
}

void MainWindowLogic::RefreshGrid() {
    ShowStatus(QStringLiteral("更新中.."));
    view_.FillGrids();
    ShowStatus(QStringLiteral("完了."));
}

bool MainWindowLogic::ConfirmSave() {
    if (!modified_) return true;
    switch (Messages().Show(QStringLiteral("タグ情報は変更されています。保存しますか？"), QStringLiteral("確認"),
                            MsgIcon::Warning, MsgButtons::YesNoCancel)) {
        case MsgResult::Yes:
            SaveTags();
            // A save that could not write everything keeps the mark; going on would
            // throw the unwritten values away without a word.
            return !modified_;
        case MsgResult::No:
            SetModified(false);
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Field tabs
// ---------------------------------------------------------------------------

void MainWindowLogic::RebuildTabs() {
    tabs_.clear();
    currentTab_ = -1;
    tabs_.append(QString::fromUtf8(kGeneralTab));
    const TTagEditorList& plugins = session_.Plugins();
    for (int i = 0; i < plugins.Count(); ++i) {
        const TTagEditor& p = plugins.Item(i);
        if (!p.ExtList.isEmpty()) tabs_.append(AnsiToUtf16(QByteArray::fromStdString(p.LibInfo.Description)));
    }
}

int MainWindowLogic::FindModeTab(const QString& caption) const {
    for (int i = 1; i < tabs_.size(); ++i)
        if (tabs_[i] == caption) return i;
    return 0;
}

TTagEditor* MainWindowLogic::PluginForTab(int tab) const {
    if (tab < 0) tab = currentTab_;
    if (tab < 0 || tab >= tabs_.size()) return nullptr;
    const TTagEditorList& plugins = session_.Plugins();
    for (int i = 0; i < plugins.Count(); ++i) {
        TTagEditor& p = plugins.Item(i);
        if (AnsiToUtf16(QByteArray::fromStdString(p.LibInfo.Description)) == tabs_[tab]) return &p;
    }
    return nullptr;
}

bool MainWindowLogic::ChangeTab(int newTab) {
    if (newTab < 0 || newTab >= tabs_.size() || workflowRunning_) return false;
    CancelRequested = true;  // a running load stops at its next check
    if (!ConfirmSave()) return false;
    IColumnWidthTarget* widths = view_.ColumnWidths();
    if (currentTab_ >= 0 && widths) config_.SaveColumnWidths(tabs_[currentTab_], *widths);
    const TTagEditor* plugin = newTab == 0 ? nullptr : PluginForTab(newTab);
    columns_ = plugin ? &plugin->FieldList() : &DefaultFieldList();
    view_.BuildColumns(*columns_);
    currentTab_ = newTab;
    config_.Mode = tabs_[newTab];
    if (widths) config_.LoadColumnWidths(config_.Mode, *widths);
    view_.FitHeadArea();
    LoadTracks();
    session_.Tracks().SortTracks(SortField.toUtf8());
    RefreshGrid();
    view_.Repaint();
    return true;
}

// ---------------------------------------------------------------------------
// File list
// ---------------------------------------------------------------------------

MainWindowLogic::AddResult MainWindowLogic::AddPath(const QString& path, bool withSubfolders) {
    if (CancelRequested) return AddResult::Cancelled;
    if (QFileInfo(path).isDir()) {
        // One listing for every extension; the listing says what is a file, so its files go
        // on without another look at each.
        for (const QString& file : ListFolderFiles(path, session_.Plugins(), withSubfolders)) PathList.Add(file);
        return AddResult::GoOn;
    }
    PathList.Add(path);
    return AddResult::GoOn;
}

MainWindowLogic::AddResult MainWindowLogic::AddFileChecked(const QString& path) {
    if (PathList.Contains(path)) return AddResult::GoOn;
    TTrackData probe;
    if (probe.LoadFromFile(session_.Plugins(), path) == TagResultFailed)
        return ReportReadFailure(path) ? AddResult::GoOn : AddResult::Cancelled;
    PathList.Append(path);
    return AddResult::GoOn;
}

void MainWindowLogic::SyncPathList() {
    QStringList paths;
    const TTrackDataList& tracks = session_.Tracks();
    paths.reserve(tracks.Count());
    for (int i = 0; i < tracks.Count(); ++i) paths.append(tracks.Item(i).FileName());
    PathList.Assign(paths);
}

void MainWindowLogic::LoadTracks(int tab) {
    if (workflowRunning_) return;
    const unsigned generation = ++loadGeneration_;
    if (loadDepth_++ == 0) view_.SetGridsLocked(true);
    TTrackDataList& tracks = session_.Tracks();
    tracks.ClearTracks();
    CancelRequested = false;
    view_.SetCancelPanelVisible(true);

    // The paths as they are now: a drop or a tab change handled in between may change
    // PathList, and then this load is abandoned anyway.
    const QStringList paths = PathList.Items();
    const int n = static_cast<int>(paths.size());
    const TTagEditor* tabPlugin = PluginForTab(tab);
    const TTagEditorList& plugins = session_.Plugins();
    std::vector<int> failed;
    bool superseded = false;

    // The files this load reads, each with its plug-in; their dates are read ahead on a
    // second thread while the tags are read here.
    struct Planned {
        int index;
        const TTagEditor* plugin;
    };
    std::vector<Planned> plan;
    QStringList planned;
    for (int i = 0; i < n; ++i) {
        const int p = plugins.FindByExtension(FileExtension(paths[i]));
        if (p < 0 || (tabPlugin && &plugins.Item(p) != tabPlugin)) continue;
        plan.push_back({i, &plugins.Item(p)});
        planned.append(paths[i]);
    }
    const FileDatePrefetch dates(planned);

    for (int k = 0; k < static_cast<int>(plan.size()); ++k) {
        const int i = plan[static_cast<size_t>(k)].index;
        SetProgress(n, i);
        const QString& path = paths[i];
        ShowStatus(QStringLiteral("ファイルの追加中...") + NamePart(path));
        bool goOn = true;
        try {
            TTrackData& track = tracks.AddTrack();
            if (track.LoadFromFile(*plan[static_cast<size_t>(k)].plugin, path, dates.State(k)) == TagResultFailed) {
                tracks.DeleteTrack(tracks.Count() - 1);
                failed.push_back(i);
                goOn = ReportReadFailure(path);
            } else {
                DetectTrackCharset(track);
            }
            if (goOn) {
                view_.ProcessEvents();
                if (generation != loadGeneration_) {
                    superseded = true;
                    break;
                }
                if (CancelRequested) break;
            }
        } catch (const std::exception&) {
            if (generation != loadGeneration_) {
                superseded = true;
                break;
            }
            if (tracks.Count() > 0) tracks.DeleteTrack(tracks.Count() - 1);
            goOn = ReportReadFailure(path);
        }
        if (!goOn) break;
    }

    if (--loadDepth_ == 0) view_.SetGridsLocked(false);
    // A load started while this one waited for input has rebuilt the list already.
    if (superseded) return;
    for (auto it = failed.rbegin(); it != failed.rend(); ++it)
        if (*it < PathList.Count() && PathList[*it] == paths[*it]) PathList.RemoveAt(*it);
    view_.SetCancelPanelVisible(false);
    ShowStatus(QStringLiteral("ロード完了."));
    SetProgress(n, n);
}

bool MainWindowLogic::OpenFolder(const QString& folder) {
    if (workflowRunning_ || !ConfirmSave()) return false;
    LoadFolder(folder);
    return true;
}

void MainWindowLogic::LoadFolder(const QString& folder) {
    if (workflowRunning_) return;
    ClearList();
    const QString path = StripTrailingSlash(folder);
    CancelRequested = false;
    if (QFileInfo(path).isDir()) {
        session_.Settings().LastFolder = path;
        AddPath(path, false);
    }
    LoadTracks();
    session_.Tracks().SortTracks(SortField.toUtf8());
    RefreshGrid();
    SetModified(false);
}

void MainWindowLogic::AddFiles(const QStringList& files) {
    // Adding reloads every listed file from disk, which would throw unsaved edits away.
    if (workflowRunning_ || (!Loading() && !ConfirmSave())) return;
    CancelRequested = false;
    for (const QString& file : files)
        if (AddFileChecked(file) == AddResult::Cancelled) break;
    LoadTracks();
    // The added files take their places in the order the list is sorted by.
    session_.Tracks().SortTracks(SortField.toUtf8());
    RefreshGrid();
}

void MainWindowLogic::DropPaths(const QStringList& paths) {
    if (workflowRunning_ || (!Loading() && !ConfirmSave())) return;
    // While a load runs, the tracks are only part of the list: taking PathList from them
    // would silently drop every file not read yet.
    if (!Loading()) SyncPathList();
    CancelRequested = false;
    for (const QString& path : paths)
        if (AddPath(StripTrailingSlash(path), true) == AddResult::Cancelled) break;
    LoadTracks();
    RefreshGrid();
}

bool MainWindowLogic::AddFolderWithSubfolders(const QString& folder) {
    if (workflowRunning_ || !ConfirmSave()) return false;
    const QString path = StripTrailingSlash(folder);
    CancelRequested = false;
    if (QFileInfo(path).isDir()) AddPath(path, true);
    LoadTracks();
    RefreshGrid();
    return true;
}

bool MainWindowLogic::ClearItems() {
    if (workflowRunning_ || !ConfirmSave()) return false;
    ClearList();
    return true;
}

void MainWindowLogic::ClearList() {
    if (workflowRunning_) return;
    ++loadGeneration_;  // a load waiting for input must not add to the cleared list
    PathList.Clear();
    session_.Tracks().ClearTracks();
    RefreshGrid();
}

void MainWindowLogic::RemoveTrack(int row) {
    TTrackDataList& tracks = session_.Tracks();
    if (row < 0 || row >= tracks.Count() || workflowRunning_) return;
    PathList.Remove(tracks.Item(row).FileName());
    tracks.DeleteTrack(row);
    view_.RemoveGridRow(row);
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

void MainWindowLogic::SaveTags() {
    if (workflowRunning_) return;
    struct SavingScope {
        bool& flag;
        explicit SavingScope(bool& f) : flag(f) { flag = true; }
        ~SavingScope() { flag = false; }
    } saving(saving_);
    view_.CloseMedia();
    view_.Repaint();
    TTrackDataList& tracks = session_.Tracks();
    if (config_.TrackTwoDigits) tracks.FormatTrackNumbers();
    const int n = tracks.Count();
    const SaveCallbacks callbacks{
        [this](const QString& text) { ShowStatus(text); },
        [this](int maximum, int position) { SetProgress(maximum, position); },
        [this] { view_.Repaint(); },
        [this](const QString& oldPath, const QString& newPath) { ReplacePath(oldPath, newPath); },
    };
    const std::vector<int> unwritten = SaveTrackList(tracks, config_.KeepDateTime, callbacks);

    RefreshGrid();
    ShowStatus(QStringLiteral("完了."));
    SetProgress(3 * n, 3 * n);
    tracks.ClearModified();
    for (int i : unwritten) tracks.Item(i).SetModified(true);
    SetModified(!unwritten.empty());
}

void MainWindowLogic::RewriteTags() {
    if (workflowRunning_) return;
    TTrackDataList& tracks = session_.Tracks();
    // Every value is written as the window shows it, also where the file holds the same.
    for (int i = 0; i < tracks.Count(); ++i) {
        tracks.Item(i).SetModified(true);
        tracks.Item(i).MarkAllEdited();
    }
    SaveTags();
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

int MainWindowLogic::ColumnType(const QString& field) const {
    if (!columns_) return -1;
    const QByteArray name = field.toUtf8();
    for (const TTagFieldRec& rec : *columns_)
        if (QByteArrayView(rec.Name, static_cast<qsizetype>(FixedTextLength(rec.Name, TagNameSize))) == name)
            return rec.ValueType;
    return -1;
}

QString MainWindowLogic::CellText(const TTrackData& track, const QString& field) const {
    return FieldText(track, field.toUtf8(), ColumnType(field));
}

void MainWindowLogic::RowTexts(const TTrackData& track, const std::vector<CellColumn>& columns, FieldIndexCache& fields,
                               QStringList& texts) const {
    const FieldIndex& index = fields.For(track);
    index.Records(track, records_);
    const int charset = track.GetCharset();
    texts.clear();
    texts.reserve(static_cast<qsizetype>(columns.size()));
    for (const CellColumn& column : columns) {
        const int f = index.Field(column.name);
        texts.append(FieldTextAt(track, f, f < 0 ? -1 : records_[static_cast<size_t>(f)], charset, column.type));
    }
}

bool MainWindowLogic::StoreCellEdit(int row, const QString& field, const QString& text, QString* writeBack) {
    TTrackDataList& tracks = session_.Tracks();
    if (row < 0 || row >= tracks.Count() || field.isEmpty()) return false;
    // While a load rebuilds the list, row numbers name other tracks than the grid shows;
    // the grid's rows come back with the refresh that follows the load.
    if (Loading()) {
        if (writeBack) *writeBack = text;
        return false;
    }
    TTrackData& track = tracks.Item(row);
    if (field == QLatin1String("filename")) {
        // "filename" holds at most 255 bytes; a longer name is refused whole rather than
        // cut, which could split a character and would rename the file to something else.
        const QByteArray bytes = Utf16ToUtf8(text);
        if (bytes.size() > MaxTagTextBytes || bytes.contains('\0')) {
            Messages().Show(UnusableFileNameMessage(FolderPart(track.FileName()) + text), kErrorCaption,
                            MsgIcon::Error, MsgButtons::Ok);
            if (writeBack) *writeBack = CellText(track, field);
            return false;
        }
    }
    // A value that arrived cut is the start of a longer text in the file; storing the
    // shown text would replace all of it, so that is asked first.
    if (track.IsTruncated(field.toUtf8()) && text != CellText(track, field) &&
        Messages().Show(QStringLiteral("この項目はファイルにある長いテキストの先頭だけを表示しています。\r\n"
                                       "長いテキスト全体を表示中のテキストで置き換えますか？"),
                        QStringLiteral("確認"), MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) {
        if (writeBack) *writeBack = CellText(track, field);
        return false;
    }
    if (!TrackHoldsText(track, field.toUtf8(), text)) {
        // The cell editor stores with every key: once declined, the same cell is not asked
        // again while its text still does not fit.
        const bool declined = declinedCell_ == qMakePair(row, field);
        CharsetPass pass(tracks);
        pass.Note(row, field.toUtf8(), text);
        pass.Resolve(declined ? ConvertQuestion([](const QStringList&) { return false; }) : AskConvert());
        if (!pass.Allowed(row)) {
            declinedCell_ = qMakePair(row, field);
            ReportSkipped(pass);
            if (writeBack) *writeBack = CellText(track, field);
            return false;
        }
    }
    declinedCell_ = qMakePair(-1, QString());
    switch (StoreFieldText(track, field.toUtf8(), text, StoreRules{ColumnType(field), false})) {
        case StoreResult::Stored:
            SetModified(true);
            return true;
        case StoreResult::NoField:
            // Nothing to store it in; the cell keeps what was typed, and the edit still
            // marks the window as any cell edit does.
            SetModified(true);
            return true;
        default:
            // Refer fields change only through their plug-in's button; a text that is no
            // choice of the track's list is refused. The cell shows the stored value again.
            if (writeBack) *writeBack = CellText(track, field);
            return false;
    }
}

ConvertQuestion MainWindowLogic::AskConvert() const {
    return [](const QStringList& names) {
        return Messages().Show(ConvertQuestionText(names), QStringLiteral("確認"), MsgIcon::Question,
                               MsgButtons::YesNo) == MsgResult::Yes;
    };
}

void MainWindowLogic::ReportSkipped(const CharsetPass& pass) {
    if (!pass.Skipped().empty()) ShowStatus(SkippedTracksText(pass.SkippedNames()));
}

bool MainWindowLogic::ReferClick(int row, const QString& field, QString* newText) {
    TTrackDataList& tracks = session_.Tracks();
    if (row < 0 || row >= tracks.Count() || field.isEmpty()) return false;
    TTrackData& track = tracks.Item(row);
    if (!RunReferCallback(track, row, field.toUtf8())) return false;
    if (newText) *newText = CellText(track, field);
    SetModified(true);
    return true;
}

void MainWindowLogic::SortBy(const QString& field) {
    if (workflowRunning_) return;
    SortField = field;
    session_.Tracks().SortTracks(field.toUtf8());
    RefreshGrid();
}

}  // namespace sorv
