// save_png and load_png: exact round trips of the canvas and palette, the
// stored file, pictures of every colour type, the reduction of pictures of
// many colours, and the files refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include <zlib.h>

#include "formats/png.h"
#include "bmp_test_support.h"  // canvas_dot
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "png_test_support.h"

namespace {

using Colour = std::array<uint8_t, 3>;

class PngFormat : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
        if (const char* user = std::getenv("USER")) old_user = user;
        setenv("USER", "山田", 1);
        unsetenv("ZPX_DITHER");
    }
    void TearDown() override {
        unsetenv("ZPX_DITHER");
        if (old_user.empty()) unsetenv("USER");
        else setenv("USER", old_user.c_str(), 1);
        MagMachineTest::TearDown();
    }
    std::string old_user;
    // Every dot of both pages colour 9, so that what a load leaves alone shows.
    void fill_screen_with_nine() {
        for (int page = 0; page < 2; ++page)
            for (int p = 0; p < 4; ++p) std::memset(pc98::machine->planes[page][p], p == 0 || p == 3 ? 0xFF : 0, 32000);
    }
    Refusal load(const std::string& name, PictureInfo* info = nullptr) {
        SaveArea area{-7, -7, -7, -7};
        const Refusal kind = read_as(".PNG", path(name), area, info);
        tx = area.tx, ty = area.ty, bx = area.bx, by = area.by;
        return kind;
    }
    Refusal load_fixture(const PngFixture& fixture, PictureInfo* info = nullptr) {
        EXPECT_TRUE(fixture.write(path("P.PNG")));
        return load("P.PNG", info);
    }
    // The colour the screen shows for canvas dot (x, y), 8 bits a component.
    Colour shown(int x, int y) const {
        const PaletteEntry& e = palette->entries[canvas_dot(x, y)];
        return {uint8_t(e.red * 17), uint8_t(e.green * 17), uint8_t(e.blue * 17)};
    }
    Colour entry(int i) const {
        const PaletteEntry& e = palette->entries[i];
        return {e.red, e.green, e.blue};
    }
    int16_t tx = -7, ty = -7, bx = -7, by = -7;
};

void random_canvas(std::mt19937& rng) {
    for (int page = 0; page < 2; ++page)
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 32000; ++i) pc98::machine->planes[page][p][i] = uint8_t(rng());
}

// The nearest 4-bit component, times 17.
uint8_t nearest(int component) { return uint8_t((component + 8) / 17 * 17); }

}  // namespace

TEST_F(PngFormat, RectanglesOfTheCanvasComeBackExactlyWithTheirPalette) {
    struct Case {
        int16_t tx, ty, bx, by;
    };
    const Case cases[] = {
        {0, 0, 639, 399},    // the draw page
        {0, 0, 639, 799},    // both pages
        {3, 5, 103, 50},     // an odd width off a byte boundary
        {10, 390, 200, 420}, // across the page boundary
        {600, 700, 639, 799},
        {77, 450, 5, 401},   // corners given the other way round
        {5, 5, 5, 5},        // one dot
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tx << "," << c.ty << "-" << c.bx << "," << c.by);
        random_canvas(rng);
        for (int i = 0; i < 16; ++i) set_palette_entry(int16_t(i), int16_t(rng() % 16), int16_t(rng() % 16), int16_t(rng() % 16));
        palette->tone = 40;  // never applied to the stored palette
        int left = std::min(c.tx, c.bx), top = std::min(c.ty, c.by);
        int width = std::abs(c.bx - c.tx) + 1, height = std::abs(c.by - c.ty) + 1;
        std::vector<int> dots;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) dots.push_back(canvas_dot(left + x, top + y));
        PaletteEntry saved[16];
        std::memcpy(saved, palette->entries, sizeof saved);
        ASSERT_EQ(save_png(formats, path("OUT.PNG").c_str(), SaveArea{c.tx, c.ty, c.bx, c.by}), 0);

        StoredPng file;
        ASSERT_TRUE(file.read(path("OUT.PNG")));
        EXPECT_EQ(file.width, width);
        EXPECT_EQ(file.height, height);
        EXPECT_EQ(file.colour_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(file.bit_depth, 4);
        ASSERT_EQ(file.palette.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(file.palette[size_t(i)], (Colour{uint8_t(saved[i].red * 17), uint8_t(saved[i].green * 17),
                                                       uint8_t(saved[i].blue * 17)}));

        random_canvas(rng);
        set_default_palette();
        ASSERT_EQ(load("OUT.PNG"), Refusal::none);
        EXPECT_EQ(bx, width - 1);
        EXPECT_EQ(by, height - 1);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) wrong += canvas_dot(x, y) != dots[size_t(y * width + x)];
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(std::memcmp(saved, palette->entries, sizeof saved), 0);
    }
    EXPECT_EQ(output(), "");
    EXPECT_EQ(pc98::machine->charger.mode, pc98::charger_off);
}

TEST_F(PngFormat, TheFileNamesTheUserAndCarriesTheCommentAsUtf8) {
    ASSERT_EQ(save_png(formats, path("A.PNG").c_str(), SaveArea{0, 0, 15, 15}), 0);
    StoredPng file;
    ASSERT_TRUE(file.read(path("A.PNG")));
    EXPECT_EQ(file.texts["Author"], "山田");
    EXPECT_TRUE(file.international["Author"]);
    EXPECT_EQ(file.texts["Comment"], "ZPX.EXE ver " ZPX_VERSION);
    EXPECT_TRUE(file.international["Comment"]);

    unsetenv("USER");
    const std::string comment = pc98::utf8_to_sjis("夕焼けの街");
    ASSERT_EQ(save_png(formats, path("B.PNG").c_str(), SaveArea{0, 0, 15, 15}, comment.c_str()), 0);
    ASSERT_TRUE(file.read(path("B.PNG")));
    EXPECT_EQ(file.texts["Author"], ">謎<");
    EXPECT_EQ(file.texts["Comment"], "夕焼けの街");

    PictureInfo info;
    ASSERT_EQ(load("B.PNG", &info), Refusal::none);
    EXPECT_STREQ(info.format, "PNG");
    EXPECT_EQ(info.variant, "palette 4-bit");
    EXPECT_EQ(info.comment, comment) << "the comment in the system's character set";
    EXPECT_EQ((std::array<int, 4>{info.x1, info.y1, info.x2, info.y2}), (std::array<int, 4>{0, 0, 15, 15}));
    EXPECT_TRUE(info.has_palette);
    EXPECT_FALSE(info.doubled);
    for (int i = 0; i < 16; ++i) EXPECT_EQ((Colour{info.palette[i][0], info.palette[i][1], info.palette[i][2]}), entry(i));
}

TEST_F(PngFormat, ASmallPaletteKeepsItsIndicesAndTheOtherEntries) {
    PngFixture f;
    f.width = 13;  // not a whole byte of the planes
    f.height = 2;
    f.colour_type = PNG_COLOR_TYPE_PALETTE;
    f.bit_depth = 4;
    f.palette = {{0, 0, 0}, {255, 0, 0}, {0, 120, 0}, {0, 0, 8}, {255, 255, 255}};
    f.palette_alpha = {255, 255, 255, 255, 0};  // entry 4 transparent: black
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 13; ++x) f.samples.push_back(uint16_t(x % 5 == 0 && x ? 9 : x % 5));  // 9: past the palette
    fill_screen_with_nine();
    Colour entry_eight = entry(8);
    ASSERT_EQ(load_fixture(f), Refusal::none);
    EXPECT_EQ(canvas_dot(1, 0), 1);
    EXPECT_EQ(canvas_dot(3, 1), 3);
    EXPECT_EQ(canvas_dot(5, 0), 0) << "an index past the palette";
    EXPECT_EQ(canvas_dot(13, 0), 9) << "dots right of the picture are kept";
    EXPECT_EQ(canvas_dot(15, 1), 9);
    EXPECT_EQ(canvas_dot(0, 2), 9);
    EXPECT_EQ(entry(1), (Colour{15, 0, 0}));
    EXPECT_EQ(entry(2), (Colour{0, 7, 0})) << "120 is nearest 7 x 17";
    EXPECT_EQ(entry(3), (Colour{0, 0, 0})) << "8 is nearest 0";
    EXPECT_EQ(entry(4), (Colour{0, 0, 0})) << "composed over black";
    EXPECT_EQ(entry(8), entry_eight) << "entries the file does not have stay";
}

// Indices packed 1, 2, 4 or 8 bits a dot, rows ending inside a byte, and
// interlaced: every dot is its index, or 0 past the palette.
TEST_F(PngFormat, ASmallPaletteGivesItsIndicesAtEveryDepth) {
    for (int depth : {1, 2, 4, 8}) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << depth << " bits" << (interlaced ? ", interlaced" : ""));
            PngFixture f;
            f.width = 37;
            f.height = 9;
            f.colour_type = PNG_COLOR_TYPE_PALETTE;
            f.bit_depth = depth;
            f.interlaced = interlaced;
            const int entries = depth == 1 ? 2 : depth == 2 ? 3 : 16;  // 2 bits: index 3 is past the palette
            for (int i = 0; i < entries; ++i) f.palette.push_back({uint8_t(17 * i), 0, 0});
            const int values = depth == 8 ? 40 : 1 << depth;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) f.samples.push_back(uint16_t((x * 7 + y * 3) % values));
            fill_screen_with_nine();
            ASSERT_EQ(load_fixture(f), Refusal::none);
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    const int index = (x * 7 + y * 3) % values;
                    ASSERT_EQ(canvas_dot(x, y), index < entries ? index : 0) << x << "," << y;
                }
            EXPECT_EQ(canvas_dot(f.width, 0), 9) << "dots right of the picture are kept";
        }
    }
}

// Each picture's dots must come out as the nearest 4-bit colour of the
// source composed over black.
TEST_F(PngFormat, PicturesOfEveryKindWithFewColoursKeepThem) {
    struct Case {
        const char* name;
        int colour_type, bit_depth;
        bool interlaced;
    };
    const Case cases[] = {
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8, false},
        {"RGB 16-bit interlaced", PNG_COLOR_TYPE_RGB, 16, true},
        {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
        {"palette of 40 entries", PNG_COLOR_TYPE_PALETTE, 8, false},
    };
    const int width = 37, height = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngFixture f;
        f.width = width;
        f.height = height;
        f.colour_type = c.colour_type;
        f.bit_depth = c.bit_depth;
        f.interlaced = c.interlaced;
        const int max = (1 << c.bit_depth) - 1;
        if (c.colour_type == PNG_COLOR_TYPE_PALETTE)
            for (int i = 0; i < 40; ++i) f.palette.push_back({uint8_t(6 * i), uint8_t(255 - 6 * i), uint8_t(i)});
        // Sixteen colours at most: the sample of a dot is one of 4 values a channel
        // (2 for 1-bit), chosen so that red, green and blue move together.
        std::vector<Colour> expected;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int k = (x + 3 * y) % 4;
                if (c.colour_type == PNG_COLOR_TYPE_PALETTE) {
                    f.samples.push_back(uint16_t(10 * k));
                    const Colour& e = f.palette[size_t(10 * k)];
                    expected.push_back({nearest(e[0]), nearest(e[1]), nearest(e[2])});
                    continue;
                }
                int level = c.bit_depth == 1 ? k % 2 * max : max * (k * 5 + 1) / 16;
                int value8 = c.bit_depth == 16 ? (level * 255 + 32767) / 65535 : level * 255 / max;
                int alpha = 255;
                if (c.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || c.colour_type == PNG_COLOR_TYPE_RGB_ALPHA)
                    alpha = k == 3 ? 0 : k == 2 ? 128 : 255;
                int channels = f.channels();
                for (int ch = 0; ch < channels; ++ch) {
                    bool is_alpha = ch == channels - 1 && (channels == 2 || channels == 4);
                    int a = c.bit_depth == 16 ? alpha * 257 : alpha * max / 255;
                    int colour_level = ch == 1 && channels >= 3 ? max - level : level;
                    f.samples.push_back(uint16_t(is_alpha ? a : colour_level));
                }
                int v = (value8 * alpha + 127) / 255;
                int g = channels >= 3 ? ((255 - value8) * alpha + 127) / 255 : v;
                expected.push_back({nearest(v), nearest(g), nearest(v)});
            }
        fill_screen_with_nine();
        PictureInfo info;
        ASSERT_EQ(load_fixture(f, &info), Refusal::none) << output();
        EXPECT_EQ(bx, width - 1);
        EXPECT_EQ(by, height - 1);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) wrong += shown(x, y) != expected[size_t(y * width + x)];
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(canvas_dot(0, 0), 0) << "indices in the order the colours appear";
        EXPECT_EQ(canvas_dot(1, 0), 1);
        EXPECT_EQ(info.x2, width - 1);
        EXPECT_EQ(info.y2, height - 1);
    }
    EXPECT_EQ(output(), "");
}

TEST_F(PngFormat, SixteenColoursOfAnRgbPictureAreKeptExactly) {
    PngFixture f;
    f.width = 64;
    f.height = 8;
    std::vector<Colour> colours;
    for (int i = 0; i < 16; ++i) colours.push_back({uint8_t(17 * i), uint8_t(i * 37 % 256), uint8_t(255 - 16 * i)});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            for (uint8_t v : colours[size_t((x / 4 + y) % 16)]) f.samples.push_back(v);
    ASSERT_EQ(load_fixture(f), Refusal::none);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            const Colour& c = colours[size_t((x / 4 + y) % 16)];
            ASSERT_EQ(shown(x, y), (Colour{nearest(c[0]), nearest(c[1]), nearest(c[2])})) << x << "," << y;
        }
    EXPECT_EQ(canvas_dot(4, 0), 1) << "the second colour to appear is index 1";
}

// A smooth true-colour picture: 16 colours of the 4096, and close to it.
TEST_F(PngFormat, ATrueColourPictureIsReducedToSixteenOfTheHardwaresColours) {
    PngFixture f;
    f.width = 160;
    f.height = 120;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            f.samples.push_back(uint16_t(x * 255 / 159));
            f.samples.push_back(uint16_t(y * 255 / 119));
            f.samples.push_back(uint16_t(128 + 100 * std::sin(x * 0.05)));
        }
    auto error_and_changes = [&](double& error, int& changes) {
        error = 0;
        changes = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                Colour c = shown(x, y);
                const uint16_t* s = &f.samples[size_t((y * f.width + x) * 3)];
                for (int k = 0; k < 3; ++k) error += std::abs(int(c[size_t(k)]) - s[k]);
                changes += x > 0 && canvas_dot(x, y) != canvas_dot(x - 1, y);
            }
        error /= f.width * f.height * 3;
    };
    ASSERT_EQ(load_fixture(f), Refusal::none);
    double dithered_error;
    int dithered_changes;
    error_and_changes(dithered_error, dithered_changes);
    EXPECT_LT(dithered_error, 24.0) << "the 16 colours follow the picture";

    setenv("ZPX_DITHER", "off", 1);
    ASSERT_EQ(load_fixture(f), Refusal::none);
    double plain_error;
    int plain_changes;
    error_and_changes(plain_error, plain_changes);
    EXPECT_LT(plain_error, 24.0);
    EXPECT_LT(plain_changes * 2, dithered_changes) << "without dithering the colours lie in bands";

    unsetenv("ZPX_DITHER");
    set_png_dithering(formats, PngDithering::off);
    ASSERT_EQ(load_fixture(f), Refusal::none);
    error_and_changes(plain_error, plain_changes);
    EXPECT_LT(plain_changes * 2, dithered_changes) << "the converter's choice";
    setenv("ZPX_DITHER", "off", 1);
    set_png_dithering(formats, PngDithering::on);
    ASSERT_EQ(load_fixture(f), Refusal::none);
    error_and_changes(plain_error, plain_changes);
    EXPECT_EQ(plain_changes, dithered_changes) << "the choice over the environment";
    EXPECT_EQ(output(), "");
}

TEST_F(PngFormat, PicturesTooLargeAreRefusedAndLeaveEverythingAsItWas) {
    const std::pair<int, int> sizes[] = {{641, 1}, {1, 801}, {100000, 100000}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        PngFixture f;
        f.width = std::min(width, 641);
        f.height = std::min(height, 801);
        f.colour_type = PNG_COLOR_TYPE_GRAY;
        f.bit_depth = 1;
        f.samples.assign(size_t(f.width) * size_t(f.height), 1);
        ASSERT_TRUE(f.write(path("BIG.PNG")));
        if (width != f.width) {  // the header of a picture too large to make
            std::vector<uint8_t> bytes = read_file(path("BIG.PNG"));
            for (int i = 0; i < 4; ++i) {
                bytes[size_t(16 + i)] = uint8_t(width >> (24 - 8 * i));
                bytes[size_t(20 + i)] = uint8_t(height >> (24 - 8 * i));
            }
            uint32_t crc = uint32_t(crc32(0, bytes.data() + 12, 17));
            for (int i = 0; i < 4; ++i) bytes[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
            write_file(path("BIG.PNG"), bytes);
        }
        fill_screen_with_nine();
        clear_output();
        ASSERT_EQ(load("BIG.PNG"), Refusal::too_large);
        EXPECT_EQ(output(), "サイズが大きすぎます\n");
        EXPECT_EQ(tx, -7);
        EXPECT_EQ(bx, -7);
        EXPECT_EQ(canvas_dot(0, 0), 9);
        EXPECT_EQ(entry(15), (Colour{15, 15, 15}));
    }
}

TEST_F(PngFormat, FilesNotPngCutOrDamagedAreRefusedSafely) {
    PngFixture f;
    f.width = 40;
    f.height = 30;
    for (int i = 0; i < 40 * 30 * 3; ++i) f.samples.push_back(uint16_t(i * 7 % 256));
    ASSERT_TRUE(f.write(path("GOOD.PNG")));
    const std::vector<uint8_t> good = read_file(path("GOOD.PNG"));

    write_file(path("P.PNG"), {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
    fill_screen_with_nine();
    ASSERT_EQ(load("P.PNG"), Refusal::not_format);
    EXPECT_EQ(output(), "PNGファイルではありません\n");
    clear_output();
    ASSERT_EQ(load("NONE.PNG"), Refusal::unreadable);
    EXPECT_NE(output().find("NONE.PNG"), std::string::npos) << output();

    // Every cut from the signature to the end chunk, and bytes flipped everywhere.
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t length = 8; length < good.size(); length += length < 80 ? 1 : 37)
        damaged.emplace_back(good.begin(), good.begin() + long(length));
    std::mt19937 rng(5);
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> bytes = good;
        bytes[8 + rng() % (bytes.size() - 8)] ^= uint8_t(1 + rng() % 255);
        damaged.push_back(bytes);
    }
    for (const auto& bytes : damaged) {
        write_file(path("P.PNG"), bytes);
        clear_output();
        fill_screen_with_nine();
        Refusal result = load("P.PNG");
        if (result == Refusal::none && bytes.size() == good.size()) continue;  // a flip in an ancillary part may pass
        EXPECT_EQ(result, Refusal::damaged);
        EXPECT_EQ(output(), "ファイルが読み込めません\n");
        EXPECT_EQ(canvas_dot(0, 0), 9);
        EXPECT_EQ(bx, -7);
    }
    write_file(path("P.PNG"), std::vector<uint8_t>(good.begin(), good.end() - 12));  // no end chunk
    clear_output();
    EXPECT_EQ(load("P.PNG"), Refusal::damaged);
    EXPECT_EQ(output(), "ファイルが読み込めません\n");
}

TEST_F(PngFormat, AShortFarHeapIsReported) {
    ASSERT_EQ(save_png(formats, path("A.PNG").c_str(), SaveArea{0, 0, 7, 7}), 0);
    pc98::far_heap_fail_on(1);
    clear_output();
    EXPECT_EQ(load("A.PNG"), Refusal::no_memory);
    EXPECT_EQ(output().rfind("メモリが確保できません\n", 0), 0u) << output();
}

TEST_F(PngFormat, ASaveWhereNoFileCanBeMadeIsReported) {
    EXPECT_EQ(save_png(formats, (path("NO/WHERE.PNG")).c_str(), SaveArea{0, 0, 7, 7}), -1);
    EXPECT_NE(output().find("WHERE.PNG"), std::string::npos) << output();
}
