// zpx-convert run as a program on a folder of pictures: sizes, positions,
// parallel runs, exit statuses, existing outputs, --info and -o -, the
// palette files of FRM and plane pictures, outputs that would land on inputs,
// the output name's format, usage errors, temporary names and names as bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "convert/info_report.h"
#include "e2e_support.h"
#include "formats/format_table.h"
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

namespace {

// Every file of a folder by its name, with its bytes.
std::map<std::string, std::string> folder_files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = e2e::contents(entry.path().string());
    return files;
}

// The lines of a run's standard error before its last (the counts).
std::string file_lines(const std::string& err) {
    const size_t last = err.rfind("zpx-convert: ");
    return last == std::string::npos ? err : err.substr(0, last);
}

}  // namespace

TEST_F(ConvertEndToEnd, AMixedListOnFourThreadsInEitherOrderGivesWhatEachFileGivesAlone) {
    // Whole pictures, cut ones, plane files without their palette file,
    // refusals of every kind and a missing file.
    std::vector<uint8_t> wide = read_file(in("WIDE.MAG"));
    write_file(in("CUT.MAG"), std::vector<uint8_t>(wide.begin(), wide.begin() + 2561 + 2 * 70));
    write_file(in("HEAD.MAG"), std::vector<uint8_t>(wide.begin(), wide.begin() + 60));
    write_file(in("ONLY.ALG"), std::vector<uint8_t>(48, 0));
    ASSERT_EQ(run("-t b1 -o in/PLANES.B1 in/ART.PI").status, 0);
    ASSERT_EQ(std::remove(in("PLANES.ALG").c_str()), 0);
    const std::vector<std::string> inputs = {"in/WIDE.MAG",  "in/CUT.MAG", "in/LOW.MAG",  "in/BROKEN.MAG",
                                             "in/ART.PI",    "in/HEAD.MAG", "in/PLANES.R1", "in/NOTES.TXT",
                                             "in/RECT.ZPF",  "in/ONLY.ALG", "in/MISSING.MAG"};
    for (const char* target : {"png", "frm"}) {
        SCOPED_TRACE(target);
        std::string alone_lines, list, reversed;
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::string err;
            run(std::string("-j 1 -t ") + target + " -o alone/ " + inputs[i], &err);
            alone_lines += file_lines(err);
            list += " " + inputs[i];
            reversed += " " + inputs[inputs.size() - 1 - i];
        }
        std::string forward_err, backward_err;
        const e2e::Outcome forward = run(std::string("-j 4 -t ") + target + " -o forward/" + list, &forward_err);
        const e2e::Outcome backward = run(std::string("-j 4 -t ") + target + " -o backward/" + reversed, &backward_err);
        EXPECT_EQ(forward.status, 1);
        EXPECT_EQ(backward.status, 1);
        EXPECT_EQ(file_lines(forward_err), alone_lines) << "each file's lines, in the order of the inputs";
        EXPECT_EQ(forward_err.substr(file_lines(forward_err).size()),
                  "zpx-convert: 5 converted, 1 damaged, 5 failed, 0 skipped\n");
        EXPECT_EQ(backward_err.substr(file_lines(backward_err).size()),
                  forward_err.substr(file_lines(forward_err).size()));
        const auto alone = folder_files(dir.file("alone"));
        EXPECT_EQ(alone.size(), std::string(target) == "png" ? 6u : 12u) << "what was converted, and the cut file";
        EXPECT_EQ(folder_files(dir.file("forward")), alone);
        EXPECT_EQ(folder_files(dir.file("backward")), alone);
        e2e::shell("rm -rf '" + dir.file("alone") + "' '" + dir.file("forward") + "' '" + dir.file("backward") + "'");
    }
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
    BmpFixture top_rle;
    top_rle.width = 8, top_rle.height = -2, top_rle.compression = 2;
    top_rle.data = {0x08, 0x11, 0x00, 0x00, 0x08, 0x22, 0x00, 0x01};
    write_file(in("TOPRLE.BMP"), top_rle.bytes());
    // To BMP, which holds 16 colours of a picture the screen holds: PNG, MAG
    // and Pi take the first two whole.
    std::string err;
    run("-t bmp -o refused/ in/DEEP.MAG in/HUGE.MAG in/MODE.PI in/BROKEN.MAG in/TOPRLE.BMP", &err);
    EXPECT_EQ(err,
              "zpx-convert: in/DEEP.MAG: a 256-colour picture, which has no 16-colour form\n"
              "zpx-convert: in/HUGE.MAG: too large\n"
              "zpx-convert: in/MODE.PI: damaged or of a mode it does not read\n"
              "zpx-convert: in/BROKEN.MAG: damaged (not a readable MAG picture)\n"
              "zpx-convert: in/TOPRLE.BMP: damaged (not a readable BMP picture)\n"
              "zpx-convert: 0 converted, 5 failed, 0 skipped\n");
    // -v adds the system's message, which names the file and why.
    run("-v -o refused/ in/TOPRLE.BMP", &err);
    EXPECT_NE(err.find("ファイル in/TOPRLE.BMP は読めません（RLE 圧縮の行が上から並んでいます）"), std::string::npos)
        << err;
}

TEST_F(ConvertEndToEnd, ABmpOfRowsTopRowFirstGivesThePictureItsRowsShow) {
    BmpFixture bottom;
    bottom.width = 6, bottom.height = 3;
    bottom.colours = sixteen_colours();
    bottom.data = {0x01, 0x23, 0x45, 0, 0x67, 0x89, 0xAB, 0, 0xCD, 0xEF, 0x01, 0};  // bottom row first
    BmpFixture top = bottom;
    top.height = -3;
    top.data = {0xCD, 0xEF, 0x01, 0, 0x67, 0x89, 0xAB, 0, 0x01, 0x23, 0x45, 0};
    write_file(in("BOTTOM.BMP"), bottom.bytes());
    write_file(in("TOP.BMP"), top.bytes());
    std::string err;
    ASSERT_EQ(run("-o png/ in/BOTTOM.BMP in/TOP.BMP", &err).status, 0) << err;
    EXPECT_EQ(png_size(dir.file("png/TOP.png")), (Size{6, 3}));
    const std::vector<uint8_t> shown = e2e::read_png(dir.file("png/TOP.png"), PNG_FORMAT_RGB);
    EXPECT_EQ(shown, e2e::read_png(dir.file("png/BOTTOM.png"), PNG_FORMAT_RGB));
    ASSERT_EQ(shown.size(), 6u * 3 * 3);
    EXPECT_EQ(shown[1], 255 - 17 * 12) << "the top row's first dot, colour 12 (green 255 - 17 * 12)";
    EXPECT_NE(run("--info in/TOP.BMP").out.find("BMP (4-bit, top row first)"), std::string::npos);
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
    // From MAG: the picture at its position, its size kept.
    ASSERT_EQ(run("-t mag -o wide.mag in/WIDE.MAG").status, 0);
    EXPECT_NE(run("--json wide.mag").out.find("\"width\":384,\"height\":400,\"x\":80,\"y\":0"), std::string::npos);
}

TEST_F(ConvertEndToEnd, PiAndMakiOutputsComeBackAsTheSamePicture) {
    // A Pi picture of its own size keeps that size; MAKI always holds the page.
    ASSERT_EQ(run("-o direct.png in/ART.PI").status, 0);
    ASSERT_EQ(run("-t pi -o copy.pi in/ART.PI").status, 0);
    const std::string pi = e2e::contents(dir.file("copy.pi"));
    EXPECT_GE(pi_bits_after_picture(std::vector<uint8_t>(pi.begin(), pi.end())), 32)
        << "a reader 32 bits ahead reads it whole";
    ASSERT_EQ(run("-o copy.png copy.pi").status, 0);
    EXPECT_EQ(png_size(dir.file("copy.png")), (Size{480, 288}));
    EXPECT_EQ(e2e::read_png(dir.file("copy.png"), PNG_FORMAT_RGB), e2e::read_png(dir.file("direct.png"), PNG_FORMAT_RGB));

    ASSERT_EQ(run("--screen -o page.png in/ART.PI").status, 0);
    ASSERT_EQ(run("-t mki -o copy.mki in/ART.PI").status, 0);
    ASSERT_EQ(run("-o maki.png copy.mki").status, 0);
    EXPECT_EQ(png_size(dir.file("maki.png")), (Size{640, 400}));
    EXPECT_EQ(e2e::read_png(dir.file("maki.png"), PNG_FORMAT_RGB), e2e::read_png(dir.file("page.png"), PNG_FORMAT_RGB));
}

namespace {

// Eight dots of eight colours, each of a palette entry that every palette
// file keeps exactly (full value, full or no saturation).
void write_colour_picture(const std::string& path) {
    MagFixture mag;
    mag.x2 = 7;
    const uint8_t rgb[9][3] = {{0, 0, 0},    {15, 0, 0},  {0, 15, 0},  {0, 0, 15}, {15, 15, 0},
                               {0, 15, 15},  {15, 0, 15}, {15, 15, 15}, {0, 0, 0}};
    for (int i = 0; i < 9; ++i) {
        mag.palette[size_t(3 * i)] = uint8_t(rgb[i][1] << 4);  // green, red, blue
        mag.palette[size_t(3 * i + 1)] = uint8_t(rgb[i][0] << 4);
        mag.palette[size_t(3 * i + 2)] = uint8_t(rgb[i][2] << 4);
    }
    mag.encode({{dots(1, 2, 3, 4), dots(5, 6, 7, 8)}});
    write_file(path, mag.bytes());
}

// The red, green and blue of the first `count` dots of the PNG's top row.
std::vector<uint8_t> first_dots(const std::string& png, size_t count) {
    std::vector<uint8_t> rgb = e2e::read_png(png, PNG_FORMAT_RGB);
    if (rgb.size() < 3 * count) return {};
    return std::vector<uint8_t>(rgb.begin(), rgb.begin() + long(3 * count));
}

}  // namespace

TEST_F(ConvertEndToEnd, FrmAndPlanePicturesTakeThePaletteFileBesideThem) {
    write_colour_picture(in("COLOURS.MAG"));
    ASSERT_EQ(run("-o direct.png in/COLOURS.MAG").status, 0);
    const std::vector<uint8_t> colours = first_dots(dir.file("direct.png"), 8);
    ASSERT_EQ(colours.size(), 24u);
    ASSERT_EQ(colours[0], 255) << "dot 0 is red";

    struct Case {
        const char* write;    // the options that write the picture
        const char* read;     // the name it is read back by
        const char* written;  // its palette file, as written
        const char* renamed;  // the palette file renamed to this before reading, or nullptr
    };
    const Case cases[] = {
        {"-t frm -o pic.frm", "pic.frm", "pic.pal", nullptr},
        {"-o PIC.FRM", "PIC.FRM", "PIC.PAL", "PIC.pal"},
        {"-t b1 -o planes.b1", "planes.b1", "planes.alg", nullptr},
        {"-o PLANES.G1", "PLANES.E1", "PLANES.ALG", "PLANES.alg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        ASSERT_EQ(run(std::string(c.write) + " in/COLOURS.MAG").status, 0);
        std::string palette_file = c.written;
        if (c.renamed) {
            ASSERT_EQ(std::rename(dir.file(c.written).c_str(), dir.file(c.renamed).c_str()), 0);
            palette_file = c.renamed;
        }
        std::string err;
        ASSERT_EQ(run(std::string("--overwrite -o back.png ") + c.read, &err).status, 0);
        EXPECT_EQ(err, "zpx-convert: 1 converted, 0 failed, 0 skipped\n");
        EXPECT_EQ(first_dots(dir.file("back.png"), 8), colours);
        e2e::Outcome info = run(std::string("--info ") + c.read);
        EXPECT_NE(info.out.find("  palette: 000 F00 0F0 00F FF0 0FF F0F FFF 000"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("  palette file: " + palette_file + "\n"), std::string::npos) << info.out;
        EXPECT_NE(run(std::string("--json ") + c.read).out.find(",\"palette_file\":\"" + palette_file + "\"}"),
                  std::string::npos);

        // Without it: said in one line, and the machine's palette (entry 1 blue 12, entry 2 red 12).
        ASSERT_EQ(std::remove(dir.file(palette_file).c_str()), 0);
        EXPECT_EQ(run(std::string("--overwrite -o back.png ") + c.read, &err).status, 0);
        EXPECT_EQ(err, "zpx-convert: " + std::string(c.read) + ": " + c.written +
                           " is missing, so the machine's palette is used\n"
                           "zpx-convert: 1 converted, 0 failed, 0 skipped\n");
        EXPECT_EQ(first_dots(dir.file("back.png"), 2), (std::vector<uint8_t>{0, 0, 12 * 17, 12 * 17, 0, 0}));
        info = run(std::string("--info ") + c.read, &err);
        EXPECT_NE(info.out.find("  palette: none in the file\n  palette file: " + std::string(c.written) +
                                " (missing)\n"),
                  std::string::npos)
            << info.out;
        EXPECT_NE(run(std::string("--json ") + c.read).out.find(",\"palette\":null,\"palette_file\":null}"),
                  std::string::npos);
    }
}

TEST_F(ConvertEndToEnd, AnOutputIsNeverWrittenOverAFileItReads) {
    ASSERT_EQ(run("-o in/photo.png in/WIDE.MAG").status, 0);
    ASSERT_EQ(run("-o top.png in/WIDE.MAG").status, 0);
    ASSERT_EQ(link(in("photo.png").c_str(), in("hard.png").c_str()), 0);
    ASSERT_EQ(symlink("photo.png", in("soft.png").c_str()), 0);
    ASSERT_EQ(run("-t b1 -o in/S.B1 in/WIDE.MAG").status, 0);
    ASSERT_EQ(run("-o in/F.MAG in/WIDE.MAG").status, 0);
    write_file(in("F.PAL"), {'1', ' ', '1', '5', ' ', '0', ' ', '0', '\r', '\n'});
    const std::string photo = e2e::contents(in("photo.png"));
    write_file(dir.file("listing"), {});
    auto files = [&] {
        e2e::shell("cd '" + dir.path + "' && find . -printf '%p %s %i %T@\\n' | "
                   "grep -v '^./out \\|^./err \\|^./listing ' | sort > listing");
        return e2e::contents(dir.file("listing"));
    };
    const std::string before = files();

    const std::string how = "; name another output with -o FILE or -o DIR/\n";
    const std::string same = " (the same file)" + how;
    struct Case {
        const char* args;
        std::string said;
    };
    const Case cases[] = {
        {"in/photo.png", "in/photo.png is an input and would be written over" + how},
        {"-o in in/photo.png", "in/photo.png is an input and would be written over" + how},
        {"-o in/hard.png in/photo.png", "in/hard.png would be written over the input in/photo.png" + same},
        {"-o in/soft.png in/photo.png", "in/soft.png would be written over the input in/photo.png" + same},
        {"-o . top.png", "./top.png would be written over the input top.png" + same},
        // The palette file of a multi-file output; the other plane files read with a picture.
        {"-t frm in/F.MAG in/F.PAL", "in/F.PAL is an input and would be written over" + how},
        {"-t b1 in/S.R1", "in/S.B1 is an input and would be written over" + how},
        {"-t frm -o in/S.FRM in/WIDE.MAG in/S.B1",
         "-o FILE takes a single input (-o DIR/ for a folder)\nTry 'zpx-convert --help'.\n"},
    };
    for (const Case& c : cases)
        for (const char* overwrite : {"", "--overwrite "}) {
            std::string err;
            EXPECT_EQ(run(overwrite + std::string(c.args), &err).status, 2) << overwrite << c.args;
            EXPECT_EQ(err, "zpx-convert: " + c.said) << overwrite << c.args;
        }
    EXPECT_EQ(e2e::contents(in("photo.png")), photo);
    EXPECT_EQ(files(), before) << "nothing written, nothing removed";
}

TEST_F(ConvertEndToEnd, TwoInputsOfOneOutputAreRefusedBeforeAnythingRuns) {
    write_file(in("ART.MAG"), read_file(in("WIDE.MAG")));
    const std::string clash = "; give them separate -o folders\n";
    struct Case {
        const char* args;
        std::string said;
    };
    const Case cases[] = {
        {"in/ART.PI in/ART.MAG", "in/ART.PI and in/ART.MAG would both be written to in/ART.png" + clash},
        {"in/ART.PI ./in/ART.MAG", "in/ART.PI and ./in/ART.MAG would both be written to ./in/ART.png" + clash},
        {"-o made/ in/WIDE.MAG in/ART.PI in/ART.MAG",
         "in/ART.PI and in/ART.MAG would both be written to made/ART.png" + clash},
        {"-t b1 -o made/ in/LOW.MAG in/WIDE.MAG in/LOW.MAG",
         "in/LOW.MAG and in/LOW.MAG would both be written to made/LOW.B1" + clash},
        {"-o one.png in/ART.PI in/WIDE.MAG",
         "-o FILE takes a single input (-o DIR/ for a folder)\nTry 'zpx-convert --help'.\n"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.args, &err).status, 2) << c.args;
        EXPECT_EQ(err, "zpx-convert: " + c.said) << c.args;
    }
    struct stat st;
    EXPECT_NE(stat(in("ART.png").c_str(), &st), 0) << "not the first of them either";
    EXPECT_NE(stat(in("WIDE.png").c_str(), &st), 0);
    EXPECT_NE(stat(dir.file("made").c_str(), &st), 0) << "no folder made";
    EXPECT_NE(stat(dir.file("one.png").c_str(), &st), 0);
}

TEST_F(ConvertEndToEnd, TheOutputNameChoosesTheFormat) {
    struct Case {
        const char* args;
        std::vector<const char*> written;  // the files, the first one's opening bytes checked
        const char* opening;
    };
    const Case cases[] = {
        {"-o pic.bmp in/ART.PI", {"pic.bmp"}, "BM"},
        {"-o pic.MAG in/ART.PI", {"pic.MAG"}, "MAKI02  "},
        {"-t mag -o same.mag in/ART.PI", {"same.mag"}, "MAKI02  "},
        {"-o pic.zpf in/RECT.ZPF", {"pic.zpf"}, "ZPF00"},
        {"-o pic.Pi in/WIDE.MAG", {"pic.Pi"}, "Pi"},
        {"-o PIC.FRM in/ART.PI", {"PIC.FRM", "PIC.PAL"}, ""},
        // Any plane file's name stands for the four, by the .B1 name.
        {"-o planes.e1 in/ART.PI", {"planes.b1", "planes.r1", "planes.g1", "planes.e1", "planes.alg"}, ""},
        // An extension of no format leaves the format to -t.
        {"-o pic.dat in/ART.PI", {"pic.dat"}, "\x89PNG"},
        {"-t bmp -o pic.old in/ART.PI", {"pic.old"}, "BM"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.args, &err).status, 0) << c.args << err;
        for (const char* name : c.written) EXPECT_FALSE(e2e::contents(dir.file(name)).empty()) << c.args << name;
        EXPECT_EQ(e2e::contents(dir.file(c.written[0])).rfind(c.opening, 0), 0u) << c.args;
    }
    EXPECT_NE(run("--json planes.g1").out.find("\"width\":640,\"height\":400"), std::string::npos);
}

TEST_F(ConvertEndToEnd, UsageErrorsAreOneLineAndAPointerToHelp) {
    struct Case {
        const char* args;
        const char* said;
    };
    const Case cases[] = {
        {"", "no file given"},
        {"--bogus in/WIDE.MAG", "unknown option --bogus"},
        {"'--\x1B[2J' in/WIDE.MAG", "unknown option --\\x1B[2J"},
        {"-t '\xFF\x1B' in/WIDE.MAG", "unknown output format \\xFF\\x1B"},
        {"-t", "-t needs a value"},
        {"-t gif in/WIDE.MAG", "unknown output format gif"},
        {"-t png -o pic.bmp in/WIDE.MAG", "-o pic.bmp names a bmp file, but -t asks for png"},
        {"-t b1 -o pic.frm in/WIDE.MAG", "-o pic.frm names a frm file, but -t asks for b1"},
        {"-o pic.rle in/WIDE.MAG", "-o pic.rle: no writer for rle pictures yet"},
        {"-o pic.pal in/WIDE.MAG", "-o pic.pal: unknown output format pal"},
        {"-o - -t frm in/WIDE.MAG", "-o - cannot take frm, which writes several files"},
        {"-j 0 in/WIDE.MAG", "-j takes a number from 1 to 1024"},
    };
    for (const Case& c : cases) {
        std::string err;
        e2e::Outcome r = run(c.args, &err);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(err, "zpx-convert: " + std::string(c.said) + "\nTry 'zpx-convert --help'.\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(ConvertEndToEnd, HelpAndTheManualNameEveryFormatWritten) {
    const std::string help = run("--help").out;
    const std::string manual = e2e::contents(ZPX_SOURCE_DIR "/man/zpx-convert.1.scd");
    ASSERT_FALSE(manual.empty());
    const size_t t_option = manual.find("*-t* _FORMAT_");
    ASSERT_NE(t_option, std::string::npos);
    const std::string t_paragraph = manual.substr(t_option, manual.find("\n\n", t_option) - t_option);
    int formats = 0;
    for (int i = 0; i < file_format_count; ++i) {
        const FileFormat& f = file_formats[i];
        if (f.kind != FormatKind::picture || !f.write || !f.searched) continue;
        std::string name = f.extension + 1;
        for (char& ch : name) ch = char(std::tolower((unsigned char)ch));
        EXPECT_TRUE(help.find(" " + name + ",") != std::string::npos || help.find(" " + name + " ") != std::string::npos)
            << name << "\n" << help;
        EXPECT_NE(t_paragraph.find("*" + name + "*"), std::string::npos) << name << "\n" << t_paragraph;
        ++formats;
    }
    EXPECT_GE(formats, 8) << "png and the table's writers";
}

TEST_F(ConvertEndToEnd, StandardOutputOnATerminalIsRefused) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(slave, 1);
        const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        closefrom(3);
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        execl(ZPX_CONVERT_BINARY, ZPX_CONVERT_BINARY, "-o", "-", "in/ART.PI", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    close(slave);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(e2e::contents(dir.file("err")),
              "zpx-convert: -o - would write the picture onto the terminal; send standard output to a file or a "
              "pipe\n");
    pollfd waiting{master, POLLIN, 0};
    std::string shown;
    while (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN)) {
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, size_t(got));
    }
    close(master);
    EXPECT_EQ(shown, "") << "nothing on the terminal";
    EXPECT_EQ(run("-o - in/ART.PI").out.rfind("\x89PNG", 0), 0u) << "a pipe or a file takes it";
}

TEST_F(ConvertEndToEnd, TemporaryNamesFitWhateverTheNameConverted) {
    // The longest name the file system takes: 255 bytes, the output's as long.
    const std::string stem(251, 'n');
    write_file(in(stem + ".MAG"), read_file(in("WIDE.MAG")));
    for (const char* target : {"png", "mag", "frm", "b1"}) {
        std::string err;
        EXPECT_EQ(run(std::string("-t ") + target + " -o long/ in/" + stem + ".MAG", &err).status, 0) << target << err;
    }
    for (const char* extension : {".png", ".mag", ".FRM", ".PAL", ".B1", ".E1", ".ALG"})
        EXPECT_FALSE(e2e::contents(dir.file("long/" + stem + extension)).empty()) << extension;
    EXPECT_EQ(e2e::shell("test $(ls -A '" + dir.file("long") + "' | wc -l) = 9"), 0) << "nothing else left there";
}

TEST_F(ConvertEndToEnd, WorkFoldersOfRunsNoLongerAliveAreRemovedByTheNextRun) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(getpid());
    mkdir(dir.file("made").c_str(), 0777);
    auto folder = [&](const std::string& name, bool with_files) {
        mkdir(dir.file("made/" + name).c_str(), 0700);
        if (with_files) {
            write_file(dir.file("made/" + name + "/OUT.png.partial-a1B2c3"), {1, 2, 3});
            symlink(in("WIDE.MAG").c_str(), dir.file("made/" + name + "/IN.MAG").c_str());
        }
    };
    folder(".zpx-convert-" + dead + "-a1B2c3", true);  // a killed run's
    const std::vector<std::string> kept = {
        ".zpx-convert-" + alive + "-a1B2c3",  // of a run still going
        ".zpx-convert-" + dead + "-a1B2",     // not our pattern
        ".zpx-convert-" + dead + "x-a1B2c3",
        "zpx-convert-" + dead + "-a1B2c3",
        ".zpx-convert-" + dead + "-holder",   // ours, but holding a folder it would not have
    };
    for (const std::string& name : kept) folder(name, true);
    mkdir(dir.file("made/.zpx-convert-" + dead + "-holder/inner").c_str(), 0700);
    write_file(dir.file("made/.zpx-convert-" + dead + "-a1B2c4"), {1});  // a file, not a folder
    write_file(dir.file("made/WIDE.png.partial-a1B2c3"), {1});           // no process number to go by

    ASSERT_EQ(run("-o made/ in/WIDE.MAG").status, 0);
    struct stat st;
    EXPECT_NE(lstat(dir.file("made/.zpx-convert-" + dead + "-a1B2c3").c_str(), &st), 0);
    for (const std::string& name : kept) EXPECT_EQ(lstat(dir.file("made/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(lstat(dir.file("made/.zpx-convert-" + dead + "-a1B2c4").c_str(), &st), 0);
    EXPECT_EQ(lstat(dir.file("made/WIDE.png.partial-a1B2c3").c_str(), &st), 0);
    EXPECT_EQ(lstat(in("WIDE.MAG").c_str(), &st), 0) << "a link removed, not what it points at";
    EXPECT_EQ(png_size(dir.file("made/WIDE.png")), (Size{384, 400}));
}

TEST_F(ConvertEndToEnd, FileNamesAreBytes) {
    // Not UTF-8 (FF FE; Shift_JIS あ), a DOS separator, UTF-8.
    const std::vector<std::string> stems = {"\xFF\xFE", "\x82\xA0", "a\\b", "\xE7\xB5\xB5"};
    std::string names;
    for (const std::string& stem : stems) {
        write_file(in(stem + ".MAG"), read_file(in("WIDE.MAG")));
        names += " 'in/" + stem + ".MAG'";
    }
    std::string err;
    ASSERT_EQ(run("-o 'out\xFE/' in/WIDE.MAG" + names, &err).status, 0) << err;
    EXPECT_EQ(err, "zpx-convert: 5 converted, 0 failed, 0 skipped\n");
    const std::string wide = e2e::contents(dir.file("out\xFE/WIDE.png"));
    ASSERT_FALSE(wide.empty());
    for (const std::string& stem : stems) EXPECT_EQ(e2e::contents(dir.file("out\xFE/" + stem + ".png")), wide) << stem;

    // The plane files and their palette, written and read by such names.
    ASSERT_EQ(run("-t b1 -o 'out\xFE/' 'in/\xFF\xFE.MAG'").status, 0);
    ASSERT_EQ(run("--screen -o screen.png in/WIDE.MAG").status, 0);
    ASSERT_EQ(run("-o back.png 'out\xFE/\xFF\xFE.R1'", &err).status, 0) << err;
    EXPECT_EQ(e2e::read_png(dir.file("back.png"), PNG_FORMAT_RGB).size(), 640u * 400 * 3);
    EXPECT_NE(run("--info 'out\xFE/\xFF\xFE.R1'").out.find("  palette file: out\\xFE/\\xFF\\xFE.ALG\n"),
              std::string::npos);

    // Messages show the bytes that are not UTF-8, and control bytes, escaped.
    write_file(in("\xFF.MAG"), {'M', 'A', 'K', 'I', '0', '2', ' ', ' ', 'x'});
    write_file(in("\x1B[2J.MAG"), {'M', 'A', 'K', 'I', '0', '2', ' ', ' ', 'x'});
    EXPECT_EQ(run("-o made/ 'in/\xFF.MAG' 'in/\x1B[2J.MAG' 'in/\xE7\xB5\xB5.MAG'", &err).status, 1);
    EXPECT_EQ(err,
              "zpx-convert: in/\\xFF.MAG: damaged (not a readable MAG picture)\n"
              "zpx-convert: in/\\x1B[2J.MAG: damaged (not a readable MAG picture)\n"
              "zpx-convert: 1 converted, 2 failed, 0 skipped\n");
    EXPECT_EQ(run("--json 'in/\xFF\xFE.MAG'").out.rfind("{\"file\":\"in/\\\\xFF\\\\xFE.MAG\",", 0), 0u);
    EXPECT_EQ(run("--info 'in/\x82\xA0.MAG'").out.rfind("in/\\x82\\xA0.MAG\n  format: MAG\n", 0), 0u);
}

TEST(ShownName, KeepsUtf8AndEscapesEveryOtherByte) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"PIC.MAG", "PIC.MAG"},
        {"\xE7\xB5\xB5.MAG", "\xE7\xB5\xB5.MAG"},
        {"\xF0\x9F\x8E\xA8", "\xF0\x9F\x8E\xA8"},
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"\x82\xA0", "\\x82\\xA0"},               // Shift_JIS
        {"\xC0\xAF", "\\xC0\\xAF"},               // an overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},      // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"a\xE7\xB5", "a\\xE7\\xB5"},             // cut short
        {"\xE7\xB5" "b", "\\xE7\\xB5" "b"},
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
        {"\xC2\x9B" "2J", "\\xC2\\x9B" "2J"},     // a C1 control
        {"\xC2\xA0", "\xC2\xA0"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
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
