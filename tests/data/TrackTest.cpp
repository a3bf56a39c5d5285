// Tracks: typed access by field name, raw storage, loading and saving through a real
// plug-in with the file's modification time kept, and the list operations and sorting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocale>
#include <filesystem>
#include <map>

#include "FieldFixture.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "data/FieldIndex.h"
#include "data/FieldText.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "platform/FileTime.h"

namespace sorv {
namespace {

namespace fs = std::filesystem;
using test::MusicFields;

using test::Q;

TTagInfoRec RecordOf(const TTrackData& t, const char* name) {
    TTagInfoRec rec;
    t.GetValueRec(name, rec);
    return rec;
}

class TrackValueTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(csNone); }
    void Reset(int charset) {
        track.InitFields(MusicFields(), QStringLiteral("/music/a.tst"));
        if (charset != csNone) track.SetCharset(charset);
        track.SetModified(false);
    }
    TTrackData track;
};

TEST_F(TrackValueTest, FieldsArePluginsThenHostFields) {
    ASSERT_EQ(track.FieldCount(), 14);
    const char* host[] = {"index", "filename", "charset"};
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(track.Field(11 + i).Name, host[i]);
    EXPECT_EQ(track.FindField("title"), 0);
    EXPECT_EQ(track.FindField("Title"), -1);
    EXPECT_EQ(track.FindField("charset"), 13);
    EXPECT_EQ(track.Field(12).Editable, -1);
    EXPECT_EQ(track.Field(13).ExtraData, nullptr);
    EXPECT_EQ(track.RawText("filename"), QByteArray("a.tst"));
    EXPECT_FALSE(track.Modified());

    TTagFieldRec copies[20];
    EXPECT_EQ(track.CopyFields(copies, 0), 0);
    EXPECT_EQ(track.CopyFields(copies, 3), 3);
    EXPECT_EQ(track.CopyFields(copies, 20), 14);
    EXPECT_EQ(std::memcmp(&copies[12], &track.Field(12), sizeof(TTagFieldRec)), 0);

    TTrackData empty;
    EXPECT_EQ(empty.FieldCount(), 0);
    EXPECT_TRUE(IsNull(empty.GetValue("title")));
    EXPECT_EQ(empty.GetCharset(), csNone);
}

TEST_F(TrackValueTest, GetValueWithoutRecordDependsOnType) {
    const struct {
        const char* name;
        TagValue expected;
    } cases[] = {
        {"bitrate", TagNull{}},    {"title", QByteArray()}, {"lyrics", QByteArray()},
        {"duration", int32_t{-1}}, {"rating", int32_t{-1}}, {"mood", int32_t{-1}},
        {"charset", int32_t{-1}},  {"index", int32_t{-1}},  {"odd", std::monostate{}},
    };
    for (const auto& c : cases) EXPECT_EQ(track.GetValue(c.name), c.expected) << c.name;
}

TEST_F(TrackValueTest, SetValueConvertsByDescriptorType) {
    const QString longText(300, QChar(u'a'));
    const struct {
        const char* name;
        TagValue input;
        int charset;
        QByteArray stored;  // bytes up to the first NUL, or the number's bytes
        TagValue readBack;
    } cases[] = {
        {"rating", QStringLiteral("42"), csNone, {}, int32_t{42}},
        {"rating", QStringLiteral(" -7 "), csNone, {}, int32_t{-7}},
        {"rating", QStringLiteral("4x"), csNone, {}, int32_t{0}},
        {"rating", 3.7, csNone, {}, int32_t{0}},  // by way of its text "3.7"
        {"rating", QStringLiteral("99999999999"), csNone, {}, int32_t{0}},
        {"mood", int32_t{2}, csNone, {}, int32_t{2}},
        {"duration", QStringLiteral("180.5"), csNone, {}, 180.5},
        {"duration", QByteArray("abc"), csNone, {}, 0.0},
        {"duration", int32_t{3}, csNone, {}, 3.0},
        {"title", QStringLiteral("日本"), csShiftJis, "\x93\xFA\x96\x7B", QByteArray("\x93\xFA\x96\x7B")},
        {"title", QStringLiteral("日本"), csNone, "\x93\xFA\x96\x7B", QByteArray("\x93\xFA\x96\x7B")},
        {"title", QStringLiteral("日本"), csUtf8, "\xE6\x97\xA5\xE6\x9C\xAC", QStringLiteral("日本")},
        {"title", QStringLiteral("日本"), csUtf16, "\xE6\x97\xA5\xE6\x9C\xAC", QStringLiteral("日本")},
        {"title", QByteArray("\x93\xFA"), csUtf8, "\xE6\x97\xA5", QStringLiteral("日")},
        {"title", int32_t{12}, csUtf8, "12", QStringLiteral("12")},
        {"genre", TagNull{}, csShiftJis, "", QByteArray()},
        {"comment", longText, csUtf8, QByteArray(255, 'a'), longText.left(255)},
        {"filename", QStringLiteral("日本.tst"), csShiftJis, "\xE6\x97\xA5\xE6\x9C\xAC.tst",
         QByteArray("\xE6\x97\xA5\xE6\x9C\xAC.tst")},
    };
    for (const auto& c : cases) {
        Reset(c.charset);
        track.SetValue(c.name, c.input);
        EXPECT_TRUE(track.Modified()) << c.name;
        EXPECT_EQ(track.GetValue(c.name), c.readBack) << c.name << " " << TagValueToText(c.input).toStdString();
        if (!c.stored.isNull()) {
            EXPECT_EQ(track.RawText(c.name), c.stored) << c.name;
        }
        const TTagInfoRec rec = RecordOf(track, c.name);
        EXPECT_EQ(rec.Value[255], 0) << c.name;
    }

    // A name without descriptor stores nothing but marks the track modified.
    Reset(csNone);
    track.SetValue("bitrate", QStringLiteral("128"));
    EXPECT_TRUE(track.Modified());
    EXPECT_EQ(track.FindValue("bitrate"), -1);
    // A field of an unknown type gets a zeroed record, and still reads as unassigned.
    track.SetValue("odd", QStringLiteral("x"));
    EXPECT_EQ(track.FindValue("odd"), track.Values().Count() - 1);
    EXPECT_TRUE(IsUnassigned(track.GetValue("odd")));
}

TEST_F(TrackValueTest, CharsetDecidesHowTextIsRead) {
    const QByteArray a("\xE3\x81\x82");  // U+3042 in UTF-8
    track.SetRawText("title", a);
    const struct {
        int charset;
        TagValue title;
    } cases[] = {{csNone, a}, {csShiftJis, a}, {csUtf8, QStringLiteral("あ")}, {csUtf16, QStringLiteral("あ")}, {7, a}};
    for (const auto& c : cases) {
        track.SetCharset(c.charset);
        EXPECT_EQ(track.GetCharset(), c.charset);
        EXPECT_EQ(track.GetValue("title"), c.title) << c.charset;
        EXPECT_EQ(track.GetValue("filename"), TagValue(QByteArray("a.tst"))) << c.charset;
    }
}

TEST_F(TrackValueTest, RawStorageIsByteExact) {
    track.SetRawText("title", QByteArray(300, 'x'));
    EXPECT_EQ(track.RawText("title").size(), 255);

    unsigned char bytes[300];
    for (int i = 0; i < 300; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    track.SetRawBytes("comment", bytes, 300);  // at most 256 bytes, no NUL needed
    TTagInfoRec rec = RecordOf(track, "comment");
    EXPECT_STREQ(rec.Name, "comment");
    EXPECT_EQ(std::memcmp(rec.Value, bytes, 256), 0);

    const unsigned char zeros[4] = {0, 0, 0, 0};
    track.SetRawBytes("rating", zeros, 4);  // a stored zero is a value, not a missing one
    EXPECT_EQ(track.GetValue("rating"), TagValue(int32_t{0}));

    track.SetModified(false);
    track.SetRawText("bitrate", "128");
    EXPECT_TRUE(track.Modified());
    EXPECT_EQ(track.FindValue("bitrate"), -1);

    TTagInfoRec missing;
    std::memset(&missing, 0x55, sizeof missing);
    EXPECT_FALSE(track.GetValueRec("artist", missing));
    const auto* p = reinterpret_cast<const unsigned char*>(&missing);
    EXPECT_TRUE(std::all_of(p, p + sizeof missing, [](unsigned char b) { return b == 0; }));

    const TagInfoArray all = track.MakeTagInfo();
    ASSERT_EQ(all.size(), track.Values().Count());
    for (const TTagInfoRec& r : all) {
        TTagInfoRec expected = RecordOf(track, r.Name);
        // The last name byte says whether the value was edited since the load.
        SetTagFlags(expected, track.IsEdited(r.Name) ? TagFlagEdited : TagFlagUnedited);
        EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << r.Name;
    }
    EXPECT_TRUE(track.IsEdited("title"));
    EXPECT_FALSE(track.IsEdited("filename"));
}

TEST_F(TrackValueTest, ManyStoresKeepEveryRecordExact) {
    // Stores of every length, growing and shrinking, including bytes taken from the
    // track's own records, with the packed buffer reorganised along the way: every record
    // reads back exactly what was stored last.
    // A new record made from the track's own bytes, at every fill of the buffer (one of
    // them makes adding the record move the buffer).
    for (int length = 1; length <= 255; ++length) {
        TTrackData fresh;
        fresh.InitFields(MusicFields(), QStringLiteral("/music/a.tst"));
        const QByteArray title(length, 't');
        fresh.SetRawText("title", title);
        const std::string_view own = fresh.Values().Bytes(fresh.FindValue("title"));
        fresh.SetRawBytes("rating", own.data(), static_cast<int>(own.size()));
        ASSERT_EQ(fresh.RawText("rating"), title) << length;
    }

    const char* names[] = {"title", "artist", "album", "comment", "rating", "filename"};
    std::map<std::string, std::string> expected;
    for (int i = 0; i < track.Values().Count(); ++i)
        expected[std::string(track.Values().Name(i))] = std::string(track.Values().Bytes(i));
    uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int step = 0; step < 3000; ++step) {
        const std::string name = names[next() % std::size(names)];
        std::string bytes;
        const int existing = track.Values().Count() > 0 ? static_cast<int>(next() % track.Values().Count()) : 0;
        if (step % 7 == 3) {
            const std::string_view own = track.Values().Bytes(existing);  // points into the track
            bytes = std::string(own);
            track.SetRawBytes(QByteArray::fromStdString(name), own.data(), static_cast<int>(own.size()));
        } else {
            bytes.resize(next() % 300);
            for (char& c : bytes) c = static_cast<char>(next() % 4 == 0 ? 0 : 'a' + next() % 26);
            track.SetRawBytes(QByteArray::fromStdString(name), bytes.data(), static_cast<int>(bytes.size()));
        }
        bytes.resize(std::min<size_t>(bytes.size(), 256));
        while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
        expected[name] = bytes;
        ASSERT_EQ(track.Values().Count(), static_cast<int>(expected.size())) << step;
        for (int i = 0; i < track.Values().Count(); ++i)
            ASSERT_EQ(track.Values().Bytes(i), expected[std::string(track.Values().Name(i))]) << step;
    }
}

TEST(TrackDefaults, DefaultAndHostFieldLists) {
    const FieldTable& list = DefaultFieldList();
    const char* names[] = {"title",   "artist", "album",   "track",  "duration", "genre",
                           "comment", "year",   "charset", "length", "bitrate"};
    ASSERT_EQ(list.size(), 11u);
    for (size_t i = 0; i < 11; ++i) EXPECT_STREQ(list[i].Name, names[i]);
    EXPECT_EQ(AnsiToUtf16(list[0].Caption), QStringLiteral("タイトル"));
    EXPECT_EQ(list[4].ValueType, tvFloat);
    EXPECT_EQ(list[4].Visible, 0);
    EXPECT_EQ(list[8].Editable, 0);
    const QStringList genres = ToStringList(static_cast<TTagListData*>(list[5].ExtraData));
    ASSERT_EQ(genres.size(), 148);
    EXPECT_EQ(genres[67], QStringLiteral("Psychadelic"));
    EXPECT_EQ(ToStringList(static_cast<TTagListData*>(list[8].ExtraData)),
              QStringList({"Shift-JIS", "UTF-8", "UTF-16", "Windows-1252"}));
    EXPECT_EQ(AnsiToUtf16(HostFieldList()[1].Caption), QStringLiteral("ファイル名"));
}

// ---------------------------------------------------------------------------
// Loading and saving through the test plug-in
// ---------------------------------------------------------------------------

constexpr int64_t kPast = 1500000000LL * 1000000000LL + 123456789;  // 2017, with nanoseconds

class TrackFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugins_.AddPlugin(sorv::test::Q(sorv::test::TestPluginDir() / "basic/tstplug.so"));
        plugins_.AddPlugin(sorv::test::Q(sorv::test::TestPluginDir() / "zero/readszero.so"));
        plugins_.AddPlugin(sorv::test::Q(sorv::test::TestPluginDir() / "no_fields/nofields.so"));
    }
    Session session_;
    TTagEditorList& plugins_ = session_.Plugins();

    QString Write(const std::string& name, const std::string& content) {
        test::WriteFileBytes(dir / name, content);
        const QString path = Q(dir / name);
        EXPECT_TRUE(WriteModificationTime(path, kPast));
        return path;
    }
    test::TempDir dir;
};

TEST_F(TrackFileTest, LoadSharesThePluginsDescriptors) {
    const QString path = Write("日本 a.tst", "title=Hello\nduration=180.5\nrating=3\ncharset=1\nextra=kept\n");
    TTrackData a, b;
    ASSERT_EQ(a.LoadFromFile(plugins_, path), 0);
    ASSERT_EQ(b.LoadFromFile(plugins_, path), 0);
    EXPECT_EQ(a.FileName(), path);
    EXPECT_FALSE(a.Modified());
    EXPECT_EQ(a.FileDate(), kPast);
    ASSERT_EQ(a.FieldCount(), 15);
    EXPECT_EQ(&a.Field(0), &plugins_.Item(0).FieldList()[0]);  // shared, not copied
    EXPECT_EQ(&a.Field(5), &b.Field(5));
    EXPECT_EQ(a.GetValue("duration"), TagValue(180.5));
    EXPECT_EQ(a.GetValue("title"), TagValue(QStringLiteral("Hello")));  // charset 1 from the file
    EXPECT_EQ(a.GetCharset(), csUtf8);
    EXPECT_EQ(a.RawText("filename"), QByteArray("\xE6\x97\xA5\xE6\x9C\xAC a.tst"));
    EXPECT_EQ(a.RawText("extra"), QByteArray("kept"));  // no descriptor: kept, not reachable
    EXPECT_TRUE(IsNull(a.GetValue("extra")));
}

// Reading by position (FieldIndex, ValueAt, FieldTextAt) gives what reading by name gives,
// for every field and reader type: with a record of a name twice (the first counts), a
// record without a descriptor, list indexes with and without a choice, and each charset.
TEST_F(TrackFileTest, ReadingByPositionMatchesReadingByName) {
    const QString path = Write("a.tst",
                               "title=\xE3\x81\x82\ntitle=second\nduration=180.5\nrating=-1\nmood=1\n"
                               "genre=9\ncomment=\x82\xA0\nextra=kept\n");
    FieldIndexCache cache;
    for (const int charset : {csShiftJis, csUtf8, csNone}) {
        SCOPED_TRACE(charset);
        TTrackData track;
        ASSERT_EQ(track.LoadFromFile(plugins_, path), 0);
        if (charset != csNone) track.SetCharset(charset);
        const FieldIndex& index = cache.For(track);
        std::vector<int> records;
        index.Records(track, records);
        ASSERT_EQ(records.size(), static_cast<size_t>(track.FieldCount()));
        for (int f = 0; f < track.FieldCount(); ++f) {
            const QByteArray name(track.Field(f).Name);
            const int first = index.Field(name);
            EXPECT_EQ(first, track.FindField(name)) << name.constData();
            if (first != f) continue;
            const int record = records[static_cast<size_t>(f)];
            EXPECT_EQ(record, track.FindValue(name)) << name.constData();
            EXPECT_EQ(track.ValueAt(f, record, track.GetCharset()), track.GetValue(name)) << name.constData();
            for (const int reader : {-1, int{tvText}, int{tvListIndex}})
                EXPECT_EQ(FieldTextAt(track, f, record, track.GetCharset(), reader), FieldText(track, name, reader))
                    << name.constData() << " " << reader;
        }
        EXPECT_EQ(index.Field("extra"), -1);
        EXPECT_EQ(&cache.For(track), &index);  // made once for the plug-in's tracks
        int titles = 0;
        for (int j = 0; j < track.Values().Count(); ++j) titles += track.Values().Name(j) == "title";
        EXPECT_EQ(titles, 2);
    }
}

TEST_F(TrackFileTest, FailedLoadsKeepNothing) {
    const struct {
        std::string file;
        bool create;
    } cases[] = {{"a.flac", true}, {"a.zro", true}, {"missing.tst", false}, {"empty.tst", true}};
    for (const auto& c : cases) {
        const QString path = c.create ? Write(c.file, "") : Q(dir / c.file);
        TTrackData t;
        t.SetModified(true);
        EXPECT_EQ(t.LoadFromFile(plugins_, path), -100) << c.file;
        EXPECT_TRUE(t.FileName().isEmpty());
        EXPECT_EQ(t.FieldCount(), 0);
        EXPECT_FALSE(t.Modified());
        EXPECT_EQ(t.FileDate(), c.create ? kPast : UnknownFileTime) << c.file;
    }
    // No descriptors from the plug-in: the track loads, only host fields answer.
    TTrackData t;
    ASSERT_EQ(t.LoadFromFile(plugins_, Write("a.nof", "title=x\n")), 0);
    EXPECT_EQ(t.FieldCount(), 3);
    EXPECT_TRUE(IsNull(t.GetValue("title")));
    EXPECT_EQ(t.GetValue("filename"), TagValue(QByteArray("a.nof")));
}

TEST_F(TrackFileTest, SaveWritesThroughThePluginAndKeepsTheDate) {
    for (bool keepDate : {true, false}) {
        const QString path = Write("song.tst", "title=Old\nrating=1\n");
        TTrackData t;
        ASSERT_EQ(t.LoadFromFile(plugins_, path), 0);
        DetectTrackCharset(t);
        t.SetValue("title", QStringLiteral("新しい"));
        t.SetValue("rating", QStringLiteral("5"));
        ASSERT_TRUE(t.Modified());
        EXPECT_EQ(t.SaveToFile(keepDate), 0);
        EXPECT_FALSE(t.Modified());
        EXPECT_EQ(test::ReadFileBytes(dir / "song.tst"), "title=新しい\nrating=5\n");
        if (keepDate) {
            EXPECT_EQ(ReadModificationTime(path), kPast);
        } else {
            EXPECT_GT(ReadModificationTime(path), kPast);
        }
        TTrackData again;
        ASSERT_EQ(again.LoadFromFile(plugins_, path), 0);
        DetectTrackCharset(again);
        EXPECT_EQ(again.GetValue("title"), TagValue(QStringLiteral("新しい")));
    }
    // A failed write is reported; the flag is cleared all the same.
    TTrackData t;
    ASSERT_EQ(t.LoadFromFile(plugins_, Write("gone.tst", "title=x\n")), 0);
    fs::remove(dir / "gone.tst");
    fs::create_directory(dir / "gone.tst");
    t.SetValue("title", QStringLiteral("y"));
    EXPECT_EQ(t.SaveToFile(true), -100);
    EXPECT_FALSE(t.Modified());
}

// The flag byte of each record sent to SetTagInfo: edited or not.
std::map<std::string, uint8_t> SentFlags(const TTrackData& t) {
    std::map<std::string, uint8_t> flags;
    const TagInfoArray values = t.MakeTagInfo();
    for (const TTagInfoRec& rec : values) flags[rec.Name] = GetTagFlags(rec);
    return flags;
}

TEST_F(TrackFileTest, OnlyValuesEditedSinceTheLoadAreSentAsEdited) {
    const QString path = Write("e.tst", "title=\x93\xFA\nartist=A\nrating=1\nbitrate=128\n");
    TTrackData t;
    ASSERT_EQ(t.LoadFromFile(plugins_, path), 0);
    DetectTrackCharset(t);  // Shift-JIS: the guess is no edit
    const uint8_t kEdited = TagFlagEdited, kKept = TagFlagUnedited;
    using Flags = std::map<std::string, uint8_t>;
    const Flags none{{"title", kKept},   {"artist", kKept},   {"rating", kKept},
                     {"bitrate", kKept}, {"filename", kKept}, {"charset", kKept}};
    EXPECT_EQ(SentFlags(t), none);
    EXPECT_TRUE(t.EditedFields().isEmpty());

    t.SetValue("artist", QStringLiteral("B"));
    t.SetValue("album", QStringLiteral("New"));  // no record at the load
    Flags edited = none;
    edited["artist"] = edited["album"] = kEdited;
    EXPECT_EQ(SentFlags(t), edited);
    EXPECT_EQ(t.EditedFields(), QByteArrayList({"artist", "album"}));
    EXPECT_EQ(t.LoadedBytes("artist"), QByteArray("A"));
    // Storing what was read undoes the edit; an empty value is what a missing one was.
    t.SetValue("artist", QStringLiteral("A"));
    t.SetValue("album", QString());
    Flags undone = none;
    undone["album"] = kKept;  // the record made for the edit stays, as not edited
    EXPECT_EQ(SentFlags(t), undone);
    EXPECT_TRUE(t.EditedFields().isEmpty());

    // A new charset changes what a text's bytes say (ASCII reads the same in both).
    t.SetCharset(csUtf8);
    EXPECT_EQ(t.EditedFields(), QByteArrayList({"title"}));
    EXPECT_EQ(t.LoadedCharset(), csShiftJis);
    t.SetCharset(csWindows1252);  // the same bytes read as Windows-1252 say something else
    EXPECT_EQ(t.EditedFields(), QByteArrayList({"title"}));
    t.SetCharset(csShiftJis);
    EXPECT_TRUE(t.EditedFields().isEmpty());

    // "Rewrite": every editable field of the plug-in, none of the read-only ones.
    t.MarkAllEdited();
    const QByteArrayList all = t.EditedFields();
    EXPECT_TRUE(all.contains("title") && all.contains("rating") && all.contains("mood"));
    EXPECT_FALSE(all.contains("bitrate") || all.contains("duration") || all.contains("filename"));

    // A successful save makes the values written the ones read.
    t.SetValue("artist", QStringLiteral("C"));
    ASSERT_EQ(t.SaveToFile(false), 0);
    EXPECT_TRUE(t.EditedFields().isEmpty());
    EXPECT_EQ(t.LoadState(), ReadFileState(path));
}

TEST_F(TrackFileTest, ASaveLeavesWhatAnotherProgramChangedSinceTheLoad) {
    const QString path = Write("o.tst", "title=Old\nartist=A\nrating=1\n");
    TTrackData t;
    ASSERT_EQ(t.LoadFromFile(plugins_, path), 0);
    DetectTrackCharset(t);
    t.SetValue("title", QStringLiteral("New"));
    // Another program sets the artist and adds a field the plug-in does not know.
    test::WriteFileBytes(dir / "o.tst", "title=Old\nartist=Theirs\nrating=1\nextra=theirs\n");
    ASSERT_EQ(t.SaveToFile(false), 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "o.tst"), "title=New\nartist=Theirs\nrating=1\nextra=theirs\n");
}

TEST_F(TrackFileTest, TheWriterIsThePluginThatRead) {
    // A rename to another plug-in's extension: ".thr" belongs to a plug-in that throws.
    plugins_.AddPlugin(sorv::test::Q(sorv::test::TestPluginDir() / "throws/throws.so"));
    TTrackData t;
    ASSERT_EQ(t.LoadFromFile(plugins_, Write("song.tst", "title=Old\n")), 0);
    ASSERT_EQ(t.Plugin(), &plugins_.Item(0));
    fs::rename(dir / "song.tst", dir / "song.thr");
    t.SetFileName(Q(dir / "song.thr"));
    t.SetValue("title", QStringLiteral("New"));
    EXPECT_EQ(t.SaveToFile(false), 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "song.thr"), "title=New\n");

    TTrackData bare;  // built without a plug-in: nothing can write it
    bare.InitFields(MusicFields(), Q(dir / "song.thr"));
    EXPECT_EQ(bare.SaveToFile(false), TagResultNoPlugin);
}

TEST_F(TrackFileTest, DatesReadAheadAgreeWithReadingEachFile) {
    // Every file has its own time; one path is missing. Read in order (the reader
    // thread ahead), backwards (the caller ahead), and with too few files for a thread.
    QStringList paths;
    for (int i = 0; i < 300; ++i) {
        const QString path = Write("d" + std::to_string(i) + ".tst", "title=x\n");
        ASSERT_TRUE(WriteModificationTime(path, kPast + int64_t{i} * 1000000007));
        paths << path;
    }
    paths.insert(150, Q(dir / "missing.tst"));
    const auto expected = [&](int i) {
        return i == 150 ? UnknownFileTime : kPast + int64_t{i < 150 ? i : i - 1} * 1000000007;
    };
    {
        const FileDatePrefetch dates(paths);
        for (int i = 0; i < paths.size(); ++i) ASSERT_EQ(dates.Date(i), expected(i)) << i;
        EXPECT_EQ(dates.Date(-1), UnknownFileTime);
        EXPECT_EQ(dates.Date(static_cast<int>(paths.size())), UnknownFileTime);
    }
    {
        const FileDatePrefetch dates(paths);
        for (int i = static_cast<int>(paths.size()) - 1; i >= 0; --i) ASSERT_EQ(dates.Date(i), expected(i)) << i;
    }
    {
        const FileDatePrefetch few(paths.mid(0, 10));
        for (int i = 0; i < 10; ++i) EXPECT_EQ(few.Date(i), expected(i));
    }
}

TEST_F(TrackFileTest, ReadOnlyFileStillGetsItsDate) {
    // As root every file is writable, so the load runs in a child that is "nobody".
    const QString path = Write("ro.tst", "title=x\n");
    ASSERT_EQ(chmod((dir.path()).c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "ro.tst").c_str(), 0444), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
        if (access((dir / "ro.tst").c_str(), W_OK) == 0) _exit(11);  // the test would prove nothing
        TTrackData t;
        if (t.LoadFromFile(plugins_, path) != 0) _exit(12);
        _exit(t.FileDate() == kPast ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

class TrackListTest : public ::testing::Test {
protected:
    TTrackDataList tracks_;
    // One track per value of `field`, in order; an empty optional leaves it unset.
    void Fill(const char* field, const std::vector<TagValue>& values) {
        int i = 0;
        for (const TagValue& v : values) {
            TTrackData& t = tracks_.AddTrack();
            t.InitFields(MusicFields(), QStringLiteral("/m/%1.tst").arg(i++));
            if (!IsUnassigned(v)) t.SetValue(field, v);
            t.SetModified(false);
        }
    }
    QString NameOf(int row) const { return TagValueToUtf8Text(tracks_.Item(row).GetValue("filename")); }
    QStringList Texts(const char* field) const {
        QStringList out;
        for (int i = 0; i < tracks_.Count(); ++i) out << TagValueToText(tracks_.Item(i).GetValue(field));
        return out;
    }
};

TEST_F(TrackListTest, NumberAndFormatTrackNumbers) {
    Fill("track", {QStringLiteral("7"), QStringLiteral("007"), QStringLiteral("-3"), QStringLiteral("3/12"), QString(),
                   QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("x")});
    tracks_.FormatTrackNumbers();
    EXPECT_EQ(Texts("track"), QStringList({"07", "07", "-3", "3/12", "", "12", "123", "x"}));
    const bool modified[] = {true, true, false, false, false, true, true, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tracks_.Item(i).Modified(), modified[i]) << i;

    tracks_.NumberTracks();
    EXPECT_EQ(Texts("track"), QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
    tracks_.ClearModified();
    EXPECT_FALSE(tracks_.Item(3).Modified());
}

TEST_F(TrackListTest, CopyFirstToAllAndCharsetAll) {
    Fill("artist", {QStringLiteral("Band"), QStringLiteral("a"), std::monostate{}});
    tracks_.CopyFirstToAll("artist");
    EXPECT_EQ(Texts("artist"), QStringList({"Band", "Band", "Band"}));
    EXPECT_FALSE(tracks_.Item(0).Modified());
    EXPECT_TRUE(tracks_.Item(2).Modified());
    tracks_.CopyFirstToAll("bitrate");  // null on the first: empty text, stored nowhere
    EXPECT_EQ(tracks_.Item(1).FindValue("bitrate"), -1);

    tracks_.SetCharsetAll(csUtf8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tracks_.Item(i).GetCharset(), csUtf8);
}

TEST_F(TrackListTest, SortOrders) {
    const struct {
        const char* field;
        std::vector<TagValue> values;
        QStringList sorted;
    } cases[] = {
        {"track",
         {QStringLiteral("10"), QStringLiteral("3/12"), QStringLiteral("2"), QStringLiteral("1")},
         {"1", "2", "3/12", "10"}},
        {"mood", {int32_t{3}, int32_t{10}, int32_t{1}}, {"1", "10", "3"}},  // list indexes compare as text
        {"rating", {int32_t{10}, int32_t{-2}, int32_t{3}}, {"-2", "3", "10"}},
        {"title", {QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("a")}, {"a", "b", "C"}},
    };
    for (const auto& c : cases) {
        tracks_.ClearTracks();
        Fill(c.field, c.values);
        tracks_.SortTracks(c.field);
        EXPECT_EQ(Texts(c.field), c.sorted) << c.field;
    }

    // Fractional values read as no integer, so they sort with 0.
    Fill("duration", {2.5, 1.0, 0.0});
    const TTrackData& frac = tracks_.Item(tracks_.Count() - 3);
    EXPECT_EQ(CompareTracks(frac, tracks_.Item(tracks_.Count() - 1), "duration"), 0);
    EXPECT_LT(CompareTracks(frac, tracks_.Item(tracks_.Count() - 2), "duration"), 0);
    // A track without the field sorts as empty text; the other's descriptor types the pair.
    TTrackData bare;
    tracks_.Item(0).SetValue("title", QStringLiteral("x"));
    EXPECT_LT(CompareTracks(bare, tracks_.Item(0), "title"), 0);
    EXPECT_GT(CompareTracks(tracks_.Item(0), bare, "title"), 0);
}

TEST_F(TrackListTest, EqualKeysFollowTheFileNamesInNaturalOrder) {
    // Listed in the order a file system may give; one year for all.
    for (const char* n : {"03.tst", "10.tst", "2.tst", "B.tst", "01.tst", "a.tst"}) {
        TTrackData& t = tracks_.AddTrack();
        t.InitFields(MusicFields(), QStringLiteral("/m/") + QString::fromLatin1(n));
        t.SetValue("album", QStringLiteral("Same"));
    }
    const QStringList natural({"01.tst", "2.tst", "03.tst", "10.tst", "a.tst", "B.tst"});
    for (const char* key : {"album", "year"}) {
        for (int i = 0; i < tracks_.Count(); ++i) tracks_.MoveTrack(tracks_.Count() - 1, i);  // reversed
        tracks_.SortTracks(key);
        QStringList order;
        for (int i = 0; i < tracks_.Count(); ++i) order << NameOf(i);
        EXPECT_EQ(order, natural) << key;
    }
}

TEST_F(TrackListTest, DiscOrderIsByTrackNumberWhenEachTrackHasItsOwn) {
    const struct {
        std::vector<const char*> tracks;  // "track" of 1.tst, 10.tst, 2.tst (nullptr: none)
        std::vector<int> order;
    } cases[] = {
        {{"3", "1", "2"}, {1, 2, 0}},     {{"3/12", "01", "2/12"}, {1, 2, 0}},
        {{"1", "1", "2"}, {0, 2, 1}},      // a number twice: by file name
        {{"1", nullptr, "2"}, {0, 2, 1}},  // one without: by file name
        {{"x", "2", "3"}, {0, 2, 1}},      // no number: by file name
    };
    for (const auto& c : cases) {
        tracks_.ClearTracks();
        int i = 0;
        for (const char* n : {"1.tst", "10.tst", "2.tst"}) {
            TTrackData& t = tracks_.AddTrack();
            t.InitFields(MusicFields(), QStringLiteral("/m/") + QString::fromLatin1(n));
            if (const char* number = c.tracks[static_cast<size_t>(i++)])
                t.SetValue("track", QString::fromLatin1(number));
        }
        EXPECT_EQ(DiscOrder(tracks_), c.order) << c.tracks[0];
    }
}

TEST_F(TrackListTest, TextFieldsSortByTheirReadingWhereOneExists) {
    const auto fields = test::MakeFields({{"title", tvText}, {"titlesort", tvText}, {"artist", tvText}});
    const struct {
        const char* title;
        const char* reading;
    } rows[] = {
        {"東京事変", "トウキョウジヘン"},
        {"糸", ""},
        {"椎名林檎", "しいなりんご"},
        {"あいみょん", ""},
        {"ZARD", ""},
        {"嵐", "アラシ"},
    };
    int i = 0;
    for (const auto& r : rows) {
        TTrackData& t = tracks_.AddTrack();
        t.InitFields(fields, QStringLiteral("/m/%1.mp3").arg(i++));
        t.SetValue("title", QString::fromUtf8(r.title));
        t.SetValue("artist", QString::fromUtf8(r.title));
        if (*r.reading) t.SetValue("titlesort", QString::fromUtf8(r.reading));
    }
    // Readings in either kana sort together with kana titles; kanji without a reading
    // sort by their text.
    tracks_.SortTracks("title");
    EXPECT_EQ(Texts("title"), QStringList({"ZARD", "あいみょん", "嵐", "椎名林檎", "東京事変", "糸"}));
    // A field without a sort field sorts by its text: kanji after kana.
    EXPECT_LT(CompareTracks(tracks_.Item(3), tracks_.Item(4), "title"), 0);
    EXPECT_GT(CompareTracks(tracks_.Item(3), tracks_.Item(1), "artist"), 0);
}

TEST_F(TrackListTest, SortByFileNameDecodesUtf8) {
    // Text compares in the user's locale; here a German user.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* names[] = {"b.tst", "\xC3\xA4.tst", "A.tst"};  // ä sorts between a and b
    for (const char* n : names) {
        TTrackData& t = tracks_.AddTrack();
        t.InitFields(MusicFields(), QStringLiteral("/m/") + QString::fromUtf8(n));
    }
    tracks_.SortTracks("filename");
    QStringList order;
    for (int i = 0; i < 3; ++i) order << TagValueToUtf8Text(tracks_.Item(i).GetValue("filename"));
    QLocale::setDefault(previous);
    EXPECT_EQ(order, QStringList({"A.tst", QStringLiteral("ä.tst"), "b.tst"}));

    tracks_.MoveTrack(0, 2);
    EXPECT_EQ(tracks_.Item(2).FileName(), QStringLiteral("/m/A.tst"));
    tracks_.DeleteTrack(0);
    EXPECT_EQ(tracks_.Count(), 2);
}

}  // namespace
}  // namespace sorv
