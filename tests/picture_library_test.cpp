// The picture library: pictures of every format read in any order and on
// several threads, each as it reads alone; bytes and paths; refusals;
// writing and reading back; the caller's machine left as it was; the dots
// LOAD shows; the example program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <zpx/picture.h>

#include "bmp_test_support.h"
#include "console/output.h"
#include "e2e_support.h"
#include "console/files.h"
#include "formats/mag_picture.h"
#include "formats/pi_picture.h"
#include "mag_test_support.h"
#include "png_test_support.h"
#include "test_machine.h"

namespace {

// A picture of every colour: dots by a pattern of their place, colours of
// their own for each seed.
zpx::Picture pattern(int width, int height, int x, int y, int seed) {
    zpx::Picture p;
    p.width = width;
    p.height = height;
    p.x = x;
    p.y = y;
    p.comment = "a picture of the library's tests";
    for (int i = 0; i < 16; ++i)
        p.palette.colours.push_back({uint8_t((i + seed) % 16), uint8_t((15 - i + 2 * seed) % 16), uint8_t((i * 7 + seed) % 16)});
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            p.indices.push_back(uint8_t((column / 3 + row * 5 + column * row + seed) % 16));
    return p;
}

std::vector<zpx::File> written(const zpx::Picture& picture, const std::string& name) {
    zpx::FilesResult r = zpx::write_bytes(picture, name);
    EXPECT_EQ(r.status, zpx::Status::ok) << name << ": " << r.reason;
    return r.files;
}

// A MAG picture whose first row copies the row above it: from the history
// of decoded rows, which a fresh start holds as zeros.
std::vector<uint8_t> mag_copying_from_above() {
    MagFixture file;
    file.x2 = 15;
    file.y1 = 100;
    file.y2 = 101;
    for (int i = 0; i < 48; ++i) file.palette[size_t(i)] = uint8_t(i % 16);
    file.encode({std::vector<Unit>(4, copy(4)), {dots(1, 2, 3, 4), dots(5, 6, 7, 8), copy(1), dots(9, 10, 11, 12)}});
    return file.bytes();
}

// A 200-line MAG picture, shown with each row twice.
std::vector<uint8_t> mag_of_200_lines() {
    MagFixture file;
    file.screen_mode = 1;
    file.x2 = 15;
    file.y2 = 2;
    for (int i = 0; i < 48; ++i) file.palette[size_t(i)] = uint8_t(15 - i % 16);
    file.encode({{dots(1, 2, 3, 4), dots(5, 6, 7, 8), dots(9, 10, 11, 12), dots(13, 14, 15, 1)},
                 {copy(1), copy(4), dots(2, 2, 3, 3), copy(1)},
                 {copy(4), copy(4), copy(4), dots(0, 7, 0, 7)}});
    return file.bytes();
}

// A 256-colour MAG file whose palette ends after 16 of its 256 entries.
std::vector<uint8_t> mag_of_256_colours_palette_cut() {
    MagFixture file;
    file.screen_mode = 0x80;
    file.x2 = 7;
    file.encode({{dots(1, 2, 3, 4), dots(5, 6, 7, 8)}});
    return file.bytes();
}

// A picture of 200 colours of 8 bits a component.
zpx::Picture deep_pattern(int width, int height, int seed) {
    zpx::Picture p = pattern(width, height, 0, 0, seed);
    p.palette.bits = 8;
    p.palette.colours.clear();
    for (int i = 0; i < 200; ++i)
        p.palette.colours.push_back({uint8_t(i + seed), uint8_t(255 - i), uint8_t(i * 7 + seed)});
    for (size_t i = 0; i < p.indices.size(); ++i) p.indices[i] = uint8_t((i * 13 + i / size_t(width)) % 200);
    return p;
}

std::vector<uint8_t> mag_of_256_colours() { return written(deep_pattern(37, 11, 1), "C.MAG")[0].bytes; }

// A BMP of four colours: the entries it does not give keep what the colour
// table held, which a fresh start holds as zeros.
std::vector<uint8_t> bmp_of_four_colours() {
    BmpFixture file;
    file.width = 8;
    file.height = 2;
    file.colours_used = 4;
    file.colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    file.data = {0x01, 0x23, 0x32, 0x10, 0x33, 0x22, 0x11, 0x00};
    return file.bytes();
}

// A BMP of 4 bits a dot, run-length encoded.
std::vector<uint8_t> bmp_of_runs() {
    BmpFixture file;
    file.width = 6;
    file.height = 2;
    file.compression = 2;
    file.colours = sixteen_colours();
    file.data = {0x06, 0x12, 0x00, 0x00, 0x03, 0x45, 0x00, 0x03, 0x67, 0x80, 0x00, 0x00, 0x01};
    return file.bytes();
}

// A PNG in true colour, which the reader reduces to 16 colours.
std::vector<uint8_t> png_in_true_colour() {
    PngFixture png;
    png.width = 60;
    png.height = 40;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            for (int v : {x * 4, y * 6, (x + y) * 2}) png.samples.push_back(uint16_t(v));
    TempDir dir;
    EXPECT_TRUE(png.write(dir.file("t.png")));
    return read_file(dir.file("t.png"));
}

std::vector<uint8_t> blk_picture() {
    std::vector<uint8_t> file(48 + 128000, 0);
    for (int i = 0; i < 48; ++i) file[size_t(i)] = uint8_t(i * 5 % 16);
    for (int i = 0; i < 128000; ++i) file[48 + size_t(i)] = uint8_t(i * 37 / 7);
    return file;
}

struct Input {
    std::string label;
    std::vector<zpx::File> files;
};

// A MAG picture whose file ends in the middle of its pixel data.
std::vector<uint8_t> mag_cut_short() {
    std::vector<uint8_t> bytes = written(pattern(96, 40, 24, 60, 16), "CUT.MAG")[0].bytes;
    bytes.erase(bytes.begin() + long(bytes.size() * 3 / 4), bytes.end());
    return bytes;
}

// Every format the library reads, made by the system's own writers or put
// together by hand, with two whose dots or colours carry over from the
// picture before unless each starts afresh, and one that is refused.
std::vector<Input> mixed_inputs() {
    return {
        {"MAG", written(pattern(96, 40, 24, 60, 1), "P.MAG")},
        {"MAG copying from above", {{"H.MAG", mag_copying_from_above()}}},
        {"Pi", written(pattern(64, 32, 0, 0, 2), "P.PI")},
        {"BMP of four colours", {{"F.BMP", bmp_of_four_colours()}}},
        {"MAKI", written(pattern(32, 24, 40, 100, 3), "P.MKI")},
        {"BMP", written(pattern(50, 30, 0, 0, 4), "P.BMP")},
        {"ZPF", written(pattern(48, 20, 16, 410, 5), "P.ZPF")},
        {"MAG of 256 colours", {{"C.MAG", mag_of_256_colours()}}},
        {"MAG of 256 colours, its palette cut", {{"K.MAG", mag_of_256_colours_palette_cut()}}},
        {"planes", written(pattern(100, 50, 8, 8, 6), "P.B1")},
        {"FRM", written(pattern(40, 40, 600, 360, 7), "P.FRM")},
        {"PNG", written(pattern(33, 17, 0, 0, 8), "P.PNG")},
        {"MAG of 200 lines", {{"D.MAG", mag_of_200_lines()}}},
        {"BLK", {{"P.BLK", blk_picture()}}},
        {"BMP of runs", {{"R.BMP", bmp_of_runs()}}},
        {"PNG in true colour", {{"T.PNG", png_in_true_colour()}}},
        {"MAG cut short", {{"S.MAG", mag_cut_short()}}},
    };
}

struct Outcome {
    zpx::Status status;
    zpx::Refusal refusal;
    std::string reason, note, system_messages;
    zpx::Picture picture;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const Input& input) {
    zpx::PictureResult r = zpx::read_files(input.files);
    return {r.status, r.refusal, r.reason, r.note, r.system_messages, r.picture};
}

// Each input read alone: on a thread of its own, which has never read a picture.
std::vector<Outcome> read_alone(const std::vector<Input>& inputs) {
    std::vector<Outcome> outcomes(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) std::thread([&, i] { outcomes[i] = outcome_of(inputs[i]); }).join();
    return outcomes;
}

void expect_as_alone(const std::vector<Input>& inputs, const std::vector<Outcome>& alone,
                     const std::vector<Outcome>& got, const std::string& how) {
    ASSERT_EQ(got.size(), alone.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_TRUE(got[i] == alone[i]) << inputs[i].label << ", " << how << ": status " << int(got[i].status)
                                        << " (alone " << int(alone[i].status) << "), " << got[i].reason;
    }
}

TEST(PictureLibrary, PicturesOfEveryFormatGiveWhatEachGivesAloneInAnyOrderAndOnFourThreads) {
    const std::vector<Input> inputs = mixed_inputs();
    const std::vector<Outcome> alone = read_alone(inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const bool refused = inputs[i].label == "MAG of 256 colours, its palette cut",
                   cut = inputs[i].label == "MAG cut short";
        EXPECT_EQ(alone[i].status, refused ? zpx::Status::refused : cut ? zpx::Status::damaged : zpx::Status::ok)
            << inputs[i].label << ": " << alone[i].reason;
    }
    // What a fresh start gives the two whose state could carry over.
    const zpx::Picture& history = alone[1].picture;
    ASSERT_EQ(history.indices.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(history.indices.begin(), history.indices.begin() + 16), std::vector<uint8_t>(16, 0))
        << "a copy from above the first row of a fresh start is of zeros";
    const zpx::Picture& four = alone[3].picture;
    ASSERT_EQ(four.palette.colours.size(), 16u);
    EXPECT_EQ(four.palette.colours[3], (zpx::Colour{15, 15, 15}));
    for (int i = 4; i < 16; ++i) EXPECT_EQ(four.palette.colours[size_t(i)], zpx::Colour{}) << "entry " << i;

    // One after the other on one thread, in both orders.
    std::vector<Outcome> forward, backward(inputs.size());
    for (const Input& input : inputs) forward.push_back(outcome_of(input));
    for (size_t i = inputs.size(); i-- > 0;) backward[i] = outcome_of(inputs[i]);
    expect_as_alone(inputs, alone, forward, "in order");
    expect_as_alone(inputs, alone, backward, "in reverse order");

    // Four threads at once, each through all of them three times from a place of its own.
    constexpr size_t threads = 4;
    std::vector<std::vector<Outcome>> each(threads, std::vector<Outcome>(inputs.size()));
    std::vector<std::thread> running;
    for (size_t t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (size_t n = 0; n < 3 * inputs.size(); ++n) {
                const size_t i = (t * 3 + n) % inputs.size();
                Outcome o = outcome_of(inputs[i]);
                if (n < inputs.size() || !(o == each[t][i])) each[t][i] = std::move(o);
            }
        });
    for (std::thread& thread : running) thread.join();
    for (size_t t = 0; t < threads; ++t) expect_as_alone(inputs, alone, each[t], "thread " + std::to_string(t));
}

// A picture's files on the host, in a folder of the test's own.
void put_files(const TempDir& dir, const std::vector<zpx::File>& files) {
    for (const zpx::File& file : files) write_file(dir.file(file.name), file.bytes);
}

// The library gives the converter what it writes today: the PNG of each
// picture, byte for byte, and the same reason for a refused one.
TEST(PictureLibrary, PngsAreThoseOfTheConverter) {
    TempDir dir;
    std::vector<std::string> names;
    for (const Input& input : mixed_inputs()) {
        // Each under a stem of its own, its files named alike.
        const std::string stem = "I" + std::to_string(names.size());
        std::vector<zpx::File> files = input.files;
        for (zpx::File& file : files) file.name = stem + file.name.substr(file.name.find('.'));
        put_files(dir, files);
        names.push_back(files[0].name);
    }
    std::string command = "cd '" + dir.path + "' && '" ZPX_CONVERT_BINARY "' -o out/";
    for (const std::string& name : names) command += " " + name;
    e2e::shell(command + " 2> err");
    const std::string said = e2e::contents(dir.file("err"));
    for (const std::string& name : names) {
        const zpx::PictureResult r = zpx::read_file(dir.file(name));
        const std::string png = dir.file("out/" + name.substr(0, name.find('.')) + ".png");
        if (!r) {
            EXPECT_NE(said.find(name + ": " + r.reason + "\n"), std::string::npos) << said;
            continue;
        }
        if (r.status == zpx::Status::damaged) {
            EXPECT_NE(said.find(name + ": " + r.reason + "\n"), std::string::npos) << said;
        }
        const zpx::FilesResult out = zpx::write_bytes(r.picture, "x.png");
        ASSERT_TRUE(out) << name << ": " << out.reason;
        const std::string bytes = e2e::contents(png);
        EXPECT_TRUE(std::vector<uint8_t>(bytes.begin(), bytes.end()) == out.files[0].bytes) << name;
    }
}

TEST(PictureLibrary, APathAndItsBytesGiveTheSamePicture) {
    TempDir dir;
    // The plane files in lower case find their palette file in lower case too.
    std::vector<zpx::File> planes = written(pattern(70, 30, 16, 200, 9), "pic.b1");
    ASSERT_EQ(planes.size(), 5u);
    EXPECT_EQ(planes.back().name, "pic.alg");
    put_files(dir, planes);
    std::vector<zpx::File> mag = written(pattern(20, 10, 8, 5, 10), "pic.mag");
    put_files(dir, mag);
    for (std::vector<zpx::File>* files : {&planes, &mag}) {
        for (zpx::File& file : *files) file.name = dir.file(file.name);
        const zpx::PictureResult from_path = zpx::read_file(files->front().name);
        const zpx::PictureResult from_bytes = zpx::read_files(*files);
        ASSERT_TRUE(from_path) << from_path.reason;
        EXPECT_TRUE(from_path.picture == from_bytes.picture) << files->front().name;
        EXPECT_EQ(from_path.system_messages, from_bytes.system_messages);
        const zpx::DescriptionResult described = zpx::describe_file(files->front().name);
        EXPECT_TRUE(described.description == static_cast<const zpx::Description&>(from_path.picture));
    }
    const zpx::PictureResult read = zpx::read_file(planes.front().name);
    EXPECT_EQ(read.picture.palette_file, (zpx::PaletteFile{true, true, dir.file("pic.alg")}));
    EXPECT_EQ(read.picture.format, "planes");

    // Without the palette file the machine's colours stand, and the note says so.
    ASSERT_EQ(std::remove(dir.file("pic.alg").c_str()), 0);
    const zpx::PictureResult bare = zpx::read_file(planes.front().name);
    ASSERT_TRUE(bare) << bare.reason;
    EXPECT_FALSE(bare.picture.has_palette);
    EXPECT_EQ(bare.note, dir.file("pic.alg") + " is missing, so the machine's palette is used");
    EXPECT_EQ(bare.picture.indices, read.picture.indices);
}

TEST(PictureLibrary, AFileCutShortGivesThePictureAsFarAsItGoes) {
    const std::vector<uint8_t> whole = written(pattern(96, 40, 24, 60, 16), "CUT.MAG")[0].bytes;
    const zpx::PictureResult r = zpx::read_bytes(mag_cut_short(), "S.MAG");
    EXPECT_EQ(r.status, zpx::Status::damaged);
    ASSERT_TRUE(r) << "a damaged file still gives its picture";
    const zpx::Damage& d = r.picture.damage;
    EXPECT_TRUE(d.damaged);
    EXPECT_EQ(d.rows, 40);
    EXPECT_GT(d.rows_read, 0);
    EXPECT_LT(d.rows_read, 40);
    EXPECT_EQ(r.reason, "damaged: the data ends at row " + std::to_string(d.rows_read) + " of 40");
    const zpx::Picture original = zpx::read_bytes(whole, "W.MAG").picture;
    EXPECT_EQ(zpx::read_bytes(whole, "W.MAG").picture.damage, zpx::Damage{});
    ASSERT_EQ(r.picture.indices.size(), original.indices.size());
    EXPECT_TRUE(std::equal(original.indices.begin(), original.indices.begin() + d.rows_read * 96, r.picture.indices.begin()))
        << "the rows the file held whole are the picture's";
    EXPECT_EQ(zpx::describe_bytes(mag_cut_short(), "S.MAG").description.damage, d);
}

TEST(PictureLibrary, RefusedFilesGiveTheKindAndTheReason) {
    MagFixture upside;
    upside.x1 = 8, upside.x2 = 7;
    upside.encode({{dots(1, 2, 3, 4), copy(1)}});
    const std::vector<uint8_t> upside_down = upside.bytes();
    BmpFixture wide;
    wide.width = 641;
    wide.height = 1;
    wide.colours = sixteen_colours();
    wide.data.assign(324, 0);
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        zpx::Refusal refusal;
        std::string reason;
    };
    const std::string text = "no picture at all";
    for (const Case& c : {
             Case{"K.MAG", mag_of_256_colours_palette_cut(), zpx::Refusal::damaged,
                  "damaged (not a readable MAG picture)"},
             Case{"U.MAG", upside_down, zpx::Refusal::damaged, "damaged (not a readable MAG picture)"},
             Case{"", {text.begin(), text.end()}, zpx::Refusal::unknown_format, "not a picture of a format it knows"},
             Case{"x.txt", {text.begin(), text.end()}, zpx::Refusal::unknown_format,
                  "not a picture of a format it knows"},
             Case{"X.ALG", std::vector<uint8_t>(48, 1), zpx::Refusal::palette_file, "a palette file, not a picture"},
             Case{"X.BMP", {text.begin(), text.end()}, zpx::Refusal::not_format,
                  "not a BMP picture (its signature is missing)"},
             Case{"W.BMP", wide.bytes(), zpx::Refusal::too_large, "too large"},
         }) {
        const zpx::PictureResult r = zpx::read_bytes(c.bytes, c.name);
        EXPECT_EQ(r.status, zpx::Status::refused) << c.name;
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(r.refusal, c.refusal) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
        EXPECT_TRUE(r.picture.indices.empty()) << c.name;
        EXPECT_EQ(zpx::describe_bytes(c.bytes, c.name).reason, c.reason) << c.name;
    }
    EXPECT_NE(zpx::read_bytes(upside_down, "U.MAG").system_messages, "")
        << "the reader's own message in the system's words";

    TempDir dir;
    const zpx::PictureResult missing = zpx::read_file(dir.file("none.mag"));
    EXPECT_EQ(missing.status, zpx::Status::cannot_read);
    EXPECT_EQ(missing.reason, "not found");
    const zpx::PictureResult folder = zpx::read_file(dir.path);
    EXPECT_EQ(folder.status, zpx::Status::cannot_read);
    EXPECT_EQ(folder.reason, "not a file");
}

TEST(PictureLibrary, APictureWrittenInEveryFormatReadsBackTheSame) {
    struct Case {
        std::string name;
        std::string format;
        size_t files;
        bool whole_screen;  // written as the whole screen, with the picture at its place
        bool keeps_position;
        bool exact_colours;  // the .ALG file holds hue, saturation and value, which give other colours back
    };
    const zpx::Picture screen = pattern(640, 400, 0, 0, 11);
    const zpx::Picture small = pattern(40, 24, 32, 16, 12);
    for (const Case& c : {Case{"R.MAG", "MAG", 1, false, true, true}, Case{"R.PI", "Pi", 1, false, true, true},
                          Case{"R.MKI", "MAKI", 1, true, true, true}, Case{"R.BMP", "BMP", 1, false, false, true},
                          Case{"R.ZPF", "ZPF", 1, false, true, true}, Case{"R.B1", "planes", 5, true, true, false},
                          Case{"R.FRM", "FRM", 2, true, true, true}, Case{"r.png", "PNG", 1, false, false, true}}) {
        for (const zpx::Picture* picture : {&screen, &small}) {
            const zpx::FilesResult out = zpx::write_bytes(*picture, c.name);
            ASSERT_TRUE(out) << c.name << ": " << out.reason;
            ASSERT_EQ(out.files.size(), c.files) << c.name;
            EXPECT_EQ(out.files[0].name, c.name);
            const zpx::PictureResult back = zpx::read_files(out.files);
            ASSERT_TRUE(back) << c.name << ": " << back.reason;
            const zpx::Picture& p = back.picture;
            EXPECT_EQ(p.format, c.format);
            if (c.exact_colours) {
                EXPECT_EQ(p.palette, picture->palette) << c.name;
            }
            EXPECT_TRUE(p.has_palette) << c.name;
            if (c.whole_screen && picture == &small) {
                ASSERT_EQ(p.width, 640) << c.name;
                ASSERT_EQ(p.height, 400) << c.name;
                for (int y = 0; y < 400; ++y)
                    for (int x = 0; x < 640; ++x) {
                        const bool inside = x >= small.x && x < small.x + small.width && y >= small.y &&
                                            y < small.y + small.height;
                        const uint8_t want =
                            inside ? small.indices[size_t((y - small.y) * small.width + x - small.x)] : 0;
                        ASSERT_EQ(p.indices[size_t(y * 640 + x)], want) << c.name << " at " << x << ", " << y;
                    }
                continue;
            }
            EXPECT_EQ(p.width, picture->width) << c.name;
            EXPECT_EQ(p.height, picture->height) << c.name;
            // A Pi picture's position is its own, beside the corner where LOAD puts it.
            EXPECT_EQ(p.has_origin ? p.origin_x : p.x, c.keeps_position ? picture->x : 0) << c.name;
            EXPECT_EQ(p.has_origin ? p.origin_y : p.y, c.keeps_position ? picture->y : 0) << c.name;
            EXPECT_EQ(p.indices, picture->indices) << c.name;
        }
    }
    // PNG keeps the comment; the system's writers write their own.
    const zpx::PictureResult png = zpx::read_files(written(small, "C.PNG"));
    EXPECT_EQ(png.picture.comment_utf8(), small.comment);
}

TEST(PictureLibrary, WrittenFilesReplaceTheirOlderOnesAllOrNone) {
    TempDir dir;
    const zpx::Picture picture = pattern(64, 48, 8, 16, 13);
    const zpx::Result result = zpx::write_file(picture, dir.file("out.b1"));
    ASSERT_TRUE(result) << result.reason;
    struct stat st;
    for (const char* name : {"out.b1", "out.r1", "out.g1", "out.e1", "out.alg"})
        EXPECT_EQ(stat(dir.file(name).c_str(), &st), 0) << name;
    const zpx::PictureResult back = zpx::read_file(dir.file("out.b1"));
    ASSERT_TRUE(back) << back.reason;
    EXPECT_TRUE(back.picture.has_palette);
    EXPECT_EQ(back.picture.indices, zpx::read_files(zpx::write_bytes(picture, "out.b1").files).picture.indices);
    EXPECT_EQ(back.picture.indices[size_t(16 * 640 + 8)], picture.indices[0]);

    // Into a folder that is not there: nothing is written, and the reason names the file.
    const zpx::Result nowhere = zpx::write_file(picture, dir.file("none/out.frm"));
    EXPECT_EQ(nowhere.status, zpx::Status::cannot_write);
    EXPECT_EQ(nowhere.reason.rfind("cannot write " + dir.file("none/out.frm") + " (", 0), 0u) << nowhere.reason;

    // A name whose bytes are no UTF-8 is the name written.
    const std::string odd = dir.file("\x82\xa0\xff.mag");
    ASSERT_TRUE(zpx::write_file(picture, odd));
    EXPECT_EQ(stat(odd.c_str(), &st), 0);
    EXPECT_TRUE(zpx::read_file(odd));
}

TEST(PictureLibrary, PicturesTheWritersCannotHoldAreNotWritten) {
    zpx::Picture many = pattern(8, 2, 0, 0, 1);
    many.indices[3] = 16;
    zpx::Picture many_at_end = pattern(9, 3, 0, 0, 1);  // the last dot, past the last eight
    many_at_end.indices.back() = 16;
    zpx::Picture short_of_dots = pattern(8, 2, 0, 0, 1);
    short_of_dots.indices.pop_back();
    zpx::Picture low = pattern(32, 200, 0, 300, 1);
    const zpx::Picture deep = deep_pattern(8, 2, 1);
    struct Case {
        const zpx::Picture* picture;
        std::string name;
        std::string reason;
    };
    const zpx::Picture fine = pattern(8, 2, 0, 0, 1);
    for (const Case& c : {
             Case{&many, "M.BMP", "a picture of more than 16 colours, which the system's formats do not hold"},
             Case{&deep, "D.ZPF", "a picture of more than 16 colours, which the system's formats do not hold"},
             Case{&many, "M.MAG", "a dot of a colour its palette does not have"},
             Case{&many, "M.PNG", "a dot of a colour its palette does not have"},
             Case{&many_at_end, "E.PNG", "a dot of a colour its palette does not have"},
             Case{&many_at_end, "E.BMP", "a picture of more than 16 colours, which the system's formats do not hold"},
             Case{&short_of_dots, "S.BMP", "the picture's dots do not match its size"},
             Case{&low, "L.MKI", "does not fit the 640 x 400 dots of a MAKI picture"},
             Case{&fine, "F.TXT", "unknown output format txt"},
             Case{&fine, "F.R1", "unknown output format r1"},
             Case{&fine, "F.ALG", "unknown output format alg"},
             Case{&fine, "F.RLE", "no writer for rle pictures yet"},
             Case{&fine, "F", "unknown output format "},
         }) {
        const zpx::FilesResult r = zpx::write_bytes(*c.picture, c.name);
        EXPECT_EQ(r.status, zpx::Status::cannot_write) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
        EXPECT_TRUE(r.files.empty()) << c.name;
    }
    EXPECT_TRUE(zpx::write_bytes(low, "L.MAG")) << "the canvas holds 800 lines";
}

class PictureLibraryOnAMachine : public MachineTest {};

// A program that has a machine of its own on the thread finds it as it
// was: the library works on a machine of its own.
TEST_F(PictureLibraryOnAMachine, TheCallersMachineAndStateStayAsTheyWere) {
    PaletteBlock own{};
    palette = &own;
    set_default_palette();
    own.entries[3] = PaletteEntry{1, 2, 3};
    pc98::machine->planes[0][2][100] = 0x5A;
    save_area = SaveArea{10, 20, 30, 40};
    echo_fd = 1;
    forget_file_failure();
    take_file_failures();
    pc98::Machine* const before = pc98::machine;
    std::vector<uint8_t> planes_before(&pc98::machine->planes[0][0][0],
                                       &pc98::machine->planes[0][0][0] + sizeof pc98::machine->planes);

    const zpx::PictureResult r = zpx::read_bytes(mag_copying_from_above(), "H.MAG");
    ASSERT_TRUE(r) << r.reason;
    ASSERT_TRUE(zpx::write_bytes(r.picture, "H.ZPF"));
    EXPECT_FALSE(zpx::read_bytes({'M', 'A', 'K', 'I', '0', '2'}, "CUT.MAG")) << "a file the reader refuses";

    EXPECT_EQ(pc98::machine, before);
    EXPECT_TRUE(std::equal(planes_before.begin(), planes_before.end(), &pc98::machine->planes[0][0][0]));
    EXPECT_EQ(palette, &own);
    EXPECT_EQ(own.entries[3].blue, 3);
    EXPECT_EQ(save_area.tx, 10);
    EXPECT_EQ(save_area.by, 40);
    EXPECT_FALSE(file_failure_noted()) << "the refusal was the library's, not the run's";
    EXPECT_TRUE(take_file_failures().empty());
    palette = nullptr;
}

// The dots of a picture are those LOAD puts on the screen: zpx loads each
// file on its machine, and the monitor shows its page.
TEST(PictureLibraryAndLoad, ThePictureIsWhatLoadShows) {
    for (const std::string name : {"L.MAG", "L.PI", "L.BMP", "L.B1", "D.MAG", "L.ZPF"}) {
        TempDir dir;
        std::vector<zpx::File> files = name == "D.MAG" ? std::vector<zpx::File>{{name, mag_of_200_lines()}}
                                                       : written(pattern(120, 60, 40, 30, 14), name);
        put_files(dir, files);
        const zpx::PictureResult r = zpx::read_file(dir.file(name));
        ASSERT_TRUE(r) << name << ": " << r.reason;
        const e2e::Outcome run = e2e::run_zpx(dir, name, "");
        ASSERT_EQ(run.status, 0) << name << ": " << run.out;
        const std::vector<uint8_t> screen = e2e::monitor_indices(dir, "0");
        ASSERT_EQ(screen.size(), 640u * 400u) << name;
        const zpx::Picture& p = r.picture;
        const int repeat = p.doubled ? 2 : 1;
        for (int y = 0; y < p.height * repeat; ++y)
            for (int x = 0; x < p.width; ++x)
                ASSERT_EQ(e2e::index_at(screen, p.x + x, p.y + y), p.indices[size_t(y / repeat * p.width + x)])
                    << name << " at " << x << ", " << y;
    }
}

TEST(PictureLibraryExample, ToPngTurnsAPictureIntoAPngOfItsOwn) {
    TempDir dir;
    const zpx::Picture picture = pattern(72, 36, 16, 8, 15);
    put_files(dir, written(picture, "E.MAG"));
    const std::string command = "'" ZPX_TO_PNG_BINARY "' '" + dir.file("E.MAG") + "' > '" + dir.file("out") + "' 2>&1";
    ASSERT_EQ(e2e::shell(command), 0) << e2e::contents(dir.file("out"));
    EXPECT_EQ(e2e::contents(dir.file("out")),
              dir.file("E.MAG") + ": MAG 72 x 36 at 16, 8 -> " + dir.file("E.png") + "\n");
    const zpx::PictureResult png = zpx::read_file(dir.file("E.png"));
    ASSERT_TRUE(png) << png.reason;
    EXPECT_EQ(png.picture.format, "PNG");
    EXPECT_EQ(png.picture.indices, picture.indices);
    EXPECT_EQ(png.picture.palette, picture.palette);

    write_file(dir.file("N.MAG"), {'M', 'A'});
    EXPECT_EQ(e2e::shell("'" ZPX_TO_PNG_BINARY "' '" + dir.file("N.MAG") + "' 2> '" + dir.file("err") + "'"), 1);
    EXPECT_EQ(e2e::contents(dir.file("err")),
              "to_png: " + dir.file("N.MAG") + ": not a MAG picture (its signature is missing)\n");
    struct stat st;
    EXPECT_NE(stat(dir.file("N.png").c_str(), &st), 0);
}

}  // namespace

TEST(PictureLibrary, PicturesTheScreenCannotShowAreReadAndWrittenWhole) {
    // Of 256 colours and of odd sizes, and wider or taller than the screen.
    zpx::Picture wide = pattern(1280, 30, 0, 0, 3);
    zpx::Picture tall = pattern(20, 900, 0, 0, 4);
    struct Case {
        const zpx::Picture picture;
        const char* variant;
    };
    for (const Case& c : {Case{deep_pattern(37, 11, 1), "256 colours"}, Case{deep_pattern(641, 3, 2), "256 colours"},
                          Case{wide, "larger than the screen"}, Case{tall, "larger than the screen"}}) {
        for (const char* name : {"W.MAG", "W.PI", "W.PNG"}) {
            const std::string what = std::string(name) + " " + std::to_string(c.picture.width) + " x " +
                                     std::to_string(c.picture.height);
            const zpx::FilesResult out = zpx::write_bytes(c.picture, name);
            ASSERT_TRUE(out) << what << ": " << out.reason;
            if (std::string(name) == "W.PNG") {
                // Read back by libpng: LOAD shows PNG pictures in 16 colours, of up to 640 x 800.
                StoredPng png;
                ASSERT_TRUE(png.read(out.files[0].bytes)) << what;
                EXPECT_EQ(png.bit_depth, c.picture.palette.colours.size() > 16 ? 8 : 4) << what;
                EXPECT_EQ(png.indices, c.picture.indices) << what;
                continue;
            }
            const zpx::PictureResult back = zpx::read_files(out.files);
            ASSERT_TRUE(back) << what << ": " << back.reason;
            EXPECT_EQ(back.status, zpx::Status::ok) << what;
            EXPECT_EQ(back.picture.width, c.picture.width) << what;
            EXPECT_EQ(back.picture.height, c.picture.height) << what;
            EXPECT_EQ(back.picture.indices, c.picture.indices) << what;
            EXPECT_EQ(back.picture.variant, c.variant) << what;
            const zpx::Palette& got = back.picture.palette;
            EXPECT_EQ(got.bits, c.picture.palette.bits) << what;
            ASSERT_GE(got.colours.size(), c.picture.palette.colours.size()) << what;
            EXPECT_TRUE(std::equal(c.picture.palette.colours.begin(), c.picture.palette.colours.end(),
                                   got.colours.begin()))
                << what;
            EXPECT_EQ(zpx::describe_files(out.files).description.width, c.picture.width) << what;
        }
    }
    // A PNG of more than 16 colours holds 8 bits a dot and the whole palette.
    StoredPng png;
    ASSERT_TRUE(png.read(zpx::write_bytes(deep_pattern(9, 4, 5), "D.PNG").files[0].bytes));
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.palette.size(), 200u);
}

TEST(PictureLibrary, PngAndBmpPicturesOfMoreThanTheScreenShowsAreReadWhole) {
    TempDir dir;
    // A palette PNG of 200 colours, a true-colour one of 20 and a 4-bit one
    // wider than the canvas.
    PngFixture indexed;
    indexed.width = 40, indexed.height = 10;
    indexed.colour_type = PNG_COLOR_TYPE_PALETTE;
    for (int i = 0; i < 200; ++i) indexed.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    for (int i = 0; i < 400; ++i) indexed.samples.push_back(uint16_t(i * 7 % 200));
    PngFixture twenty;
    twenty.width = 40, twenty.height = 10;
    for (int i = 0; i < 400; ++i)
        for (int c = 0; c < 3; ++c) twenty.samples.push_back(uint16_t(i % 20 * 12 + c));
    PngFixture wide;
    wide.width = 700, wide.height = 3;
    wide.colour_type = PNG_COLOR_TYPE_PALETTE;
    wide.bit_depth = 4;
    for (int i = 0; i < 4; ++i) wide.palette.push_back({uint8_t(i * 80), 1, 2});
    for (int i = 0; i < 2100; ++i) wide.samples.push_back(uint16_t(i % 4));
    ASSERT_TRUE(indexed.write(dir.file("I.PNG")) && twenty.write(dir.file("T.PNG")) && wide.write(dir.file("W.PNG")));
    // An 8-bit BMP, its rows bottom first, and the same cut in the fourth row it stores.
    BmpFixture eight;
    eight.width = 6, eight.height = 5, eight.bits_per_dot = 8;
    for (int i = 0; i < 256; ++i) eight.colours.push_back({uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
    for (int row = 0; row < 5; ++row)
        for (int x = 0; x < 8; ++x) eight.data.push_back(uint8_t(x < 6 ? 40 * row + x : 0));
    write_file(dir.file("E.BMP"), eight.bytes());
    BmpFixture cut = eight;
    cut.data.resize(3 * 8 + 2);
    write_file(dir.file("C.BMP"), cut.bytes());

    struct Case {
        const char* name;
        const char* variant;
        int width, height;
        std::vector<zpx::Colour> colours;
        std::vector<uint8_t> indices;
    };
    std::vector<zpx::Colour> of_200, of_20, of_4, of_166;
    for (const auto& c : indexed.palette) of_200.push_back({c[0], c[1], c[2]});
    for (int i = 0; i < 20; ++i) of_20.push_back({uint8_t(i * 12), uint8_t(i * 12 + 1), uint8_t(i * 12 + 2)});
    for (const auto& c : wide.palette) of_4.push_back({c[0], c[1], c[2]});
    for (int i = 0; i < 166; ++i) of_166.push_back({uint8_t(255 - i), uint8_t(i / 2), uint8_t(i)});
    std::vector<uint8_t> dots_200, dots_20, dots_4, dots_bmp;
    for (int i = 0; i < 400; ++i) dots_200.push_back(uint8_t(i * 7 % 200)), dots_20.push_back(uint8_t(i % 20));
    for (int i = 0; i < 2100; ++i) dots_4.push_back(uint8_t(i % 4));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) dots_bmp.push_back(uint8_t(40 * (4 - y) + x));
    for (const Case& c : {Case{"I.PNG", "more than 16 colours", 40, 10, of_200, dots_200},
                          Case{"T.PNG", "more than 16 colours", 40, 10, of_20, dots_20},
                          Case{"W.PNG", "larger than the screen", 700, 3, of_4, dots_4},
                          Case{"E.BMP", "8-bit", 6, 5, of_166, dots_bmp}}) {
        const zpx::PictureResult r = zpx::read_file(dir.file(c.name));
        ASSERT_EQ(r.status, zpx::Status::ok) << c.name << ": " << r.reason;
        const zpx::Picture& p = r.picture;
        EXPECT_EQ(p.variant, c.variant) << c.name;
        EXPECT_EQ(p.width, c.width) << c.name;
        EXPECT_EQ(p.height, c.height) << c.name;
        EXPECT_EQ(p.x, 0) << c.name;
        EXPECT_TRUE(p.has_palette) << c.name;
        EXPECT_EQ(p.palette, (zpx::Palette{8, c.colours})) << c.name;
        EXPECT_TRUE(p.indices == c.indices) << c.name;
        EXPECT_TRUE(zpx::describe_file(dir.file(c.name)).description == static_cast<const zpx::Description&>(p))
            << c.name;
    }
    // As LOAD shows them: in 16 colours of 4 bits, and no PNG wider than the canvas.
    EXPECT_EQ(zpx::read_file_as_loaded(dir.file("I.PNG")).picture.palette.bits, 4);
    EXPECT_EQ(zpx::read_file_as_loaded(dir.file("E.BMP")).picture.palette.bits, 4);
    EXPECT_EQ(zpx::read_file_as_loaded(dir.file("W.PNG")).reason, "too large");

    // A cut one is damaged where LOAD finds it so, with the rows the file holds.
    const zpx::PictureResult damaged = zpx::read_file(dir.file("C.BMP"));
    const zpx::PictureResult loaded = zpx::read_file_as_loaded(dir.file("C.BMP"));
    ASSERT_EQ(damaged.status, zpx::Status::damaged) << damaged.reason;
    EXPECT_EQ(damaged.picture.damage, (zpx::Damage{true, 3, 5}));
    EXPECT_EQ(damaged.picture.damage, loaded.picture.damage);
    EXPECT_EQ(damaged.reason, loaded.reason);
    EXPECT_TRUE(std::equal(dots_bmp.begin() + 2 * 6, dots_bmp.end(), damaged.picture.indices.begin() + 2 * 6))
        << "the three rows at the bottom";
}

TEST(PictureLibrary, MagAndPiPicturesKeepTheirPositionAndAPaletteOfEightBits) {
    // A 200-line picture at a place of its own: the encoders' bytes of it there.
    zpx::Picture placed = pattern(40, 12, 24, 60, 17);
    placed.doubled = true;
    DecodedPicture there;
    there.width = 40, there.height = 12, there.x = 24, there.y = 60, there.doubled = true;
    there.dots = placed.indices;
    for (const zpx::Colour& c : placed.palette.colours)
        there.palette.push_back({uint8_t(c.red << 4), uint8_t(c.green << 4), uint8_t(c.blue << 4)});
    EXPECT_EQ(written(placed, "P.MAG")[0].bytes, encode_mag_picture(there));
    EXPECT_EQ(written(placed, "P.PI")[0].bytes, encode_pi_picture(there));
    const zpx::Picture mag = zpx::read_files(written(placed, "P.MAG")).picture;
    EXPECT_EQ(mag.x, 24);
    EXPECT_EQ(mag.y, 60);
    EXPECT_TRUE(mag.doubled);
    const zpx::Picture pi = zpx::read_files(written(placed, "P.PI")).picture;
    EXPECT_TRUE(pi.has_origin);
    EXPECT_EQ(pi.origin_x, 24);
    EXPECT_EQ(pi.origin_y, 60);

    // 16 colours of 8 bits at the corner: the file holds them as they are.
    zpx::Picture fine = pattern(16, 4, 0, 0, 18);
    fine.palette.bits = 8;
    for (size_t i = 0; i < 16; ++i) fine.palette.colours[i] = {uint8_t(i * 16 + 3), uint8_t(255 - i), uint8_t(i * 5)};
    for (const char* name : {"F.MAG", "F.PI"}) {
        const std::vector<uint8_t> bytes = written(fine, name)[0].bytes;
        DecodedPicture back;
        ASSERT_EQ(name[2] == 'M' ? decode_mag_picture(bytes.data(), bytes.size(), back)
                                 : decode_pi_picture(bytes.data(), bytes.size(), back),
                  Refusal::none)
            << name;
        ASSERT_EQ(back.palette.size(), 16u) << name;
        for (size_t i = 0; i < 16; ++i) {
            const zpx::Colour c = fine.palette.colours[i];
            EXPECT_EQ(back.palette[i], (PictureColour{c.red, c.green, c.blue})) << name << " " << i;
        }
    }

    // A position the files cannot hold.
    const zpx::FilesResult left = zpx::write_bytes(pattern(8, 2, -8, 0, 1), "L.MAG");
    EXPECT_EQ(left.status, zpx::Status::cannot_write);
    EXPECT_EQ(left.reason, "left of or above the corner, where a MAG picture cannot be");
}

TEST(PictureLibrary, TheFilesAReadTakesAndAWriteMakesAreTold) {
    TempDir dir;
    put_files(dir, written(pattern(64, 20, 8, 8, 19), "pic.b1"));
    ASSERT_EQ(std::rename(dir.file("pic.g1").c_str(), dir.file("pic.G1").c_str()), 0);
    ASSERT_EQ(std::remove(dir.file("pic.e1").c_str()), 0);
    put_files(dir, written(pattern(64, 20, 8, 8, 19), "F.FRM"));
    // Those that are there, found as the read finds them.
    const auto in_dir = [&](std::vector<std::string> names) {
        for (std::string& name : names) name = dir.file(name);
        return names;
    };
    EXPECT_EQ(zpx::files_read(dir.file("pic.b1")), in_dir({"pic.b1", "pic.r1", "pic.G1", "pic.alg"}));
    EXPECT_EQ(zpx::files_read(dir.file("pic.r1")), in_dir({"pic.r1", "pic.b1", "pic.G1", "pic.alg"}));
    EXPECT_EQ(zpx::files_read(dir.file("F.FRM")), in_dir({"F.FRM", "F.PAL"}));
    EXPECT_EQ(zpx::files_read(dir.file("pic.alg")), in_dir({"pic.alg"})) << "read alone";
    EXPECT_EQ(zpx::files_read(dir.file("none.mag")), in_dir({"none.mag"}));

    // Each written, whether or not it is there yet: just the files write_file makes.
    struct Case {
        const char* name;
        const char* extension;
        std::vector<std::string> files;
    };
    for (const Case& c : {Case{"out.b1", ".B1", {"out.b1", "out.r1", "out.g1", "out.e1", "out.alg"}},
                          Case{"OUT", ".b1", {"OUT", "OUT.R1", "OUT.G1", "OUT.E1", "OUT.ALG"}},
                          Case{"Out.frm", ".frm", {"Out.frm", "Out.pal"}}, Case{"x.mag", ".mag", {"x.mag"}},
                          Case{"x.png", ".png", {"x.png"}}}) {
        TempDir out;
        std::vector<std::string> paths;
        for (const std::string& file : c.files) paths.push_back(out.file(file));
        EXPECT_EQ(zpx::files_written(out.file(c.name), c.extension), paths) << c.name;
        ASSERT_TRUE(zpx::write_file(pattern(64, 20, 8, 8, 19), out.file(c.name), c.extension)) << c.name;
        EXPECT_EQ(e2e::shell("cd '" + out.path + "' && test $(ls | wc -l) = " + std::to_string(c.files.size())), 0)
            << c.name;
        for (const std::string& path : paths) EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
    }
}

TEST(PictureLibrary, AsLoadedAPictureTheScreenCannotShowIsCutToItOrRefused) {
    TempDir dir;
    const zpx::Picture wide = pattern(1280, 30, 0, 0, 3);
    const zpx::FilesResult wide_pi = zpx::write_bytes(wide, "W.PI");
    const zpx::FilesResult wide_mag = zpx::write_bytes(wide, "W.MAG");
    const zpx::FilesResult deep_pi = zpx::write_bytes(deep_pattern(37, 11, 1), "D.PI");
    ASSERT_TRUE(wide_pi && wide_mag && deep_pi);
    write_file(dir.file("W.PI"), wide_pi.files[0].bytes);
    write_file(dir.file("W.MAG"), wide_mag.files[0].bytes);
    write_file(dir.file("D.PI"), deep_pi.files[0].bytes);

    // The Pi reader draws what the screen holds; the MAG reader refuses.
    const zpx::PictureResult cut = zpx::read_file_as_loaded(dir.file("W.PI"));
    ASSERT_TRUE(cut) << cut.reason;
    EXPECT_NE(cut.picture.variant, "larger than the screen");
    ASSERT_EQ(cut.picture.width, 640);
    ASSERT_EQ(cut.picture.height, 30);
    for (int y = 0; y < 30; ++y)
        EXPECT_TRUE(std::equal(cut.picture.indices.begin() + y * 640, cut.picture.indices.begin() + (y + 1) * 640,
                               wide.indices.begin() + y * 1280))
            << "row " << y;
    EXPECT_EQ(zpx::read_file(dir.file("W.PI")).picture.width, 1280) << "read whole otherwise";
    const zpx::PictureResult too_wide = zpx::read_file_as_loaded(dir.file("W.MAG"));
    EXPECT_EQ(too_wide.status, zpx::Status::refused);
    EXPECT_EQ(too_wide.reason, "too large");

    const zpx::PictureResult refused = zpx::read_file_as_loaded(dir.file("D.PI"));
    EXPECT_EQ(refused.status, zpx::Status::refused);
    EXPECT_EQ(refused.reason, "a 256-colour picture, which has no 16-colour form");
    EXPECT_TRUE(zpx::read_file(dir.file("D.PI")));
}

TEST(PictureLibrary, APiPicturesOwnPositionIsToldBesideWhereLoadPutsIt) {
    for (const bool deep : {false, true}) {
        DecodedPicture p;
        p.width = deep ? 700 : 64, p.height = 8, p.x = 80, p.y = 4;
        p.dots.assign(size_t(p.width) * 8, 3);
        p.palette.assign(deep ? 256 : 16, PictureColour{0x10, 0x20, 0x30});
        const zpx::DescriptionResult read = zpx::describe_bytes(encode_pi_picture(p), "P.PI");
        ASSERT_TRUE(read) << read.reason;
        EXPECT_TRUE(read.description.has_origin) << deep;
        EXPECT_EQ(read.description.origin_x, 80) << deep;
        EXPECT_EQ(read.description.origin_y, 4) << deep;
        EXPECT_EQ(read.description.x, 0) << deep;
    }
    // A MAG picture is put where its file places it.
    DecodedPicture m;
    m.width = 64, m.height = 8, m.x = 80, m.y = 4;
    m.dots.assign(64 * 8, 3);
    m.palette.assign(16, PictureColour{0x10, 0x20, 0x30});
    const zpx::DescriptionResult mag = zpx::describe_bytes(encode_mag_picture(m), "M.MAG");
    ASSERT_TRUE(mag) << mag.reason;
    EXPECT_FALSE(mag.description.has_origin);
    EXPECT_EQ(mag.description.x, 80);
    EXPECT_EQ(mag.description.y, 4);
}
