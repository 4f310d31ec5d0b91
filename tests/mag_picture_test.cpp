// MAG pictures decoded and encoded whole: round trips of every kind and
// size, hand-made 256-colour files, the machine's reading of the files it
// shows (cut ones too), the sections at the header's offsets, and the files
// refused.
#include <gtest/gtest.h>

#include <random>

#include "formats/mag.h"
#include "formats/mag_picture.h"
#include "decoded_picture_support.h"
#include "mag_test_support.h"

namespace {

// Reads four bytes, lowest first. The top byte is widened before its shift, since as an int it
// could run into the sign bit. The caller must make sure that at + 3 is inside the vector.
uint32_t dword_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// The reverse of dword_at: 0x7FFFFFF0 is stored as F0 FF FF 7F. It overwrites in place and does
// not grow the vector.
void put_dword(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The header begins behind the first 1Ah, and the tests count header fields and section offsets
// from there. Without a 1Ah the result would lie past the end of the file.
size_t header_start_of(const std::vector<uint8_t>& file) {
    return size_t(std::find(file.begin(), file.end(), 0x1A) - file.begin()) + 1;
}

Refusal decode(const std::vector<uint8_t>& bytes, DecodedPicture& p) {
    return decode_mag_picture(bytes.data(), bytes.size(), p);
}

void expect_same_picture(const DecodedPicture& got, const DecodedPicture& want, const std::string& what) {
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.doubled, want.doubled) << what;
    EXPECT_TRUE(got.dots == want.dots) << what;
    // A file holds 16 or 256 palette entries, so a smaller palette comes back padded. With 200
    // colours, entries 200 to 255 must equal a default PictureColour.
    const size_t entries = want.palette.size() > 16 ? 256 : 16;
    ASSERT_EQ(got.palette.size(), entries) << what;
    for (size_t i = 0; i < entries; ++i)
        EXPECT_EQ(got.palette[i], i < want.palette.size() ? want.palette[i] : PictureColour{}) << what << " " << i;
}

}  // namespace

TEST(MagPicture, EveryKindAndSizeComesBackAsItWas) {
    struct Case {
        int width, height, colours, x, y;
        bool doubled;
    };
    // Widths such as 13, 101 and 641 end inside a byte column, and 17 colours is the least that
    // needs the large palette. The last case reaches the limit of the 16-bit corners: 65531 + 5 -
    // 1 and 65534 + 2 - 1 are both 65535.
    const Case cases[] = {
        {13, 7, 256, 0, 0, false},    {101, 53, 200, 5, 3, false}, {641, 480, 16, 0, 0, false},
        {641, 480, 256, 0, 0, false}, {1280, 37, 256, 0, 0, false}, {1280, 9, 16, 0, 0, false},
        {37, 11, 16, 3, 2, false},    {255, 64, 256, 2, 0, true},   {1, 1, 256, 0, 0, false},
        {3, 3, 17, 0, 0, false},      {5, 2, 9, 65531, 65534, false},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                                 std::to_string(c.colours) + " colours at " + std::to_string(c.x);
        DecodedPicture p = sample_picture(c.width, c.height, c.colours, uint32_t(c.width * 31 + c.height));
        p.x = c.x, p.y = c.y, p.doubled = c.doubled;
        const std::vector<uint8_t> file = encode_mag_picture(p);
        ASSERT_FALSE(file.empty()) << what;
        const size_t h = header_start_of(file);
        // Header byte 3 has 80h for more than 16 colours and 1 for doubled lines, so the 255 x 64
        // case gives 81h.
        EXPECT_EQ(file[h + 3], (c.colours > 16 ? 0x80 : 0) | (c.doubled ? 1 : 0)) << what;
        // The palette starts at 32 with three bytes an entry: 32 + 16 * 3 = 80 and 32 + 256 * 3 =
        // 800.
        EXPECT_EQ(dword_at(file, h + 12), c.colours > 16 ? 800u : 80u) << what << ": flag A behind the palette";
        DecodedPicture back;
        ASSERT_EQ(decode(file, back), Refusal::none) << what;
        expect_same_picture(back, p, what);
    }
}

TEST(MagPicture, TwoHundredAndFiftySixColourUnitsAreTwoDotsOfOneByteEach) {
    // Byte columns of four dots from x1 / 4; each unit two pixel bytes.
    // x1 = 2, x2 = 9: columns 0..2, dots 2..9 of them are the picture.
    MagFixture file;
    file.screen_mode = 0x80;
    file.x1 = 2, file.x2 = 9, file.y2 = 1;
    // Row 0: flag bytes 00h, 13h, 01h; row 1: 44h, 13h, 41h, which differ
    // from row 0's by 44h, 00h, 40h.
    file.flag_a = {0x74, 0x00};
    // Flag A is read from its highest bit: 74h is 0111 0100. The zeros at the first and fifth
    // place give a 00h byte, and the four ones take 13h, 01h, 44h and 40h from flag B, which makes
    // three flag bytes for each row.
    file.flag_b = {0x13, 0x01, 0x44, 0x40};
    file.pixels = {10, 11, 12, 13, 14, 15};  // row 0's units 0, 1 and 4
    std::vector<uint8_t> bytes = file.bytes();
    // The palette area holds 256 entries: the sections move 720 bytes on.
    const size_t h = header_start_of(bytes);
    // The fixture writes 16 entries; the other 240 need 240 * 3 = 720 bytes, inserted where the
    // short palette ends. Flag A, flag B and the pixel data all move, so their three offsets at
    // 12, 16 and 24 must grow as well.
    bytes.insert(bytes.begin() + long(h + 80), 720, 0);
    for (size_t field : {12u, 16u, 24u}) put_dword(bytes, h + field, dword_at(bytes, h + field) + 720);
    bytes[h + 32 + 3 * 14] = 0x40, bytes[h + 32 + 3 * 14 + 1] = 0x80, bytes[h + 32 + 3 * 14 + 2] = 0xC0;
    // The last byte of the palette area, at 32 + 799 - 32 + 0 = 799 from the header, shows that
    // the table is read to its end.
    bytes[h + 32 + 3 * 255 + 2] = 0x77;

    DecodedPicture p;
    ASSERT_EQ(decode(bytes, p), Refusal::none);
    ASSERT_EQ(p.width, 8);
    ASSERT_EQ(p.height, 2);
    // Units of row 0: (10, 11), (12, 13); flag 1 repeats (12, 13), flag 3
    // (four units left) reaches before the row: 0, 0; (14, 15) and flag 1.
    // Row 1 repeats them with flag 4 (the row above) and the same copies.
    const uint8_t row[12] = {10, 11, 12, 13, 12, 13, 0, 0, 14, 15, 14, 15};
    for (int x = 0; x < 8; ++x) {
        // `row` starts at dot 0 of the first column and the picture at x1 = 2, so x = 0 is row[2],
        // the 12.
        EXPECT_EQ(p.dot(x, 0), row[x + 2]) << x;
        EXPECT_EQ(p.dot(x, 1), row[x + 2]) << x;
    }
    ASSERT_EQ(p.palette.size(), 256u);
    EXPECT_EQ(p.palette[14], (PictureColour{0x80, 0x40, 0xC0})) << "green, red, blue in the file";
    EXPECT_EQ(p.palette[255].blue, 0x77);
    EXPECT_EQ(p.x, 2);
}

class MagPictureOnMachine : public MagMachineTest {};

TEST_F(MagPictureOnMachine, SixteenColourFilesDecodeAsLoadMagShowsThem) {
    // Hand-made files of random flags over the machine's picture; in one,
    // three units in four are new, so that the pixel data runs past a chunk
    // of the reader's between copies.
    struct Case {
        uint16_t x1, y1, x2, y2;
        uint8_t mode;
        bool mostly_new = false;
    };
    const Case cases[] = {
        {0, 0, 639, 399, 0}, {3, 5, 130, 77, 0}, {100, 7, 301, 60, 1}, {0, 0, 639, 399, 0, true}};
    for (const Case& c : cases) {
        // The first and last case have the same corners; adding mostly_new makes the seeds 639 and
        // 640, so their flags differ.
        std::mt19937 random(c.x2 + c.mostly_new);
        // Byte columns are counted, not dots: x from 3 to 130 touches columns 0 to 16, which is 17
        // columns of two units each.
        const int columns = c.x2 / 8 - c.x1 / 8 + 1, rows = c.y2 - c.y1 + 1;
        std::vector<std::vector<Unit>> units(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r)
            for (int u = 0; u < 2 * columns; ++u) {
                int flag = int(random() % 16);
                if (c.mostly_new && random() % 4 != 0) flag = 0;
                const MagCopyPosition& copy = mag_copy_positions[flag];
                // A copy from above the first row or left of the first unit becomes a new unit, so
                // the comparison does not depend on how either reader fills such places.
                if (flag && (copy.dy > r || copy.dx > u)) flag = 0;  // the history is the picture's own
                // The local `copy` hides the function of that name, hence the leading colons.
                units[size_t(r)].push_back(flag ? ::copy(flag)
                                                : dots(int(random() % 16), int(random() % 16), int(random() % 16),
                                                       int(random() % 16)));
            }
        MagFixture file;
        file.x1 = c.x1, file.y1 = c.y1, file.x2 = c.x2, file.y2 = c.y2, file.screen_mode = c.mode;
        for (size_t i = 0; i < 48; ++i) file.palette[i] = uint8_t(random());
        file.encode(units);
        const std::vector<uint8_t> bytes = file.bytes();
        // load_mag below is compared dot by dot, which makes sense only for a picture the canvas
        // holds whole.
        ASSERT_TRUE(mag_fits_machine(bytes.data(), bytes.size()));
        DecodedPicture p;
        ASSERT_EQ(decode(bytes, p), Refusal::none);
        EXPECT_EQ(p.doubled, c.mode == 1);

        write_file(path("P.MAG"), bytes);
        SaveArea area{};
        ASSERT_EQ(load_mag(formats, path("P.MAG").c_str(), area), Refusal::none);
        int wrong = 0;
        const int step = c.mode == 1 ? 2 : 1;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) wrong += page_dot(0, c.x1 + x, c.y1 + step * y) != p.dot(x, y);
        EXPECT_EQ(wrong, 0) << c.x1 << "," << c.y1;
        for (int i = 0; i < 16; ++i) {
            // The decoder keeps eight bits for each colour part, the machine's palette the upper
            // four: B7h becomes 0Bh.
            EXPECT_EQ(palette->entries[i].green, p.palette[size_t(i)].green >> 4);
            EXPECT_EQ(palette->entries[i].red, p.palette[size_t(i)].red >> 4);
        }
    }
}

TEST(MagPicture, SectionsAreReadAtTheHeadersOffsetsOrOneBehindTheOther) {
    DecodedPicture p = sample_picture(200, 30, 256, 5);
    const std::vector<uint8_t> plain = encode_mag_picture(p);
    const size_t h = header_start_of(plain);
    // Offsets of flag A, flag B and the pixel data, counted from the header; b - a and d - b are
    // the sizes of the two flag sections.
    const uint32_t a = dword_at(plain, h + 12), b = dword_at(plain, h + 16), d = dword_at(plain, h + 24);
    // Room between the sections: 3 bytes before flag B, 5 before the pixel data.
    std::vector<uint8_t> spaced(plain.begin(), plain.begin() + long(h + b));
    // The filler is not zero, so a reader that ignores the offsets would take AAh for flags and
    // decode other dots.
    spaced.insert(spaced.end(), 3, 0xAA);
    spaced.insert(spaced.end(), plain.begin() + long(h + b), plain.begin() + long(h + d));
    spaced.insert(spaced.end(), 5, 0xBB);
    spaced.insert(spaced.end(), plain.begin() + long(h + d), plain.end());
    put_dword(spaced, h + 16, b + 3);
    // The pixel data moves by both gaps, 3 + 5 = 8.
    put_dword(spaced, h + 24, d + 8);
    // Offsets past the end of the file: the sections follow the palette one
    // behind the other. Flag B's size still comes from the offsets.
    std::vector<uint8_t> beyond = plain;
    // All three offsets move by the same rule, so their differences, and with them the section
    // sizes, stay what they were in the plain file.
    put_dword(beyond, h + 12, 0x7FFFFFF0u);
    put_dword(beyond, h + 16, 0x7FFFFFF0u + (b - a));
    put_dword(beyond, h + 24, 0x7FFFFFF0u + (d - a));
    for (const auto& [what, bytes] : {std::pair{"spaced", spaced}, std::pair{"beyond", beyond}}) {
        DecodedPicture back;
        ASSERT_EQ(decode(bytes, back), Refusal::none) << what;
        EXPECT_TRUE(back.dots == p.dots) << what;
    }
    DecodedPicture whole;
    ASSERT_EQ(decode(plain, whole), Refusal::none);
    EXPECT_FALSE(whole.data_end.cut);
}

TEST_F(MagPictureOnMachine, AFileCutShortReadsAsZerosWhereLoadMagDoesAndSaysWhere) {
    MagFixture file;
    file.x2 = 63, file.y2 = 39;
    std::vector<std::vector<Unit>> rows;
    for (int r = 0; r < 40; ++r) {
        std::vector<Unit> row;
        // From the second row on, every third unit copies the row above, so zeros read past the
        // cut mix with copies of rows that were still there.
        for (int u = 0; u < 16; ++u) row.push_back(u % 3 == 1 && r > 0 ? copy(4) : dots(r % 16, u, 3, (r + u) % 16));
        rows.push_back(row);
    }
    file.encode(rows);
    const std::vector<uint8_t> bytes = file.bytes();
    // Loses one byte, then 333, then all but the first 138 bytes of the file.
    for (const size_t lost : {size_t(1), size_t(333), bytes.size() - 128 - 10}) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.end() - long(lost));
        DecodedPicture p;
        ASSERT_EQ(decode(part, p), Refusal::none) << lost;
        write_file(path("CUT.MAG"), part);
        SaveArea area{};
        PictureInfo info;
        // Wipes the picture of the round before; otherwise its dots could show through where the
        // cut file has no data left.
        std::memset(pc98::machine->planes, 0, sizeof pc98::machine->planes);
        ASSERT_EQ(load_mag(formats, path("CUT.MAG").c_str(), area, &info), Refusal::none) << lost;
        EXPECT_TRUE(p.data_end.cut) << lost;
        // Both readers must agree on how many rows came out whole, not just on the dots.
        EXPECT_EQ(p.data_end.whole_rows, info.data_end.whole_rows) << lost;
        int wrong = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x) wrong += page_dot(0, x, y) != p.dot(x, y);
        EXPECT_EQ(wrong, 0) << lost;
    }
    const std::vector<uint8_t> no_palette(bytes.begin(), bytes.begin() + 100);
    DecodedPicture p;
    // Missing flags or pixels read as zeros, but a missing part of the palette makes the file
    // damaged.
    EXPECT_EQ(decode(no_palette, p), Refusal::damaged) << "the palette cut short";
}

TEST(MagPicture, FilesThatAreNotPicturesOrTooLargeAreRefused) {
    DecodedPicture small = sample_picture(8, 2, 16, 1);
    const std::vector<uint8_t> good = encode_mag_picture(small);
    const size_t h = header_start_of(good);
    // Overwrites bytes of the good file and keeps its length, so a refusal comes from the changed
    // values and not from a cut.
    auto altered = [&](size_t at, std::initializer_list<uint8_t> values) {
        std::vector<uint8_t> b = good;
        std::copy(values.begin(), values.end(), b.begin() + long(at));
        return b;
    };
    // h - 1 is the place of the 1Ah itself, so this copy ends just before it; the next one ends
    // one byte short of the 32-byte header.
    std::vector<uint8_t> no_end(good.begin(), good.begin() + long(h - 1));
    std::vector<uint8_t> header_cut(good.begin(), good.begin() + long(h + 31));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Refusal kind;
    };
    // The corners are stored from h + 4 as x1, y1, x2, y2, two bytes each. In the two-line picture
    // y2 is 1, so setting y1 to 2 turns the order round. The largest case sets byte 3 and all four
    // corners in one go.
    const Case cases[] = {
        {"MAKI01", altered(5, {'1'}), Refusal::not_format},
        {"no 1Ah", no_end, Refusal::not_format},
        {"header cut", header_cut, Refusal::damaged},
        {"x2 below x1", altered(h + 4, {9, 0, 8, 0}), Refusal::damaged},
        {"y2 below y1", altered(h + 6, {2, 0}), Refusal::damaged},
        {"65,536 x 65,536 dots", altered(h + 3, {0x80, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), Refusal::too_large},
        {"empty", {}, Refusal::not_format},
    };
    for (const Case& c : cases) {
        DecodedPicture p;
        EXPECT_EQ(decode(c.bytes, p), c.kind) << c.what;
    }
    // The encoder takes only what a MAG header can hold.
    DecodedPicture past = small;
    // The picture is 8 dots wide, so x2 would be 65530 + 7 = 65537, more than 16 bits hold.
    past.x = 65530;
    EXPECT_TRUE(encode_mag_picture(past).empty()) << "x2 past 65,535";
    DecodedPicture outside = small;
    // With 16 colours the highest index is 15.
    outside.dots[3] = 16;
    EXPECT_TRUE(encode_mag_picture(outside).empty()) << "a dot outside the palette";
    EXPECT_TRUE(encode_mag_picture(DecodedPicture{}).empty()) << "no dots";
}

TEST(MagPicture, OnlyPicturesTheCanvasHoldsWholeFitTheMachine) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint16_t x1, y1, x2, y2;
        bool fits;
    };
    // The canvas is 640 dots by 800 lines, and the position counts as well as the size: 100 dots
    // from 600 end at 699. In mode 1 each row takes two lines, so 400 rows fill the 800 lines and
    // 401 would need 802.
    const Case cases[] = {
        {"640 x 400", 0, 0, 0, 639, 399, true},
        {"640 x 800", 0, 0, 0, 639, 799, true},
        {"641 wide", 0, 0, 0, 640, 399, false},
        {"at 600, 100 wide", 0, 600, 0, 699, 9, false},
        {"801 lines", 0, 0, 0, 7, 800, false},
        {"from line 1, 800 lines", 0, 0, 1, 7, 800, false},
        {"200 lines of 400 rows", 1, 0, 0, 639, 399, true},
        {"200 lines of 401 rows", 1, 0, 0, 639, 400, false},
        {"256 colours", 0x80, 0, 0, 7, 0, false},
    };
    for (const Case& c : cases) {
        MagFixture file;
        file.screen_mode = c.mode;
        file.x1 = c.x1, file.y1 = c.y1, file.x2 = c.x2, file.y2 = c.y2;
        // No units are encoded, so the answer has to come from the header.
        const std::vector<uint8_t> bytes = file.bytes();
        EXPECT_EQ(mag_fits_machine(bytes.data(), bytes.size()), c.fits) << c.what;
    }
    const std::vector<uint8_t> not_mag = {'M', 'A', 'K', 'I'};
    EXPECT_TRUE(mag_fits_machine(not_mag.data(), not_mag.size())) << "load_mag refuses it in its own words";
}

TEST_F(MagPictureOnMachine, ASixteenColourPictureAtTheCornerIsTheFileSaveMagWrites) {
    // The files are compared byte for byte, including the text in front of the header, which
    // carries the user's name.
    setenv("USER", "same", 1);
    std::mt19937 random(3);
    for (int page = 0; page < 2; ++page)
        for (int p = 0; p < 4; ++p)
            for (size_t i = 0; i < pc98::plane_bytes; ++i)
                pc98::machine->planes[page][p][i] = uint8_t(i % 5 == 0 ? random() : i / 61);
    for (int i = 0; i < 16; ++i) set_palette_entry(int16_t(i), int16_t(i), int16_t(i * 3 % 16), int16_t(15 - i));
    // A full page, a width that ends inside a byte column, and a single column that runs over both
    // pages.
    for (const auto& [bx, by] : {std::pair{639, 399}, {100, 9}, {7, 799}}) {
        ASSERT_EQ(save_mag(formats, path("SAVED.MAG").c_str(), SaveArea{0, 0, int16_t(bx), int16_t(by)}), 0);
        DecodedPicture p;
        // For bx = 100 this is (12 + 1) * 8 = 104 dots.
        p.width = (bx / 8 + 1) * 8;  // save_mag keeps the last byte column whole
        p.height = by + 1;
        for (int y = 0; y <= by; ++y)
            for (int x = 0; x < p.width; ++x) p.dots.push_back(uint8_t(page_dot(y < 400 ? 0 : 1, x, y % 400)));
        for (int i = 0; i < 16; ++i)
            p.palette.push_back({uint8_t(palette->entries[i].red << 4), uint8_t(palette->entries[i].green << 4),
                                 uint8_t(palette->entries[i].blue << 4)});
        std::vector<uint8_t> encoded = encode_mag_picture(p);
        ASSERT_GT(encoded.size(), 60u);
        // save_mag's x2 is bx itself, not the last column's last dot.
        const size_t h = header_start_of(encoded);
        // For bx = 100 the encoder, given 104 dots, writes 103; both bytes of x2 are replaced
        // before the files are compared.
        encoded[h + 8] = uint8_t(bx), encoded[h + 9] = uint8_t(bx >> 8);
        // Equality of the whole file means that the encoder must also choose the same copy flags
        // as save_mag, not merely a file that decodes alike.
        EXPECT_TRUE(encoded == read_file(path("SAVED.MAG"))) << bx << " x " << by;
    }
}
