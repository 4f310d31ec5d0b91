// What every reader reports of the picture it read, through the table of
// formats as the converter calls it: rectangle, 200-line flag, variant,
// comment and palette.
#include <gtest/gtest.h>

#include <functional>

#include "bmp_test_support.h"
#include "formats/format_table.h"
#include "formats/mag.h"
#include "maki_test_support.h"
#include "mag_test_support.h"
#include "pi_test_support.h"
#include "machine/far_heap.h"
#include "zpf_test_support.h"

namespace {

struct Expected {
    const char* name;         // the file written, its extension choosing the reader
    std::function<void(const std::string& path)> write;
    const char* format;
    const char* variant;
    int x1, y1, x2, y2;
    bool doubled;
    const char* comment;
    bool has_palette;
    uint8_t entry_1[3];       // red, green, blue of palette entry 1
};

// Entry 1 of a file palette of green, red, blue bytes: red 15, green 2, blue 5.
template <size_t N>
void set_grb_entry_1(std::array<uint8_t, N>& palette) {
    palette[3] = 0x20, palette[4] = 0xF0, palette[5] = 0x50;
}

std::vector<std::vector<Unit>> unit_rows(int rows, int units) {
    return std::vector<std::vector<Unit>>(size_t(rows), std::vector<Unit>(size_t(units), dots(1, 2, 3, 4)));
}

const Expected cases[] = {
    {"OFF.MAG",
     [](const std::string& path) {
         MagFixture file;
         file.text = "off";
         file.x1 = 3, file.x2 = 17, file.y1 = 5, file.y2 = 7;  // byte columns 0..2
         set_grb_entry_1(file.palette);
         file.encode(unit_rows(3, 6));
         write_file(path, file.bytes());
     },
     "MAG", "", 3, 5, 17, 7, false, "off", true, {15, 2, 5}},
    {"LOW.MAG",
     [](const std::string& path) {
         MagFixture file;
         file.text = "low";
         file.screen_mode = 1;  // 200 lines
         file.x2 = 15, file.y1 = 10, file.y2 = 19;
         set_grb_entry_1(file.palette);
         file.encode(unit_rows(10, 4));
         write_file(path, file.bytes());
     },
     "MAG", "", 0, 10, 15, 29, true, "low", true, {15, 2, 5}},
    {"ODD.PI",
     [](const std::string& path) {
         PiFixture file;
         file.comment = "odd";
         file.width = 7, file.height = 3;
         file.palette[3] = 0xF0, file.palette[4] = 0x20, file.palette[5] = 0x50;  // red, green, blue
         file.start(1, 2);
         file.copy(1, 11);
         write_file(path, file.bytes());
     },
     "Pi", "", 0, 0, 6, 2, false, "odd", true, {15, 2, 5}},
    {"A.MKI",
     [](const std::string& path) {
         MakiFixture file;
         file.text = "maki a";
         set_grb_entry_1(file.palette);
         file.encode(std::vector<std::vector<uint8_t>>(400, std::vector<uint8_t>(320, 0x12)));
         write_file(path, file.bytes());
     },
     "MAKI", "MAKI01A", 0, 0, 639, 399, false, "maki a", true, {15, 2, 5}},
    {"B.MKI",
     [](const std::string& path) {
         MakiFixture file;
         file.variant = 'B';
         file.text = "maki b";
         file.two_hundred_lines = true;
         set_grb_entry_1(file.palette);
         file.encode(std::vector<std::vector<uint8_t>>(200, std::vector<uint8_t>(320, 0x34)));
         write_file(path, file.bytes());
     },
     "MAKI", "MAKI01B", 0, 0, 639, 399, true, "maki b", true, {15, 2, 5}},
    {"P.ZPF",
     [](const std::string& path) {
         ZpfFixture file;
         file.comment = "zpf";
         file.tx = 11, file.ty = 3, file.bx = 30, file.by = 9;  // byte columns 1 and 2, lines 3..8
         file.palette[3] = 2, file.palette[4] = 15, file.palette[5] = 5;
         write_file(path, file.bytes());
     },
     "ZPF", "", 8, 3, 23, 8, false, "zpf", true, {15, 2, 5}},
    {"P.BMP",
     [](const std::string& path) {
         BmpFixture file;
         file.width = 5, file.height = 3;
         file.colours = sixteen_colours();
         file.colours[1] = {0x55, 0x22, 0xFF};  // blue, green, red
         file.data.assign(12, 0x11);
         write_file(path, file.bytes());
     },
     "BMP", "4-bit", 0, 0, 4, 2, false, "", true, {15, 2, 5}},
    {"P.B1",
     [](const std::string& path) {
         for (const char* e : {".B1", ".R1", ".G1", ".E1"})
             write_file(path.substr(0, path.size() - 3) + e, std::vector<uint8_t>(32000, 0x0F));
     },
     "planes", "", 0, 0, 639, 399, false, "", false, {}},
    {"P.FRM", [](const std::string& path) { write_file(path, std::vector<uint8_t>(128000, 0xF0)); },
     "FRM", "", 0, 0, 639, 399, false, "", false, {}},
};

class PictureInfoTest : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
    }
};

}  // namespace

TEST_F(PictureInfoTest, EveryReaderReportsThePictureItRead) {
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = path(c.name);
        c.write(file);
        std::string extension = std::string(c.name).substr(std::string(c.name).find('.'));
        const FileFormat* format = format_of_extension(extension.c_str());
        ASSERT_NE(format, nullptr);
        PictureInfo info;
        SaveArea area{};
        ASSERT_EQ(load_format_file(formats, *format, file.c_str(), area, &info), Refusal::none) << output();
        EXPECT_STREQ(info.format, c.format);
        EXPECT_EQ(info.variant, c.variant);
        EXPECT_EQ(info.x1, c.x1);
        EXPECT_EQ(info.y1, c.y1);
        EXPECT_EQ(info.x2, c.x2);
        EXPECT_EQ(info.y2, c.y2);
        EXPECT_EQ(info.doubled, c.doubled);
        EXPECT_EQ(info.comment, c.comment);
        EXPECT_EQ(info.has_palette, c.has_palette);
        if (c.has_palette) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(info.palette[1][k], c.entry_1[k]) << "component " << k;
        }
    }
}

TEST_F(PictureInfoTest, PlaneFilesHaveTheirPaletteOnlyWithTheirAlgFile) {
    for (const char* e : {"Q.B1", "Q.R1", "Q.G1", "Q.E1"}) write_file(path(e), std::vector<uint8_t>(32000, 0));
    std::vector<uint8_t> alg(96, 0);
    write_file(path("Q.ALG"), alg);
    PictureInfo info;
    SaveArea area{};
    ASSERT_EQ(load_format_file(formats, *format_of_extension(".B1"), path("Q.B1").c_str(), area, &info),
              Refusal::none);
    EXPECT_TRUE(info.has_palette);
    EXPECT_EQ(info.palette[1][0], palette->entries[1].red);
}

TEST_F(PictureInfoTest, ARefusedFileReportsNothing) {
    write_file(path("X.MAG"), {'M', 'A', 'K', 'I'});
    PictureInfo info;
    SaveArea area{};
    EXPECT_EQ(load_mag(formats, path("X.MAG").c_str(), area, &info), Refusal::not_format);
    EXPECT_STREQ(info.format, "");
    EXPECT_LT(info.x2, info.x1);
}

TEST(FormatTable, SignaturesAndExtensionsFindTheirFormats) {
    struct {
        std::string head;
        const char* name;
    } signatures[] = {{"MAKI02  x", "MAG"}, {"MAKI01A ", "MAKI"}, {"Pi\x1A", "Pi"}, {"BM\0\0", "BMP"},
                      {"ZPF00", "ZPF"},     {"\x89PNG\r\n", "PNG"}, {"PNG", nullptr}, {"MAKI", nullptr}};
    for (const auto& s : signatures) {
        const FileFormat* format =
            format_of_signature(reinterpret_cast<const uint8_t*>(s.head.data()), s.head.size());
        EXPECT_STREQ(format ? format->name : nullptr, s.name) << s.head;
    }
    EXPECT_EQ(format_of_extension(".BLK")->write, nullptr);
    EXPECT_EQ(format_of_extension(""), nullptr);
    EXPECT_EQ(format_of_extension(".TXT"), nullptr);
    EXPECT_FALSE(format_of_extension(".R1")->searched) << "only .B1 stands for the plane files in the search";
}

TEST_F(PictureInfoTest, EachRowSaysTheRefusalsOfItsReaderInTheSystemsWords) {
    auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    auto not_opened = [&](const char* name) { return "ファイル " + path(name) + " がオープンできません\n"; };
    struct Case {
        const char* file;  // its extension choosing the row
        std::vector<uint8_t> bytes;
        bool exists;       // false: no such file
        Refusal kind;
        std::string output;
    } cases[] = {
        {"A.MAG", bytes("MAKI01A \x1A"), true, Refusal::not_format, "MAGファイルではありません\n"},
        {"A.MKI", bytes("MAKI02  \x1A"), true, Refusal::not_format, "MAKIファイルではありません\n"},
        {"A.PI", bytes("PX"), true, Refusal::not_format, "Piファイルではありません\n"},
        {"A.BMP", bytes("BA"), true, Refusal::not_format, "この形式の BMP ファイルは読めません\n"},
        {"A.RLE", bytes("BA"), true, Refusal::not_format, "この形式の BMP ファイルは読めません\n"},
        {"A.ZPF", bytes("ZPF01\x1A"), true, Refusal::not_format, "ZPFファイルではありません\n"},
        {"A.PNG", bytes("GIF89a"), true, Refusal::not_format, "PNGファイルではありません\n"},
        {"N.MAG", {}, false, Refusal::unreadable, not_opened("N.MAG")},
        {"N.FRM", {}, false, Refusal::unreadable, not_opened("N.FRM")},
        {"N.BLK", {}, false, Refusal::unreadable, not_opened("N.BLK")},
        {"N.RGB", {}, false, Refusal::unreadable, not_opened("N.RGB")},
        // The plane files refuse nothing: each that does not open is told.
        {"N.B1", {}, false, Refusal::none,
         not_opened("N.B1") + not_opened("N.R1") + not_opened("N.G1") + not_opened("N.E1")},
    };
    for (const Case& c : cases) {
        if (c.exists) write_file(path(c.file), c.bytes);
        const std::string name = c.file;
        clear_output();
        SaveArea area{1, 2, 3, 4};
        EXPECT_EQ(read_as(name.substr(name.find('.')).c_str(), path(c.file), area), c.kind) << c.file;
        EXPECT_EQ(output(), c.output) << c.file;
        EXPECT_EQ(area.tx + area.ty + area.bx + area.by, 10) << c.file << ": the save area as it was";
    }
    // Words only for what the reader itself found: none for a success, and
    // none where the heap or the file's open has told it.
    for (int i = 0; i < file_format_count; ++i)
        for (Refusal kind : {Refusal::none, Refusal::no_memory, Refusal::unreadable})
            EXPECT_EQ(refusal_text(file_formats[i], kind), nullptr) << file_formats[i].extension;
}
