// A tag plug-in that is also an add-in, built twice (ADDIN_ID 1 and 2).
//
// Add-in 1 serves ".adn" files (three fixed values whatever the file holds: "title",
// an editable tvFloat "tempo" and a read-only "locked") and, in Initialize, puts a
// command into every placement, tries names the host must refuse and keeps the results.
// Its commands exercise the TrackDataTable and log what they saw as "key=value" lines,
// which the tests read through AddinLog. Add-in 2 serves nothing and adds one export item.
// Captions are 8-bit text in code page 932, as the host reads them.
#include <TagEditorLibAddinConsts.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef ADDIN_ID
#error "ADDIN_ID must be set"
#endif

namespace {

// Set by Initialize; `table` is filled by the host's GetTrackDataInfo service there, and the
// command callbacks below use both later, so they rely on Initialize having found both services.
TAddinMenuProc addinMenu = nullptr;
TrackDataTable table{};
// Grows with every Log until AddinClearLog; AddinLog returns a pointer into it that the next Log
// or clear may invalidate.
std::string logText;

void Log(const std::string& key, const std::string& value) {
    logText += key + "=" + value + "\n";
}
// Numbers and bools land here, so a true result logs as 1 and false as 0.
void Log(const std::string& key, long long value) {
    Log(key, std::to_string(value));
}

// Probe fills a record with 0xAA before a lookup that should fail; this returns 1 only if the
// table cleared every byte.
bool AllZero(const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The record starts zeroed, so a Value copied in later without a terminator still ends in 0.
TTagInfoRec Record(const char* name) {
    TTagInfoRec rec{};
    SetFixedText(rec.Name, TagNameSize, name, std::strlen(name));
    return rec;
}

// Reads and changes the tracks, edge cases included.
void TAGEDITOR_CALL Probe() {
    Log("clicked", "probe");
    const int32_t count = table.GetTrackCount();
    Log("count", count);

    TTagInfoRec rec;
    Log("filename_rc", table.GetTrackValue(0, "filename", &rec));
    Log("filename", reinterpret_cast<const char*>(rec.Value));
    // Filled with 0xAA so that missing_zero shows whether the failed lookup wrote zeros over the
    // whole record.
    std::memset(&rec, 0xAA, sizeof rec);
    Log("missing_rc", table.GetTrackValue(0, "nosuch", &rec));
    Log("missing_zero", AllZero(&rec, sizeof rec));

    // Value holds the raw bytes of a double for the tvFloat field; the read-back is printed with
    // one decimal, so a stored 180.5 logs "tempo=180.5".
    TTagInfoRec tempo = Record("tempo");
    const double value = 180.5;
    std::memcpy(tempo.Value, &value, sizeof value);
    Log("tempo_rc", table.SetTrackValue(0, tempo));
    table.GetTrackValue(0, "tempo", &rec);
    double stored = 0;
    std::memcpy(&stored, rec.Value, sizeof stored);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", stored);
    Log("tempo", text);
    // "locked" is declared not editable in kFields; locked_rc records how the table answers a
    // write to it. The 8 bytes include the terminating 0.
    TTagInfoRec locked = Record("locked");
    std::memcpy(locked.Value, "changed", 8);
    Log("locked_rc", table.SetTrackValue(0, locked));

    TTagFieldRec fields[64];
    TTagFieldList list = fields;
    // Asked for 0, 64 and 2 fields, the three results show how the table limits the count to the
    // room it is given.
    Log("fields0", table.GetTrackFields(0, &list, 0));
    const int32_t n = table.GetTrackFields(0, &list, 64);
    Log("fields", n);
    Log("field0", n > 0 ? fields[0].Name : "");
    Log("fields2", table.GetTrackFields(0, &list, 2));

    Log("selected0", table.IsTrackSelected(0));
    char name[8];
    std::memset(name, 'Z', sizeof name);
    // The buffer is pre-filled with 'Z' and the limit is 5, so path_cut shows where the table cut
    // the path.
    Log("path_rc", table.GetTrackFileName(0, name, 5));
    Log("path_cut", std::string(name));
    // Starts at 99 so the log shows whether GetEditingField wrote a row.
    int32_t row = 99;
    char field[64];
    Log("editing_rc", table.GetEditingField(&row, field, sizeof field));
    Log("editing_row", row);
    Log("editing_field", field);

    // Rows outside the list.
    for (int32_t bad : {count, -1}) {
        const std::string at = std::to_string(bad);
        std::memset(&rec, 0xAA, sizeof rec);
        Log("bad_value" + at, table.GetTrackValue(bad, "title", &rec));
        Log("bad_value_zero" + at, AllZero(&rec, sizeof rec));
        std::memset(name, 'Z', sizeof name);
        Log("bad_path" + at, table.GetTrackFileName(bad, name, sizeof name));
        Log("bad_path_untouched" + at, name[0] == 'Z');
        Log("bad_set" + at, table.SetTrackValue(bad, tempo));
        Log("bad_selected" + at, table.IsTrackSelected(bad));
        Log("bad_fields" + at, table.GetTrackFields(bad, &list, 64));
        Log("bad_delete" + at, table.DeleteListTrack(bad));
    }
}

// Adds the first track's file to the list again and reloads.
void TAGEDITOR_CALL AddAgain() {
    Log("clicked", "again");
    char path[4096];
    // A result below 4096 means the whole name fit, so only a complete path is added back.
    if (table.GetTrackFileName(0, path, sizeof path) < static_cast<int32_t>(sizeof path)) {
        Log("add_rc", table.AddListFile(path));
        Log("reload_rc", table.ReloadList());
    }
}

void TAGEDITOR_CALL DeleteFirst() {
    Log("clicked", "delete");
    Log("delete_rc", table.DeleteListTrack(0));
}

void TAGEDITOR_CALL ExportOne() {
    Log("clicked", "export" + std::to_string(ADDIN_ID));
}
void TAGEDITOR_CALL ImportOne() {
    Log("clicked", "import");
}
void TAGEDITOR_CALL ToolPlain() {
    Log("clicked", "tool");
}
void TAGEDITOR_CALL Hidden() {
    Log("clicked", "hidden");
}

struct FieldDef {
    const char* name;
    int32_t type;
    bool editable;
};
constexpr FieldDef kFields[] = {{"title", tvText, true}, {"tempo", tvFloat, true}, {"locked", tvText, false}};

}  // namespace

extern "C" {

// Declared extern "C" so the host finds them by unmangled name; AddinLog and AddinClearLog exist
// only so the tests can read and reset the log.
TAGEDITOR_EXPORT int32_t Initialize(const HostServices* services);
TAGEDITOR_EXPORT int32_t GetLibInfo(int32_t index, char* buffer, int32_t maxLength);
TAGEDITOR_EXPORT int32_t ShowConfig();
TAGEDITOR_EXPORT int32_t GetTagInfo(const char16_t* fileName, TTagInfo* values, int32_t count);
TAGEDITOR_EXPORT int32_t SetTagInfo(const char16_t* fileName, TTagInfo* values);
TAGEDITOR_EXPORT int32_t GetTagFieldInfo(TTagFieldList* fields, int32_t count);
TAGEDITOR_EXPORT const char* AddinLog();
TAGEDITOR_EXPORT void AddinClearLog();

}  // extern "C"

const char* AddinLog() {
    return logText.c_str();
}

void AddinClearLog() {
    logText.clear();
}

int32_t Initialize(const HostServices* services) {
    // Both services must be present; otherwise the log shows "services=missing" and nothing is
    // registered.
    addinMenu = reinterpret_cast<TAddinMenuProc>(services->GetService(AddinMenuServiceName));
    auto getTable = reinterpret_cast<TGetTrackDataInfoProc>(services->GetService(GetTrackDataInfoServiceName));
    if (!addinMenu || !getTable) {
        Log("services", "missing");
        return 0;
    }
    getTable(&table);
    // Add-in 2 registers one export item and stops; its ExportOne logs "export2".
    if (ADDIN_ID == 2) {
        Log("add_export2", addinMenu(apExportMenu, "adExport2", "Export 2", &ExportOne, aiNone, nullptr));
        return 0;
    }
    // May be null when the variable is unset; it goes to both picture entries as it is.
    const char* image = std::getenv("SORVANE_TEST_ADDIN_IMAGE");
    Log("add_export1", addinMenu(apExportMenu, "adExport1", "Export 1", &ExportOne, aiNone, nullptr));
    Log("add_import", addinMenu(apImportMenu, "adImport", "Import", &ImportOne, aiNone, nullptr));
    Log("add_function", addinMenu(apFunctionMenu, "adProbe", "\x83\x65\x83\x58\x83\x67", &Probe, 7, nullptr));
    Log("add_tagedit", addinMenu(apTagEditMenu, "adAgain", "Add again", &AddAgain, aiNone, nullptr));
    Log("add_settings", addinMenu(apSettingsMenu, nullptr, "Remove first", &DeleteFirst, aiNone, nullptr));
    Log("add_tool", addinMenu(apToolButton, nullptr, "Tool", &ToolPlain, aiNone, nullptr));
    Log("add_tool_icon", addinMenu(apToolButton, "adToolIcon", "Picture", &ToolPlain, aiIcon, const_cast<char*>(image)));
    Log("add_tool_bitmap", addinMenu(apToolButton, nullptr, "Clear picture", &ToolPlain, aiBitmap, const_cast<char*>(image)));
    Log("add_hidden", addinMenu(9, "adHidden", "Hidden", &Hidden, aiNone, nullptr));
    // Names the host refuses: in use by the window, in use by this add-in, no identifier.
    Log("add_taken", addinMenu(apExportMenu, "miSave", "x", &ExportOne, aiNone, nullptr));
    // Reuses the identifier registered as "adExport1" above, so its return shows how the host
    // treats a duplicate within one add-in.
    Log("add_again", addinMenu(apExportMenu, "adExport1", "x", &ExportOne, aiNone, nullptr));
    Log("add_bad", addinMenu(apExportMenu, "1st item", "x", &ExportOne, aiNone, nullptr));
    return 0;
}

int32_t GetLibInfo(int32_t index, char* buffer, int32_t maxLength) {
    std::string text;
    switch (index) {
        case LibInfoVersion:
            text = "1.0";
            break;
        case LibInfoDescription:
            text = ADDIN_ID == 1 ? "Add-in tags" : "Add-in two";
            break;
        case LibInfoExtensions:
            text = ADDIN_ID == 1 ? ".adn" : "";
            break;
        case LibInfoAuthor:
            text = "Sorvane tests";
            break;
        default:
            return 0;
    }
    // Add-in 2's empty extension list returns 0 and leaves the buffer as it was.
    if (text.empty() || maxLength <= 0) return 0;
    // Copies at most maxLength-1 bytes and always terminates: ".adn" with maxLength 3 writes ".a"
    // and returns 2.
    const size_t n = std::min(text.size(), static_cast<size_t>(maxLength - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

int32_t ShowConfig() {
    return -1;
}

int32_t GetTagInfo(const char16_t* /*fileName*/, TTagInfo* values, int32_t count) {
    // Needs room for all three records; with less it writes nothing and returns 0.
    if (count < 3) return 0;
    TTagInfoRec* recs = *values;
    recs[0] = Record("title");
    std::memcpy(recs[0].Value, "adn", 3);
    recs[1] = Record("tempo");
    const double tempo = 90.0;
    std::memcpy(recs[1].Value, &tempo, sizeof tempo);
    recs[2] = Record("locked");
    std::memcpy(recs[2].Value, "fixed", 5);
    return 3;
}

// Saving does nothing and reports 0, so these files never change on disk.
int32_t SetTagInfo(const char16_t* /*fileName*/, TTagInfo* /*values*/) {
    return 0;
}

// Fills at most `count` entries in kFields order, so count 2 yields title and tempo; Name and
// Caption are the same text, Editable is -1 for an editable field and 0 otherwise, and the return
// is the number filled.
int32_t GetTagFieldInfo(TTagFieldList* fields, int32_t count) {
    int32_t n = 0;
    for (const FieldDef& f : kFields) {
        if (n >= count) break;
        TTagFieldRec& rec = (*fields)[n++];
        SetFixedText(rec.Name, TagNameSize, f.name, std::strlen(f.name));
        SetFixedText(rec.Caption, TagNameSize, f.name, std::strlen(f.name));
        rec.ValueType = f.type;
        rec.Editable = f.editable ? -1 : 0;
        rec.Visible = -1;
        rec.ExtraData = nullptr;
    }
    return n;
}
