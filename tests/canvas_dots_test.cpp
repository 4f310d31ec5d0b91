// The dots of the canvas as the picture library takes them off and puts them
// on (a rectangle read off any dot, every other line of a doubled picture, a
// picture put back), the converter's enlargement, and the PNG written.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include <zpx/picture.h>

#include "convert/shown_picture.h"
#include "display/screen.h"
#include "e2e_support.h"
#include "mag_test_support.h"
#include "picture/canvas.h"

namespace {

class CanvasDots : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        std::mt19937 random(7);
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p)
                for (uint8_t& byte : pc98::machine->planes[page][p]) byte = uint8_t(random());
    }
};

zpx::Picture of_dots(int width, int height, std::vector<uint8_t> dots) {
    zpx::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.indices = std::move(dots);
    return picture;
}

}  // namespace

TEST_F(CanvasDots, ARectangleReadsTheDotsOfTheCanvas) {
    struct {
        int x1, y1, x2, y2, step;
    } cases[] = {{3, 5, 17, 9, 1}, {0, 0, 639, 799, 1}, {633, 398, 639, 403, 1}, {9, 390, 22, 409, 2}, {7, 0, 7, 0, 1}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> dots = canvas_dots(c.x1, c.y1, c.x2, c.y2, c.step);
        const int width = c.x2 - c.x1 + 1, height = (c.y2 - c.y1) / c.step + 1;
        ASSERT_EQ(dots.size(), size_t(width * height));
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(dots[size_t(row * width + x)], read_pixel(int16_t(c.x1 + x), int16_t(c.y1 + row * c.step)))
                    << c.x1 << "," << c.y1 << " dot " << x << ", row " << row;
    }
    // A rectangle that is not inside the canvas gives no dots.
    for (const auto& c : {std::array{0, 0, 640, 0}, std::array{0, 799, 0, 800}, std::array{-1, 0, 7, 0}})
        EXPECT_TRUE(canvas_dots(c[0], c[1], c[2], c[3], 1).empty()) << c[0] << "," << c[1] << "-" << c[2] << "," << c[3];
}

TEST_F(CanvasDots, APicturePutBackComesBackAtItsPlaceOnACleanCanvas) {
    const std::vector<uint8_t> dots = canvas_dots(5, 395, 30, 410, 1);
    place_on_canvas(dots.data(), 26, 16, 13, 396, 1);
    EXPECT_EQ(read_pixel(12, 396), 0);
    EXPECT_EQ(read_pixel(13, 395), 0);
    EXPECT_EQ(canvas_dots(13, 396, 38, 411, 1), dots);
    place_on_canvas(dots.data(), 26, 16, 630, 795, 1);  // cut at the canvas's edges
    EXPECT_EQ(read_pixel(639, 799), dots[size_t(4 * 26 + 9)]);
    place_on_canvas(dots.data(), 26, 16, 0, 0, 2);  // each row twice
    EXPECT_EQ(canvas_dots(0, 1, 25, 31, 2), dots);
}

TEST_F(CanvasDots, EnlargingScalesAndStretchesToFourToThree) {
    const zpx::Picture image = of_dots(640, 400, canvas_dots(0, 0, 639, 399, 1));
    const zpx::Picture twice = enlarged(image, 2, false);
    EXPECT_EQ(twice.width, 1280);
    EXPECT_EQ(twice.height, 800);
    EXPECT_EQ(twice.indices[size_t(3 * 1280 + 5)], image.indices[size_t(1 * 640 + 2)]);
    const zpx::Picture tv = enlarged(image, 1, true);
    EXPECT_EQ(tv.width, 640);
    EXPECT_EQ(tv.height, 480);
    EXPECT_EQ(tv.indices[size_t(479 * 640 + 9)], image.indices[size_t(399 * 640 + 9)]);
}

TEST(PicturePng, DotsAndColoursComeBackFromTheFile) {
    TempDir dir;
    std::mt19937 random(11);
    zpx::Palette colours;
    for (int i = 0; i < 16; ++i)
        colours.colours.push_back({uint8_t(random() % 16), uint8_t(random() % 16), uint8_t(random() % 16)});
    for (int width : {1, 15, 16}) {
        std::vector<uint8_t> dots;
        for (int i = 0; i < width * 3; ++i) dots.push_back(uint8_t(random() % 16));
        zpx::Picture image = of_dots(width, 3, dots);
        image.palette = colours;
        image.comment = "\x8D\xEC\x8E\xD2 a";  // 作者 in Shift_JIS
        const zpx::Result written = zpx::write_file(image, dir.file("p.png"));
        ASSERT_TRUE(written) << written.reason;
        std::vector<uint8_t> rgb = e2e::read_png(dir.file("p.png"), PNG_FORMAT_RGB);
        ASSERT_EQ(rgb.size(), dots.size() * 3) << width;
        for (size_t i = 0; i < dots.size(); ++i) {
            const zpx::Colour c = colours.colours[dots[i]];
            ASSERT_EQ(rgb[3 * i], c.red * 17) << width << " dot " << i;
            ASSERT_EQ(rgb[3 * i + 1], c.green * 17) << width << " dot " << i;
            ASSERT_EQ(rgb[3 * i + 2], c.blue * 17) << width << " dot " << i;
        }
    }
    std::string file = e2e::contents(dir.file("p.png"));
    EXPECT_NE(file.find(std::string("iTXtComment\0\0\0\0\0", 16) + "作者 a"), std::string::npos) << "the comment, in UTF-8";
    const zpx::Result missing = zpx::write_file(of_dots(1, 1, {0}), dir.file("missing/p.png"));
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.reason.empty());
}
