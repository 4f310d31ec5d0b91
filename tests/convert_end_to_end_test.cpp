// zpx-convert run as a program on a folder of pictures: sizes, positions,
// parallel runs, exit statuses, existing outputs, --info and -o -.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "e2e_support.h"
#include "mag_test_support.h"
#include "maki_test_support.h"
#include "pi_test_support.h"
#include "zpf_test_support.h"

namespace {

struct Size {
    uint32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

Size png_size(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    Size size{image.width, image.height};
    png_image_free(&image);
    return size;
}

class ConvertEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(dir.file("in").c_str(), 0777);
        // 384 x 400 at (80, 0): byte columns 10..57.
        MagFixture wide;
        wide.x1 = 80, wide.x2 = 463, wide.y2 = 399;
        for (int i = 0; i < 48; ++i) wide.palette[size_t(i)] = uint8_t(i * 5);
        std::vector<std::vector<Unit>> rows(400, std::vector<Unit>(96, copy(1)));
        for (auto& row : rows) row[0] = dots(1, 2, 3, 4);
        wide.encode(rows);
        write_file(in("WIDE.MAG"), wide.bytes());
        // 200 lines, shown doubled.
        MagFixture low;
        low.screen_mode = 1;
        low.x2 = 63, low.y2 = 199;
        low.encode(std::vector<std::vector<Unit>>(200, std::vector<Unit>(16, dots(5, 6, 7, 8))));
        write_file(in("LOW.MAG"), low.bytes());
        PiFixture pi;
        pi.width = 480, pi.height = 288;
        pi.start(3, 9);
        pi.copy(1, 480 * 288 / 2);
        write_file(in("ART.PI"), pi.bytes());
        ZpfFixture zpf;
        zpf.tx = 16, zpf.ty = 4, zpf.bx = 48, zpf.by = 20;
        zpf.fill_with_zeros();
        write_file(in("RECT.ZPF"), zpf.bytes());
        write_file(in("BROKEN.MAG"), {'M', 'A', 'K', 'I', '0', '2', ' ', ' ', 'x'});
        write_file(in("NOTES.TXT"), {'h', 'i'});
    }

    std::string in(const std::string& name) const { return dir.file("in/" + name); }

    // zpx-convert with `args` in the temporary folder; standard output and
    // error apart.
    e2e::Outcome run(const std::string& args, std::string* err = nullptr) {
        e2e::Outcome r;
        r.status = e2e::shell("cd '" + dir.path + "' && ZPX_MACHINE='" + dir.file("machine") + "' '" +
                              ZPX_CONVERT_BINARY + "' " + args + " > out 2> err");
        r.out = e2e::contents(dir.file("out"));
        if (err) *err = e2e::contents(dir.file("err"));
        return r;
    }

    TempDir dir;
};

const char* const good = "in/WIDE.MAG in/LOW.MAG in/ART.PI in/RECT.ZPF";

}  // namespace

TEST_F(ConvertEndToEnd, EachPictureBecomesAPngOfItsOwnSizeOnAMachineOfItsOwn) {
    std::string err;
    EXPECT_EQ(run(std::string("-j 1 -o png/ ") + good, &err).status, 0) << err;
    EXPECT_EQ(err, "zpx-convert: 4 converted, 0 failed, 0 skipped\n");
    EXPECT_EQ(png_size(dir.file("png/WIDE.png")), (Size{384, 400}));
    EXPECT_EQ(png_size(dir.file("png/LOW.png")), (Size{64, 200})) << "its own 200 rows";
    EXPECT_EQ(png_size(dir.file("png/ART.png")), (Size{480, 288}));
    EXPECT_EQ(png_size(dir.file("png/RECT.png")), (Size{32, 16})) << "the columns 16..47, lines 4..19 it holds";
    struct stat st;
    EXPECT_NE(stat(dir.file("machine").c_str(), &st), 0) << "the user's machine file is never made";

    EXPECT_EQ(run("--doubled --scale 2 -o png/LOW2.png in/LOW.MAG").status, 0);
    EXPECT_EQ(png_size(dir.file("png/LOW2.png")), (Size{128, 800}));
    EXPECT_EQ(run("--screen --aspect 4:3 -o png/SCREEN.png in/ART.PI").status, 0);
    EXPECT_EQ(png_size(dir.file("png/SCREEN.png")), (Size{640, 480}));
    std::vector<uint8_t> wide = e2e::read_png(dir.file("png/WIDE.png"), PNG_FORMAT_RGB);
    ASSERT_EQ(wide.size(), 384u * 400 * 3);
    // Dot 0 has colour 1: file bytes green 15, red 20, blue 25, that is 0, 1, 1 in 4 bits.
    EXPECT_EQ(wide[0], 1 * 17);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[2], 1 * 17);
}

TEST_F(ConvertEndToEnd, ManyAtATimeGiveWhatOneAtATimeGives) {
    std::string files = std::string(good) + " in/BROKEN.MAG in/NOTES.TXT in/MISSING.MAG";
    std::string err1, err4;
    e2e::Outcome one = run("-j 1 -o one/ " + files, &err1);
    e2e::Outcome four = run("-j 4 -o four/ " + files, &err4);
    EXPECT_EQ(one.status, 1) << "some failed, the others converted";
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(err1, err4);
    EXPECT_EQ(err1,
              "zpx-convert: in/BROKEN.MAG: damaged (not a readable MAG picture)\n"
              "zpx-convert: in/NOTES.TXT: not a picture of a format it knows\n"
              "zpx-convert: in/MISSING.MAG: not found\n"
              "zpx-convert: 4 converted, 3 failed, 0 skipped\n");
    for (const char* name : {"WIDE", "LOW", "ART", "RECT"}) {
        std::string a = e2e::contents(dir.file(std::string("one/") + name + ".png"));
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, e2e::contents(dir.file(std::string("four/") + name + ".png"))) << name;
    }
    std::string with_v;
    run("-v -o one/ --overwrite in/BROKEN.MAG", &with_v);
    EXPECT_NE(with_v.find("  MAGファイルではありません"), std::string::npos) << with_v;
}

TEST_F(ConvertEndToEnd, EachKindOfRefusalHasItsReason) {
    MagFixture deep;
    deep.screen_mode = 0x80;
    deep.encode({{dots(1, 1, 1, 1), copy(1)}});
    write_file(in("DEEP.MAG"), deep.bytes());
    MagFixture wide;
    wide.x2 = 129 * 8 - 1;
    wide.encode({{dots(1, 1, 1, 1), copy(1)}});
    write_file(in("HUGE.MAG"), wide.bytes());
    PiFixture mode;
    mode.mode = 0x80;
    write_file(in("MODE.PI"), mode.bytes());
    std::string err;
    run("-o refused/ in/DEEP.MAG in/HUGE.MAG in/MODE.PI in/BROKEN.MAG", &err);
    EXPECT_EQ(err,
              "zpx-convert: in/DEEP.MAG: a 256-colour picture, which has no 16-colour form\n"
              "zpx-convert: in/HUGE.MAG: too large\n"
              "zpx-convert: in/MODE.PI: damaged or of a mode it does not read\n"
              "zpx-convert: in/BROKEN.MAG: damaged (not a readable MAG picture)\n"
              "zpx-convert: 0 converted, 4 failed, 0 skipped\n");
}

TEST_F(ConvertEndToEnd, AnExistingOutputIsSkippedUnlessOverwriteIsGiven) {
    ASSERT_EQ(run("in/WIDE.MAG").status, 0);
    write_file(in("WIDE.png"), {'o', 'l', 'd'});
    std::string err;
    EXPECT_EQ(run("in/WIDE.MAG", &err).status, 0);
    EXPECT_EQ(err, "zpx-convert: 0 converted, 0 failed, 1 skipped\n");
    EXPECT_EQ(e2e::contents(in("WIDE.png")), "old");
    EXPECT_EQ(run("--overwrite in/WIDE.MAG", &err).status, 0);
    EXPECT_EQ(err, "zpx-convert: 1 converted, 0 failed, 0 skipped\n");
    EXPECT_EQ(png_size(in("WIDE.png")), (Size{384, 400}));
}

TEST_F(ConvertEndToEnd, UsageErrorsEndWithStatusTwo) {
    for (const char* args : {"", "-t gif in/WIDE.MAG", "-t blk in/WIDE.MAG", "--bogus in/WIDE.MAG",
                             "-o one.png in/WIDE.MAG in/LOW.MAG", "-t mag --scale 2 in/WIDE.MAG", "-j 0 in/WIDE.MAG"}) {
        std::string err;
        EXPECT_EQ(run(args, &err).status, 2) << args;
        EXPECT_EQ(err.rfind("zpx-convert: ", 0), 0u) << args;
    }
    EXPECT_EQ(run("--help").status, 0);
    EXPECT_EQ(run("--version").out, "zpx-convert " ZPX_VERSION "\n");
}

TEST_F(ConvertEndToEnd, InfoDescribesEachFileInTextOrJson) {
    e2e::Outcome text = run("--info in/WIDE.MAG in/LOW.MAG");
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("in/WIDE.MAG\n  format: MAG\n  size: 384 x 400\n  position: 80, 0\n  200 lines: no\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("in/LOW.MAG\n  format: MAG\n  size: 64 x 200\n  position: 0, 0\n  200 lines: yes"),
              std::string::npos)
        << text.out;
    e2e::Outcome json = run("--json in/ART.PI in/RECT.ZPF");
    EXPECT_EQ(json.out,
              "{\"file\":\"in/ART.PI\",\"format\":\"Pi\",\"variant\":\"\",\"width\":480,\"height\":288,\"x\":0,"
              "\"y\":0,\"doubled\":false,\"comment\":\"a comment\",\"palette\":[\"000\",\"000\",\"000\",\"000\","
              "\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\"]}\n"
              "{\"file\":\"in/RECT.ZPF\",\"format\":\"ZPF\",\"variant\":\"\",\"width\":32,\"height\":16,\"x\":16,"
              "\"y\":4,\"doubled\":false,\"comment\":\"tester\",\"palette\":[\"000\",\"000\",\"000\",\"000\","
              "\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\",\"000\"]}\n");
}

TEST_F(ConvertEndToEnd, DashWritesThePictureToStandardOutput) {
    ASSERT_EQ(run("-o file.png in/ART.PI").status, 0);
    e2e::Outcome piped = run("-o - in/ART.PI");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, e2e::contents(dir.file("file.png")));
    EXPECT_EQ(piped.out.substr(0, 4), "\x89PNG");
}

TEST_F(ConvertEndToEnd, AZpfRoundTripKeepsTheRectangle) {
    ASSERT_EQ(run("-t zpf -o copy.zpf in/RECT.ZPF").status, 0);
    ASSERT_EQ(run("-t zpf -o again.zpf copy.zpf").status, 0);
    EXPECT_EQ(e2e::contents(dir.file("copy.zpf")), e2e::contents(dir.file("again.zpf")));
    e2e::Outcome info = run("--json copy.zpf");
    EXPECT_NE(info.out.find("\"width\":32,\"height\":16,\"x\":16,\"y\":4"), std::string::npos) << info.out;
    // From MAG: the picture at the top-left corner, its size kept.
    ASSERT_EQ(run("-t mag -o wide.mag in/WIDE.MAG").status, 0);
    EXPECT_NE(run("--json wide.mag").out.find("\"width\":384,\"height\":400,\"x\":0,\"y\":0"), std::string::npos);
}

TEST_F(ConvertEndToEnd, PiAndMakiOutputsComeBackAsTheSamePicture) {
    // A Pi picture of its own size keeps that size; MAKI always holds the page.
    ASSERT_EQ(run("-o direct.png in/ART.PI").status, 0);
    ASSERT_EQ(run("-t pi -o copy.pi in/ART.PI").status, 0);
    ASSERT_EQ(run("-o copy.png copy.pi").status, 0);
    EXPECT_EQ(png_size(dir.file("copy.png")), (Size{480, 288}));
    EXPECT_EQ(e2e::read_png(dir.file("copy.png"), PNG_FORMAT_RGB), e2e::read_png(dir.file("direct.png"), PNG_FORMAT_RGB));

    ASSERT_EQ(run("--screen -o page.png in/ART.PI").status, 0);
    ASSERT_EQ(run("-t mki -o copy.mki in/ART.PI").status, 0);
    ASSERT_EQ(run("-o maki.png copy.mki").status, 0);
    EXPECT_EQ(png_size(dir.file("maki.png")), (Size{640, 400}));
    EXPECT_EQ(e2e::read_png(dir.file("maki.png"), PNG_FORMAT_RGB), e2e::read_png(dir.file("page.png"), PNG_FORMAT_RGB));
}

TEST_F(ConvertEndToEnd, ACutPictureIsWrittenAsFarAsItGoesAndCountsAsDamaged) {
    // Each file cut where the rows it holds whole are known from its layout.
    auto cut = [&](const std::string& from, size_t length) {
        std::vector<uint8_t> bytes = read_file(in(from));
        bytes.resize(length);
        return bytes;
    };
    // WIDE.MAG: its pixel data starts at byte 2,561 (text, header, 2,400
    // bytes of flag A, 48 of flag B), 2 bytes a row. LOW.MAG's at 313, 32
    // bytes a row of its 200.
    write_file(in("MAGCUT.MAG"), cut("WIDE.MAG", 2561 + 2 * 150 + 1));
    write_file(in("LOWCUT.MAG"), cut("LOW.MAG", 313 + 32 * 60));
    // A MAKI picture of new bytes only: pixel data from byte 17,096, 320 bytes a row.
    MakiFixture maki;
    std::vector<std::vector<uint8_t>> maki_rows(400, std::vector<uint8_t>(320));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) maki_rows[y][x] = uint8_t(1 + (y * 34 + x) % 255);
    maki.encode(maki_rows);
    std::vector<uint8_t> maki_bytes = maki.bytes();
    maki_bytes.resize(17096 + 320 * 100);
    write_file(in("MKICUT.MKI"), maki_bytes);
    // 37 x 20 dots of 4 bits: rows of 20 bytes from byte 118, bottom row first.
    BmpFixture bmp;
    bmp.width = 37, bmp.height = 20;
    bmp.colours = sixteen_colours();
    bmp.data.assign(400, 0x5A);
    std::vector<uint8_t> bmp_bytes = bmp.bytes();
    bmp_bytes.resize(118 + 20 * 3 + 10);
    write_file(in("BMPCUT.BMP"), bmp_bytes);
    // A Pi picture of one copy a line, cut in the code of line 5.
    PiFixture pi;
    pi.width = 16, pi.height = 12;
    pi.start(1, 2);
    size_t fifth_end = 0;
    for (int line = 0; line < 12; ++line) {
        pi.copy(line % 2 ? 2 : 1, 8);
        if (line == 4) fifth_end = (pi.stream.size() - 1) * 8 + size_t(pi.bits_used);
    }
    std::vector<uint8_t> pi_bytes = pi.bytes();
    pi_bytes.resize(pi_bytes.size() - pi.stream.size() + (fifth_end + 7) / 8);
    write_file(in("PICUT.PI"), pi_bytes);
    // RECT.ZPF without the last byte of plane E's one copy.
    write_file(in("ZPFCUT.ZPF"), cut("RECT.ZPF", 99));

    struct Case {
        const char* file;
        const char* rows;  // "N of M"
        Size size;
    };
    const Case cases[] = {
        {"MAGCUT.MAG", "150 of 400", {384, 400}}, {"LOWCUT.MAG", "60 of 200", {64, 200}},
        {"MKICUT.MKI", "100 of 400", {640, 400}}, {"BMPCUT.BMP", "3 of 20", {37, 20}},
        {"PICUT.PI", "5 of 12", {16, 12}},       {"ZPFCUT.ZPF", "0 of 16", {32, 16}},
    };
    std::string all, expected;
    for (const Case& c : cases) {
        const std::string name = std::string("in/") + c.file;
        const std::string line = "zpx-convert: " + name + ": damaged: the data ends at row " + c.rows + "\n";
        std::string err;
        EXPECT_EQ(run("-o cut/ " + name, &err).status, 1) << c.file;
        EXPECT_EQ(err, line + "zpx-convert: 0 converted, 1 damaged, 0 failed, 0 skipped\n");
        std::string png = c.file;
        png = "cut/" + png.substr(0, png.find('.')) + ".png";
        EXPECT_EQ(png_size(dir.file(png)), c.size) << c.file << ": written as far as it goes";

        e2e::Outcome info = run("--info " + name, &err);
        EXPECT_EQ(info.status, 1) << c.file;
        EXPECT_NE(info.out.find(std::string("  damaged: the data ends at row ") + c.rows + "\n\n"), std::string::npos)
            << info.out;
        EXPECT_EQ(err, line + "zpx-convert: 0 described, 1 damaged, 0 failed\n");
        std::string numbers = c.rows;
        std::string json = ",\"damaged\":{\"row\":" + numbers.substr(0, numbers.find(' ')) +
                           ",\"rows\":" + numbers.substr(numbers.rfind(' ') + 1) + "}}\n";
        std::string out = run("--json " + name).out;
        EXPECT_EQ(out.substr(out.size() < json.size() ? 0 : out.size() - json.size()), json) << out;
        all += " " + name;
        expected += line;
    }
    // The rows the file held are the picture's own.
    ASSERT_EQ(run("-o one.png in/WIDE.MAG").status, 0);
    std::vector<uint8_t> whole = e2e::read_png(dir.file("one.png"), PNG_FORMAT_RGB);
    std::vector<uint8_t> part = e2e::read_png(dir.file("cut/MAGCUT.png"), PNG_FORMAT_RGB);
    ASSERT_EQ(part.size(), whole.size());
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 150 * 384 * 3, part.begin()));

    // Among whole files, many at a time as one at a time; no damaged count without damage.
    std::string err1, err4;
    EXPECT_EQ(run("-j 1 --overwrite -o mixed1/ " + std::string(good) + all, &err1).status, 1);
    EXPECT_EQ(run("-j 4 --overwrite -o mixed4/ " + std::string(good) + all, &err4).status, 1);
    EXPECT_EQ(err1, expected + "zpx-convert: 4 converted, 6 damaged, 0 failed, 0 skipped\n");
    EXPECT_EQ(err4, err1);
    EXPECT_EQ(run("-o whole/ " + std::string(good), &err1).status, 0);
    EXPECT_EQ(err1, "zpx-convert: 4 converted, 0 failed, 0 skipped\n");

    // Cut inside its header, a file has nothing to show: it fails, and nothing is written.
    write_file(in("HEAD.MAG"), cut("WIDE.MAG", 60));
    std::string err;
    EXPECT_EQ(run("-o head/ in/HEAD.MAG", &err).status, 1);
    EXPECT_EQ(err,
              "zpx-convert: in/HEAD.MAG: damaged (not a readable MAG picture)\n"
              "zpx-convert: 0 converted, 1 failed, 0 skipped\n");
    struct stat st;
    EXPECT_NE(stat(dir.file("head/HEAD.png").c_str(), &st), 0);
}
