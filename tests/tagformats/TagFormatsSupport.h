#pragma once
// Helpers of the tagformats tests: the plug-in loaded with dlopen as the host loads it,
// a host-like read/edit/save through its exports, and the external readers (mutagen,
// ffmpeg) the results are checked with.
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "PluginTestSupport.h"
#include "TagEditorLibConsts.h"

namespace sorv::test::tagformats {

namespace fs = std::filesystem;

using Plugin = PluginLibrary;
Plugin& LoadedPlugin();

// One GetTagInfo: the records as the host keeps them.
struct Read {
    int32_t result = 0;
    std::vector<TTagInfoRec> records;
    const TTagInfoRec* Find(const std::string& name) const;
    std::string Bytes(const std::string& name) const;  // text value bytes
    std::string Text(const std::string& name) const;   // as UTF-8, by the charset
    int32_t Int(const std::string& name) const;
    double Float(const std::string& name) const;
    bool Truncated(const std::string& name) const;
    int32_t Charset() const { return Int("charset"); }
};
Read ReadTags(const fs::path& file);

// A save as the host does it: every record read back, flags cleared, with `texts`
// (UTF-8, stored in the track's charset) and `ints` changed, and the charset replaced
// when `charset` is 0, 1 or 3. Returns SetTagInfo's result.
int32_t SaveTags(const fs::path& file, const std::map<std::string, std::string>& texts,
                 const std::map<std::string, int32_t>& ints = {}, int32_t charset = -1);
// SetTagInfo with records as given.
int32_t SetRecords(const fs::path& file, const std::vector<TTagInfoRec>& records);
TTagInfoRec TextRecord(const std::string& name, const std::string& bytes);
TTagInfoRec IntRecord(const std::string& name, int32_t value);

// mutagen's view of the file's tags: ID3 frames by their hash key ("TIT2", "COMM::eng",
// "APIC:", "PRIV:owner:…") with "@enc" for the encoding and "@sjis" for Latin-1 text
// read as code page 932; Vorbis and APE fields by upper-case name; "@pictures" for FLAC.
// `id3` forces reading the ID3 tag (mutagen.id3.ID3).
std::map<std::string, std::string> Mutagen(const fs::path& file, bool id3 = false);

// A copy of a corpus file in `dir`, writable.
fs::path CopyCorpus(const std::string& relative, const fs::path& dir);
std::string Utf8ToSjis(const std::string& utf8);
std::string SjisToUtf8(const std::string& sjis);

}  // namespace sorv::test::tagformats
