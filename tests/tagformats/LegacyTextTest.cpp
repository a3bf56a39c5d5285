// The encoding of 8-bit tag texts: the detector on a table of real-style titles and
// names, and files made by other taggers read and written through the plug-in.
#include <gtest/gtest.h>

#include <cstdio>

#include "Cp932.h"
#include "LegacyText.h"
#include "TagFormatsSupport.h"
#include "TestSupport.h"

namespace sorv::test::tagformats {
namespace {

using sorv::tagformats::Cp1252ToUtf8;
using sorv::tagformats::DetectLegacy;
using sorv::tagformats::Legacy;
using sorv::tagformats::Utf8ToCp1252;

struct Case {
    const char* text;
    bool ambiguous = false;  // too little evidence for any reader: not required
};

// Japanese texts as code page 932 bytes, the hard ones among them: katakana only, one
// kanji, half-width kana, full-width Latin.
const Case kJapanese[] = {
    {"表題のソナタ"},
    {"山田太郎"},
    {"ﾊﾝｶｸｶﾅのｱﾙﾊﾞﾑ"},
    {"サクラ"},
    {"桜"},
    {"ｻｸﾗ"},
    {"東京"},
    {"夜空ノムコウ"},
    {"世界に一つだけの花"},
    {"千本桜"},
    {"初音ミク"},
    {"残酷な天使のテーゼ"},
    {"さくらんぼ"},
    {"ロビンソン"},
    {"恋"},
    {"ハナミズキ"},
    {"宇多田ヒカル"},
    {"Ｆｉｒｓｔ Ｌｏｖｅ"},
    {"ベスト・アルバム"},
    {"第九"},
    {"交響曲第5番 運命"},
    {"ﾗﾌﾞｿﾝｸﾞ"},
    {"ﾄﾗｯｸ01"},
    {"Disc 1 ～通常盤～"},
    {"浜崎あゆみ"},
    {"サザンオールスターズ"},
    {"いとしのエリー"},
    {"涙そうそう"},
    {"アニメ"},
    {"演歌"},
    {"J-POP ランキング"},
    {"天体観測"},
    {"BUMP OF CHICKEN - 天体観測"},
    {"ｶﾗｵｹ"},
    {"ﾃﾞｨｽｸ"},
    {"歌"},
    {"ジャズ"},
    {"ライブ"},
    {"愛"},
    {"ｱｲ"},
    {"ポケモン"},
    {"ドラえもん"},
    {"ありがとう"},
    {"さよなら"},
    {"花"},
    {"月"},
    {"雨"},
    {"夢"},
    {"ｻﾖﾅﾗ"},
    {"ｶﾞﾝﾀﾞﾑ"},
    {"ﾎﾟｹﾓﾝ"},
    {"ｺﾅﾝ"},
    {"名探偵コナン"},
    {"紅白歌合戦"},
    {"荒城の月"},
    {"さくら(独唱)"},
    {"THE 虎舞竜 - ロード"},
    {"Mr.Children「innocent world」"},
    {"渚"},
    {"絆", true},  // E3 4A: "ãJ" in Windows-1252
    {"風になる"},
    {"竹内まりや"},
    {"プラスティック・ラブ"},
    {"ＳＭＡＰ"},
    {"ＡＫＢ４８"},
    {"嵐"},
    {"Ｘ ＪＡＰＡＮ"},
    {"ﾊﾟﾌｭｰﾑ"},
    {"君の名は。"},
    {"アイドル"},
};

// European texts as Windows-1252 bytes.
const Case kEuropean[] = {
    {"Café Müller"},
    {"Ångström"},
    {"Jürgen Groß"},
    {"Björk"},
    {"Sigur Rós"},
    {"Mötley Crüe"},
    {"Édith Piaf"},
    {"Françoise Hardy"},
    {"Beyoncé"},
    {"Motörhead"},
    {"Blue Öyster Cult"},
    {"Für Elise"},
    {"Señorita"},
    {"Smörgåsbord"},
    {"Crème brûlée"},
    {"Déjà vu"},
    {"Garçon"},
    {"Straße"},
    {"Ça plane pour moi"},
    {"Les Misérables"},
    {"Über"},
    {"Æon"},
    {"Øresund"},
    {"Sinéad O'Connor"},
    {"Röyksopp"},
    {"Mañana"},
    {"Canción"},
    {"Coração"},
    {"São Paulo"},
    {"Père Ubu"},
    {"El Niño"},
    {"Hôtel"},
    {"Noël"},
    {"Zoë"},
    {"Café del Mar – Volumen Uno"},
    {"“Quoted” title"},
    {"Naïve"},
    {"½ Mensch"},
    {"© 1999 EMI"},
    {"Vol. II — Live"},
    {"Hélène"},
    {"Åsa Jinder"},
    {"Kraftwerk – Autobahn"},
    {"Die Ärzte"},
    {"Einstürzende Neubauten"},
    {"Sigur Rós – Ágætis byrjun"},
    {"Gölä"},
    {"Céline Dion"},
    {"Mylène Farmer"},
    {"Étienne Daho"},
    {"Jean-Michel Jarre – Oxygène"},
    {"Fauré: Requiem"},
    {"Škoda", true},  // 8A 6B: a common kanji in code page 932
    {"Œuvres complètes"},
    {"Joaquín Sabina"},
    {"Heinz Rühmann"},
    {"Grieg: Åses død"},
    {"Tchaïkovski"},
    {"Saint-Saëns"},
    {"Händel: Messiah"},
    {"Schönberg"},
    {"Les Négresses Vertes"},
    {"Ménage à trois"},
    {"Kölsch"},
    {"Jóhann Jóhannsson"},
    {"Björn Ulvaeus"},
    {"Ólafur Arnalds"},
    {"Måneskin"},
    {"Ça c'est Paris"},
    {"Niño «Bonito»"},
};

TEST(LegacyText, DetectorTellsJapaneseFromEuropeanTexts) {
    auto run = [](const auto& table, Legacy want, auto encode) {
        int right = 0, total = 0;
        for (const Case& c : table) {
            const Legacy got = DetectLegacy({encode(c.text)});
            ++total;
            if (got == want) ++right;
            if (!c.ambiguous) {
                EXPECT_EQ(got, want) << c.text;
            }
        }
        std::printf("[ figures  ] %d of %d classed right\n", right, total);
    };
    run(kJapanese, Legacy::Cp932, [](const char* t) { return Utf8ToSjis(t); });
    run(kEuropean, Legacy::Cp1252, [](const char* t) { return Utf8ToCp1252(t); });

    // The evidence of all a file's texts together settles what one short field cannot.
    EXPECT_EQ(DetectLegacy({Utf8ToSjis("絆"), Utf8ToSjis("宇多田ヒカル"), "2001"}), Legacy::Cp932);
    EXPECT_EQ(DetectLegacy({Utf8ToCp1252("Škoda"), Utf8ToCp1252("Zoë Müller")}), Legacy::Cp1252);
    // UTF-8 bytes in a field marked Latin-1, and nothing to decide.
    EXPECT_EQ(DetectLegacy({"Café Müller", "東京"}), Legacy::Utf8);
    EXPECT_EQ(DetectLegacy({"ASCII", ""}), Legacy::None);
}

TEST(LegacyText, Windows1252KeepsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Cp1252ToUtf8("\x80\x93\x94\xE9"), "€“”é");
    EXPECT_EQ(Utf8ToCp1252("é東"), "\xE9?");
    EXPECT_TRUE(sorv::tagformats::FitsCp1252("Œuvre € ½"));
    EXPECT_FALSE(sorv::tagformats::FitsCp1252("Dvořák"));
    EXPECT_FALSE(sorv::tagformats::FitsCp932("Café"));
}

// A short MP3 without tags, made by ffmpeg.
fs::path PlainMp3(const fs::path& dir, const std::string& name) {
    const fs::path out = dir / name;
    Shell(
        "ffmpeg -v error -y -f lavfi -i sine=d=0.3 -ar 44100 -ac 1 -b:a 64k -id3v2_version 0 -write_id3v1 0 "
        "-map_metadata -1 " +
        Quote(out));
    return out;
}

TEST(LegacyText, EuropeanFilesFromOtherTaggersReadAndSaveInWindows1252) {
    if (!HaveFfmpeg() || !HaveMutagen() || Shell("command -v eyeD3 id3v2").empty())
        GTEST_SKIP() << "needs ffmpeg, mutagen, eyeD3 and id3v2";
    TempDir dir;
    // eyeD3: an ID3v2.3 tag in Latin-1.
    const fs::path e = PlainMp3(dir.path(), "eyed3.mp3");
    Shell("eyeD3 -Q --encoding latin1 --to-v2.3 -t 'Café Müller' -a 'Jürgen Groß' -A 'Ångström' " + Quote(e) +
          " >/dev/null 2>&1");
    Read r = ReadTags(e);
    EXPECT_EQ(r.Charset(), 3);
    EXPECT_EQ(r.Bytes("title"), "Caf\xE9 M\xFCller");
    EXPECT_EQ(r.Text("artist"), "Jürgen Groß");
    EXPECT_EQ(r.Text("album"), "Ångström");
    // A new title in Windows-1252: Latin-1 where it fits, Unicode for the euro sign; the
    // other frames keep their bytes.
    ASSERT_EQ(SaveTags(e, {{"title", "Crème brûlée"}, {"comment", "5 €"}}), 0);
    auto m = Mutagen(e, true);
    EXPECT_EQ(m["TIT2"], "Crème brûlée");
    EXPECT_EQ(m["TIT2@enc"], "0");
    EXPECT_EQ(m["COMM::eng"], "5 €");
    EXPECT_NE(m["COMM::eng@enc"], "0");
    EXPECT_EQ(m["TPE1"], "Jürgen Groß");
    r = ReadTags(e);
    EXPECT_EQ(r.Charset(), 3);
    EXPECT_EQ(r.Text("comment"), "5 €");

    // id3v2: ID3v1 only, Latin-1; an edit keeps it Windows-1252, never "?".
    const fs::path v1 = PlainMp3(dir.path(), "id3v1.mp3");
    Shell("id3v2 -1 -t 'Café Müller' -a 'Jürgen Groß' " + Quote(v1));
    r = ReadTags(v1);
    EXPECT_EQ(r.Charset(), 3);
    EXPECT_EQ(r.Text("artist"), "Jürgen Groß");
    ASSERT_EQ(SaveTags(v1, {{"album", "Straße"}}), 0);
    const std::string tail = ReadFileBytes(v1).substr(ReadFileBytes(v1).size() - 128);
    EXPECT_EQ(tail.substr(33, 11), "J\xFCrgen Gro\xDF");
    EXPECT_EQ(tail.substr(63, 6),
              "Stra\xDF"
              "e");
    EXPECT_EQ(ReadTags(v1).Text("album"), "Straße");

    // UTF-8 bytes in a frame marked Latin-1 read as the text they are.
    const fs::path u = PlainMp3(dir.path(), "utf8.mp3");
    Shell(
        "/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3, TIT2\nt = ID3()\n"
        "t.add(TIT2(encoding=0, text=['Café 東京'.encode('utf-8').decode('latin-1')]))\nt.save(sys.argv[1], "
        "v2_version=3)\" " +
        Quote(u));
    r = ReadTags(u);
    EXPECT_EQ(r.Charset(), 1);
    EXPECT_EQ(r.Bytes("title"), "Café 東京");

    // A WAV file whose only tag is an INFO chunk of Windows-1252 bytes.
    const fs::path w = dir / "info.wav";
    Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.2 -ar 22050 -ac 1 -fflags +bitexact -map_metadata -1 " + Quote(w));
    Shell(
        "/usr/bin/python3 -c \"import struct, sys\np = sys.argv[1]\nd = open(p, 'rb').read()\n"
        "def ck(i, v):\n    v += b'\\\\0'\n    return i + struct.pack('<I', len(v)) + v + b'\\\\0' * (len(v) % 2)\n"
        "body = b'INFO' + ck(b'INAM', 'Déjà vu'.encode('cp1252')) + ck(b'IART', 'Mötley Crüe'.encode('cp1252'))\n"
        "d += b'LIST' + struct.pack('<I', len(body)) + body\nopen(p, 'wb').write(d[:4] + struct.pack('<I', "
        "len(d) - 8) + d[8:])\" " +
        Quote(w));
    r = ReadTags(w);
    EXPECT_EQ(r.Charset(), 3);
    EXPECT_EQ(r.Text("title"), "Déjà vu");
    EXPECT_EQ(r.Text("artist"), "Mötley Crüe");
}

TEST(LegacyText, CliShowsWindows1252AndRefusesWhatItCannotHold) {
    if (!fs::exists(BinDir() / "sorvane-cli") || !HaveFfmpeg() || !HaveMutagen() ||
        Shell("command -v eyeD3").empty())
        GTEST_SKIP() << "needs sorvane-cli, ffmpeg, mutagen and eyeD3";
    TempDir dir;
    const fs::path e = PlainMp3(dir.path(), "eu.mp3");
    Shell("eyeD3 -Q --encoding latin1 --to-v2.3 -t 'Café Müller' -a 'Jürgen Groß' " + Quote(e) + " >/dev/null 2>&1");
    const std::string cli = Quote(BinDir() / "sorvane-cli");
    int status = 0;
    std::string out = Shell(cli + " tags " + Quote(e) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\ttitle\tCafé Müller\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tcharset\t3"), std::string::npos) << out;
    out = Shell(cli + " tags --json " + Quote(e) + " 2>&1", &status);
    EXPECT_NE(out.find("\"charset\":3,"), std::string::npos) << out;

    // What Windows-1252 holds is stored in it; what it cannot is refused, file unchanged.
    out = Shell(cli + " set 'album=Déjà vu' -- " + Quote(e) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    const std::string before = ReadFileBytes(e);
    out = Shell(cli + " set title=東京 -- " + Quote(e) + " 2>&1", &status);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("cannot hold"), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(e), before);
    // --utf8 converts the track without loss.
    out = Shell(cli + " set --utf8 title=東京 -- " + Quote(e) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    auto m = Mutagen(e, true);
    EXPECT_EQ(m["TIT2"], "東京");
    EXPECT_EQ(m["TPE1"], "Jürgen Groß");
    EXPECT_EQ(m["TALB"], "Déjà vu");
}

TEST(LegacyText, JapaneseFilesStayCodePage932) {
    if (!HaveMutagen()) GTEST_SKIP() << "needs mutagen";
    // The corpus's Shift-JIS files, and a file whose only text is one kanji and
    // half-width kana in ID3v1.
    for (const char* f : {"generated/sjis-id3v1-only.mp3", "generated/sjis-id3v23-latin1.mp3"}) {
        EXPECT_EQ(ReadTags(CorpusDir() / "other" / f).Charset(), 0) << f;
    }
    TempDir dir;
    const std::string plain = ReadFileBytes(CorpusDir() / "other/mutagen/silence-44-s-v1.mp3");
    std::string id3v1 = plain.substr(plain.size() - 128);
    id3v1.replace(3, 90, std::string(90, '\0'));
    id3v1.replace(3, 2, Utf8ToSjis("恋"));
    id3v1.replace(33, 4, Utf8ToSjis("ｻｸﾗ") + " ");
    WriteFileBytes(dir / "kanji.mp3", plain.substr(0, plain.size() - 128) + id3v1);
    const Read r = ReadTags(dir / "kanji.mp3");
    EXPECT_EQ(r.Charset(), 0);
    EXPECT_EQ(r.Text("title"), "恋");
    EXPECT_EQ(r.Text("artist"), "ｻｸﾗ");
}

}  // namespace
}  // namespace sorv::test::tagformats
