// PNG and 8-bit BMP pictures decoded whole in up to 256 colours: palettes
// and indices kept, true colour counted or reduced, the BMP layouts and
// run-length codes, and the files refused.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <random>

#include "bmp_test_support.h"
#include "formats/bmp_picture.h"
#include "formats/png_picture.h"
#include "png_test_support.h"
#include "test_machine.h"

namespace {

std::vector<uint8_t> png_bytes(const PngFixture& fixture) {
    TempDir dir;
    EXPECT_TRUE(fixture.write(dir.file("p.png")));
    return read_file(dir.file("p.png"));
}

Refusal decode_png(const std::vector<uint8_t>& bytes, DecodedPicture& p) {
    return decode_png_picture(bytes.data(), bytes.size(), p);
}

Refusal decode_bmp(const std::vector<uint8_t>& bytes, DecodedPicture& p) {
    return decode_bmp_picture(bytes.data(), bytes.size(), p);
}

}  // namespace

TEST(PngPicture, APalettePictureKeepsItsIndicesAndItsPaletteOverBlack) {
    PngFixture file;
    file.width = 37, file.height = 5;
    file.colour_type = PNG_COLOR_TYPE_PALETTE;
    for (int i = 0; i < 256; ++i) file.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    file.palette_alpha = {255, 255, 0x80};  // entry 2 half transparent
    for (int i = 0; i < 37 * 5; ++i) file.samples.push_back(uint16_t(i * 13 % 200));
    DecodedPicture p;
    ASSERT_EQ(decode_png(png_bytes(file), p), Refusal::none);
    ASSERT_EQ(p.width, 37);
    ASSERT_EQ(p.height, 5);
    for (int i = 0; i < 37 * 5; ++i) ASSERT_EQ(p.dots[size_t(i)], i * 13 % 200) << i;
    EXPECT_EQ(p.palette.size(), 200u) << "up to the highest index used";
    EXPECT_EQ(p.palette[199], (PictureColour{199, 56, uint8_t(199 * 7)}));
    EXPECT_EQ(p.palette[2], (PictureColour{1, 127, 7})) << "composed over black";
}

TEST(PngPicture, TrueColourKeepsUpTo256ColoursAndReducesMore) {
    // 250 colours: each dot's colour exactly.
    PngFixture few;
    few.width = 50, few.height = 20;
    for (int i = 0; i < 1000; ++i)
        for (int c = 0; c < 3; ++c) few.samples.push_back(uint16_t((i % 250) * (c + 1) % 256));
    DecodedPicture p;
    ASSERT_EQ(decode_png(png_bytes(few), p), Refusal::none);
    ASSERT_EQ(p.palette.size(), 250u);
    for (int i = 0; i < 1000; ++i) {
        const PictureColour& c = p.palette[p.dots[size_t(i)]];
        ASSERT_EQ(c, (PictureColour{uint8_t(i % 250), uint8_t((i % 250) * 2 % 256), uint8_t((i % 250) * 3 % 256)})) << i;
    }
    // 4,096 colours of a smooth ramp: 256 chosen, each dot near its own.
    PngFixture many;
    many.width = 64, many.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (uint16_t v : {uint16_t(x * 4), uint16_t(y * 4), uint16_t((x + y) * 2)}) many.samples.push_back(v);
    ASSERT_EQ(decode_png(png_bytes(many), p), Refusal::none);
    EXPECT_EQ(p.palette.size(), 256u);
    double error = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const PictureColour& c = p.palette[p.dot(x, y)];
            error += std::abs(c.red - x * 4) + std::abs(c.green - y * 4) + std::abs(c.blue - (x + y) * 2);
        }
    EXPECT_LT(error / (64 * 64 * 3), 6.0) << "the average error of a component";
}

TEST(PngPicture, FilesThatAreNotPicturesOrCutOrTooLargeAreRefused) {
    PngFixture file;
    file.width = 20, file.height = 20;
    file.samples.assign(20 * 20 * 3, 9);
    const std::vector<uint8_t> good = png_bytes(file);
    // The header of a 9,000 x 9,000 picture, its CRC made anew.
    std::vector<uint8_t> huge = good;
    for (size_t at : {16u, 20u}) huge[at] = 0, huge[at + 1] = 0, huge[at + 2] = 0x23, huge[at + 3] = 0x28;
    const uLong crc = crc32(0, huge.data() + 12, 17);
    for (int i = 0; i < 4; ++i) huge[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Refusal kind;
    };
    const Case cases[] = {
        {"no signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}, Refusal::not_format},
        {"cut", std::vector<uint8_t>(good.begin(), good.end() - 20), Refusal::damaged},
        {"81 million dots", huge, Refusal::too_large},
    };
    for (const Case& c : cases) {
        DecodedPicture p;
        EXPECT_EQ(decode_png(c.bytes, p), c.kind) << c.what;
    }
}

TEST(BmpPicture, EightBitValuesAndTheTableAreKeptInEveryLayout) {
    struct Case {
        const char* what;
        uint32_t header_size;
        int32_t height;  // negative: top row first
    };
    const Case cases[] = {{"info header", 40, 3}, {"top row first", 40, -3}, {"core header", 12, 3}, {"V5 header", 124, 3}};
    for (const Case& c : cases) {
        BmpFixture file;
        file.header_size = c.header_size;
        file.width = 5;  // rows of 8 bytes, 3 of them padding
        file.height = c.height;
        file.bits_per_dot = 8;
        for (int i = 0; i < 256; ++i) file.colours.push_back({uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
        const uint8_t stored[3][8] = {{10, 20, 30, 40, 250, 1, 1, 1}, {0, 1, 2, 3, 4, 2, 2, 2}, {9, 9, 9, 9, 9, 3, 3, 3}};
        for (const auto& row : stored) file.data.insert(file.data.end(), row, row + 8);
        const std::vector<uint8_t> bytes = file.bytes();
        EXPECT_TRUE(bmp_is_eight_bit(bytes.data(), bytes.size())) << c.what;
        DecodedPicture p;
        ASSERT_EQ(decode_bmp(bytes, p), Refusal::none) << c.what;
        ASSERT_EQ(p.width, 5) << c.what;
        ASSERT_EQ(p.height, 3) << c.what;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(p.dot(x, y), stored[c.height < 0 ? y : 2 - y][x]) << c.what << " " << x << "," << y;
        ASSERT_EQ(p.palette.size(), 251u) << c.what;
        EXPECT_EQ(p.palette[250], (PictureColour{5, 125, 250})) << c.what << ": blue, green, red in the file";
    }
}

TEST(BmpPicture, RunLengthRowsStayInsideTheirRowAndStopAtTheEnd) {
    BmpFixture file;
    file.width = 6;
    file.height = 4;
    file.bits_per_dot = 8;
    file.compression = 1;
    file.colours_used = 20;
    for (int i = 0; i < 20; ++i) file.colours.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
    file.data = {
        3, 7, 0, 3, 1, 2, 3, 0,  // bottom row: 7 7 7, then 1 2 3 (padded to even)
        0, 0,                    // end of row
        9, 5,                    // a run past the width: 5 5 5 5 5 5
        0, 0,
        0, 2, 4, 9, 2, 19,       // a delta of 4 (dy moves no row), then 19 19
        0, 0,
        0, 1,                    // end of picture: the top row stays 0
        1, 8,
    };
    DecodedPicture p;
    ASSERT_EQ(decode_bmp(file.bytes(), p), Refusal::none);
    const uint8_t expected[4][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 19, 19}, {5, 5, 5, 5, 5, 5}, {7, 7, 7, 1, 2, 3}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(p.dot(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(p.palette.size(), 20u);
}

TEST(BmpPicture, OtherKindsAndShapesAreRefused) {
    auto eight = [](auto change) {
        BmpFixture file;
        file.width = 4, file.height = 2, file.bits_per_dot = 8;
        file.data.assign(8, 1);
        change(file);
        return file.bytes();
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Refusal kind;
    };
    const Case cases[] = {
        {"4 bits", eight([](BmpFixture& f) { f.bits_per_dot = 4; }), Refusal::unsupported_variant},
        {"8-bit RLE4", eight([](BmpFixture& f) { f.compression = 2; }), Refusal::unsupported_variant},
        {"RLE8 top row first", eight([](BmpFixture& f) { f.compression = 1, f.height = -2; }), Refusal::damaged},
        {"no width", eight([](BmpFixture& f) { f.width = 0; }), Refusal::damaged},
        {"100,000 x 100,000", eight([](BmpFixture& f) { f.width = f.height = 100000; }), Refusal::too_large},
        {"no signature", {'B', 'A', 0, 0}, Refusal::not_format},
    };
    for (const Case& c : cases) {
        DecodedPicture p;
        EXPECT_EQ(decode_bmp(c.bytes, p), c.kind) << c.what;
    }
    const std::vector<uint8_t> four = eight([](BmpFixture& f) { f.bits_per_dot = 4; });
    EXPECT_FALSE(bmp_is_eight_bit(four.data(), four.size()));
}
