// A second writer between the load and the save, on real files of both plug-ins: metaflac,
// mutagen and a second sorvane-cli change the file while the first one has it loaded. A
// field the other writer changed is never put back; a field both changed is a conflict.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "TagFormatsSupport.h"
#include "TestSupport.h"
#include "core/Session.h"
#include "data/FieldText.h"
#include "data/TrackCharset.h"
#include "data/Tracks.h"
#include "editor/TrackSave.h"

namespace sorv::test::tagformats {
namespace {

// The formats tried, each with the command of another program that sets one field of
// the file: $F is the file, $K the program's key of the field, $V the value.
struct Writer {
    const char* corpus;     // under the corpus folder
    const char* extension;  // of the copy
    const char* command;
    const char* titleKey;
    const char* artistKey;
};

const Writer kWriters[] = {
    {"other/mutagen/silence-44-s.flac", ".flac", "metaflac --remove-tag=\"$K\" --set-tag=\"$K=$V\" \"$F\"", "TITLE",
     "ARTIST"},
    {"other/mutagen/silence-44-s.mp3", ".mp3",
     "/usr/bin/python3 -c 'import sys; from mutagen.id3 import ID3, Frames; t = ID3(sys.argv[1]); "
     "t.add(Frames[sys.argv[2]](encoding=3, text=[sys.argv[3]])); t.save(v2_version=t.version[1])' \"$F\" \"$K\" "
     "\"$V\"",
     "TIT2", "TPE1"},
    {"mp4/generated/ffmpeg-japanese.m4a", ".m4a",
     "/usr/bin/python3 -c 'import sys; from mutagen.mp4 import MP4; t = MP4(sys.argv[1]); t[sys.argv[2]] = "
     "[sys.argv[3]]; t.save()' \"$F\" \"$K\" \"$V\"",
     "©nam", "©ART"},
    {"other/taglib/test.ogg", ".ogg",
     "/usr/bin/python3 -c 'import sys; from mutagen.oggvorbis import OggVorbis; t = OggVorbis(sys.argv[1]); "
     "t[sys.argv[2]] = [sys.argv[3]]; t.save()' \"$F\" \"$K\" \"$V\"",
     "TITLE", "ARTIST"},
};

void OtherProgramSets(const Writer& w, const fs::path& file, const std::string& key, const std::string& value) {
    int status = 0;
    const std::string out =
        Shell("F=" + Quote(file) + " K=" + Quote(key) + " V=" + Quote(value) + " sh -c " + Quote(w.command) + " 2>&1",
              &status);
    ASSERT_EQ(status, 0) << w.corpus << ": " << out;
}

// What another reader (sorvane-cli tags --json) sees of the file's title and artist.
std::pair<std::string, std::string> TitleAndArtist(const fs::path& file) {
    const std::string json = Shell(Quote(CliPath()) + " tags --json " + Quote(file) + " 2>/dev/null");
    const QJsonObject fields =
        QJsonDocument::fromJson(QByteArray::fromStdString(json)).array().at(0).toObject()["fields"].toObject();
    return {fields["title"].toString().toStdString(), fields["artist"].toString().toStdString()};
}

bool HaveWriters() {
    return HaveMutagen() && std::system("metaflac --version > /dev/null 2>&1") == 0 && fs::exists(CliPath());
}

class SecondWriter : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveWriters()) GTEST_SKIP() << "needs metaflac, mutagen and sorvane-cli";
        session_.Plugins().LoadPlugins(Q(BinDir() / "plugins" / "*.so"));
    }
    fs::path Copy(const Writer& w, const std::string& name) {
        const fs::path to = dir_ / (name + w.extension);
        fs::copy_file(CorpusDir() / w.corpus, to, fs::copy_options::overwrite_existing);
        return to;
    }
    void Load(TTrackData& track, const fs::path& file) {
        ASSERT_EQ(track.LoadFromFile(session_.Plugins(), Q(file)), 0) << file;
        DetectTrackCharset(track);
    }
    TempDir dir_;
    Session session_;
};

// Between the load and the save the other program sets the artist: the save writes the
// title and leaves the artist as the other program made it; the track shows it after.
TEST_F(SecondWriter, AnotherFieldItChangedStays) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.corpus);
        const fs::path file = Copy(w, "other");
        TTrackData track;
        Load(track, file);
        track.SetValue("title", QStringLiteral("ここでの題"));
        OtherProgramSets(w, file, w.artistKey, "あちらの人");
        const TrackSaveResult saved = SaveTrack(track, true, {});
        EXPECT_TRUE(saved.Written()) << static_cast<int>(saved.problem) << " " << saved.code;
        EXPECT_EQ(TitleAndArtist(file), std::make_pair(std::string("ここでの題"), std::string("あちらの人")));
        EXPECT_EQ(FieldText(track, "artist"), QStringLiteral("あちらの人"));
    }
}

// The other program sets the title that was edited here too: a conflict. Left alone
// (the command line's answer) the file keeps the other program's title; overwritten it
// gets this one's, and the artist the other program set stays either way.
TEST_F(SecondWriter, TheSameFieldIsAConflict) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.corpus);
        for (const ConflictChoice choice : {ConflictChoice::Keep, ConflictChoice::Overwrite, ConflictChoice::Reload}) {
            const fs::path file = Copy(w, "same");
            TTrackData track;
            Load(track, file);
            track.SetValue("title", QStringLiteral("ここでの題"));
            OtherProgramSets(w, file, w.titleKey, "あちらの題");
            OtherProgramSets(w, file, w.artistKey, "あちらの人");
            QByteArrayList asked;
            const TrackSaveResult saved = SaveTrack(track, true, [&](const TTrackData&, const QByteArrayList& fields) {
                asked = fields;
                return choice;
            });
            EXPECT_EQ(asked, QByteArrayList{"title"});
            const std::string title = choice == ConflictChoice::Overwrite ? "ここでの題" : "あちらの題";
            EXPECT_EQ(TitleAndArtist(file), std::make_pair(title, std::string("あちらの人")));
            EXPECT_EQ(saved.Written(), choice == ConflictChoice::Overwrite);
            EXPECT_EQ(saved.problem == SaveProblem::Conflict, choice == ConflictChoice::Keep);
            EXPECT_EQ(saved.reloaded, choice == ConflictChoice::Reload);
            EXPECT_EQ(FieldText(track, "title"),
                      QString::fromStdString(choice == ConflictChoice::Keep ? "ここでの題" : title));
        }
    }
}

pid_t Start(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int Finish(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Two sorvane-cli processes set two fields of one file at the same moment. Each reads the
// file, then writes only its own field; whichever comes second finds the file changed,
// looks at it again and writes over the first one's file. Both changes land, every time.
TEST_F(SecondWriter, TwoSetsAtOnceBothLand) {
    constexpr int kRounds = 12;
    const std::string cli = Quote(CliPath());
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.corpus);
        for (int round = 0; round < kRounds; ++round) {
            const fs::path file = Copy(w, "race");
            const std::string title = "題" + std::to_string(round), artist = "人" + std::to_string(round);
            const pid_t a = Start(cli + " set title=" + Quote(title) + " " + Quote(file) + " 2>/dev/null");
            const pid_t b = Start(cli + " set artist=" + Quote(artist) + " " + Quote(file) + " 2>/dev/null");
            EXPECT_EQ(Finish(a), 0) << round;
            EXPECT_EQ(Finish(b), 0) << round;
            EXPECT_EQ(TitleAndArtist(file), std::make_pair(title, artist)) << round;
        }
    }
}

// The same race over one field: the file holds the value of a process that exited 0, at
// least one of the two does, and one that did not says it met the other's change.
TEST_F(SecondWriter, TwoSetsOfOneFieldNeverLoseSilently) {
    constexpr int kRounds = 8;
    const std::string cli = Quote(CliPath());
    const Writer& w = kWriters[0];
    for (int round = 0; round < kRounds; ++round) {
        const fs::path file = Copy(w, "same-race");
        const fs::path errA = dir_ / "a.err", errB = dir_ / "b.err";
        const pid_t a = Start(cli + " set title=A " + Quote(file) + " 2>" + Quote(errA));
        const pid_t b = Start(cli + " set title=B " + Quote(file) + " 2>" + Quote(errB));
        const int codeA = Finish(a), codeB = Finish(b);
        const std::string title = TitleAndArtist(file).first;
        EXPECT_TRUE((codeA == 0 && title == "A") || (codeB == 0 && title == "B")) << round << " " << title;
        for (const auto& [code, err] : {std::pair{codeA, errA}, std::pair{codeB, errB}}) {
            if (code == 0) continue;
            EXPECT_NE(ReadFileBytes(err).find("edited here and there: title"), std::string::npos) << ReadFileBytes(err);
        }
    }
}

}  // namespace
}  // namespace sorv::test::tagformats
