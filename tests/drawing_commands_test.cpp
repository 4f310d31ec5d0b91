// The drawing commands typed at zpx: their argument rules, what they leave on
// the machine's screen, and how the monitor shows it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/machine_file.h"
#include "test_machine.h"

namespace {

class DrawingCommands : public ::testing::Test {
protected:
    // Runs zpx on the test's machine with the lines as its input.
    void zpx(const std::string& lines, const std::string& args = "") {
        const std::string input = dir.file("input");
        FILE* f = std::fopen(input.c_str(), "w");
        std::fputs(lines.c_str(), f);
        std::fclose(f);
        const std::string cmd = "ZPX_MONITOR=off ZPX_MACHINE='" + dir.file("machine") + "' '" ZPX_BINARY "' " + args +
                                " < '" + input + "' > '" + dir.file("out") + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // The page-0 colour indices of the machine as zpx left it.
    std::vector<uint8_t> page() {
        setenv("ZPX_MACHINE", dir.file("machine").c_str(), 1);
        std::string error;
        EXPECT_TRUE(pc98::machine_attach(pc98::MachineAccess::shared, error)) << error;
        std::vector<uint8_t> s(640 * 400);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                for (int k = 0; k < 4; ++k)
                    if (pc98::machine->planes[0][k][y * 80 + x / 8] & (0x80 >> (x % 8))) s[y * 640 + x] |= 1 << k;
        pc98::machine_detach();
        unsetenv("ZPX_MACHINE");
        return s;
    }

    static int count_set(const std::vector<uint8_t>& s) {
        int n = 0;
        for (uint8_t c : s) n += c != 0;
        return n;
    }

    std::string output() {
        std::string text;
        if (FILE* f = std::fopen(dir.file("out").c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
            std::fclose(f);
        }
        return text;
    }

    TempDir dir;
};

TEST_F(DrawingCommands, BoxfFillsItsRectangleAndNothingElse) {
    zpx("GCLS\nBOXF 10 10 20 20 4\n");
    const auto s = page();
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(s[y * 640 + x], x >= 10 && x <= 20 && y >= 10 && y <= 20 ? 4 : 0) << x << "," << y;
}

TEST_F(DrawingCommands, CircleTouchesItsRadiusAndLeavesTheCentre) {
    zpx("GCLS\nCIR 320 200 50 7\n");
    const auto s = page();
    for (int at : {200 * 640 + 370, 200 * 640 + 270, 150 * 640 + 320, 250 * 640 + 320}) EXPECT_EQ(s[at], 7) << at;
    EXPECT_EQ(s[200 * 640 + 320], 0);
}

TEST_F(DrawingCommands, PaintFillsAClosedBoxUpToItsBorder) {
    zpx("gcls\nbox 100 100 200 150 15\npaint 150 125 4 15\n");
    const auto s = page();
    EXPECT_EQ(s[125 * 640 + 150], 4);
    EXPECT_EQ(s[101 * 640 + 101], 4);
    EXPECT_EQ(s[149 * 640 + 199], 4);
    EXPECT_EQ(s[100 * 640 + 150], 15);
    EXPECT_EQ(s[99 * 640 + 150], 0);
    EXPECT_EQ(s[125 * 640 + 201], 0);
    EXPECT_EQ(count_set(s), 101 * 51);
}

TEST_F(DrawingCommands, EveryNumberOfTheRowIsNeeded) {
    zpx("GCLS\n");
    const std::string quiet = output();
    struct Case {
        const char* line;
        int dots;  // set afterwards on a clear page
    };
    for (const Case& c : {Case{"PSET 10 20", 0}, Case{"PSET 10 20 5 6", 1}, Case{"CIR 100 100 50", 0},
                          Case{"LINE 0 0 9 0", 0}, Case{"LINE 0 0 9 0 1", 10}, Case{"LINE 0 0 9 0 1 7", 10},
                          Case{"BOX 0 0 9 9 X", 0}, Case{"BOXF 0 0 9 9 2", 100}, Case{"CIRF 5 5 0 3", 1},
                          Case{"OVAL 320 200 100 50", 0}, Case{"OVALF 320 200 0 4 3", 9}, Case{"PAINT 5 5 2", 0},
                          Case{"PAINT 5 5 2 15", 640 * 400}}) {
        zpx(std::string("GCLS\n") + c.line + "\n");
        EXPECT_EQ(count_set(page()), c.dots) << c.line;
        EXPECT_EQ(output(), quiet) << c.line << " printed something";
    }
}

TEST_F(DrawingCommands, TheMonitorShowsWhatWasDrawnInThePalettesColours) {
    zpx("GCLS\nBOXF 10 10 20 20 4\nOVALF 320 200 100 50 14\n");
    zpx("", "-t100");  // a run from the command line leaves the display on
    const std::string png = dir.file("screen.png");
    const std::string cmd = "ZPX_MACHINE='" + dir.file("machine") + "' '" ZPX_MONITOR_BINARY "' --png '" + png + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    auto at = [&](int x, int y) { return std::vector<int>(rgb.begin() + (y * 640 + x) * 3, rgb.begin() + (y * 640 + x) * 3 + 3); };
    EXPECT_EQ(at(15, 15), (std::vector<int>{0, 12 * 17, 0})) << "index 4 of the default palette";
    EXPECT_EQ(at(320, 200), (std::vector<int>{255, 255, 0})) << "index 14";
    EXPECT_EQ(at(5, 5), (std::vector<int>{0, 0, 0}));
}

}  // namespace
