// The plug-in SDK's byte layouts, counted arrays, value conversion and choice lists.
#include <TagEditorLibAddinConsts.h>
#include <TagEditorLibConsts.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// These checks fix the binary layout shared across the plug-in boundary: record sizes and field
// offsets must match byte for byte, so a reordered or resized field fails here.
TEST(SdkLayout, RecordsAreByteExact) {
    EXPECT_EQ(sizeof(TTagInfoRec), 512u);
    EXPECT_EQ(offsetof(TTagInfoRec, Value), 256u);
    EXPECT_EQ(sizeof(TTagFieldRec), 536u);  // 64-bit: ExtraData naturally aligned at 528
    EXPECT_EQ(offsetof(TTagFieldRec, ValueType), 512u);
    EXPECT_EQ(offsetof(TTagFieldRec, Editable), 516u);
    EXPECT_EQ(offsetof(TTagFieldRec, Visible), 520u);
    EXPECT_EQ(offsetof(TTagFieldRec, ExtraData), 528u);
    // HostServices holds two pointer-sized slots with GetService second, so its size is given in
    // units of the pointer width, not as a fixed number of bytes.
    EXPECT_EQ(sizeof(HostServices), 2 * sizeof(void*));
    EXPECT_EQ(offsetof(HostServices, GetService), sizeof(void*));
    EXPECT_EQ(sizeof(TrackDataTable), 80u);
    // ReloadList is the tenth pointer slot: on 64-bit that is 9 × 8 = 72 bytes into the 80-byte
    // table.
    EXPECT_EQ(offsetof(TrackDataTable, ReloadList), 9 * sizeof(void*));
    // Type codes are exchanged as plain int32 values, so tvRefer's number is pinned here.
    EXPECT_EQ(tvRefer, 10);
}

// A counted array has an 8-byte header just before element zero: an int32 reference count and then
// an int32 element count, read here by copying the 8 bytes in front of the returned pointer.
TEST(SdkCountedArray, HeaderSitsBeforeElementZero) {
    TTagInfoRec* array = AllocCountedArray<TTagInfoRec>(3);
    ASSERT_NE(array, nullptr);
    // Element zero must start on an 8-byte boundary, so 8-byte members in the records are aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 8, 0u);
    int32_t header[2];
    std::memcpy(header, reinterpret_cast<char*>(array) - 8, sizeof header);
    EXPECT_EQ(header[0], 1);  // reference count
    EXPECT_EQ(header[1], 3);  // element count
    EXPECT_EQ(CountedArrayLength(array), 3);
    // Every newly allocated record must come back zero-filled, which is checked byte by byte
    // across each record.
    for (int i = 0; i < 3; ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&array[i]);
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(TTagInfoRec), [](unsigned char b) { return b == 0; }));
    }
    TruncateCountedArray(array, 5);  // never grows
    EXPECT_EQ(CountedArrayLength(array), 3);
    TruncateCountedArray(array, 1);
    EXPECT_EQ(CountedArrayLength(array), 1);
    FreeCountedArray(array);

    // On empty and null input, a request for zero elements gives null, a null array reads as
    // length 0, and freeing null must not fail.
    EXPECT_EQ(AllocCountedArray<TTagInfoRec>(0), nullptr);
    EXPECT_EQ(CountedArrayLength(nullptr), 0);
    FreeCountedArray(nullptr);
}

// The list must point at the genre table's own strings: element 0 is compared to GenreList[0] as a
// pointer, not by its text.
TEST(SdkCountedArray, TagListDataPointsAtTheTexts) {
    TTagListData list = MakeTagListData(GenreList, GenreCount);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CountedArrayLength(list), GenreCount);
    EXPECT_EQ(list[0], GenreList[0]);
    // With GenreCount at 148, the last index is 147, which is "Synthpop".
    EXPECT_STREQ(list[GenreCount - 1], "Synthpop");
    FreeCountedArray(list);
    EXPECT_EQ(MakeTagListData(GenreList, 0), nullptr);
}

// The reader picks its interpretation of the value bytes from the type code: tvInteger and
// tvListIndex read the first 4 bytes as int32, and tvFloat reads the first 8 as a double.
TEST(SdkValueToVariant, ReadsEachTypeCode) {
    uint8_t value[TagValueSize] = {};
    const int32_t n = -123456;
    std::memcpy(value, &n, sizeof n);
    EXPECT_EQ(std::get<int32_t>(ValueToVariant(value, tvInteger)), n);
    EXPECT_EQ(std::get<int32_t>(ValueToVariant(value, tvListIndex)), n);

    std::memset(value, 0, sizeof value);
    const double d = 180.5;
    std::memcpy(value, &d, sizeof d);
    EXPECT_EQ(std::get<double>(ValueToVariant(value, tvFloat)), 180.5);

    // All four text codes stop at the first NUL, so the bytes "ab\0cd" read as "ab".
    for (int32_t type : {tvText, tvListText, tvMemo, tvRefer}) {
        std::memset(value, 0, sizeof value);
        std::memcpy(value, "ab\0cd", 5);
        EXPECT_EQ(std::get<std::string>(ValueToVariant(value, type)), "ab") << type;
    }
    // 255 bytes of text keep the NUL in byte 255; 256 bytes without NUL are taken whole.
    std::memset(value, 'x', sizeof value);
    value[255] = 0;
    EXPECT_EQ(std::get<std::string>(ValueToVariant(value, tvText)).size(), 255u);
    // With no NUL left, the read must stop at the end of the 256-byte field.
    value[255] = 'x';
    EXPECT_EQ(std::get<std::string>(ValueToVariant(value, tvText)).size(), 256u);

    // Codes that match no known type, here 6 to 9, 11 and -1, must give monostate even though the
    // bytes still hold text.
    for (int32_t type : {6, 7, 8, 9, 11, -1}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(ValueToVariant(value, type))) << type;
    }
}

// The text is cut to 255 bytes with byte 255 set to NUL: a 300-byte name measures 255. Writing
// "abc" over the 'z' fill must also zero the rest, so byte 200 is 0.
TEST(SdkFixedText, CutsTo255AndPads) {
    char field[TagNameSize];
    std::memset(field, 'z', sizeof field);
    const std::string longName(300, 'n');
    SetFixedText(field, sizeof field, longName.data(), longName.size());
    EXPECT_EQ(FixedTextLength(field, sizeof field), 255u);
    EXPECT_EQ(field[255], 0);
    SetFixedText(field, sizeof field, "abc", 3);
    EXPECT_EQ(FixedTextLength(field, sizeof field), 3u);
    EXPECT_EQ(field[200], 0);
}

// The flags share the name field's last byte: with a name of full length, setting TagFlagTruncated
// must keep its length and read back the flag, and clearing it must give back the name unchanged.
TEST(SdkValueFlags, LiveInTheLastNameByteWithoutTouchingTheName) {
    TTagInfoRec rec{};
    const std::string name(TagMaxNameLength, 'n');
    SetFixedText(rec.Name, sizeof rec.Name, name.data(), name.size());
    EXPECT_EQ(GetTagFlags(rec), 0);
    SetTagFlags(rec, TagFlagTruncated);
    EXPECT_EQ(FixedTextLength(rec.Name, sizeof rec.Name), TagMaxNameLength);
    EXPECT_EQ(GetTagFlags(rec), TagFlagTruncated);
    SetTagFlags(rec, 0);
    EXPECT_EQ(std::string(rec.Name), name);
}

// Each listed index is pinned to its text, spelled exactly as the list holds it, and no genre
// entry may be null.
TEST(SdkChoiceLists, GenreAndCharsetWording) {
    const struct {
        int index;
        const char* name;
    } genres[] = {{0, "Blues"},  {17, "Rock"},    {67, "Psychadelic"}, {79, "Hard Rock"}, {80, "Folk"},
                  {85, "Bebob"}, {100, "Humour"}, {131, "Indie"},      {145, "Anime"},    {147, "Synthpop"}};
    EXPECT_EQ(GenreCount, 148);
    for (const auto& g : genres) EXPECT_STREQ(GenreList[g.index], g.name) << g.index;
    for (const char* g : GenreList) ASSERT_NE(g, nullptr);

    // ASSERT rather than EXPECT, so indexes 0 to 3 are not read if the count is different.
    ASSERT_EQ(CharsetCount, 4);
    EXPECT_STREQ(CharsetList[0], "Shift-JIS");
    EXPECT_STREQ(CharsetList[1], "UTF-8");
    EXPECT_STREQ(CharsetList[2], "UTF-16");
    EXPECT_STREQ(CharsetList[3], "Windows-1252");
}

}  // namespace
