// The readings engine on the real MeCab and IPA dictionary: the rules for what is read
// and what is kept, the quality over a table of real-style texts, and a dictionary that
// is missing or broken.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <iostream>

#include "ReadingTable.h"
#include "readings/KanaText.h"
#include "readings/ReadingEngine.h"

namespace sorv {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TEST(KanaText, ConvertsBetweenScriptsAndWidths) {
    EXPECT_EQ(HiraganaToKatakana(QStringLiteral("ゔぁゝゞ ABCー漢")), QStringLiteral("ヴァヽヾ ABCー漢"));
    EXPECT_EQ(KatakanaToHiragana(QStringLiteral("ヴァヵヶヽヾ ヷー漢")), QStringLiteral("ゔぁゕゖゝゞ ヷー漢"));
    // Voicing marks join their letters; half-width punctuation and Latin stay.
    EXPECT_EQ(WidenHalfwidthKana(QStringLiteral("ｶﾞｷﾞﾊﾟｰﾄ｡ ABC ｳﾞ")), QStringLiteral("ガギパート｡ ABC ヴ"));
    EXPECT_TRUE(IsKanji(U'々'));
    EXPECT_TRUE(IsKanji(U'\U00020B9F'));  // 𠮟, outside the basic plane
    EXPECT_FALSE(IsKanji(U'ー'));
}

class ReadingEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine_ = new ReadingEngine;
        ASSERT_TRUE(engine_->Load()) << engine_->ErrorText().toStdString();
    }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
    }
    static ReadingEngine* engine_;
};
ReadingEngine* ReadingEngineTest::engine_ = nullptr;

TEST_F(ReadingEngineTest, ReadsKanjiAndKanaAndKeepsTheRest) {
    struct Case {
        const char* text;
        const char* katakana;
        const char* hiragana;
    };
    const Case cases[] = {
        {"", "", ""},
        {"東京事変", "トウキョウジヘン", "とうきょうじへん"},
        // White space MeCab skips between words comes back where it was.
        {"  東京  事変\t夢 ", "  トウキョウ  ジヘン\tユメ ", "  とうきょう  じへん\tゆめ "},
        {"Queen", "Queen", "Queen"},
        {"ABC! 3/12 ＡＢＣ", "ABC! 3/12 ＡＢＣ", "ABC! 3/12 ＡＢＣ"},
        {"さくら", "サクラ", "さくら"},
        {"サクラ", "サクラ", "さくら"},
        {"ｻｸﾗ", "サクラ", "さくら"},
        {"東京 Love Story", "トウキョウ Love Story", "とうきょう Love Story"},
        {"君の名は。", "キミノナハ。", "きみのなは。"},
        {"ヴィーナス", "ヴィーナス", "ゔぃーなす"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Reading katakana = engine_->Read(QString::fromUtf8(c.text));
        EXPECT_EQ(katakana.text, QString::fromUtf8(c.katakana));
        EXPECT_TRUE(katakana.complete);
        EXPECT_EQ(engine_->Read(QString::fromUtf8(c.text), KanaScript::Hiragana).text, QString::fromUtf8(c.hiragana));
    }
}

TEST_F(ReadingEngineTest, AWordTheDictionaryLacksKeepsItsKanjiAndSaysSo) {
    // 𠮟 (outside the basic plane) is in no entry of the dictionary.
    const Reading reading = engine_->Read(QStringLiteral("𠮟られて"));
    EXPECT_FALSE(reading.complete);
    EXPECT_TRUE(reading.text.startsWith(QStringLiteral("𠮟"))) << reading.text.toStdString();
    EXPECT_FALSE(reading.text.contains(QStringLiteral("ら")));
}

// The share of the table read exactly right; the misreads are listed on standard output.
// Debian 12's MeCab 0.996 with IPA dictionary 2.7.0 reads 183 of the 215 (85 %); the
// floor leaves room for a dictionary update that moves a reading or two.
TEST_F(ReadingEngineTest, QualityOverRealStyleTexts) {
    int right = 0;
    int total = 0;
    for (const test::ReadingCase& c : test::kReadingTable) {
        ++total;
        const QString got = engine_->Read(Q(c.text)).text;
        if (got == Q(c.reading)) {
            ++right;
        } else {
            std::cout << "misread: " << c.text << "  want " << c.reading << "  got " << got.toStdString() << "\n";
        }
    }
    const double share = 100.0 * right / total;
    std::cout << "read exactly right: " << right << " of " << total << " (" << share << " %)\n";
    ASSERT_GE(total, 100);
    EXPECT_GE(share, 83.0);
}

TEST(ReadingEngineDictionary, AMissingDictionaryGivesAClearMessage) {
    const QString folder = QStringLiteral("/nonexistent/sorvane-dictionary");
    ReadingEngine engine(folder);
    EXPECT_FALSE(engine.Load());
    EXPECT_FALSE(engine.IsLoaded());
    EXPECT_TRUE(engine.ErrorText().contains(folder)) << engine.ErrorText().toStdString();
    EXPECT_TRUE(engine.ErrorText().contains(QStringLiteral("mecab-ipadic-utf8")));
    // Reading still answers: kana converted, kanji kept and the reading marked incomplete.
    const Reading reading = engine.Read(QStringLiteral("ｻｸﾗ 東京"));
    EXPECT_EQ(reading.text, QStringLiteral("サクラ 東京"));
    EXPECT_FALSE(reading.complete);
    EXPECT_TRUE(engine.Read(QStringLiteral("さくら")).complete);
}

TEST(ReadingEngineDictionary, ABrokenDictionaryGivesAClearMessage) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"sys.dic", "unk.dic", "matrix.bin", "char.bin", "dicrc"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    ReadingEngine engine(folder.path());
    EXPECT_FALSE(engine.Load());
    EXPECT_TRUE(engine.ErrorText().contains(folder.path())) << engine.ErrorText().toStdString();
    EXPECT_EQ(engine.Read(QStringLiteral("東京")).text, QStringLiteral("東京"));
}

}  // namespace
}  // namespace sorv
