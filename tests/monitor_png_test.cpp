// zpx-monitor --png on a machine file prepared in this process.
#include <gtest/gtest.h>

#include <fstream>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine_file.h"
#include "machine/pc98.h"
#include "machine/text_screen.h"
#include "png_test_support.h"
#include "test_machine.h"

using namespace pc98;

namespace {

struct Png {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

bool read_png(const std::string& path, Png& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    image.format = image.format & PNG_FORMAT_FLAG_COLOR ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;  // a palette picture as RGB
    out.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

int run_monitor(const std::string& machine_file, const std::string& args) {
    std::string cmd = "ZPX_MACHINE='" + machine_file + "' '" ZPX_MONITOR_BINARY "' " + args;
    return std::system(cmd.c_str());
}

class MonitorPng : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
        std::string error;
        ASSERT_TRUE(machine_attach(MachineAccess::exclusive, error)) << error;
    }
    void TearDown() override {
        machine_detach();
        unsetenv("ZPX_MACHINE");
    }
    TempDir dir;
};

}  // namespace

TEST_F(MonitorPng, WritesTheScreenThroughTheDisplayAreasAsAnIndexedPicture) {
    write_palette_register(1, 15, 0, 0);
    write_palette_register(2, 0, 8, 0);
    for (int k = 0; k < 80; ++k) machine->planes[0][0][50 * 80 + k] = 0xFF;  // page line 50: colour 1
    machine->planes[0][1][0] = 0x80;                                      // page line 0, dot 0: colour 2
    set_graphics_display(display_on);
    set_display_start(50, 0);
    ASSERT_EQ(run_monitor(dir.file("machine"), "--png '" + dir.file("s.png") + "'"), 0);
    StoredPng png;
    ASSERT_TRUE(png.read(dir.file("s.png")));
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 400);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, 4);
    ASSERT_EQ(png.palette.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(png.palette[size_t(i)], (std::array<uint8_t, 3>{uint8_t(machine->palette.red[i] * 17),
                                                                 uint8_t(machine->palette.green[i] * 17),
                                                                 uint8_t(machine->palette.blue[i] * 17)}))
            << "the registers as shown, entry " << i;
    EXPECT_EQ(png.index(0, 0), 1) << "screen line 0 is page line 50";
    EXPECT_EQ(png.index(639, 0), 1);
    EXPECT_EQ(png.index(0, 350), 2) << "page line 0 follows page line 399";
    EXPECT_EQ(png.index(1, 350), 0);
    Png rgb;
    ASSERT_TRUE(read_png(dir.file("s.png"), rgb));
    EXPECT_EQ(rgb.at(0, 0)[0], 255);
    EXPECT_EQ(rgb.at(0, 350)[1], 8 * 17);

    ASSERT_EQ(run_monitor(dir.file("machine"), "--page 0 --indices --png '" + dir.file("i.png") + "'"), 0);
    Png indices;
    ASSERT_TRUE(read_png(dir.file("i.png"), indices));
    EXPECT_EQ(indices.channels, 1);
    EXPECT_EQ(indices.at(0, 0)[0], 2) << "a page is written as stored, not scrolled";
    EXPECT_EQ(indices.at(5, 50)[0], 1);

    set_graphics_display(display_off);
    ASSERT_EQ(run_monitor(dir.file("machine"), "--png '" + dir.file("off.png") + "'"), 0);
    Png off;
    ASSERT_TRUE(read_png(dir.file("off.png"), off));
    EXPECT_EQ(off.at(0, 0)[0], 0) << "black while the display is off";
    ASSERT_EQ(run_monitor(dir.file("machine"), "--page 0 --png '" + dir.file("page.png") + "'"), 0);
    ASSERT_TRUE(read_png(dir.file("page.png"), off));
    EXPECT_EQ(off.at(0, 50)[0], 255) << "a page is written in its colours with the display off";
}

TEST_F(MonitorPng, WritesTheTextOverTheScreenInTrueColour) {
    write_palette_register(1, 0, 0, 15);
    for (uint8_t& byte : machine->planes[0][0]) byte = 0xFF;  // colour 1, blue, everywhere
    set_graphics_display(display_on);
    const std::string text = "\x1b[33mH";  // a yellow H in the first cell
    text_screen_write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_EQ(run_monitor(dir.file("machine"), "--text --png '" + dir.file("t.png") + "'"), 0);
    StoredPng stored;
    ASSERT_TRUE(stored.read(dir.file("t.png")));
    EXPECT_EQ(stored.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(stored.bit_depth, 8);
    Png png;
    ASSERT_TRUE(read_png(dir.file("t.png"), png));
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 400);
    int yellow = 0, other = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* dot = png.at(x, y);
            if (x < 16 && y < 16)  // the H and the cursor after it
                yellow += x < 8 && std::memcmp(dot, "\xff\xff\x00", 3) == 0;
            else
                other += std::memcmp(dot, "\x00\x00\xff", 3) != 0;
        }
    EXPECT_GT(yellow, 10) << "the H";
    EXPECT_EQ(other, 0) << "every other dot shows the graphics";
}

TEST_F(MonitorPng, BadArgumentsAndMissingMachinesAreReported) {
    EXPECT_NE(run_monitor(dir.file("machine"), "--page 2 --png x.png 2>/dev/null"), 0);
    EXPECT_NE(run_monitor(dir.file("none"), "--png '" + dir.file("x.png") + "' 2>/dev/null"), 0);
    // --version needs no machine.
    EXPECT_EQ(run_monitor(dir.file("none"), "--version > '" + dir.file("version") + "'"), 0);
    std::ifstream version(dir.file("version"));
    std::string line;
    std::getline(version, line);
    EXPECT_EQ(line, "zpx-monitor " ZPX_VERSION);
}

TEST_F(MonitorPng, ALinkWhereTheFileIsWrittenFirstIsNotWrittenThrough) {
    const std::string victim = dir.file("victim");
    {
        FILE* f = std::fopen(victim.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    ASSERT_EQ(symlink(victim.c_str(), dir.file("s.png.partial").c_str()), 0);
    ASSERT_EQ(run_monitor(dir.file("machine"), "--png '" + dir.file("s.png") + "'"), 0);
    Png png;
    EXPECT_TRUE(read_png(dir.file("s.png"), png));
    char kept[16] = {};
    FILE* f = std::fopen(victim.c_str(), "r");
    ASSERT_NE(f, nullptr);
    size_t got = std::fread(kept, 1, sizeof kept - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(kept, got), "keep") << "the PNG went through the link";
}
