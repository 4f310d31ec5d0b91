// Plane files, FRM and BLK: which page is read and written, the layouts,
// short files, missing files and failed saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/planes.h"
#include "mag_test_support.h"
#include "machine/far_heap.h"

namespace {

const char* const plane_names[4] = {"B1", "R1", "G1", "E1"};

class Planes : public MagMachineTest {
protected:
    // Every byte of every plane of the page distinct from the other planes' and pages'.
    static uint8_t pattern(int page, int plane, int offset) {
        return uint8_t(offset * 7 + offset / 80 + plane * 61 + page * 113);
    }
    static void fill_page(int page) {
        for (int p = 0; p < 4; ++p)
            for (int o = 0; o < 32000; ++o) pc98::machine->planes[page][p][o] = pattern(page, p, o);
    }
    static std::vector<uint8_t> plane(int page, int p) {
        const uint8_t* bytes = pc98::machine->planes[page][p];
        return std::vector<uint8_t>(bytes, bytes + 32000);
    }
    std::string p(const std::string& name) const { return path(name); }
};

}  // namespace

TEST_F(Planes, SavedPlaneFilesHoldThePageOnViewAndLoadIntoTheDrawPage) {
    fill_page(0);
    fill_page(1);
    view_page = 0;
    draw_page = 1;
    save_area = SaveArea{8, 9, 10, 11};
    ASSERT_EQ(save_planes(formats, p("PIC").c_str()), 0);
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read_file(p("PIC.") + plane_names[i]), plane(0, i)) << plane_names[i];
        expected += "セーブファイル " + p("PIC.") + plane_names[i] + "\n";
    }
    EXPECT_EQ(output(), expected);

    // By the name of any of the four; the draw page takes them, the page on view stays.
    clear_output();
    view_page = 1;
    draw_page = 0;
    std::memset(pc98::machine->planes[0], 0, sizeof pc98::machine->planes[0]);
    std::vector<uint8_t> shown = plane(1, 2);
    ASSERT_EQ(load_planes(formats, p("PIC.G1").c_str()), Refusal::none);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plane(0, i), read_file(p("PIC.") + plane_names[i])) << i;
    EXPECT_EQ(plane(1, 2), shown);
    EXPECT_EQ(output(), "ロードファイル " + p("PIC.B1") + "\nロードファイル " + p("PIC.R1") + "\nロードファイル " +
                            p("PIC.G1") + "\nロードファイル " + p("PIC.E1") + "\n");
    EXPECT_EQ(save_area.tx, 8);
    EXPECT_EQ(save_area.by, 11);
}

TEST_F(Planes, AMissingPlaneFileKeepsItsPlaneAndAShortOneEndsInZeros) {
    fill_page(0);
    std::vector<uint8_t> old_green = plane(0, 2);
    write_file(p("X.B1"), std::vector<uint8_t>(32000, 0x11));
    write_file(p("X.R1"), std::vector<uint8_t>(1000, 0x22));
    write_file(p("X.E1"), std::vector<uint8_t>(32000 + 50, 0x44));
    ASSERT_EQ(load_planes(formats, p("X").c_str()), Refusal::none);
    EXPECT_EQ(plane(0, 0), std::vector<uint8_t>(32000, 0x11));
    std::vector<uint8_t> red(32000, 0);
    std::fill(red.begin(), red.begin() + 1000, 0x22);
    EXPECT_EQ(plane(0, 1), red) << "not the B plane's bytes";
    EXPECT_EQ(plane(0, 2), old_green);
    EXPECT_EQ(plane(0, 3), std::vector<uint8_t>(32000, 0x44));
    EXPECT_NE(output().find("ファイル " + p("X.G1") + " がオープンできません\n"), std::string::npos);

    clear_output();
    EXPECT_EQ(load_planes(formats, p("NONE").c_str()), Refusal::none) << "even when none opens";
    EXPECT_EQ(output().size(), 4 * output().substr(0, output().find('\n') + 1).size());
}

TEST_F(Planes, FrmFilesAreTheFourPlanesOfThePageOnView) {
    fill_page(0);
    fill_page(1);
    view_page = 1;
    draw_page = 0;
    ASSERT_EQ(save_frm(formats, p("P.FRM").c_str()), 0);
    std::vector<uint8_t> file = read_file(p("P.FRM"));
    ASSERT_EQ(file.size(), 128000u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::equal(file.begin() + i * 32000, file.begin() + (i + 1) * 32000, plane(1, i).begin())) << i;

    std::memset(pc98::machine->planes[0], 0, sizeof pc98::machine->planes[0]);
    ASSERT_EQ(load_frm(formats, p("P.FRM").c_str()), Refusal::none);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plane(0, i), plane(1, i)) << i;
    EXPECT_EQ(output(), "") << "FRM prints nothing on success";

    write_file(p("S.FRM"), std::vector<uint8_t>(32000 + 10, 0x5A));
    ASSERT_EQ(load_frm(formats, p("S.FRM").c_str()), Refusal::none);
    EXPECT_EQ(plane(0, 1)[9], 0x5A);
    EXPECT_EQ(plane(0, 1)[10], 0);
    EXPECT_EQ(plane(0, 3), std::vector<uint8_t>(32000, 0));
}

TEST_F(Planes, BlkFilesGiveBlueRedGreenThenThePlanes) {
    std::vector<uint8_t> file(48 + 128000, 0);
    file[0] = 0x0F, file[1] = 0x00, file[2] = 0x05;  // entry 0: blue 15, red 0, green 5
    file[3] = 0x20, file[4] = 0x03, file[5] = 0xFF;
    for (int i = 0; i < 128000; ++i) file[48 + i] = uint8_t(i / 32000 + 1);
    write_file(p("P.BLK"), file);
    draw_page = 1;
    ASSERT_EQ(load_blk(formats, p("P.BLK").c_str()), Refusal::none);
    EXPECT_EQ(palette->entries[0].red, 0);
    EXPECT_EQ(palette->entries[0].green, 5);
    EXPECT_EQ(palette->entries[0].blue, 15);
    EXPECT_EQ(palette->entries[1].blue, 15) << "20h counts as 15";
    EXPECT_EQ(palette->entries[1].red, 3);
    EXPECT_EQ(palette->entries[1].green, 15);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plane(1, i), std::vector<uint8_t>(32000, uint8_t(i + 1))) << i;
    EXPECT_EQ(plane(0, 0), std::vector<uint8_t>(32000, 0));

    write_file(p("S.BLK"), {1, 2, 3, 4});  // cut inside the palette: the rest is 0
    ASSERT_EQ(load_blk(formats, p("S.BLK").c_str()), Refusal::none);
    EXPECT_EQ(palette->entries[0].red, 2);
    EXPECT_EQ(palette->entries[0].green, 3);
    EXPECT_EQ(palette->entries[0].blue, 1);
    EXPECT_EQ(palette->entries[1].blue, 4);
    EXPECT_EQ(palette->entries[1].red, 0);
    EXPECT_EQ(palette->entries[15].red + palette->entries[15].green + palette->entries[15].blue, 0);
    EXPECT_EQ(plane(1, 0), std::vector<uint8_t>(32000, 0));
}

TEST_F(Planes, FilesThatCannotBeOpenedChangeNothing) {
    fill_page(0);
    PaletteBlock before = *palette;
    uint32_t heap = pc98::far_heap_available();
    for (auto load : {load_frm, load_blk}) {
        clear_output();
        EXPECT_EQ(load(formats, p("NONE.X").c_str(), nullptr), Refusal::unreadable);
        EXPECT_EQ(output(), "ファイル " + p("NONE.X") + " がオープンできません\n");
        EXPECT_EQ(plane(0, 0)[5], pattern(0, 0, 5));
        EXPECT_EQ(std::memcmp(palette->entries, before.entries, sizeof before.entries), 0);
        EXPECT_EQ(pc98::far_heap_available(), heap);
    }
    clear_output();
    EXPECT_EQ(save_frm(formats, p("NODIR/P.FRM").c_str()), -1);
    EXPECT_EQ(output(), "ファイル " + p("NODIR/P.FRM") + " がオープンできません\n");
    clear_output();
    EXPECT_EQ(save_planes(formats, p("NODIR/P").c_str()), -1);
    EXPECT_EQ(output(), "ファイル " + p("NODIR/P.B1") + " がオープンできません\n");
    EXPECT_EQ(pc98::far_heap_available(), heap);

    // No buffer: nothing is read or written; the readers refuse for the shortage.
    auto refused = [&](Refusal (*load)(FormatContext&, const char*, PictureInfo*)) {
        return [&, load](const char* path) { return load(formats, path, nullptr) == Refusal::no_memory; };
    };
    auto failed = [&](int (*save)(FormatContext&, const char*)) {
        return [&, save](const char* path) { return save(formats, path) == -1; };
    };
    const std::function<bool(const char*)> operations[] = {refused(load_planes), failed(save_planes),
                                                           refused(load_frm), failed(save_frm), refused(load_blk)};
    for (const auto& operation : operations) {
        write_file(p("Q.B1"), {1});
        write_file(p("Q.FRM"), {1});
        pc98::far_heap_fail_on(1);
        EXPECT_TRUE(operation(p("Q.FRM").c_str()));
        pc98::far_heap_fail_on(0);
        EXPECT_EQ(read_file(p("Q.FRM")), std::vector<uint8_t>{1});
        EXPECT_EQ(read_file(p("Q.B1")), std::vector<uint8_t>{1});
        EXPECT_EQ(plane(0, 0)[0], pattern(0, 0, 0));
    }
}

TEST_F(Planes, AFailedWriteIsReportedOnceAndKeepsTheOlderFile) {
    fill_page(0);
    write_file(p("OUT.FRM"), {'o', 'l', 'd'});
    clear_output();
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    struct rlimit small = {40000, limit.rlim_max};
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int frm = save_frm(formats, p("OUT.FRM").c_str());
    int planes = save_planes(formats, p("OUT").c_str());
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(frm, -1);
    EXPECT_EQ(planes, 0) << "each plane file fits";
    EXPECT_EQ(read_file(p("OUT.FRM")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    std::string text = output();
    EXPECT_EQ(text.rfind("ファイルの書き込みに失敗しました\n", 0), 0u);
    EXPECT_EQ(text.find("ファイルの書き込みに失敗しました", 1), std::string::npos) << text;
    EXPECT_EQ(read_file(p("OUT.E1")), plane(0, 3));
}

TEST_F(Planes, APlaneFileThatCannotBeCreatedKeepsAllFourOlderFiles) {
    fill_page(0);
    for (const char* ext : {"B1", "R1", "E1"}) write_file(p(std::string("OUT.") + ext), {1});
    ASSERT_EQ(mkdir(p("OUT.G1").c_str(), 0755), 0);
    clear_output();
    EXPECT_EQ(save_planes(formats, p("OUT").c_str()), -1);
    EXPECT_EQ(output(), "セーブファイル " + p("OUT.B1") + "\nセーブファイル " + p("OUT.R1") + "\nファイル " +
                            p("OUT.G1") + " がオープンできません\n");
    for (const char* ext : {"B1", "R1", "E1"})
        EXPECT_EQ(read_file(p(std::string("OUT.") + ext)), std::vector<uint8_t>{1}) << ext;
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(p("")))
        entries += entry.path().filename().string().rfind("OUT.", 0) == 0;
    EXPECT_EQ(entries, 4u) << "no temporary file is left";
}
