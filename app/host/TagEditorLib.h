#pragma once
// The plug-in host: loading tag plug-ins, choosing the plug-in for a file by its
// extension, forwarding reads and writes, and the service registry that plug-ins reach
// through HostServices.
//
// Lifetime: the session (core/Session.h) owns the host and its registry. The HostServices
// entry points, plain C functions, reach the registry of the host that loaded a plug-in
// last (the newest alive host when that one is gone).
#include <TagEditorLibConsts.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/CountedArray.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileOps.h"

namespace sorv {

// Raised by the loader. what() is the message in UTF-8; Message() the same as QString.
class HostError : public std::runtime_error {
public:
    explicit HostError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// A plug-in's field descriptors. Never changed after loading; tracks read through the
// plug-in share it (see TTrackData::Fields).
using FieldTable = std::vector<TTagFieldRec>;

// One loaded plug-in. Construction loads the library; destruction unloads it.
class TTagEditor {
public:
    // Loads the library at `path` (UTF-16 path; UTF-8 on disk), resolves the six
    // exports, asks GetLibInfo 0..3 and GetTagFieldInfo, then calls Initialize.
    // Throws HostError with the load message ("ライブラリのロードに失敗しました: " + file
    // name) when the system refuses the library, or the initialisation message ("ライブ
    // ラリの初期化に失敗しました: " + file name + "\r\n" + cause) for any later failure.
    explicit TTagEditor(const QString& path);
    ~TTagEditor();
    TTagEditor(const TTagEditor&) = delete;
    TTagEditor& operator=(const TTagEditor&) = delete;

    TInitializeProc Initialize = nullptr;
    TGetLibInfoProc GetLibInfo = nullptr;
    TShowConfigProc ShowConfig = nullptr;
    TGetTagInfoProc GetTagInfo = nullptr;
    TSetTagInfoProc SetTagInfo = nullptr;
    TGetTagFieldInfoProc GetTagFieldInfo = nullptr;
    // The optional export "SetTagInfoEx"; null when the plug-in does not have it.
    TSetTagInfoExProc SetTagInfoEx = nullptr;
    // The optional picture exports (all three, or none of them); see host/PluginPictures.h.
    TGetPictureListProc GetPictureList = nullptr;
    TGetPictureDataProc GetPictureData = nullptr;
    TStagePicturesProc StagePictures = nullptr;
    bool HandlesPictures() const { return GetPictureList && GetPictureData && StagePictures; }

    QStringList ExtList;                           // extensions served, split from LibInfo.Extensions
    QString FileName;                              // the library's file name without its folder
    const QString& Path() const { return path_; }  // as it was loaded
    TLibInfo LibInfo;                              // GetLibInfo answers (8-bit, as the plug-in wrote them)

    // The descriptors of the plug-in's tab, in column order (empty when it gave none).
    const FieldTable& FieldList() const { return *fields_; }
    // The same list, shared with the tracks that read through this plug-in.
    const std::shared_ptr<const FieldTable>& SharedFieldList() const { return fields_; }

    // Whether ExtList holds `extension` (with its dot), ignoring letter case.
    bool ServesExtension(const QString& extension) const;

    // Reads the tags of `path` through this plug-in, as TTagEditorList::ReadTags does.
    int ReadTags(const QString& path, TagInfoArray& values) const;
    // Writes `values` to the file at `path` through this plug-in: its SetTagInfo result
    // unchanged, -100 when it throws. With `expected` (and a plug-in that has
    // SetTagInfoEx) the plug-in writes only while the file still has that state, and
    // answers TagResultChangedMeanwhile otherwise.
    int WriteTags(const QString& path, TTagInfo values, const FileState* expected = nullptr) const;
    // Whether WriteTags can hand the plug-in an expected file state.
    bool ChecksFileState() const { return SetTagInfoEx != nullptr; }

private:
    QString path_;
    DynamicLibrary library_;
    std::shared_ptr<const FieldTable> fields_;
};

// The service registry behind HostServices.
class TServiceRegistry {
public:
    // Appends an entry; an existing name is not checked.
    void Register(const char* name, void* proc);
    // Proc of the last entry of exactly `name` (case-sensitive), or null.
    void* Find(const char* name) const;
    void Clear() { services_.clear(); }
    const std::vector<TService>& Services() const { return services_; }

private:
    std::vector<TService> services_;
};

class TTagEditorList {
public:
    // Plug-ins loaded by this host register their services in `services`.
    explicit TTagEditorList(TServiceRegistry& services);
    ~TTagEditorList();  // destroys the plug-ins from the last to the first
    TTagEditorList(const TTagEditorList&) = delete;
    TTagEditorList& operator=(const TTagEditorList&) = delete;

    // Tries every entry of the mask's folder that matches its file pattern (for example
    // "/opt/sorvane/bin/plugins/*.so"), folders included, in the order the file system
    // lists them. The first failure throws HostError and stops the walk. With `wanted`,
    // an entry it refuses (given the entry's path) is passed over.
    void LoadPlugins(const QString& mask, const std::function<bool(const QString& path)>& wanted = {});
    // Loads one library and appends it; returns its index. Throws HostError.
    int AddPlugin(const QString& path);
    // Unloads and removes the plug-in at `index`.
    void DeletePlugin(int index);
    // Unloads every plug-in, last to first.
    void Clear();

    int Count() const { return static_cast<int>(items_.size()); }
    TTagEditor& Item(int index) const { return *items_.at(static_cast<size_t>(index)); }

    // Index of the first plug-in serving `extension` (with its dot, any case), -1 if none.
    int FindByExtension(const QString& extension) const;
    // The plug-in serving the file at `path` (by FileExtension), or null.
    TTagEditor* PluginForFile(const QString& path) const;

    // Reads the tags of `path`: -2 when no plug-in serves its extension (`values`
    // untouched); otherwise `values` becomes a fresh array of 32 zeroed records, cut to
    // the plug-in's answer n, and the result is n (0 and an empty array when the plug-in
    // read nothing). A negative answer or anything thrown inside the plug-in gives -100.
    int ReadTags(const QString& path, TagInfoArray& values) const;
    // Writes `values` through the plug-in serving `path`: its SetTagInfo result
    // unchanged, -2 when none serves it, -100 when the plug-in throws.
    int WriteTags(const QString& path, TTagInfo values) const;
    TServiceRegistry& Services() const { return services_; }

    // "*.ext" for every extension of every plug-in in order, joined by ";".
    QString ExtensionMasks() const;

private:
    TServiceRegistry& services_;
    std::vector<std::unique_ptr<TTagEditor>> items_;
};

// "<plug-in folder>/*.so" of the running program (PluginFolder): where the editor and
// sorvane-cli look.
QString DefaultPluginMask();

// Opens the settings of the plug-in at `index` of `plugins` (its ShowConfig). A plug-in without
// settings (-1) gets the warning "設定項目はありません" / "ライブラリ設定". Returns the
// plug-in's answer, -100 when it throws.
int ShowPluginConfig(const TTagEditorList& plugins, int index);

// The extension of a path: the text from the last "." after the last "/", lower-cased
// (ASCII letters only); empty when there is none.
QString FileExtension(const QString& path);

// The choices of a TTagListData variable, decoded from code page 932. Null gives none.
QStringList ToStringList(const TTagListData* list);

// Cuts at every ",": parts kept as they stand; empty parts kept, except an empty last
// part (after a trailing comma, or an empty text).
QStringList SplitExtensions(const QString& text);

// The one HostServices record passed to every plug-in's Initialize.
const HostServices* GetHostServices();

}  // namespace sorv
