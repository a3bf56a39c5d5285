/*
 * These helpers drive the plug-in the way the host does. ReadTags loads the shared plug-in once
 * and copies the returned records into a Read, whose lookups decode values by the file's charset
 * record. SaveTags reads the file first, then sends every read record back through SetRecords with
 * flags cleared. Along the way it replaces the given texts and ints, re-encodes text when the
 * charset changes, and appends a filename record. The Mutagen and ffprobe helpers check the
 * results independently by running external programs through Shell.
 */
#include "TagFormatsSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>

#include "Cp932.h"
#include "LegacyText.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {

// The plug-in is loaded once, on first use, and shared by every test. The check is an EXPECT
// rather than an ASSERT, so a failed load is reported on each call while the test keeps running.
Plugin& LoadedPlugin() {
    static Plugin p("tagformats.so");
    EXPECT_NE(p.handle, nullptr) << p.error;
    return p;
}

const TTagInfoRec* Read::Find(const std::string& name) const {
    for (const TTagInfoRec& r : records)
        if (name == std::string(r.Name, FixedTextLength(r.Name, TagMaxNameLength + 1))) return &r;
    return nullptr;
}

std::string Read::Bytes(const std::string& name) const {
    const TTagInfoRec* r = Find(name);
    // "<missing>" lets tests tell an absent record apart from an empty value.
    return r ? std::get<std::string>(ValueToVariant(r->Value, tvText)) : std::string("<missing>");
}

std::string Read::Text(const std::string& name) const {
    const std::string b = Bytes(name);
    // Charset 0 decodes as code page 932 and 3 as code page 1252. Any other value, including
    // INT32_MIN when there is no charset record, passes the bytes through as UTF-8.
    return Charset() == 0 ? SjisToUtf8(b) : Charset() == 3 ? sorv::tagformats::Cp1252ToUtf8(b) : b;
}

int32_t Read::Int(const std::string& name) const {
    const TTagInfoRec* r = Find(name);
    // INT32_MIN marks an absent record, just as -1.0 does in Float below.
    return r ? std::get<int32_t>(ValueToVariant(r->Value, tvInteger)) : INT32_MIN;
}

double Read::Float(const std::string& name) const {
    const TTagInfoRec* r = Find(name);
    return r ? std::get<double>(ValueToVariant(r->Value, tvFloat)) : -1.0;
}

bool Read::Truncated(const std::string& name) const {
    const TTagInfoRec* r = Find(name);
    return r && (GetTagFlags(*r) & TagFlagTruncated);
}

Read ReadTags(const fs::path& file) {
    Read out;
    TTagInfoRec* array = AllocCountedArray<TTagInfoRec>(32);
    // GetTagInfo returns the number of records it filled, or 0 on failure. Copying stops at the 32
    // allocated records, and a negative result copies none.
    out.result = LoadedPlugin().GetTagInfo(Utf16(file.string()).c_str(), &array, 32);
    for (int i = 0; i < out.result && i < 32; ++i) out.records.push_back(array[i]);
    FreeCountedArray(array);
    return out;
}

TTagInfoRec TextRecord(const std::string& name, const std::string& bytes) {
    TTagInfoRec r;
    // Zeroing the record leaves its flags and any unused value bytes at 0.
    std::memset(&r, 0, sizeof r);
    SetFixedText(r.Name, TagNameSize, name.data(), name.size());
    SetFixedText(reinterpret_cast<char*>(r.Value), TagValueSize, bytes.data(), bytes.size());
    return r;
}

TTagInfoRec IntRecord(const std::string& name, int32_t value) {
    TTagInfoRec r;
    std::memset(&r, 0, sizeof r);
    SetFixedText(r.Name, TagNameSize, name.data(), name.size());
    // The int32 is stored raw, in host byte order, in the first four bytes of Value.
    std::memcpy(r.Value, &value, sizeof value);
    return r;
}

int32_t SetRecords(const fs::path& file, const std::vector<TTagInfoRec>& records) {
    TTagInfoRec* array = AllocCountedArray<TTagInfoRec>(static_cast<int32_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) array[i] = records[i];
    // SetTagInfo receives the address of the array pointer.
    const int32_t r = LoadedPlugin().SetTagInfo(Utf16(file.string()).c_str(), &array);
    FreeCountedArray(array);
    return r;
}

namespace {
std::string Encode(const std::string& utf8, int32_t charset) {
    // Encode is the inverse of the decoding in Read::Text, using the same charset numbers.
    return charset == 0 ? Utf8ToSjis(utf8) : charset == 3 ? sorv::tagformats::Utf8ToCp1252(utf8) : utf8;
}

bool IsText(const std::string& name) {
    for (const char* n : {"title", "artist", "album", "albumartist", "track", "year", "genre", "comment", "composer"})
        if (name == n) return true;
    return false;
}
}  // namespace

int32_t SaveTags(const fs::path& file, const std::map<std::string, std::string>& texts,
                 const std::map<std::string, int32_t>& ints, int32_t charset) {
    const Read before = ReadTags(file);
    // If the read fails, -999 is returned without writing anything. Names in texts or ints that
    // the read did not return are never added.
    if (before.result <= 0) return -999;
    // A negative charset argument keeps the file's current charset.
    const int32_t cs = charset >= 0 ? charset : before.Charset();
    std::vector<TTagInfoRec> records;
    for (TTagInfoRec r : before.records) {
        SetTagFlags(r, 0);
        const std::string name(r.Name);
        // Precedence is given texts, then ints, then the charset record, then re-encoding. A text
        // edit therefore wins even over a charset change.
        if (auto it = texts.find(name); it != texts.end()) {
            r = TextRecord(name, Encode(it->second, cs));
        } else if (auto jt = ints.find(name); jt != ints.end()) {
            r = IntRecord(name, jt->second);
        } else if (name == "charset") {
            r = IntRecord(name, cs);
        } else if (cs != before.Charset() && r.Value[0] && IsText(name)) {
            // The host's conversion command re-encodes every text to the new charset.
            const std::string text = before.Text(name);
            r = TextRecord(name, Encode(text, cs));
        }
        records.push_back(r);
    }
    // A filename record holding the file's base name is added after all the read records.
    records.push_back(TextRecord("filename", file.filename().string()));
    return SetRecords(file, records);
}

std::map<std::string, std::string> Mutagen(const fs::path& file, bool id3) {
    static const char* script = R"PY(
import json, sys
import mutagen
from mutagen.id3 import ID3
path, force = sys.argv[1], sys.argv[2] == "1"
out = {}
try:
    if force:
        tags = ID3(path); f = None
    else:
        f = mutagen.File(path); tags = f.tags if f is not None else None
except Exception as e:
    tags = None; f = None; out["@error"] = str(e)
if tags is not None and hasattr(tags, "getall"):
    out["@version"] = "%d.%d" % tuple(tags.version[:2])
    for fr in tags.values():
        k = fr.HashKey
        if hasattr(fr, "text") and not hasattr(fr, "data"):
            txt = fr.text if isinstance(fr.text, list) else [fr.text]
            out[k] = "|".join(str(x) for x in txt)
            enc = int(getattr(fr, "encoding", 3))
            out[k + "@enc"] = str(enc)
            if enc == 0:
                out[k + "@sjis"] = "|".join(str(x).encode("latin-1").decode("cp932", "replace") for x in txt)
        elif hasattr(fr, "data"):
            out[k] = "bytes:%d" % len(fr.data)
        else:
            out[k] = str(fr)
elif tags is not None:
    for k in tags.keys():
        v = tags[k]
        kind = getattr(v, "kind", None)
        if kind is not None and kind != 0:
            out[k.upper()] = "bytes:%d" % len(v.value)
        elif isinstance(v, list):
            out[k.upper()] = "|".join(str(x) for x in v)
        else:
            out[k.upper()] = "|".join(str(v).split("\0"))
if f is not None and hasattr(f, "pictures"):
    out["@pictures"] = str(len(f.pictures))
print(json.dumps(out))
)PY";
    std::map<std::string, std::string> tags;
    // stderr is merged into the output, so a Python error produces text that is not JSON.
    const std::string json =
        Shell("/usr/bin/python3 -c '" + std::string(script) + "' " + Quote(file) + (id3 ? " 1" : " 0") + " 2>&1");
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    // On non-JSON output, the raw text is kept under "@error". doc.object() is then empty, so that
    // is the only entry.
    if (!doc.isObject()) tags["@error"] = json;
    const QJsonObject t = doc.object();
    // Only string values survive, because toString turns any other JSON value into an empty
    // string.
    for (auto it = t.begin(); it != t.end(); ++it) tags[it.key().toStdString()] = it.value().toString().toStdString();
    return tags;
}

fs::path CopyCorpus(const std::string& relative, const fs::path& dir) {
    const fs::path from = CorpusDir() / "other" / relative;
    const fs::path to = dir / from.filename();
    // An existing copy is overwritten, so repeated calls into the same directory still succeed.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Owner read and write are added so that SaveTags can rewrite the copy even when the corpus
    // file is read-only.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return to;
}

std::string Utf8ToSjis(const std::string& utf8) {
    return sorv::tagformats::Utf8ToCp932(utf8);
}

std::string SjisToUtf8(const std::string& sjis) {
    return sorv::tagformats::Cp932ToUtf8(sjis);
}

}  // namespace sorv::test::tagformats
