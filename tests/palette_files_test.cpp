// The palette files .RGB, .ALG and .PAL: their layouts, what their readers
// make of odd or short files, and open failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mag_test_support.h"
#include "palette/colour_models.h"
#include "palette/palette_files.h"

namespace {

class PaletteFiles : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        for (int i = 0; i < 16; ++i) set_palette_entry(int16_t(i), i, 15 - i, (i * 7) % 16);
        clear_output();
    }
    std::vector<std::array<int, 3>> entries() const {
        std::vector<std::array<int, 3>> out;
        for (const PaletteEntry& e : palette->entries) out.push_back({e.red, e.green, e.blue});
        return out;
    }
    std::array<int, 3> entry(int i) const { return entries()[size_t(i)]; }
    void put_text(const std::string& name, const std::string& text) {
        write_file(path(name), std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string text_of(const std::string& name) const {
        std::vector<uint8_t> bytes = read_file(path(name));
        return std::string(bytes.begin(), bytes.end());
    }
};

std::vector<uint8_t> alg_words(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(w >> 8));
    return bytes;
}

}  // namespace

TEST_F(PaletteFiles, RgbFilesHoldRedGreenBlueInEntryOrderAndReadBack) {
    auto saved = entries();
    ASSERT_EQ(save_rgb_file(path("P.RGB").c_str()), 0);
    std::vector<uint8_t> file = read_file(path("P.RGB"));
    ASSERT_EQ(file.size(), 48u);
    EXPECT_EQ((std::vector<uint8_t>(file.begin() + 9, file.begin() + 12)), (std::vector<uint8_t>{3, 12, 5}));

    set_default_palette();
    ASSERT_EQ(load_rgb_file(path("P.RGB").c_str()), 0);
    EXPECT_EQ(entries(), saved);
    EXPECT_EQ(output(), "");
}

TEST_F(PaletteFiles, RgbBytesAbove15CountAs15AndMissingBytesAsZero) {
    write_file(path("P.RGB"), {0x20, 0xFF, 7, 1, 2});
    ASSERT_EQ(load_rgb_file(path("P.RGB").c_str()), 0);
    EXPECT_EQ(entry(0), (std::array<int, 3>{15, 15, 7}));
    EXPECT_EQ(entry(1), (std::array<int, 3>{1, 2, 0}));
    for (int i = 2; i < 16; ++i) EXPECT_EQ(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
}

TEST_F(PaletteFiles, ReadingAppliesTheRegistersWithTheCurrentTone) {
    palette->tone = 50;
    write_file(path("P.RGB"), std::vector<uint8_t>(48, 14));
    ASSERT_EQ(load_rgb_file(path("P.RGB").c_str()), 0);
    EXPECT_EQ(palette->tone, 50) << "the file holds no tone";
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pc98::machine->palette.red[i], 7) << i;
}

TEST_F(PaletteFiles, AlgFilesKeepEntryZeroAndNineToFifteenFirst) {
    set_default_palette();
    ASSERT_EQ(save_alg_file(path("P.ALG").c_str()), 0);
    std::vector<uint8_t> file = read_file(path("P.ALG"));
    ASSERT_EQ(file.size(), 96u);
    auto word = [&](int k) { return file[2 * k] | file[2 * k + 1] << 8; };
    for (int k = 0; k < 16; ++k) {
        int i = alg_entry_order[k], base = k < 8 ? k : 24 + (k - 8);
        const PaletteEntry& e = palette->entries[i];
        HsvColour c = rgb_to_hsv(e.red, e.green, e.blue);
        EXPECT_EQ(word(base), c.hue) << i;
        EXPECT_EQ(word(base + 8), c.saturation) << i;
        EXPECT_EQ(word(base + 16), c.value) << i;
    }
    EXPECT_EQ(word(0 + 16), 0) << "entry 0 is black";
    EXPECT_EQ(word(24 + 16), 80) << "entry 8 (grey 12) only in the second half";
}

TEST_F(PaletteFiles, AlgWordsBecomeColoursThroughHsv) {
    std::vector<uint16_t> words(48, 0);
    words[24 + 3] = 0, words[32 + 3] = 100, words[40 + 3] = 100;    // entry 3: red
    words[1] = 120, words[8 + 1] = 100, words[16 + 1] = 100;        // entry 9: green
    words[2] = 65535, words[8 + 2] = 65535, words[16 + 2] = 65535;  // entry 10: words at their largest
    write_file(path("P.ALG"), alg_words(words));
    ASSERT_EQ(load_alg_file(path("P.ALG").c_str()), 0);
    EXPECT_EQ(entry(3), (std::array<int, 3>{15, 0, 0}));
    EXPECT_EQ(entry(9), (std::array<int, 3>{0, 15, 0}));
    RgbColour brightest = hsv_to_rgb(65535 % 360, 100, 200);
    EXPECT_EQ(entry(10), (std::array<int, 3>{brightest.red, brightest.green, brightest.blue}));
    EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));

    write_file(path("S.ALG"), alg_words({0, 0}));  // short: the rest reads as 0, black
    ASSERT_EQ(load_alg_file(path("S.ALG").c_str()), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(entry(i), (std::array<int, 3>{0, 0, 0})) << i;
}

TEST_F(PaletteFiles, PalFilesAreAlignedTextLinesThatReadBack) {
    set_palette_entry(3, 15, 0, 0);
    set_palette_entry(12, 10, 2, 15);
    auto saved = entries();
    ASSERT_EQ(save_pal_file(path("P.PAL").c_str()), 0);
    std::string text = text_of("P.PAL");
    EXPECT_EQ(text.substr(0, 17), "  0   0  15   0\r\n");
    EXPECT_NE(text.find("\r\n  3  15   0   0\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n 12  10   2  15\r\n"), std::string::npos);
    EXPECT_EQ(text.size(), 16u * 17u);

    set_default_palette();
    ASSERT_EQ(load_pal_file(path("P.PAL").c_str()), 0);
    EXPECT_EQ(entries(), saved);
    EXPECT_EQ(output(), "");
}

TEST_F(PaletteFiles, PalLinesChooseTheirEntryByNumber) {
    auto before = entries();
    put_text("P.PAL", "3 15 0 0\r\n\t 7\t1   2 3\r\n 1 99 -4 5\r\n9 4 4 4");  // last line without line feed
    ASSERT_EQ(load_pal_file(path("P.PAL").c_str()), 0);
    EXPECT_EQ(entry(3), (std::array<int, 3>{15, 0, 0}));
    EXPECT_EQ(entry(7), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(entry(1), (std::array<int, 3>{15, 0, 5})) << "components outside 0..15 take the nearer end";
    EXPECT_EQ(entry(9), (std::array<int, 3>{4, 4, 4}));
    EXPECT_EQ(entry(0), before[0]);
    EXPECT_EQ(output(), "");

    put_text("Q.PAL", "2 1 1 1\x1A" "4 1 1 1\n");  // Ctrl-Z ends the file
    ASSERT_EQ(load_pal_file(path("Q.PAL").c_str()), 0);
    EXPECT_EQ(entry(2), (std::array<int, 3>{1, 1, 1}));
    EXPECT_EQ(entry(4), before[4]);
}

TEST_F(PaletteFiles, PalLinesWithABadEntryOrTooFewNumbersChangeNothingAndAreShown) {
    auto before = entries();
    put_text("P.PAL", "16 1 1 1\n-1 2 2 2\n259 3 3 3\n5 9\nred\n6 1 2 3\n");
    ASSERT_EQ(load_pal_file(path("P.PAL").c_str()), 0);
    auto after = entries();
    after[6] = before[6];
    EXPECT_EQ(after, before) << "259 is not entry 3, nor -1 entry 15";
    EXPECT_EQ(entry(6), (std::array<int, 3>{1, 2, 3})) << "good lines after bad ones still count";
    EXPECT_EQ(output(), "エラー： 16 1 1 1\nエラー： -1 2 2 2\nエラー： 259 3 3 3\nエラー： 5 9\nエラー： red\n");
}

TEST_F(PaletteFiles, FilesThatCannotBeOpenedOrCreatedAreReported) {
    auto before = entries();
    using Operation = int (*)(const char*);
    for (Operation load : {load_rgb_file, load_alg_file, load_pal_file}) {
        clear_output();
        EXPECT_EQ(load(path("NONE.X").c_str()), -1);
        EXPECT_EQ(output(), "ファイル " + path("NONE.X") + " がオープンできません\n");
    }
    EXPECT_EQ(entries(), before);
    std::string nowhere = path("NODIR/P.X");
    for (Operation save : {save_rgb_file, save_alg_file, save_pal_file}) {
        clear_output();
        EXPECT_EQ(save(nowhere.c_str()), -1);
        EXPECT_EQ(output(), "ファイル " + nowhere + " がオープンできません\n");
    }
}
