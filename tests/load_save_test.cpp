// load_by_extension and save_by_extension over the table of formats: the search of the known
// extensions, scripts, plane files and the formats without a writer.
#include <gtest/gtest.h>

#include "console/files.h"
#include "interpreter/load_save.h"
#include "formats/mag.h"
#include "interpreter/command_loop.h"
#include "mag_test_support.h"

namespace {

class FormatSelection : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        script_fd = 0;
    }
    void TearDown() override {
        if (script_fd != 0) pc98::dos_close(script_fd);
        script_fd = 0;
        MagMachineTest::TearDown();
    }
    // A one-unit MAG picture of colour `colour` at dot (0, 0).
    void put_mag(const std::string& name, int colour) {
        MagFixture file;
        file.text = "PC98 " + name;
        file.x2 = 7;
        file.y1 = file.y2 = 3;
        file.encode({{dots(colour, colour, colour, colour), copy(1)}});
        write_file(path(name), file.bytes());
    }
    void put_text(const std::string& name, const std::string& text) {
        write_file(path(name), std::vector<uint8_t>(text.begin(), text.end()));
    }
    int load(const std::string& name) {
        area = SaveArea{-1, -1, -1, -1};
        return load_by_extension(path(name).c_str(), area.tx, area.ty, area.bx, area.by);
    }
    int save(const std::string& name) { return save_by_extension(path(name).c_str(), 0, 0, 639, 399); }
    // The next line of the open script.
    std::string script_line() {
        char line[129];
        return read_line(line, 128, script_fd) ? line : "";
    }
    SaveArea area{};
};

}  // namespace

TEST_F(FormatSelection, ANameWithoutExtensionFindsTheFirstKnownExtension) {
    put_mag("PIC.MAG", 5);
    write_file(path("PIC.BMP"), {'B', 'M'});
    EXPECT_EQ(load("pic"), 0);
    EXPECT_EQ(output(), "PC98 PIC.MAG\n") << "PIC.MAG comes before PIC.BMP";
    EXPECT_EQ(page_dot(0, 0, 3), 5);
    EXPECT_EQ(area.ty, 3) << "the reader set the save area";
    EXPECT_EQ(script_fd, 0);
}

TEST_F(FormatSelection, NamesAreFoundWithoutRegardToCase) {
    put_mag("pic.mag", 9);
    EXPECT_EQ(load("pic"), 0);
    EXPECT_EQ(page_dot(0, 0, 3), 9);
    EXPECT_EQ(load("Pic.Mag"), 0);
    EXPECT_EQ(output(), "PC98 pic.mag\nPC98 pic.mag\n");
}

TEST_F(FormatSelection, AFileOfNoKnownExtensionIsACommandScript) {
    put_text("DEMO.TXT", "PSET 1 1 1\nQUIT\n");
    EXPECT_EQ(load("DEMO.TXT"), 0);
    ASSERT_NE(script_fd, 0);
    EXPECT_EQ(script_line(), "PSET 1 1 1\n");

    // A second script replaces the first; a name that opens nothing gives
    // -1, no script and a line on standard error only.
    put_text("NEXT", "GCLS\n");
    put_text("NEXT.TXT", "unused\n");
    int16_t first = script_fd;
    EXPECT_EQ(load("next"), 0) << "no known extension: the name itself";
    EXPECT_NE(script_fd, first);
    pc98::dos_close(first);  // the command loop's part
    EXPECT_EQ(script_line(), "GCLS\n");
    pc98::dos_close(script_fd);
    EXPECT_EQ(load("MISSING"), -1);
    EXPECT_EQ(script_fd, 0);
    EXPECT_EQ(load("MISSING.TXT"), -1);
    EXPECT_EQ(script_fd, 0);
    EXPECT_EQ(output(), "zpx: " + path("MISSING") + ": そのファイルはありません\n"
                        "zpx: " + path("MISSING.TXT") + ": そのファイルはありません\n");
}

TEST_F(FormatSelection, AFileOfAKnownFormatThatItsReaderRefusesIsNoScript) {
    write_file(path("X.PI"), {'P', 'i'});
    EXPECT_EQ(load("X"), -1) << "X finds X.PI";
    EXPECT_EQ(script_fd, 0);
    EXPECT_EQ(area.tx, -1) << "the save area is left alone";
}

TEST_F(FormatSelection, SaveWritesOnlyFormatsWithAWriter) {
    for (int x = 0; x < 8; ++x) set_page_dot(0, x, 0, 11);
    EXPECT_EQ(save("out.mag"), 0);
    EXPECT_EQ(output(), "セーブエリア (0,0)-(639,399)\n");
    std::vector<uint8_t> file = read_file(path("out.mag"));
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "MAKI02  ");

    // Pi saves the save area and says so; MAKI the whole page, silently.
    clear_output();
    EXPECT_EQ(save("out.pi"), 0);
    EXPECT_EQ(output(), "セーブエリア (0,0)-(639,399)\n");
    EXPECT_EQ(read_file(path("out.pi")).at(1), 'i');
    clear_output();
    EXPECT_EQ(save("out.mki"), 0);
    EXPECT_EQ(output(), "");
    file = read_file(path("out.mki"));
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "MAKI01A ");

    // Nothing is written and standard output says nothing; standard error
    // tells each.
    clear_output();
    std::string told;
    for (const char* name : {"X", "X.RLE", "X.TXT", "X.BLK"}) {
        EXPECT_EQ(save(name), -1) << name;
        EXPECT_TRUE(read_file(path(name)).empty()) << name;
        told += "zpx: " + path(name) + ": この拡張子ではセーブできません\n";
    }
    EXPECT_EQ(output(), told);
}

TEST_F(FormatSelection, PngIsSavedAndFoundAfterTheSystemsOwnFormats) {
    for (int x = 0; x < 8; ++x) set_page_dot(0, x, 0, 11);
    EXPECT_EQ(save_by_extension(path("shot.png").c_str(), 0, 0, 7, 1), 0);
    EXPECT_EQ(output(), "セーブエリア (0,0)-(7,1)\n");
    clear_output();
    for (int x = 0; x < 8; ++x) set_page_dot(0, x, 0, 0);

    EXPECT_EQ(load("shot"), 0) << "a name without extension finds SHOT.PNG";
    EXPECT_EQ(page_dot(0, 3, 0), 11);
    EXPECT_EQ(area.tx, 0);
    EXPECT_EQ(area.bx, 7) << "the picture's size becomes the save area";
    EXPECT_EQ(area.by, 1);

    put_mag("SHOT.MAG", 5);
    EXPECT_EQ(load("shot"), 0);
    EXPECT_EQ(page_dot(0, 0, 3), 5) << "SHOT.MAG comes before SHOT.PNG";
}

TEST_F(FormatSelection, ALoadedPictureIsRecordedForTheMonitorAndAPaletteFileIsNot) {
    put_mag("PIC.MAG", 5);
    ASSERT_EQ(load("pic"), 0);
    const pc98::LoadedPicture& loaded = pc98::machine->loaded_picture;
    EXPECT_STREQ(loaded.name, "pic.MAG") << "the name as typed, with the extension found, without the directory";
    EXPECT_EQ(loaded.x1, 0);
    EXPECT_EQ(loaded.y1, 3);
    EXPECT_EQ(loaded.x2, 7);
    EXPECT_EQ(loaded.y2, 3);

    write_file(path("COLOURS.RGB"), std::vector<uint8_t>(48, 1));
    ASSERT_EQ(load("COLOURS.RGB"), 0);
    EXPECT_STREQ(loaded.name, "pic.MAG");
    EXPECT_NE(load("MISSING.MAG"), 0);
    EXPECT_STREQ(loaded.name, "pic.MAG") << "a file that was not loaded is no picture";
}
