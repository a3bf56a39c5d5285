/*
 * Implements the two add-in services as plain C entry points that plug-ins call across the library
 * boundary. Every track entry point first resolves its row through TrackAt, which also checks the
 * process-wide window pointer set by SetAddinWindow, and only then calls the window. Each entry
 * catches every exception and turns it into a refusal code, so nothing thrown reaches plug-in
 * code. GetTrackDataInfo fills the plug-in's table with the ten track entry points, and
 * RegisterAddinServices publishes AddinMenu and GetTrackDataInfo under their service names.
 */
#include "host/AddinServices.h"

#include <cstring>
#include <exception>

#include "data/Tracks.h"
#include "host/TagEditorLib.h"
#include "platform/DynamicLibrary.h"
#include "platform/MessageService.h"
#include "text/Charset.h"

namespace sorv {

namespace {

// Not owned here; the window sets and clears it itself.
IAddinWindow* currentWindow = nullptr;

// The refusal code of every track entry point; AddinMenu refuses with -1 instead.
constexpr int32_t kFailed = -100;

// Windows' lstrcpyn: at most maxLength - 1 bytes and a NUL; nothing for no room.
void CopyCut(const QByteArray& text, char* buffer, int32_t maxLength) {
    // Example: text "abcdef" with maxLength 4 gives "abc" and a NUL, and maxLength 1 gives only
    // the NUL.
    if (!buffer || maxLength <= 0) return;
    const auto n = std::min<qsizetype>(text.size(), maxLength - 1);
    std::memcpy(buffer, text.constData(), static_cast<size_t>(n));
    buffer[n] = 0;
}

// The track at `row`, null when there is no window or the row is outside the list.
TTrackData* TrackAt(int32_t row) {
    // Every entry point that goes through this check may use currentWindow afterwards without
    // testing it again.
    if (!currentWindow) return nullptr;
    TTrackDataList& tracks = currentWindow->AddinTracks();
    // Rows are checked against the live list, so a row from an earlier count that is now past the
    // end is refused.
    if (row < 0 || row >= tracks.Count()) return nullptr;
    return &tracks.Item(row);
}

// A record's text bytes as the typed value SetValue takes: 8-bit text stays bytes.
TagValue ToTagValue(const TTagVariant& v) {
    // Any other alternative of the variant becomes an empty value.
    if (auto* i = std::get_if<int32_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* s = std::get_if<std::string>(&v)) return QByteArray(s->data(), static_cast<qsizetype>(s->size()));
    return std::monostate{};
}

int32_t TAGEDITOR_CALL GetTrackCount() {
    try {
        // With no window, plug-ins see an empty list.
        return currentWindow ? currentWindow->AddinTracks().Count() : 0;
    } catch (...) {
        return 0;
    }
}

int32_t TAGEDITOR_CALL GetTrackFields(int32_t row, TTagFieldList* fields, int32_t maxCount) {
    try {
        const TTrackData* track = TrackAt(row);
        if (!track) return kFailed;
        // A known row but a null table, null array or no room copies nothing and gives 0, not a
        // refusal.
        if (!fields || !*fields || maxCount <= 0) return 0;
        return track->CopyFields(*fields, maxCount);
    } catch (...) {
        return kFailed;
    }
}

int32_t TAGEDITOR_CALL GetTrackValue(int32_t row, const char* name, TTagInfoRec* buffer) {
    try {
        // The record is zeroed before any check, so a refused call still leaves the caller a
        // zeroed record.
        if (buffer) std::memset(buffer, 0, sizeof(TTagInfoRec));
        const TTrackData* track = TrackAt(row);
        if (!track || !name || !buffer) return kFailed;
        return track->GetValueRec(QByteArrayView(name, static_cast<qsizetype>(std::strlen(name))), *buffer) ? 0
                                                                                                             : kFailed;
    } catch (...) {
        return kFailed;
    }
}

int32_t TAGEDITOR_CALL SetTrackValue(int32_t row, TTagInfoRec value) {
    try {
        TTrackData* track = TrackAt(row);
        if (!track) return kFailed;
        // Name is a fixed-size field that need not end in a NUL, so its length is counted within
        // TagNameSize.
        const QByteArray name(value.Name, static_cast<qsizetype>(FixedTextLength(value.Name, TagNameSize)));
        int32_t result = kFailed;
        const int d = track->FindField(name);
        // Only a field the track has and marks editable is set; the plug-in's value is converted
        // by that field's own type.
        if (d >= 0 && track->Field(d).Editable != 0) {
            track->SetValue(name, ToTagValue(ValueToVariant(value.Value, track->Field(d).ValueType)));
            result = 0;
        }
        // The cell is redrawn and the window is marked modified whether or not the value was
        // taken.
        currentWindow->ShowTrackValue(row, name);
        currentWindow->SetModified();
        return result;
    } catch (...) {
        return kFailed;
    }
}

int32_t TAGEDITOR_CALL IsTrackSelected(int32_t row) {
    try {
        if (!TrackAt(row)) return kFailed;
        // Selected is reported as -1, not 1.
        return currentWindow->IsRowSelected(row) ? -1 : 0;
    } catch (...) {
        return kFailed;
    }
}

int32_t TAGEDITOR_CALL GetEditingField(int32_t* row, char* buffer, int32_t maxLength) {
    try {
        QByteArray field;
        // With no window the row is -1 and the name stays empty.
        const int editing = currentWindow ? currentWindow->EditingCell(&field) : -1;
        if (row) *row = editing;
        CopyCut(field, buffer, maxLength);
        // Returns the whole name's length, so a result of maxLength or more tells the caller the
        // buffer held a cut name.
        return static_cast<int32_t>(field.size());
    } catch (...) {
        if (row) *row = -1;
        CopyCut(QByteArray(), buffer, maxLength);
        // The catch path still gives the caller a defined row and an empty string.
        return 0;
    }
}

int32_t TAGEDITOR_CALL GetTrackFileName(int32_t row, char* buffer, int32_t maxLength) {
    try {
        const TTrackData* track = TrackAt(row);
        if (!track) return kFailed;
        // The path is handed over in the ANSI code page; the result is its full byte length, even
        // when the buffer received less.
        const QByteArray path = Utf16ToAnsi(track->FileName());
        CopyCut(path, buffer, maxLength);
        return static_cast<int32_t>(path.size());
    } catch (...) {
        return kFailed;
    }
}

int32_t TAGEDITOR_CALL DeleteListTrack(int32_t row) {
    try {
        if (!TrackAt(row)) return kFailed;
        currentWindow->DeleteTrack(row);
        return 0;
    } catch (...) {
        return kFailed;
    }
}

int32_t TAGEDITOR_CALL AddListFile(const char* path) {
    try {
        if (!currentWindow || !path) return kFailed;
        // The path is taken as ANSI text and converted before it is appended.
        currentWindow->AppendPath(AnsiToUtf16(QByteArray(path)));
        return 0;
    } catch (...) {
        return kFailed;
    }
}

int32_t TAGEDITOR_CALL ReloadList() {
    try {
        if (!currentWindow) return kFailed;
        currentWindow->ReloadList();
        return 0;
    } catch (...) {
        return kFailed;
    }
}

// The plug-in file that holds `address`, for messages.
QString PluginNameAt(const void* address) {
    const QString name = LibraryFileOf(address);
    // A placeholder text stands in when the address lies in no known library.
    return name.isEmpty() ? QStringLiteral("(不明)") : name;
}

}  // namespace

// Example: "_a1" and "Tag2" pass, while "1a", "a-b" and the empty name fail.
bool IsValidComponentName(const QByteArray& name) {
    if (name.isEmpty()) return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

int32_t TAGEDITOR_CALL AddinMenu(int32_t placement, const char* name, const char* caption, TAddinProc proc,
                                 int32_t imageKind, void* imageHandle) {
    // Taken before anything else, while it still points into the calling plug-in, so that an error
    // message can name that plug-in's file.
    const void* caller = __builtin_return_address(0);
    try {
        if (!currentWindow) return -1;
        QString componentName;
        // A null name adds an unnamed item; only a given name is checked for form and uniqueness.
        if (name) {
            const QByteArray bytes(name);
            componentName = QString::fromLatin1(bytes);
            // A bad or taken name shows the error box and adds nothing.
            if (!IsValidComponentName(bytes) || currentWindow->ComponentExists(componentName)) {
                Messages().Show(QStringLiteral("プラグイン %1 のメニュー項目名「%2」は、名前として使えないか、"
                                               "既に使われています。項目は追加されません。")
                                    .arg(PluginNameAt(caller), AnsiToUtf16(bytes)),
                                QStringLiteral("エラー"), MsgIcon::Error, MsgButtons::Ok);
                return -1;
            }
        }
        QString imagePath;
        // imageHandle is read as a UTF-8 file path only for the two image kinds; any other kind
        // passes an empty path.
        if ((imageKind == aiIcon || imageKind == aiBitmap) && imageHandle)
            imagePath = QString::fromUtf8(static_cast<const char*>(imageHandle));
        currentWindow->AddAddinItem(placement, componentName, caption ? AnsiToUtf16(QByteArray(caption)) : QString(),
                                    proc, imageKind, imagePath);
        return 0;
    } catch (...) {
        return -1;
    }
}

int32_t TAGEDITOR_CALL GetTrackDataInfo(TrackDataTable* table) {
    // A null table is refused; otherwise all ten slots are filled and 0 returned.
    if (!table) return -1;
    table->GetTrackCount = &GetTrackCount;
    table->GetTrackFields = &GetTrackFields;
    table->GetTrackValue = &GetTrackValue;
    table->SetTrackValue = &SetTrackValue;
    table->IsTrackSelected = &IsTrackSelected;
    table->GetEditingField = &GetEditingField;
    table->GetTrackFileName = &GetTrackFileName;
    table->DeleteListTrack = &DeleteListTrack;
    table->AddListFile = &AddListFile;
    table->ReloadList = &ReloadList;
    return 0;
}

void RegisterAddinServices(TServiceRegistry& registry) {
    // The registry keeps untyped pointers; a plug-in must cast each back to the service's own
    // signature.
    registry.Register(AddinMenuServiceName, reinterpret_cast<void*>(&AddinMenu));
    registry.Register(GetTrackDataInfoServiceName, reinterpret_cast<void*>(&GetTrackDataInfo));
}

void SetAddinWindow(IAddinWindow* window) {
    currentWindow = window;
}

IAddinWindow* AddinWindow() {
    return currentWindow;
}

}  // namespace sorv
