// The resident palette across runs of zpx, and another program finding it in
// the machine file the way docs/resident_palette.md describes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_machine.h"

namespace {

class PaletteRuns : public ::testing::Test {
protected:
    // Runs zpx on the test's machine; returns what it printed.
    std::string zpx(const std::string& args, const std::string& lines = "") {
        const std::string input = dir.file("input"), out = dir.file("out");
        FILE* f = std::fopen(input.c_str(), "w");
        std::fputs(lines.c_str(), f);
        std::fclose(f);
        const std::string cmd = "ZPX_MONITOR=off ZPX_MACHINE='" + dir.file("machine") + "' '" ZPX_BINARY "' " + args +
                                " < '" + input + "' > '" + out + "' 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return read(out);
    }
    static std::string read(const std::string& path) {
        std::string bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
            std::fclose(f);
        }
        return bytes;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // The segment VIEWP or MAKEP printed after the text, read as hexadecimal.
    static long segment_after(const std::string& text, const std::string& before) {
        const size_t at = text.find(before);
        return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + before.size(), nullptr, 16);
    }
    TempDir dir;
};

TEST_F(PaletteRuns, MakepKeepsThePaletteForTheNextRunsUntilRmp) {
    const std::string made = zpx("-_");
    const long segment = segment_after(made, "常駐パレットを ");
    ASSERT_GT(segment, 0) << made;
    EXPECT_TRUE(has(made, "に作成しました")) << made;

    zpx("", "RGB 1 15 0 0\nTONE 80\n");
    const std::string viewed = zpx("-p");
    EXPECT_EQ(segment_after(viewed, "常駐パレットのアドレス "), segment) << viewed;
    EXPECT_TRUE(has(viewed, "Tone = 80%")) << viewed;
    EXPECT_TRUE(has(viewed, "\n 0 15 12 12 ")) << "the red row: index 1 is 15 now\n" << viewed;

    EXPECT_TRUE(has(zpx("-_"), "すでに常駐しています"));
    const std::string twice = zpx("-_ -_");
    EXPECT_TRUE(has(twice, "すでに常駐しています")) << twice;

    EXPECT_TRUE(has(zpx("-!"), "常駐パレットを解放しました"));
    const std::string after = zpx("-p");
    EXPECT_FALSE(has(after, "常駐パレットのアドレス")) << after;
    EXPECT_TRUE(has(after, "Tone = 100%")) << after;
    EXPECT_TRUE(has(after, "\n 0  0 12 12 ")) << "the default colours again\n" << after;
    EXPECT_TRUE(has(zpx("-!"), "常駐していません"));
}

TEST_F(PaletteRuns, ViewpAtThePromptAddsPagesAndSaveArea) {
    const std::string text = zpx("", "TX 600\nBX 100\nVIEWP\n");
    EXPECT_TRUE(has(text, "Tone = 100%\n")) << text;
    EXPECT_TRUE(has(text, "描画画面 0\n表示画面 0\nセーブエリア (100,0)-(600,399)\n")) << text;
}

// What another program does: walk the memory control blocks in the machine
// file from the list of lists and look for the signature.
struct Found {
    long segment = -1;
    int tone = -1;
    std::array<std::array<int, 3>, 16> rgb{};
};

Found search_machine_file(const std::string& bytes) {
    constexpr size_t arena = 258740;
    auto at = [](long segment, long offset) { return arena + segment * 16 + offset - 0x10000; };
    auto word = [&](size_t pos) { return pos + 1 < bytes.size() ? (uint8_t(bytes[pos]) | uint8_t(bytes[pos + 1]) << 8) : 0; };
    Found found;
    long m = word(at(0x1001, 0x24));
    for (;;) {
        m += word(at(m, 3)) + 1;
        if (m > 0xFFFF || at(m, 16) > bytes.size()) return found;
        const char kind = bytes[at(m, 0)];
        if (kind != 'M' && kind != 'Z') return found;
        if (word(at(m, 1)) != 0 && word(at(m, 3)) >= 4 && at(m + 1, 64) <= bytes.size() &&
            bytes.compare(at(m + 1, 0), 9, "pal98 grb") == 0) {
            const char* block = bytes.data() + at(m + 1, 0);
            found.segment = m + 1;
            found.tone = uint8_t(block[10]);
            for (int i = 0; i < 16; ++i)
                found.rgb[i] = {uint8_t(block[16 + 3 * i + 1]), uint8_t(block[16 + 3 * i]), uint8_t(block[16 + 3 * i + 2])};
            return found;
        }
        if (kind == 'Z') return found;
    }
}

TEST_F(PaletteRuns, AnotherProgramFindsTheBlockInTheMachineFile) {
    const long segment = segment_after(zpx("-_"), "常駐パレットを ");
    zpx("-t150", "");
    zpx("", "RGB 2 1 2 3\n");
    const Found found = search_machine_file(read(dir.file("machine")));
    EXPECT_EQ(found.segment, segment);
    EXPECT_EQ(found.tone, 150);
    EXPECT_EQ(found.rgb[2], (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(found.rgb[15], (std::array<int, 3>{15, 15, 15}));

    zpx("-!");
    EXPECT_EQ(search_machine_file(read(dir.file("machine"))).segment, -1) << "a freed block is not found";
}

}  // namespace
