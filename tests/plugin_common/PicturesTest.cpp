// The plug-ins' picture helpers: pixel sizes from JPEG and PNG headers (also cut short or
// odd), and the list a set of staged changes makes.
#include <gtest/gtest.h>

#include "Pictures.h"

namespace sorv::common {
namespace {

std::string Jpeg(int width, int height, const std::string& before = "") {
    std::string d = "\xFF\xD8";
    d += before;
    d += std::string("\xFF\xC0\x00\x11\x08", 5) + char(height >> 8) + char(height & 0xFF) + char(width >> 8) +
         char(width & 0xFF) + std::string(12, '\x01');
    return d;
}

TEST(PluginPictures, PixelSizeFromHeaders) {
    const std::string app0 = std::string("\xFF\xE0\x00\x10JFIF", 8) + std::string(10, '\0');
    const std::string png = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x01\x40\x00\x00\x00\xF0", 24);
    const struct {
        std::string data;
        std::optional<std::pair<int32_t, int32_t>> size;
    } cases[] = {
        {Jpeg(640, 480), std::make_pair(640, 480)},
        {Jpeg(1, 65535, app0), std::make_pair(1, 65535)},
        {Jpeg(16, 8, std::string("\xFF\xFF", 2)), std::make_pair(16, 8)},  // fill byte
        {Jpeg(0, 8), std::nullopt},
        {Jpeg(640, 480).substr(0, 8), std::nullopt},                 // cut in the frame header
        {std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), std::nullopt},  // data before any frame header
        {std::string("\xFF\xD8\xFF\xE0\x00\x01", 6), std::nullopt},  // a length shorter than itself
        {png, std::make_pair(320, 240)},
        {png.substr(0, 20), std::nullopt},
        {"GIF89a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PicturePixelSize(c.data), c.size) << c.data.size();
    EXPECT_EQ(SniffPictureMime(png), "image/png");
    EXPECT_EQ(SniffPictureMime(Jpeg(1, 1)), "image/jpeg");
}

TEST(PluginPictures, ChangesMakeOneOfEachTypeFrontFirst) {
    const std::vector<Picture> before = {{PictureBackCover, "image/png", "", "b"},
                                         {PictureOther, "image/png", "", "o"},
                                         {PictureFrontCover, "image/jpeg", "", "f"}};
    const auto set = [](int32_t type, const char* data) {
        PictureChange c;
        c.action = PictureSet;
        c.type = type;
        c.data = data;
        return c;
    };
    const auto remove = [](int32_t index) {
        PictureChange c;
        c.action = PictureRemove;
        c.index = index;
        return c;
    };
    const auto data = [](const std::vector<Picture>& list) {
        std::string s;
        for (const Picture& p : list) s += p.data;
        return s;
    };
    EXPECT_EQ(data(ApplyPictureChanges(before, {set(PictureFrontCover, "F")})), "boF");
    // Removals count in the list as the host saw it, whatever comes before them.
    EXPECT_EQ(data(ApplyPictureChanges(before, {set(PictureLeaflet, "L"), remove(0), remove(2), remove(9)})), "oL");
    EXPECT_EQ(data(ApplyPictureChanges({}, {set(PictureBackCover, "B"), set(PictureFrontCover, "F")})), "FB");
    PictureChange all;
    all.action = PictureRemoveAll;
    EXPECT_EQ(data(ApplyPictureChanges(before, {all, set(PictureFrontCover, "F")})), "F");
    EXPECT_TRUE(HoldsPictures({before[2], before[0]}, {before[0], before[2]}));
    EXPECT_FALSE(HoldsPictures({before[2]}, {before[0]}));
}

}  // namespace
}  // namespace sorv::common
