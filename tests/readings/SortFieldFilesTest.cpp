// The five sort fields in every format the tag plug-ins write them to, end to end through
// sorvane-cli on files made by ffmpeg, with mutagen and kid3-cli as the other writers and
// mutagen as the other reader; and the readings command on such files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <map>

#include "PluginTestSupport.h"
#include "TestSupport.h"

namespace sorv::test {
namespace {

namespace fs = std::filesystem;

// One file type under test: the sort keys are in the same order as kFields and kValues, and writer
// picks the branch of the mutagen script below that reads and writes them.
struct Format {
    const char* ext;
    const char* codec;                // ffmpeg's options for the audio
    std::array<const char*, 5> keys;  // titlesort ... composersort as mutagen names them
    const char* writer;               // how mutagen writes them: id3, mp4, vorbis, ape, asf
};

// gtest prints a parameter with this, so a failing case shows only the extension.
void PrintTo(const Format& format, std::ostream* os) {
    *os << format.ext;
}

constexpr std::array<const char*, 5> kId3{"TSOT", "TSOP", "TSOA", "TSO2", "TSOC"};
constexpr std::array<const char*, 5> kVorbis{"TITLESORT", "ARTISTSORT", "ALBUMSORT", "ALBUMARTISTSORT", "COMPOSERSORT"};
// Later tests take entries by index (0 is m4a, 1 is mp3, 2 is flac), so a new format goes at the
// end. Vorbis key names also serve the APE tags of wv and tta, because the script upper-cases APE
// keys.
const Format kFormats[] = {
    {"m4a", "-c:a aac", {"sonm", "soar", "soal", "soaa", "soco"}, "mp4"},
    {"mp3", "-c:a libmp3lame", kId3, "id3"},
    {"flac", "-c:a flac", kVorbis, "vorbis"},
    {"ogg", "-c:a libvorbis", kVorbis, "vorbis"},
    {"opus", "-c:a libopus", kVorbis, "vorbis"},
    {"wv", "-c:a wavpack", kVorbis, "ape"},
    {"wma",
     "-c:a wmav2",
     {"WM/TitleSortOrder", "WM/ArtistSortOrder", "WM/AlbumSortOrder", "WM/AlbumArtistSortOrder",
      "WM/ComposerSortOrder"},
     "asf"},
    // ffmpeg puts an APE tag on TrueAudio; the plug-in writes into the tag the file has.
    {"tta", "-c:a tta", kVorbis, "ape"},
    {"aiff", "-c:a pcm_s16be", kId3, "id3"},
    {"wav", "-c:a pcm_s16le", kId3, "id3"},
};

// Paired with kValues by index. The values mix kana, spaces, half-width kana with Latin,
// punctuation and hiragana, and each must come back byte for byte: half-width kana are not widened
// on the way.
constexpr std::array<const char*, 5> kFields{"titlesort", "artistsort", "albumsort", "albumartistsort", "composersort"};
constexpr std::array<const char*, 5> kValues{"トウキョウジヘン", "シイナ リンゴ", "ｶﾀｶﾅ ABC", "Mr.Children",
                                             "さかもと りゅういち"};

// stderr is merged into the returned text, so error messages, such as the missing dictionary's,
// can be searched in it.
std::string Cli(const std::string& args, int* status) {
    return Shell(Quote(CliPath()) + " " + args + " 2>&1", status);
}

// The name depends only on the extension, so a second file of the same format in one folder
// replaces the first. extra (such as -metadata options) goes before the output path.
fs::path MakeFile(const fs::path& dir, const Format& format, const std::string& extra = {}) {
    const fs::path file = dir / (std::string("track.") + format.ext);
    int status = 0;
    const std::string out = Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 " +
                                      std::string(format.codec) + " " + extra + " " + Quote(file) + " 2>&1",
                                  &status);
    // EXPECT rather than ASSERT: the path is still returned, and later checks on the missing file
    // fail with their own messages.
    EXPECT_EQ(status, 0) << out;
    return file;
}

// The exit code of a Shell() status.
int ExitCode(int status) {
    // A run ended by a signal gives -1, which cannot be mistaken for the exit codes 1 and 2
    // checked below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// mutagen's view: every text tag by its name as the format stores it (ID3 frame ids, MP4
// atom names, Vorbis and APE keys in upper case, ASF attribute names) with "@enc" for an
// ID3 frame's encoding; "@write" sets the five sort keys first (JSON in argv[3]).
std::map<std::string, std::string> Mutagen(const fs::path& file, const Format& format, const std::string& write = {}) {
    // APE tags are opened with APEv2File so that wv and tta are read through their APE tag. ID3
    // frames are written with encoding 1 and reported with "@enc" so that a later save can be
    // checked for changing the encoding. Several values of one key are joined with "|".
    static const char* script = R"PY(
import json, sys
import mutagen
from mutagen.asf import ASFUnicodeAttribute
from mutagen.id3 import Frames, ID3NoHeaderError
from mutagen.apev2 import APEv2File
path, kind = sys.argv[1], sys.argv[2]
def load():
    return APEv2File(path) if kind == "ape" else mutagen.File(path)
f = load()
if len(sys.argv) > 3:
    values = json.loads(sys.argv[3])
    if f.tags is None:
        f.add_tags()
    for key, value in values.items():
        if kind == "id3":
            f.tags.add(Frames[key](encoding=1, text=[value]))
        elif kind == "asf":
            f.tags[key] = [ASFUnicodeAttribute(value)]
        else:
            f.tags[key] = [value]
    f.save()
    f = load()
out = {}
tags = f.tags
if tags is not None and hasattr(tags, "getall"):
    for fr in tags.values():
        if hasattr(fr, "text") and not hasattr(fr, "data"):
            out[fr.HashKey] = "|".join(str(x) for x in fr.text)
            out[fr.HashKey + "@enc"] = str(int(fr.encoding))
elif tags is not None:
    for k in tags.keys():
        v = tags[k]
        if kind == "asf":
            out[k] = "|".join(str(x.value) for x in v)
        elif isinstance(v, list):
            out[k.upper() if kind in ("vorbis", "ape") else k] = "|".join(str(x) for x in v)
        else:
            out[k.upper()] = str(v)
print(json.dumps(out))
)PY";
    int status = 0;
    // The script is passed inside single quotes, so it must contain none. With stderr merged, a
    // Python traceback is not JSON and the isObject check prints it.
    const std::string json = Shell("/usr/bin/python3 -c '" + std::string(script) + "' " + Quote(file) + " " +
                                       format.writer + (write.empty() ? "" : " " + Quote(write)) + " 2>&1",
                                   &status);
    std::map<std::string, std::string> tags;
    // Output that is not a JSON object leaves the map empty, and each lookup then fails on its
    // own.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    EXPECT_TRUE(doc.isObject()) << json;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        tags[it.key().toStdString()] = it.value().toString().toStdString();
    return tags;
}

// Builds the write argument from the format's key names, e.g. for mp3 {"TSOT":"トウキョウジヘン",...};
// Compact keeps it on one line.
std::string WriteJson(const Format& format) {
    QJsonObject object;
    for (size_t i = 0; i < 5; ++i) object[QString::fromLatin1(format.keys[i])] = QString::fromUtf8(kValues[i]);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The command prints an array with one object per file; only the first file's "fields" object is
// used, and an empty object comes back when nothing parsed.
QJsonObject CliFields(const fs::path& file) {
    int status = 0;
    const std::string json = Cli("tags --json " + Quote(file), &status);
    EXPECT_EQ(status, 0) << json;
    const QJsonArray files = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    return files.isEmpty() ? QJsonObject{} : files[0].toObject()["fields"].toObject();
}

// A missing or non-string field reads as "", so an absent sort field compares unequal to its
// expected value.
std::string Field(const QJsonObject& fields, const char* name) {
    return fields[QString::fromLatin1(name)].toString().toStdString();
}

class SortFieldFiles : public ::testing::TestWithParam<Format> {
protected:
    // Missing external tools skip the test, while an unbuilt CLI is a failure.
    void SetUp() override {
        if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "needs ffmpeg and mutagen";
        ASSERT_TRUE(fs::exists(CliPath())) << "sorvane-cli is not built";
    }
    TempDir dir_;
};

TEST_P(SortFieldFiles, WrittenBySetAndReadBackByMutagen) {
    const Format& format = GetParam();
    const fs::path file = MakeFile(dir_.path(), format);
    std::string args = "set title=東京";
    for (size_t i = 0; i < 5; ++i) args += std::string(" ") + kFields[i] + "=" + Quote(kValues[i]);
    int status = 0;
    const std::string out = Cli(args + " -- " + Quote(file), &status);
    ASSERT_EQ(status, 0) << out;

    const auto tags = Mutagen(file, format);
    const QJsonObject fields = CliFields(file);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(format.keys[i]);
        ASSERT_TRUE(tags.count(format.keys[i]));
        EXPECT_EQ(tags.at(format.keys[i]), kValues[i]);
        EXPECT_EQ(Field(fields, kFields[i]), kValues[i]);
    }
    EXPECT_EQ(Field(fields, "title"), "東京");

    // Emptied, each is gone from the file.
    args = "set";
    for (const char* name : kFields) args += std::string(" ") + name + "=";
    // The comma expression runs the command and then compares its status; "name=" with nothing
    // after the sign empties the field.
    ASSERT_EQ((Cli(args + " -- " + Quote(file), &status), status), 0);
    const auto emptied = Mutagen(file, format);
    // count 0 means the key is gone from the file, not merely empty.
    for (const char* key : format.keys) EXPECT_EQ(emptied.count(key), 0u) << key;
}

TEST_P(SortFieldFiles, WrittenByMutagenReadAndKeptByTheEditor) {
    const Format& format = GetParam();
    const fs::path file = MakeFile(dir_.path(), format);
    // before holds mutagen's own write, with "@enc" entries only for ID3 formats.
    const auto before = Mutagen(file, format, WriteJson(format));
    const QJsonObject fields = CliFields(file);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Field(fields, kFields[i]), kValues[i]) << kFields[i];

    // Another field edited: the sort fields stay as they were (ID3 encoding included).
    int status = 0;
    ASSERT_EQ((Cli("set title=Other -- " + Quote(file), &status), status), 0);
    auto after = Mutagen(file, format);
    for (const char* key : format.keys) {
        // after[key] inserts an empty value for a missing key instead of throwing, so a dropped
        // key shows as a mismatch.
        EXPECT_EQ(after[key], before.at(key)) << key;
        if (before.count(std::string(key) + "@enc")) {
            EXPECT_EQ(after[std::string(key) + "@enc"], before.at(std::string(key) + "@enc")) << key;
        }
    }
}

// Test names end in the extension, for example
// Formats/SortFieldFiles.WrittenBySetAndReadBackByMutagen/mp3.
INSTANTIATE_TEST_SUITE_P(Formats, SortFieldFiles, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.ext); });

// An MP4 sort atom another program wrote stays byte for byte when other fields change.
TEST(SortFieldBytes, AnUneditedMp4SortAtomKeepsItsBytes) {
    if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "needs ffmpeg and mutagen";
    TempDir dir;
    const Format& m4a = kFormats[0];
    const fs::path file = MakeFile(dir.path(), m4a);
    Mutagen(file, m4a, WriteJson(m4a));
    // Finds the first occurrence of the four-character atom name and reads the 32-bit big-endian
    // size just before it; e.g. size bytes 00 00 00 2A give the 42 bytes starting at the size
    // field. It returns empty when the name is absent or has fewer than four bytes before it.
    const auto atom = [&](const char* name) {
        const std::string bytes = ReadFileBytes(file);
        const size_t at = bytes.find(name);
        if (at == std::string::npos || at < 4) return std::string();
        const auto size =
            static_cast<size_t>(static_cast<uint8_t>(bytes[at - 4]) << 24 | static_cast<uint8_t>(bytes[at - 3]) << 16 |
                                static_cast<uint8_t>(bytes[at - 2]) << 8 | static_cast<uint8_t>(bytes[at - 1]));
        return bytes.substr(at - 4, size);
    };
    std::array<std::string, 5> before;
    for (size_t i = 0; i < 5; ++i) before[i] = atom(m4a.keys[i]);
    int status = 0;
    ASSERT_EQ((Cli("set title=Other titlesort=アザー -- " + Quote(file), &status), status), 0);
    // Only sonm was edited, so it alone may differ; the other four atoms must keep their bytes.
    EXPECT_NE(atom("sonm"), before[0]);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_FALSE(before[i].empty());
        EXPECT_EQ(atom(m4a.keys[i]), before[i]) << m4a.keys[i];
    }
}

// kid3-cli names the sort fields as the editor does in MP4, ID3v2, Vorbis and APE files.
TEST(SortFieldKid3, WrittenByKid3ReadByTheEditor) {
    // command -v prints nothing when kid3-cli is absent, so empty output means skip.
    if (!HaveFfmpeg() || Shell("command -v kid3-cli").empty()) GTEST_SKIP() << "needs ffmpeg and kid3-cli";
    const char* frames[] = {"Sort Name", "Sort Artist", "Sort Album", "Sort Album Artist", "Sort Composer"};
    for (const Format& format : kFormats) {
        const std::string ext = format.ext;
        // Only formats whose sort frames kid3-cli names as the editor does are tried.
        if (ext != "m4a" && ext != "mp3" && ext != "flac" && ext != "wv") continue;
        SCOPED_TRACE(ext);
        TempDir dir;
        const fs::path file = MakeFile(dir.path(), format);
        std::string command = "kid3-cli";
        for (size_t i = 0; i < 5; ++i)
            command += " -c " + Quote(std::string("set '") + frames[i] + "' '" + kValues[i] + "'");
        int status = 0;
        const std::string out = Shell(command + " -c save " + Quote(file) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        const QJsonObject fields = CliFields(file);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Field(fields, kFields[i]), kValues[i]) << kFields[i];
    }
}

// The readings command on files: the preview rows, the fill of empty sort fields only,
// overwriting in hiragana, and a dictionary that is not there.
TEST(ReadingsCommand, FillsTheSortFieldsOfFiles) {
    if (!HaveFfmpeg() || !HaveMutagen()) GTEST_SKIP() << "needs ffmpeg and mutagen";
    TempDir dir;
    const fs::path mp3 =
        MakeFile(dir.path(), kFormats[1], "-metadata title=夜に駆ける -metadata artist=YOASOBI -metadata album=東京");
    const fs::path flac = dir / "b.flac";
    // Renamed to b.flac; this path appears verbatim in the dry-run lines below.
    fs::rename(MakeFile(dir.path(), kFormats[2], "-metadata title=糸 -metadata artist=中島みゆき"), flac);
    int status = 0;
    // albumsort is set first so the fill run must leave it; the bytes are taken after this write
    // so the dry run can be shown to write nothing.
    ASSERT_EQ((Cli("set albumsort=トーキョー -- " + Quote(mp3), &status), status), 0);
    const std::string before = ReadFileBytes(mp3);

    std::string out = Cli("readings --dry-run " + Quote(mp3) + " " + Quote(flac), &status);
    EXPECT_EQ(status, 0) << out;
    // One tab-separated line per row: path, field, text, reading. No row for album (its sort field
    // is already set) or for YOASOBI, which reads as itself.
    EXPECT_EQ(out, mp3.string() + "\ttitlesort\t夜に駆ける\tヨルニカケル\n" + flac.string() +
                       "\ttitlesort\t糸\tイト\n" + flac.string() + "\tartistsort\t中島みゆき\tナカジマミユキ\n");
    EXPECT_EQ(ReadFileBytes(mp3), before);

    out = Cli("readings " + Quote(mp3) + " " + Quote(flac), &status);
    EXPECT_EQ(status, 0) << out;
    auto id3 = Mutagen(mp3, kFormats[1]);
    EXPECT_EQ(id3["TSOT"], "ヨルニカケル");
    EXPECT_EQ(id3["TSOA"], "トーキョー");  // not empty: kept
    EXPECT_EQ(id3.count("TSOP"), 0u);      // YOASOBI reads as itself
    auto vorbis = Mutagen(flac, kFormats[2]);
    EXPECT_EQ(vorbis["TITLESORT"], "イト");
    EXPECT_EQ(vorbis["ARTISTSORT"], "ナカジマミユキ");

    // With --overwrite, the albumsort トーキョー set earlier is replaced by the reading of 東京.
    out = Cli("readings --overwrite --hiragana " + Quote(mp3), &status);
    EXPECT_EQ(status, 0) << out;
    id3 = Mutagen(mp3, kFormats[1]);
    EXPECT_EQ(id3["TSOT"], "よるにかける");
    EXPECT_EQ(id3["TSOA"], "とうきょう");

    const std::string written = ReadFileBytes(flac);
    // A dictionary that is not there ends with exit code 1, names the folder and package, and
    // leaves the file's bytes as they were.
    out = Cli("readings --overwrite --dictionary /nonexistent/ipadic " + Quote(flac), &status);
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_NE(out.find("/nonexistent/ipadic"), std::string::npos) << out;
    EXPECT_NE(out.find("mecab-ipadic-utf8"), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(flac), written);

    // No files given: exit code 2, apart from the dictionary failure's 1.
    out = Cli("readings --hiragana", &status);
    EXPECT_EQ(ExitCode(status), 2) << out;
}

}  // namespace
}  // namespace sorv::test
