/*
 * Loads the plug-in library once and calls its exports with record arrays laid out the way the
 * host passes them. It builds MP4 boxes by hand as big-endian byte strings, and it runs ffmpeg,
 * ffprobe and a Python mutagen script through Shell, parsing their JSON output into maps. ReadTags
 * asks FieldType how to decode each record; FieldType fetches the plug-in's field descriptors once
 * and caches each field's value type by name. SetTags and WriteRecords fill a counted array, hand
 * its address to SetTagInfo and free it afterwards.
 */
#include "Mp4TestSupport.h"

#include <dlfcn.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "TestSupport.h"

namespace sorv::test::mp4 {

Plugin& LoadedPlugin() {
    // The static is built only once, so a failed load is not retried: every later call finds the
    // same null handle and throws again.
    static Plugin plugin("mp4tag.so");
    if (!plugin.handle) throw std::runtime_error("cannot load mp4tag.so: " + plugin.error);
    return plugin;
}

std::string Read::Text(const std::string& name) const {
    auto it = values.find(name);
    // A field that is missing, or that holds another type, gives a visible sentinel instead of an
    // empty value, so a failing comparison shows why it failed.
    return it != values.end() && std::holds_alternative<std::string>(it->second) ? std::get<std::string>(it->second)
                                                                                 : "<missing " + name + ">";
}
int32_t Read::Int(const std::string& name) const {
    auto it = values.find(name);
    // For example, a field stored as text gives -999999 here rather than 0.
    return it != values.end() && std::holds_alternative<int32_t>(it->second) ? std::get<int32_t>(it->second) : -999999;
}
double Read::Float(const std::string& name) const {
    auto it = values.find(name);
    return it != values.end() && std::holds_alternative<double>(it->second) ? std::get<double>(it->second) : -1.0;
}

// The value types of the plug-in's fields, as its descriptors declare them.
static int32_t FieldType(const std::string& name) {
    static std::map<std::string, int32_t> types;
    // The cache fills on the first call; if the plug-in reports no fields, the map stays empty and
    // is queried again on the next call.
    if (types.empty()) {
        TTagFieldRec* fields = AllocCountedArray<TTagFieldRec>(32);
        const int32_t n = LoadedPlugin().GetTagFieldInfo(&fields, 32);
        for (int32_t i = 0; i < n; ++i) types[fields[i].Name] = fields[i].ValueType;
        FreeCountedArray(fields);
    }
    auto it = types.find(name);
    // Names the plug-in did not declare are decoded as text.
    return it == types.end() ? tvText : it->second;
}

Read ReadTags(const fs::path& file) {
    Read r;
    TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(32);
    const std::u16string name = Utf16(file.string());
    // The result may be negative on failure or larger than 32; the loop below reads no more than
    // the 32 allocated records and none when the result is negative.
    r.result = LoadedPlugin().GetTagInfo(name.c_str(), &records, 32);
    for (int32_t i = 0; i < std::min(r.result, 32); ++i) {
        // Name is a fixed-size field that need not end in a terminator, so its length is bounded
        // by TagNameSize.
        const std::string n(records[i].Name, FixedTextLength(records[i].Name, TagNameSize));
        const TTagVariant v = ValueToVariant(records[i].Value, FieldType(n));
        // Copies whichever alternative the decoded variant holds into the Value variant; any other
        // kind is dropped.
        if (auto* s = std::get_if<std::string>(&v)) r.values[n] = *s;
        if (auto* x = std::get_if<int32_t>(&v)) r.values[n] = *x;
        if (auto* d = std::get_if<double>(&v)) r.values[n] = *d;
    }
    FreeCountedArray(records);
    return r;
}

std::vector<TTagInfoRec> ReadRecords(const fs::path& file) {
    TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(32);
    const std::u16string name = Utf16(file.string());
    const int32_t n = LoadedPlugin().GetTagInfo(name.c_str(), &records, 32);
    // Clamps the count to 0..32: a result of -1 gives an empty vector, and 40 gives 32 records.
    std::vector<TTagInfoRec> out(records, records + std::max(0, std::min(n, 32)));
    FreeCountedArray(records);
    return out;
}

int32_t WriteRecords(const fs::path& file, std::vector<TTagInfoRec> records) {
    TTagInfoRec* array = AllocCountedArray<TTagInfoRec>(int32_t(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        array[i] = records[i];
        // Every record goes out with its flag byte cleared, whatever ReadRecords returned.
        SetTagFlags(array[i], 0);
    }
    const std::u16string name = Utf16(file.string());
    const int32_t result = LoadedPlugin().SetTagInfo(name.c_str(), &array);
    FreeCountedArray(array);
    return result;
}

TTagInfoRec* FindRecord(std::vector<TTagInfoRec>& records, const std::string& name) {
    for (TTagInfoRec& r : records)
        if (name == r.Name) return &r;
    return nullptr;
}

void SetRecordText(TTagInfoRec& record, const std::string& text) {
    SetFixedText(reinterpret_cast<char*>(record.Value), TagValueSize, text.data(), text.size());
}

int32_t SetTags(const fs::path& file, const std::vector<std::pair<std::string, Value>>& values) {
    // Two extra slots hold the host's own fields, which follow the caller's values.
    TTagInfoRec* records = AllocCountedArray<TTagInfoRec>(int32_t(values.size()) + 2);
    int i = 0;
    for (const auto& [name, value] : values) {
        TTagInfoRec& r = records[i++];
        SetFixedText(r.Name, TagNameSize, name.data(), name.size());
        if (auto* s = std::get_if<std::string>(&value))
            SetFixedText(reinterpret_cast<char*>(r.Value), TagValueSize, s->data(), s->size());
        // Integer and double values are copied as raw bytes to the start of Value.
        if (auto* x = std::get_if<int32_t>(&value)) std::memcpy(r.Value, x, sizeof *x);
        if (auto* d = std::get_if<double>(&value)) std::memcpy(r.Value, d, sizeof *d);
    }
    // The host's own fields arrive too and must be ignored.
    SetFixedText(records[i].Name, TagNameSize, "filename", 8);
    SetFixedText(reinterpret_cast<char*>(records[i].Value), TagValueSize, "x.m4a", 5);
    // The charset record carries only a name; its value is left as the array was allocated.
    SetFixedText(records[i + 1].Name, TagNameSize, "charset", 7);
    const std::u16string name = Utf16(file.string());
    const int32_t result = LoadedPlugin().SetTagInfo(name.c_str(), &records);
    FreeCountedArray(records);
    return result;
}

fs::path MakeAac(const fs::path& dir, const std::string& name, const std::string& extra, double seconds) {
    const fs::path out = dir / name;
    int status = 0;
    // Generates a 440 Hz stereo sine of the given length as 64 kbit/s AAC; `extra` lands just
    // before the output name, so it can add output options such as metadata.
    Shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=" + std::to_string(seconds) +
              ":sample_rate=44100' -ac 2 -c:a aac -b:a 64k " + extra + " " + Quote(out) + " 2>&1",
          &status);
    // ffmpeg's stderr is merged into its stdout, and a nonzero status or a missing output file
    // both throw.
    if (status != 0 || !fs::exists(out)) throw std::runtime_error("ffmpeg could not make " + name);
    return out;
}

std::map<std::string, std::string> ProbeTags(const fs::path& file) {
    std::map<std::string, std::string> tags;
    const std::string json = Shell("ffprobe -v error -show_entries format_tags -of json " + Quote(file));
    const QJsonObject t =
        QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()["format"].toObject()["tags"].toObject();
    for (auto it = t.begin(); it != t.end(); ++it)
        tags[it.key().toLower().toStdString()] = it.value().toString().toStdString();
    return tags;
}

std::map<std::string, std::string> MutagenTags(const fs::path& file) {
    static const char* script = R"PY(
import json, sys
from mutagen.mp4 import MP4
f = MP4(sys.argv[1])
out = {}
for k, v in (f.tags or {}).items():
    if not isinstance(v, list): v = [v]
    def one(x):
        if isinstance(x, tuple): return "%d/%d" % x
        if isinstance(x, bytes): return "bytes:%d" % len(x)
        if isinstance(x, bool): return str(x)
        return str(x)
    if k == "covr": out[k] = ",".join(str(len(c)) for c in v)
    elif k.startswith("----"): out[k] = "|".join(bytes(x).decode("utf-8", "replace") for x in v)
    else: out[k] = "|".join(one(x) for x in v)
out["@length"] = "%.3f" % f.info.length
print(json.dumps(out))
)PY";
    std::map<std::string, std::string> tags;
    const std::string json = Shell("/usr/bin/python3 -c '" + std::string(script) + "' " + Quote(file) + " 2>&1");
    const QJsonObject t = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    // Output that does not parse as a JSON object, for example a Python traceback, is kept whole
    // under "@error".
    if (t.isEmpty()) tags["@error"] = json;
    for (auto it = t.begin(); it != t.end(); ++it) tags[it.key().toStdString()] = it.value().toString().toStdString();
    return tags;
}

std::string U32(uint32_t v) {
    // Most significant byte first: 0x01020304 gives the bytes 01 02 03 04.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string U16(uint32_t v) {
    return {char(v >> 8), char(v)};
}
std::string Box(const std::string& type, const std::string& body) {
    // The size counts the 8-byte header, so a 4-byte body gives a size of 12.
    return U32(uint32_t(body.size() + 8)) + type + body;
}
std::string FullBox(const std::string& type, const std::string& body) {
    // The four zero bytes are the version and flags word.
    return Box(type, U32(0) + body);
}
std::string DataItem(const std::string& type, uint32_t flags, const std::string& value) {
    // The data box body is the flags word, a zero word, and then the raw value.
    return Box(type, Box("data", U32(flags) + U32(0) + value));
}
std::string TextItem(const std::string& type, const std::string& text) {
    return DataItem(type, 1, text);
}
std::string Ilst(const std::string& items) {
    return Box("ilst", items);
}

std::string Udta(const std::string& ilst, uint32_t padding, const std::string& moreUdta) {
    // The hdlr body is a zero word, "mdir" and "appl", then ten zero bytes.
    const std::string hdlr = FullBox("hdlr", U32(0) + "mdirappl" + std::string(10, '\0'));
    std::string meta = hdlr + ilst;
    // The padding count is the whole free box including its 8-byte header: 16 gives a free box
    // with 8 zero bytes.
    if (padding) meta += U32(padding) + "free" + std::string(padding - 8, '\0');
    return Box("udta", FullBox("meta", meta) + moreUdta);
}

std::string Trak(uint32_t timeScale, uint32_t duration, const std::vector<uint32_t>& chunks, uint16_t channels,
                 uint16_t rate, const std::string& handler, bool co64) {
    // A version-0 mdhd: creation and modification times of zero, the time scale, the duration,
    // then a zero word.
    const std::string mdhd = FullBox("mdhd", U32(0) + U32(0) + U32(timeScale) + U32(duration) + U32(0));
    const std::string hdlr = FullBox("hdlr", U32(0) + handler + std::string(12, '\0') + "x");
    // The sample entry holds 6 reserved bytes, data reference index 1, 8 reserved bytes, the
    // channel count, a sample size of 16, 4 zero bytes, and the rate as a 16-bit integer part with
    // a zero fraction.
    const std::string entry = Box("mp4a", std::string(6, '\0') + U16(1) + std::string(8, '\0') + U16(channels) +
                                              U16(16) + U32(0) + U16(rate) + U16(0));
    const std::string stsd = FullBox("stsd", U32(1) + entry);
    std::string table = U32(uint32_t(chunks.size()));
    // In a co64 table each offset has a zero high word, so the offsets given stay below 4 GiB.
    for (uint32_t c : chunks) table += co64 ? U32(0) + U32(c) : U32(c);
    const std::string stco = FullBox(co64 ? "co64" : "stco", table);
    // The track holds only mdia/minf/stbl with stsd and the chunk table; there is no tkhd and no
    // sample size or time table.
    return Box("trak", Box("mdia", mdhd + hdlr + Box("minf", Box("stbl", stsd + stco))));
}

std::string Moov(const std::string& children) {
    return Box("moov", children);
}

std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Sorted because directory_iterator returns entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sorv::test::mp4
