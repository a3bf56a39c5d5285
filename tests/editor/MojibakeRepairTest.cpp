// Mojibake repair: texts that are UTF-8 or code page 932 bytes read as Windows-1252 get
// their text back; real words with such letters stay as they are.
#include <gtest/gtest.h>

#include "editor/MojibakeRepair.h"
#include "text/Charset.h"

namespace sorv {
namespace {

// What a program that read the bytes as Windows-1252 stored.
QString AsCp1252(const QByteArray& bytes) {
    return Cp1252ToUtf16(bytes);
}

TEST(MojibakeRepair, UndoesOneWrongWindows1252Reading) {
    // As written in the wild.
    EXPECT_EQ(RepairMojibake(QStringLiteral("CafÃ©")), QStringLiteral("Café"));
    EXPECT_EQ(RepairMojibake(QStringLiteral("‚±‚ñ‚É‚¿‚Í")), QStringLiteral("こんにちは"));
    // UTF-8 bytes, including those Windows-1252 leaves undefined (東 has 0x9D).
    for (const QString& text :
         {QStringLiteral("Björk Guðmundsdóttir"), QStringLiteral("Ångström"), QStringLiteral("東京事変"),
          QStringLiteral("Motörhead ♥"), QStringLiteral("£5 – “quoted”"), QStringLiteral("こんにちは世界")}) {
        EXPECT_EQ(RepairMojibake(AsCp1252(text.toUtf8())), text) << text.toStdString();
    }
    // Code page 932 bytes.
    for (const QString& text : {QStringLiteral("東京事変"), QStringLiteral("カタカナ"), QStringLiteral("恋の歌 2"),
                                QStringLiteral("「さくら」（ライブ）")}) {
        EXPECT_EQ(RepairMojibake(AsCp1252(Utf16ToAnsi(text))), text) << text.toStdString();
    }
}

TEST(MojibakeRepair, LeavesRealTextAlone) {
    for (const QString& text :
         {// Portuguese and French words with the letters mojibake is made of.
          QStringLiteral("SÃO PAULO"), QStringLiteral("MÃE"), QStringLiteral("PÃO DE AÇÚCAR"),
          QStringLiteral("Ã vontade"), QStringLiteral("Frère Jacques"), QStringLiteral("Voilà è"),
          QStringLiteral("Señor"), QStringLiteral("Éric"), QStringLiteral("Zoë"), QStringLiteral("naïve"),
          QStringLiteral("Ère"), QStringLiteral("Ångström"), QStringLiteral("Dvořák"), QStringLiteral("Œuvre ½"),
          // Correct text of every kind, ASCII, and empty.
          QStringLiteral("Café"), QStringLiteral("東京事変"), QStringLiteral("ｻｸﾗ"), QStringLiteral("Plain"), QString(),
          // Half-width kana alone and a single kanji are too little to tell.
          AsCp1252(Utf16ToAnsi(QStringLiteral("ｻｸﾗ"))), AsCp1252(Utf16ToAnsi(QStringLiteral("恋"))),
          // Bytes that are no valid UTF-8, or decode to control characters.
          QStringLiteral("CafÃ"), AsCp1252(QByteArray("a\xC2\x85z"))}) {
        EXPECT_EQ(RepairMojibake(text), std::nullopt) << text.toStdString();
    }
}

}  // namespace
}  // namespace sorv
