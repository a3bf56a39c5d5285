/*
 * Loads tag plug-in libraries and routes tag reads and writes to the one serving a file's
 * extension. TTagEditor's constructor opens the library, resolves the required exports, takes the
 * optional ones, reads the library info and field table, and calls Initialize with the single
 * HostServices record. TTagEditorList owns the loaded editors and points activeServices at its own
 * registry before each load, so services a plug-in registers while starting land there.
 * liveServices keeps every list's registry, oldest first, so a list that goes away hands
 * activeServices to the newest one left.
 */
#include "host/TagEditorLib.h"

#include <dirent.h>
#include <fnmatch.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstring>

#include "platform/AppPaths.h"
#include "platform/MessageService.h"
#include "text/Charset.h"

namespace sorv {

namespace {

const QString kLoadFailed = QStringLiteral("ライブラリのロードに失敗しました: ");
const QString kInitFailed = QStringLiteral("ライブラリの初期化に失敗しました: ");

constexpr int32_t kInfoBufferSize = 256;
// Capacity of the arrays handed to GetTagFieldInfo and GetTagInfo; a larger count from the plug-in
// is cut to 32.
constexpr int32_t kHostArrayCount = 32;

const char16_t* Utf16Path(const QString& path) {
    return reinterpret_cast<const char16_t*>(path.utf16());
}

// A missing required export throws HostError with its name and the loader's text; the constructor
// catches it and rewraps it with the initialisation message.
template <typename Proc>
Proc Resolve(DynamicLibrary& library, const char* name) {
    void* address = library.Symbol(name);
    if (!address) throw HostError(QStringLiteral("%1: %2").arg(QLatin1String(name), library.ErrorText()));
    return reinterpret_cast<Proc>(address);
}

// The buffer starts zeroed, and an answer of zero or less gives an empty string.
std::string LibInfoText(TGetLibInfoProc getLibInfo, int32_t index) {
    char buffer[kInfoBufferSize] = {};
    if (getLibInfo(index, buffer, kInfoBufferSize) <= 0) return {};
    return std::string(buffer, FixedTextLength(buffer, sizeof buffer));
}

// The registry the HostServices entry points reach (see the header), and the registries
// of every host alive, oldest first.
TServiceRegistry* activeServices = nullptr;
std::vector<TServiceRegistry*> liveServices;

// With no live host there is no registry, so the call registers nothing and reports
// TagResultFailed.
int32_t TAGEDITOR_CALL RegisterServiceEntry(const char* name, void* proc) {
    if (!activeServices) return TagResultFailed;
    activeServices->Register(name, proc);
    return 0;
}

void* TAGEDITOR_CALL GetServiceEntry(const char* name) {
    return activeServices ? activeServices->Find(name) : nullptr;
}

const HostServices kHostServices = {&RegisterServiceEntry, &GetServiceEntry};

// Bytes that are not UTF-8 decode to replacement characters, so re-encoding no longer matches the
// input.
bool IsValidUtf8(const char* bytes) {
    const QByteArray b(bytes);
    return QString::fromUtf8(b).toUtf8() == b;
}

}  // namespace

// ---------------------------------------------------------------------------
// TTagEditor
// ---------------------------------------------------------------------------

TTagEditor::TTagEditor(const QString& path) : path_(path), fields_(std::make_shared<const FieldTable>()) {
    FileName = path.mid(path.lastIndexOf(u'/') + 1);
    if (!library_.Open(QFile::encodeName(path))) throw HostError(kLoadFailed + FileName);
    try {
        Initialize = Resolve<TInitializeProc>(library_, "Initialize");
        GetLibInfo = Resolve<TGetLibInfoProc>(library_, "GetLibInfo");
        GetTagInfo = Resolve<TGetTagInfoProc>(library_, "GetTagInfo");
        SetTagInfo = Resolve<TSetTagInfoProc>(library_, "SetTagInfo");
        ShowConfig = Resolve<TShowConfigProc>(library_, "ShowConfig");
        GetTagFieldInfo = Resolve<TGetTagFieldInfoProc>(library_, "GetTagFieldInfo");
        // Optional exports: a missing one stays null instead of throwing.
        SetTagInfoEx = reinterpret_cast<TSetTagInfoExProc>(library_.Symbol("SetTagInfoEx"));
        GetPictureList = reinterpret_cast<TGetPictureListProc>(library_.Symbol("GetPictureList"));
        GetPictureData = reinterpret_cast<TGetPictureDataProc>(library_.Symbol("GetPictureData"));
        StagePictures = reinterpret_cast<TStagePicturesProc>(library_.Symbol("StagePictures"));
        // A partial picture set is dropped, so the three pointers are either all set or all null,
        // matching HandlesPictures.
        if (!HandlesPictures()) {
            GetPictureList = nullptr;
            GetPictureData = nullptr;
            StagePictures = nullptr;
        }

        LibInfo.Version = LibInfoText(GetLibInfo, LibInfoVersion);
        LibInfo.Description = LibInfoText(GetLibInfo, LibInfoDescription);
        LibInfo.Extensions = LibInfoText(GetLibInfo, LibInfoExtensions);
        LibInfo.Author = LibInfoText(GetLibInfo, LibInfoAuthor);
        // The 8-bit extension text is decoded, then cut at commas: ".mp3,.mp2," gives ".mp3" and
        // ".mp2".
        ExtList = SplitExtensions(AnsiToUtf16(QByteArray::fromStdString(LibInfo.Extensions)));

        TagFieldArray fields(kHostArrayCount);
        TTagFieldRec* variable = fields.data();
        // Only records the plug-in wrote into `fields` are kept; a pointer it stores in `variable`
        // is not read back. An answer below 1 keeps the empty table, and 40 would be cut to 32.
        const int32_t n = GetTagFieldInfo(&variable, kHostArrayCount);
        if (n >= 1)
            fields_ = std::make_shared<const FieldTable>(fields.begin(), fields.begin() + std::min(n, kHostArrayCount));

        // Initialize runs last, after every export and answer above succeeded; AddPlugin has
        // already made this list's registry the active one.
        Initialize(GetHostServices());
    } catch (const HostError& e) {
        // A throwing constructor runs no destructor, so each handler closes the library itself
        // before rethrowing.
        library_.Close();
        throw HostError(kInitFailed + FileName + QStringLiteral("\r\n") + e.Message());
    } catch (const std::exception& e) {
        library_.Close();
        throw HostError(kInitFailed + FileName + QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
    } catch (...) {
        library_.Close();
        throw HostError(kInitFailed + FileName + QStringLiteral("\r\nunknown exception"));
    }
}

TTagEditor::~TTagEditor() {
    ExtList.clear();
    // Closing unloads the code, so every export pointer taken from this library is invalid from
    // here on.
    library_.Close();
}

bool TTagEditor::ServesExtension(const QString& extension) const {
    return ExtList.contains(extension, Qt::CaseInsensitive);
}

int TTagEditor::ReadTags(const QString& path, TagInfoArray& values) const {
    values = TagInfoArray(kHostArrayCount);
    // The plug-in gets its own copy of the variable, so nothing it does to it can make
    // the host free the wrong block.
    TTagInfoRec* variable = values.data();
    int32_t n;
    try {
        n = GetTagInfo(Utf16Path(path), &variable, kHostArrayCount);
    } catch (...) {
        n = TagResultFailed;
    }
    // A negative answer empties `values` and is reported as TagResultFailed, whatever code the
    // plug-in gave. An answer of 5 keeps 5 records; 40 keeps 32.
    if (n < 0) {
        values.Reset();
        return TagResultFailed;
    }
    n = std::min(n, kHostArrayCount);
    values.Truncate(n);
    return n;
}

int TTagEditor::WriteTags(const QString& path, TTagInfo values, const FileState* expected) const {
    TTagInfo variable = values;
    try {
        if (!SetTagInfoEx) return SetTagInfo(Utf16Path(path), &variable);
        // The record starts zeroed with its own size in Size; Flags stays 0 unless a valid
        // expected state is given.
        TSaveContext context{};
        context.Size = sizeof context;
        if (expected && expected->valid) {
            context.Flags = SaveContextFileState;
            context.Device = expected->device;
            context.Inode = expected->inode;
            context.FileSize = expected->size;
            context.ModifiedNs = expected->mtime;
            context.ChangedNs = expected->ctime;
        }
        return SetTagInfoEx(Utf16Path(path), &variable, &context);
    } catch (...) {
        return TagResultFailed;
    }
}

// ---------------------------------------------------------------------------
// TTagEditorList
// ---------------------------------------------------------------------------

TTagEditorList::TTagEditorList(TServiceRegistry& services) : services_(services) {
    // The new list becomes both the newest live host and the active one.
    liveServices.push_back(&services_);
    activeServices = &services_;
}

TTagEditorList::~TTagEditorList() {
    // Plug-ins are unloaded while this registry is still listed. Afterwards the active pointer
    // falls back to the newest remaining registry, or null.
    Clear();
    liveServices.erase(std::find(liveServices.begin(), liveServices.end(), &services_));
    if (activeServices == &services_) activeServices = liveServices.empty() ? nullptr : liveServices.back();
}

void TTagEditorList::LoadPlugins(const QString& mask, const std::function<bool(const QString& path)>& wanted) {
    const qsizetype slash = mask.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? mask.left(slash + 1) : QString();
    const QByteArray pattern = QFile::encodeName(mask.mid(slash + 1));
    DIR* dir = ::opendir(folder.isEmpty() ? "." : QFile::encodeName(folder).constData());
    if (!dir) return;  // no folder: nothing to load
    // Closes the directory also when AddPlugin throws part way through the walk.
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{dir};
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (::fnmatch(pattern.constData(), entry->d_name, 0) != 0) continue;
        // A name that is not UTF-8 cannot be held as a path here: refuse it as a library.
        if (!IsValidUtf8(entry->d_name)) throw HostError(kLoadFailed + QString::fromUtf8(entry->d_name));
        const QString path = folder + QString::fromUtf8(entry->d_name);
        // The filter sees the full path built from the mask's folder, before anything is loaded.
        if (wanted && !wanted(path)) continue;
        AddPlugin(path);
    }
}

int TTagEditorList::AddPlugin(const QString& path) {
    // Set on every load, since another list may have taken over activeServices since this one was
    // built.
    activeServices = &services_;  // the plug-in registers its services while it starts
    items_.push_back(std::make_unique<TTagEditor>(path));
    return Count() - 1;
}

void TTagEditorList::DeletePlugin(int index) {
    // `index` must lie in 0..Count()-1; the erase unloads that plug-in.
    items_.erase(items_.begin() + index);
}

void TTagEditorList::Clear() {
    while (!items_.empty()) items_.pop_back();
}

// When two plug-ins serve one extension, the earlier loaded wins.
int TTagEditorList::FindByExtension(const QString& extension) const {
    for (int i = 0; i < Count(); ++i) {
        if (items_[static_cast<size_t>(i)]->ServesExtension(extension)) return i;
    }
    return -1;
}

TTagEditor* TTagEditorList::PluginForFile(const QString& path) const {
    // "/music/A.MP3" is looked up as ".mp3".
    const int i = FindByExtension(FileExtension(path));
    return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

int TTagEditorList::ReadTags(const QString& path, TagInfoArray& values) const {
    const TTagEditor* plugin = PluginForFile(path);
    return plugin ? plugin->ReadTags(path, values) : TagResultNoPlugin;
}

int TTagEditorList::WriteTags(const QString& path, TTagInfo values) const {
    const TTagEditor* plugin = PluginForFile(path);
    return plugin ? plugin->WriteTags(path, values) : TagResultNoPlugin;
}

QString TTagEditorList::ExtensionMasks() const {
    QStringList masks;
    for (const auto& plugin : items_) {
        // Plug-ins serving ".mp3" and ".ogg" give "*.mp3;*.ogg".
        for (const QString& ext : plugin->ExtList) masks << QStringLiteral("*") + ext;
    }
    return masks.join(u';');
}

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

QString DefaultPluginMask() {
    return PluginFolder(QCoreApplication::applicationDirPath()) + QStringLiteral("/*.so");
}

int ShowPluginConfig(const TTagEditorList& plugins, int index) {
    int32_t result;
    try {
        result = plugins.Item(index).ShowConfig();
    } catch (...) {
        return TagResultFailed;
    }
    // The warning is only shown; the plug-in's answer is still returned.
    if (result == TagResultNotOffered) {
        Messages().Show(QStringLiteral("設定項目はありません"), QStringLiteral("ライブラリ設定"), MsgIcon::Warning,
                        MsgButtons::Ok);
    }
    return result;
}

QString FileExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last slash lies in a folder name: "/a.b/file" has no extension, while
    // "/a/.cfg" gives ".cfg".
    if (dot < 0 || dot < slash) return {};
    QString ext = path.mid(dot);
    for (QChar& c : ext) {
        // Only A-Z are lowered; other letters stay as they are.
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return ext;
}

QStringList ToStringList(const TTagListData* list) {
    QStringList result;
    // A null pointer and a null array both give an empty list; null items become empty strings so
    // positions are kept.
    if (!list || !*list) return result;
    const int32_t count = CountedArrayLength(*list);
    result.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        const char* item = (*list)[i];
        result << (item ? AnsiToUtf16(QByteArray(item)) : QString());
    }
    return result;
}

QStringList SplitExtensions(const QString& text) {
    QStringList parts = text.split(u',');
    // ".a,,.b," gives ".a", "" and ".b"; an empty text gives no parts.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    return parts;
}

void TServiceRegistry::Register(const char* name, void* proc) {
    // A null name is stored as an empty string, which Find with a null name then matches.
    services_.push_back(TService{proc, name ? std::string(name) : std::string()});
}

void* TServiceRegistry::Find(const char* name) const {
    const std::string key = name ? name : "";
    // Searching from the end makes the latest registration of a name win.
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) {
        if (it->Name == key) return it->Proc;
    }
    return nullptr;
}

const HostServices* GetHostServices() {
    return &kHostServices;
}

}  // namespace sorv
