// zpx-convert on pictures the machine cannot show whole, run as a program:
// 256-colour and wide MAG and Pi pictures to PNG, --info of them, round
// trips through MAG and Pi of every kind, pictures of more colours than 16
// to the 256-colour writers, and positions kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "bmp_test_support.h"
#include "e2e_support.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "decoded_picture_support.h"
#include "mag_test_support.h"
#include "pi_test_support.h"
#include "png_test_support.h"

namespace {

// Runs the zpx-convert binary as a child process and judges it by its exit status, its messages
// and the files it leaves. A test puts source files, built in memory by the support encoders or
// fixtures, into a temporary directory, runs the converter there with relative names, then reads
// the result back and compares it with the picture it started from. Standard output and messages
// land in the files out and err of that directory, which the next run overwrites, so they must be
// read before it.
class ConvertWholePicture : public ::testing::Test {
protected:
    // The text of args is pasted into the shell command unquoted, so spaces split it into
    // arguments and a file name with a space would need quotes of its own. Leave out null where
    // the exit status is enough.
    int run(const std::string& args, std::string* out = nullptr) {
        const int status = e2e::shell("cd '" + dir.path + "' && ZPX_MACHINE='" + dir.file("machine") + "' '" +
                                      ZPX_CONVERT_BINARY + "' " + args + " > out 2> err");
        if (out) *out = e2e::contents(dir.file("out"));
        return status;
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) { write_file(dir.file(name), bytes); }
    // The ending picks the decoder: ".pi" means Pi and any other name MAG, so odd.mag.pi.mag is
    // read as MAG. A refusal marks the test failed but does not stop it, and the caller still gets
    // the picture as the decoder left it.
    DecodedPicture decoded(const std::string& name) {
        const std::vector<uint8_t> bytes = read_file(dir.file(name));
        DecodedPicture p;
        // The length is tested first because size() - 3 is unsigned: for a shorter name it would
        // wrap and substr would throw.
        const bool pi = name.size() > 3 && name.substr(name.size() - 3) == ".pi";
        const Refusal kind = pi ? decode_pi_picture(bytes.data(), bytes.size(), p)
                                : decode_mag_picture(bytes.data(), bytes.size(), p);
        EXPECT_EQ(kind, Refusal::none) << name;
        return p;
    }
    // The messages of the latest command alone, since each one truncates err when it starts.
    std::string errors() { return e2e::contents(dir.file("err")); }
    TempDir dir;
};

}  // namespace

TEST_F(ConvertWholePicture, VariantsBecomePngsOfTheirOwnSizeAndColours) {
    struct Case {
        const char* name;
        int width, height, colours;
        bool doubled;
    };
    const Case cases[] = {
        {"deep.mag", 13, 7, 256, false}, {"deep.pi", 101, 53, 256, false}, {"wide.mag", 641, 480, 16, false},
        {"wide.pi", 1280, 20, 16, false}, {"low.mag", 64, 30, 200, true},
    };
    for (const Case& c : cases) {
        DecodedPicture p = sample_picture(c.width, c.height, c.colours, uint32_t(c.width));
        // The position must not enlarge the PNG: the size checks below expect the picture's own
        // width and height, without the 4 and 3 added.
        p.x = 4, p.y = 3, p.doubled = c.doubled;
        // The Pi picture's palette of 4 bits, as the system writes it; the
        // others' of 8.
        const bool four_bits = std::string(c.name) == "wide.pi";
        // The low four bits are cleared before encoding, so that a format keeping the high four
        // loses nothing and the expected colours can be worked out from p itself.
        if (four_bits)
            for (PictureColour& e : p.palette)
                e = {uint8_t(e.red & 0xF0), uint8_t(e.green & 0xF0), uint8_t(e.blue & 0xF0)};
        const std::string name = c.name;
        put(name, name.substr(name.size() - 3) == ".pi" ? encode_pi_picture(p) : encode_mag_picture(p));
        // --doubled is given for each case, yet the height may grow just for the picture marked as
        // doubled: low.mag goes from 30 rows to 60, while deep.mag stays at 7.
        ASSERT_EQ(run("--doubled -o " + name + ".png " + name), 0) << c.name << ": " << errors();
        StoredPng png;
        ASSERT_TRUE(png.read(dir.file(name + ".png"))) << c.name;
        const int rows = c.doubled ? 2 : 1;
        EXPECT_EQ(png.width, c.width) << c.name;
        EXPECT_EQ(png.height, c.height * rows) << c.name;
        EXPECT_EQ(png.bit_depth, c.colours > 16 ? 8 : 4) << c.name;
        // A 256-colour file holds 256 entries, a 16-colour one 16.
        ASSERT_EQ(png.palette.size(), c.colours > 16 ? 256u : 16u) << c.name;
        // Entries past the picture's own colours are not compared; for low.mag that leaves 200 to
        // 255 open.
        for (int i = 0; i < c.colours; ++i) {
            const PictureColour& e = p.palette[size_t(i)];
            // A palette of 4 bits shows as the system shows it; one of 8 as it is.
            const auto shown = [&](uint8_t v) { return four_bits ? uint8_t((v >> 4) * 17) : v; };
            EXPECT_EQ(png.palette[size_t(i)], (std::array<uint8_t, 3>{shown(e.red), shown(e.green), shown(e.blue)}))
                << c.name << " " << i;
        }
        // Mismatches are counted and reported once, not dot by dot. Dividing y by rows maps PNG
        // rows 0 and 1 of a doubled picture to its row 0, so both copies of a row are checked.
        int wrong = 0;
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x) wrong += png.index(x, y) != p.dot(x, y / rows);
        EXPECT_EQ(wrong, 0) << c.name;
    }
    // The formats of the screen's 16 colours take a wide picture as far as
    // the screen holds it, and no 256-colour one.
    EXPECT_EQ(run("-t bmp -o wide.bmp wide.pi"), 0) << errors();
    // These last runs read wide.pi and deep.pi as the loop left them in the directory, so those
    // two cases must stay in the table.
    EXPECT_EQ(run("-t bmp -o deep.bmp deep.pi"), 1);
    EXPECT_EQ(errors(), "zpx-convert: deep.pi: a 256-colour picture, which has no 16-colour form\n"
                        "zpx-convert: 0 converted, 1 failed, 0 skipped\n");
}

TEST_F(ConvertWholePicture, InfoTellsTheWholePicture) {
    DecodedPicture p = sample_picture(700, 9, 256, 1);
    p.x = 80;
    // Three different bytes with low bits set show both the order red, green, blue and that all
    // eight bits reach the output as 12ABF0.
    p.palette[0] = {0x12, 0xAB, 0xF0};
    put("deep.pi", encode_pi_picture(p));
    std::string out;
    ASSERT_EQ(run("--info deep.pi", &out), 0);
    EXPECT_NE(out.find("  format: Pi (256 colours)\n  size: 700 x 9\n  position: 80, 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  palette: 12ABF0 "), std::string::npos) << out;
    ASSERT_EQ(run("--json deep.pi", &out), 0);
    EXPECT_NE(out.find("\"width\":700,\"height\":9,\"x\":80,\"y\":0"), std::string::npos) << out;
    EXPECT_NE(out.find("\"palette\":[\"12ABF0\","), std::string::npos) << out;
    // The commas of the whole output are counted: 255 separate the 256 palette entries and 9 stand
    // elsewhere. A new field in the JSON changes the 9.
    EXPECT_EQ(std::count(out.begin(), out.end(), ','), 9 + 255) << "256 palette entries";
}

TEST_F(ConvertWholePicture, RoundTripsThroughMagAndPiKeepDotsAndPalette) {
    struct Case {
        const char* name;
        int width, height, colours;
    };
    const Case cases[] = {
        {"odd.mag", 37, 11, 256}, {"odd.pi", 255, 63, 199}, {"w641.mag", 641, 400, 16},
        {"w1280.pi", 1280, 30, 256}, {"w1280.mag", 1280, 801, 16},
    };
    for (const Case& c : cases) {
        // The MAG file is made from the Pi file just written, not from the source, so a loss in
        // the first step shows in both. For odd.pi the first step is Pi to Pi.
        const std::string name = c.name, pi = name + ".pi", mag = name + ".pi.mag";
        DecodedPicture p = sample_picture(c.width, c.height, c.colours, uint32_t(c.height));
        put(name, name.substr(name.size() - 3) == ".pi" ? encode_pi_picture(p) : encode_mag_picture(p));
        ASSERT_EQ(run("-t pi -o " + pi + " " + name), 0) << c.name << ": " << errors();
        ASSERT_EQ(run("-t mag -o " + mag + " " + pi), 0) << c.name << ": " << errors();
        for (const std::string& written : {pi, mag}) {
            const DecodedPicture back = decoded(written);
            EXPECT_EQ(back.width, c.width) << written;
            EXPECT_EQ(back.height, c.height) << written;
            EXPECT_TRUE(back.dots == p.dots) << written;
            ASSERT_GE(back.palette.size(), size_t(c.colours)) << written;
            // The written palette may be longer than the source's, so the comparison runs over the
            // source's entries. std::equal does not check where back.palette ends, which is why
            // its size is asserted first.
            EXPECT_TRUE(std::equal(p.palette.begin(), p.palette.end(), back.palette.begin())) << written;
        }
    }
}

TEST_F(ConvertWholePicture, PicturesOfMoreThanSixteenColoursKeepThemInMagAndPi) {
    // A palette PNG of 200 colours: its indices and colours exactly.
    PngFixture indexed;
    indexed.width = 333, indexed.height = 5;
    indexed.colour_type = PNG_COLOR_TYPE_PALETTE;
    // Red alone makes the 200 colours distinct. Green wraps at 256: entry 199 has 597 - 512 = 85,
    // and blue 255 - 199 = 56, as the check on the last entry expects.
    for (int i = 0; i < 200; ++i) indexed.palette.push_back({uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
    // As 7 and 200 have no common factor, any 200 dots in a row use each index once, so a
    // converter that renumbered or merged colours would be caught.
    for (int i = 0; i < 333 * 5; ++i) indexed.samples.push_back(uint16_t(i * 7 % 200));
    ASSERT_TRUE(indexed.write(dir.file("indexed.png")));
    // True colour of 4,096 colours: reduced to 256.
    PngFixture ramp;
    ramp.width = 64, ramp.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (uint16_t v : {uint16_t(x * 4), uint16_t(y * 4), uint16_t(128)}) ramp.samples.push_back(v);
    ASSERT_TRUE(ramp.write(dir.file("ramp.png")));
    // Eight colours in true colour: a 16-colour file, as ever.
    PngFixture few;
    few.width = 16, few.height = 2;
    // Each dot has three equal samples, giving eight greys from 0 to 7 * 34 = 238.
    for (int i = 0; i < 32; ++i)
        for (int c = 0; c < 3; ++c) few.samples.push_back(uint16_t((i % 8) * 34));
    ASSERT_TRUE(few.write(dir.file("few.png")));

    for (const char* target : {"mag", "pi"}) {
        const std::string t = target;
        ASSERT_EQ(run("-t " + t + " -o indexed." + t + " indexed.png"), 0) << errors();
        const DecodedPicture kept = decoded("indexed." + t);
        // The palette is filled up to 256 entries although the source has 200.
        ASSERT_EQ(kept.palette.size(), 256u) << t;
        for (int i = 0; i < 333 * 5; ++i) {
            ASSERT_EQ(kept.dots[size_t(i)], i * 7 % 200) << t << " " << i;
        }
        EXPECT_EQ(kept.palette[199], (PictureColour{199, uint8_t(199 * 3), 56})) << t;

        ASSERT_EQ(run("-t " + t + " -o ramp." + t + " ramp.png"), 0) << errors();
        const DecodedPicture reduced = decoded("ramp." + t);
        ASSERT_EQ(reduced.palette.size(), 256u) << t;
        // The mean absolute difference per channel over 64 * 64 * 3 = 12,288 samples must stay
        // below 6. A dot off by 8 in red and 4 in green adds 12, a mean of 4 for that dot.
        double error = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const PictureColour& c = reduced.palette[reduced.dot(x, y)];
                error += std::abs(c.red - 4 * x) + std::abs(c.green - 4 * y) + std::abs(c.blue - 128);
            }
        EXPECT_LT(error / (64 * 64 * 3), 6.0) << t;

        ASSERT_EQ(run("-t " + t + " -o few." + t + " few.png"), 0) << errors();
        EXPECT_EQ(decoded("few." + t).palette.size(), 16u) << t;
    }
}

TEST_F(ConvertWholePicture, PicturesOfMoreThanSixteenColoursKeepThemInPng) {
    // A palette PNG of 200 colours and an 8-bit BMP, each dot one of them.
    PngFixture indexed;
    indexed.width = 33, indexed.height = 5;
    indexed.colour_type = PNG_COLOR_TYPE_PALETTE;
    for (int i = 0; i < 200; ++i) indexed.palette.push_back({uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
    // The 165 dots use 165 different indices, so 35 palette entries are never drawn. The palette
    // comparison below therefore also requires unused entries to survive, with no filling up to
    // 256.
    for (int i = 0; i < 33 * 5; ++i) indexed.samples.push_back(uint16_t(i * 7 % 200));
    ASSERT_TRUE(indexed.write(dir.file("indexed.png")));
    BmpFixture eight;
    eight.width = 20, eight.height = 3, eight.bits_per_dot = 8;
    for (int i = 0; i < 256; ++i) eight.colours.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    // Rows are 20 bytes, a multiple of 4, so the BMP needs no padding between them. The values 0
    // to 57, 60 to 117 and 120 to 177 do not overlap, which tells the rows apart.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 20; ++x) eight.data.push_back(uint8_t(60 * row + 3 * x));
    put("eight.bmp", eight.bytes());

    ASSERT_EQ(run("-o indexed.out.png indexed.png"), 0) << errors();
    StoredPng png;
    ASSERT_TRUE(png.read(dir.file("indexed.out.png")));
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.palette, indexed.palette);
    for (int i = 0; i < 33 * 5; ++i) ASSERT_EQ(png.indices[size_t(i)], i * 7 % 200) << i;

    ASSERT_EQ(run("-o eight.png eight.bmp"), 0) << errors();
    ASSERT_TRUE(png.read(dir.file("eight.png")));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x) {
            // The PNG's top left dot is thus 60 * 2 + 0 = 120.
            const int index = 60 * (2 - y) + 3 * x;  // the bottom row first in the file
            ASSERT_EQ(png.index(x, y), index) << x << ", " << y;
            const std::array<uint8_t, 3>& table = eight.colours[size_t(index)];
            // The BMP table holds blue, green, red, so it is reversed here: entry 120 is stored as
            // 120, 135, 60 and expected as 60, 135, 120.
            EXPECT_EQ(png.palette[size_t(index)], (std::array<uint8_t, 3>{table[2], table[1], table[0]}));
        }
}

TEST_F(ConvertWholePicture, AMagOrPiFileThatCannotBeWrittenLeavesTheOlderOne) {
    // A 256-colour picture at the corner and a 16-colour one elsewhere, each
    // more than a few blocks of file.
    DecodedPicture deep = sample_picture(300, 40, 256, 3), placed = sample_picture(400, 60, 16, 4);
    placed.x = 24, placed.y = 16;
    for (PictureColour& c : placed.palette)
        c = {uint8_t(c.red & 0xF0), uint8_t(c.green & 0xF0), uint8_t(c.blue & 0xF0)};
    put("deep.mag", encode_mag_picture(deep));
    put("placed.mag", encode_mag_picture(placed));
    for (const char* target : {"mag", "pi"})
        for (const char* input : {"deep.mag", "placed.mag"}) {
            const std::string out = std::string("out.") + target, what = std::string(input) + " -> " + target;
            // Written afresh for each pairing and before the limit is set, so the old contents are
            // there whatever the previous round did.
            put(out, {'o', 'l', 'd'});
            // Writes past 2 KB fail, as on a full disk.
            const int status = e2e::shell("cd '" + dir.path + "' && trap '' XFSZ && ulimit -f 4 && ZPX_MACHINE='" +
                                          dir.file("machine") + "' '" + ZPX_CONVERT_BINARY + "' --overwrite -t " +
                                          target + " -o " + out + " " + input + " > out 2> err");
            EXPECT_EQ(status, 1) << what;
            // rfind with position 0 tests for a prefix; the reason in the brackets is left open.
            EXPECT_EQ(errors().rfind("zpx-convert: " + std::string(input) + ": cannot write " + out + " (", 0), 0u)
                << what << ": " << errors();
            EXPECT_EQ(read_file(dir.file(out)), (std::vector<uint8_t>{'o', 'l', 'd'})) << what;
            // ls -A lists hidden files too, and -x makes grep match whole names, so a leftover
            // such as out.mag.tmp is not taken for out.mag. Any name that remains makes test -z
            // fail.
            ASSERT_EQ(e2e::shell("cd '" + dir.path + "' && test -z \"$(ls -A | grep -v -x -e deep.mag -e placed.mag "
                                 "-e out.mag -e out.pi -e out -e err -e machine)\""),
                      0)
                << what << ": no file is left of the write";
        }
}

TEST_F(ConvertWholePicture, PositionsAreKeptInMagPiAndZpf) {
    // Pi pictures whose extension data places them at (80, 0), as converters
    // of the time write it; one of 600 dots, which the canvas holds at (0, 0) alone.
    auto placed_pi = [](uint16_t width) {
        PiFixture file;
        file.width = width, file.height = 100;
        file.extension = {1, 0, 0x50, 0, 0, 2, 0, 0, 0, 3, 3, 0, 0, 0, 4, 4, 0, 0, 0, 0x10};
        for (int i = 0; i < 48; ++i) file.palette[size_t(i)] = uint8_t(i * 5);
        file.start(3, 9);
        file.copy(0, 50);
        file.pairs({{1, 2}, {5, 6}});
        file.copy(1, uint32_t(width) * 50);
        file.bits(0, 32);
        return file.bytes();
    };
    put("placed.pi", placed_pi(200));
    put("wide.pi", placed_pi(600));

    std::string out;
    ASSERT_EQ(run("--json placed.pi", &out), 0);
    EXPECT_NE(out.find("\"width\":200,\"height\":100,\"x\":80,\"y\":0"), std::string::npos) << out;
    ASSERT_EQ(run("-o placed.png placed.pi"), 0);
    // This PNG, 200 by 100 dots of 3 bytes without the offset of 80, is the reference: each copy
    // is turned into a PNG as well and must give the same bytes.
    const std::vector<uint8_t> picture = e2e::read_png(dir.file("placed.png"), PNG_FORMAT_RGB);
    ASSERT_EQ(picture.size(), 200u * 100 * 3);
    for (const char* target : {"mag", "pi", "zpf"}) {
        const std::string name = std::string("copy.") + target;
        ASSERT_EQ(run(std::string("-t ") + target + " -o " + name + " placed.pi"), 0) << errors();
        ASSERT_EQ(run("--json " + name, &out), 0);
        EXPECT_NE(out.find("\"width\":200,\"height\":100,\"x\":80,\"y\":0"), std::string::npos) << target << out;
        ASSERT_EQ(run("-o " + name + ".png " + name), 0);
        EXPECT_EQ(e2e::read_png(dir.file(name + ".png"), PNG_FORMAT_RGB), picture) << target;
    }
    // Kept at 80, the 600 dots would reach to 680, so the picture is expected to move to (0, 0)
    // with its full width rather than be cut.
    ASSERT_EQ(run("-t zpf -o wide.zpf wide.pi"), 0) << errors();
    ASSERT_EQ(run("--json wide.zpf", &out), 0);
    EXPECT_NE(out.find("\"width\":600,\"height\":100,\"x\":0,\"y\":0"), std::string::npos) << out;
}

TEST_F(ConvertWholePicture, ACutPictureIsWrittenAsFarAsItGoesAndCountsAsDamaged) {
    DecodedPicture p = sample_picture(700, 20, 256, 9);
    std::vector<uint8_t> mag = encode_mag_picture(p), pi = encode_pi_picture(p);
    // The subtraction is unsigned, so the encoded file must be longer than 3000 bytes; a smaller
    // sample picture would need a smaller cut.
    mag.resize(mag.size() - 3000);
    pi.resize(pi.size() / 2);
    put("cut.mag", mag);
    put("cut.pi", pi);
    for (const char* name : {"cut.mag", "cut.pi"}) {
        // Status 1 does not mean that nothing was written: the PNG must exist and be readable, at
        // full width.
        EXPECT_EQ(run(std::string("-o ") + name + ".png " + name), 1) << name;
        const std::string said = errors();
        EXPECT_NE(said.find(std::string(name) + ": damaged: the data ends at row "), std::string::npos) << said;
        EXPECT_NE(said.find(" of 20\n"), std::string::npos) << said;
        StoredPng png;
        ASSERT_TRUE(png.read(dir.file(std::string(name) + ".png"))) << name;
        EXPECT_EQ(png.width, 700);
        EXPECT_EQ(png.index(0, 0), p.dot(0, 0)) << "the rows the file holds";
    }
}
