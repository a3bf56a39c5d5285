#pragma once
// Helpers of the mp4tag tests: the plug-in loaded the way the host loads it, boxes built
// by hand, and the external readers (ffmpeg, ffprobe, mutagen) the results are checked with.
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "PluginTestSupport.h"
#include "TagEditorLibConsts.h"

namespace sorv::test::mp4 {

namespace fs = std::filesystem;

// mp4tag.so opened with dlopen from the build's bin/plugins.
using Plugin = PluginLibrary;
Plugin& LoadedPlugin();

using Value = std::variant<int32_t, double, std::string>;
struct Read {
    int32_t result = 0;
    std::map<std::string, Value> values;
    std::string Text(const std::string& name) const;
    int32_t Int(const std::string& name) const;
    double Float(const std::string& name) const;
};

// GetTagInfo through the export, with a host-allocated array of 32 records.
Read ReadTags(const fs::path& file);
// GetTagInfo's records as they are, and SetTagInfo on records given as they are (the
// flag byte cleared, as the host sends them).
std::vector<TTagInfoRec> ReadRecords(const fs::path& file);
int32_t WriteRecords(const fs::path& file, std::vector<TTagInfoRec> records);
TTagInfoRec* FindRecord(std::vector<TTagInfoRec>& records, const std::string& name);
void SetRecordText(TTagInfoRec& record, const std::string& text);
// SetTagInfo through the export; each value is stored with the layout of its field.
int32_t SetTags(const fs::path& file, const std::vector<std::pair<std::string, Value>>& records);

// Makes an AAC file with ffmpeg: `extra` goes between the input and the output name.
fs::path MakeAac(const fs::path& dir, const std::string& name, const std::string& extra, double seconds = 1.0);
// ffprobe's format tags, lower-cased keys.
std::map<std::string, std::string> ProbeTags(const fs::path& file);
// mutagen's view: key -> text ("covr" gives the image sizes, numbers as "a/b").
std::map<std::string, std::string> MutagenTags(const fs::path& file);

// Boxes built by hand, big-endian.
std::string U32(uint32_t v);
std::string U16(uint32_t v);
std::string Box(const std::string& type, const std::string& body);
std::string FullBox(const std::string& type, const std::string& body);  // version 0, flags 0
std::string TextItem(const std::string& type, const std::string& text);
std::string DataItem(const std::string& type, uint32_t flags, const std::string& value);
std::string Ilst(const std::string& items);
// udta/meta(hdlr, ilst [, padding]).
std::string Udta(const std::string& ilst, uint32_t padding = 0, const std::string& moreUdta = "");
// A minimal audio track: mdhd (time scale, duration), an mp4a sample entry and an
// stco table with the given chunk offsets.
std::string Trak(uint32_t timeScale, uint32_t duration, const std::vector<uint32_t>& chunks, uint16_t channels = 2,
                 uint16_t rate = 44100, const std::string& handler = "soun", bool co64 = false);
std::string Moov(const std::string& children);

std::vector<std::string> Files(const fs::path& dir);  // names in a folder, sorted

}  // namespace sorv::test::mp4
