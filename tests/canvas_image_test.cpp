// The converter's view of the canvas: a rectangle read off any dot, every
// other line of a doubled picture, a picture put back, enlargement, and the
// PNG it writes.
#include <gtest/gtest.h>

#include <random>

#include "convert/canvas_image.h"
#include "convert/picture_png.h"
#include "display/screen.h"
#include "e2e_support.h"
#include "mag_test_support.h"

namespace {

class CanvasImage : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        std::mt19937 random(7);
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p)
                for (uint8_t& byte : pc98::machine->planes[page][p]) byte = uint8_t(random());
    }
};

}  // namespace

TEST_F(CanvasImage, ARectangleReadsTheDotsOfTheCanvas) {
    struct {
        int x1, y1, x2, y2, step;
    } cases[] = {{3, 5, 17, 9, 1}, {0, 0, 639, 799, 1}, {633, 398, 639, 403, 1}, {9, 390, 22, 409, 2}, {7, 0, 7, 0, 1}};
    for (const auto& c : cases) {
        IndexImage image = read_canvas(c.x1, c.y1, c.x2, c.y2, c.step);
        ASSERT_EQ(image.width, c.x2 - c.x1 + 1);
        ASSERT_EQ(image.height, (c.y2 - c.y1) / c.step + 1);
        for (int row = 0; row < image.height; ++row)
            for (int x = 0; x < image.width; ++x)
                ASSERT_EQ(image.dots[size_t(row * image.width + x)], read_pixel(int16_t(c.x1 + x), int16_t(c.y1 + row * c.step)))
                    << c.x1 << "," << c.y1 << " dot " << x << ", row " << row;
    }
}

TEST_F(CanvasImage, APicturePutBackComesBackAtItsPlaceOnACleanCanvas) {
    IndexImage image = read_canvas(5, 395, 30, 410, 1);
    place_on_canvas(image, 13, 396);
    EXPECT_EQ(read_pixel(12, 396), 0);
    EXPECT_EQ(read_pixel(13, 395), 0);
    IndexImage back = read_canvas(13, 396, 38, 411, 1);
    EXPECT_EQ(back.dots, image.dots);
    place_on_canvas(image, 630, 795);  // cut at the canvas's edges
    EXPECT_EQ(read_pixel(639, 799), image.dots[size_t(4 * image.width + 9)]);
}

TEST_F(CanvasImage, EnlargingScalesAndStretchesToFourToThree) {
    IndexImage image = read_canvas(0, 0, 639, 399, 1);
    IndexImage twice = enlarged(image, 2, false);
    EXPECT_EQ(twice.width, 1280);
    EXPECT_EQ(twice.height, 800);
    EXPECT_EQ(twice.dots[size_t(3 * 1280 + 5)], image.dots[size_t(1 * 640 + 2)]);
    IndexImage tv = enlarged(image, 1, true);
    EXPECT_EQ(tv.width, 640);
    EXPECT_EQ(tv.height, 480);
    EXPECT_EQ(tv.dots[size_t(479 * 640 + 9)], image.dots[size_t(399 * 640 + 9)]);
}

TEST(PicturePng, DotsAndColoursComeBackFromTheFile) {
    TempDir dir;
    std::mt19937 random(11);
    uint8_t colours[16][3];
    for (auto& colour : colours)
        for (uint8_t& component : colour) component = uint8_t(random() % 16);
    for (int width : {1, 15, 16}) {
        IndexImage image;
        image.width = width;
        image.height = 3;
        for (int i = 0; i < width * 3; ++i) image.dots.push_back(uint8_t(random() % 16));
        std::string error;
        ASSERT_TRUE(write_picture_png(dir.file("p.png"), image, colours, "作者 a", error)) << error;
        std::vector<uint8_t> rgb = e2e::read_png(dir.file("p.png"), PNG_FORMAT_RGB);
        ASSERT_EQ(rgb.size(), image.dots.size() * 3) << width;
        for (size_t i = 0; i < image.dots.size(); ++i)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[3 * i + size_t(c)], colours[image.dots[i]][c] * 17) << width << " dot " << i;
    }
    std::string error;
    IndexImage one{1, 1, {0}};
    std::string file = e2e::contents(dir.file("p.png"));
    EXPECT_NE(file.find(std::string("iTXtComment\0\0\0\0\0", 16) + "作者 a"), std::string::npos) << "the comment, in UTF-8";
    EXPECT_FALSE(write_picture_png(dir.file("missing/p.png"), one, colours, "", error));
    EXPECT_FALSE(error.empty());
}
