// Pi pictures decoded and encoded whole: round trips of every kind and size,
// the colour codes of 256 colours, the machine's reading of the files it
// shows (cut ones too), the position in the extension data, and the files
// refused.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "formats/pi.h"
#include "formats/pi_picture.h"
#include "decoded_picture_support.h"
#include "mag_test_support.h"
#include "pi_test_support.h"

namespace {

Refusal decode(const std::vector<uint8_t>& bytes, DecodedPicture& p) {
    return decode_pi_picture(bytes.data(), bytes.size(), p);
}

// A PiFixture's file with the bit string `bits` ("0" and "1") as its stream.
std::vector<uint8_t> with_bits(PiFixture file, const std::string& bits) {
    file.stream.clear();
    file.bits_used = 8;
    for (char c : bits) file.bits(c == '1', 1);
    file.bits(0, 32);
    return file.bytes();
}

// The distance back of every copy in a 16-colour file the encoder wrote
// (its header: the comment, no dummy text, the extension data), walking its
// codes as a reader does.
std::vector<size_t> copy_distances(const std::vector<uint8_t>& file, int width, size_t dots) {
    size_t at = std::find(file.begin(), file.end(), 0x1A) - file.begin() + 2 + 4 + 4;
    at += 2 + size_t(file[at] << 8 | file[at + 1]) + 4 + 48;
    size_t bit = 8 * at;
    auto read = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = v << 1 | ((file[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    auto colour = [&] {
        if (read(1)) return read(1);
        if (!read(1)) return read(1);
        return read(1) ? read(3) : read(2);
    };
    colour(), colour();  // the history's
    std::vector<size_t> distances;
    size_t made = 0;
    int last = -1;
    while (made < dots) {
        int p = int(read(2));
        if (p == 3) p += int(read(1));
        if (p == last) {
            last = -1;
            do colour(), colour(), made += 2;
            while (read(1));
            continue;
        }
        last = p;
        int n = 0;
        while (read(1)) ++n;
        made += 2 * (n ? (size_t(1) << n) + read(n) : 1);
        // Position 0 copies from 2 or 4 back, never from 1.
        distances.push_back(p == 0 ? 2 : p == 1 ? size_t(width) : p == 2 ? 2 * size_t(width)
                            : p == 3 ? (width > 1 ? width - 1 : 1) : size_t(width) + 1);
    }
    return distances;
}

}  // namespace

TEST(PiPicture, NarrowPicturesTakeNoCopyFromOneDotBack) {
    // Readers that copy two dots at a time get a copy from one dot back
    // wrong; a column of one colour would otherwise be one such copy.
    for (const int width : {1, 2}) {
        DecodedPicture p = sample_picture(width, 40, 16, 1);
        for (int y = 10; y < 40; ++y)
            for (int x = 0; x < width; ++x) p.dots[size_t(y * width + x)] = 5;
        const std::vector<uint8_t> file = encode_pi_picture(p);
        for (size_t d : copy_distances(file, width, p.dots.size())) EXPECT_NE(d, 1u) << width;
        DecodedPicture back;
        ASSERT_EQ(decode(file, back), Refusal::none);
        EXPECT_TRUE(back.dots == p.dots) << width;
    }
}

TEST(PiPicture, EveryKindAndSizeComesBackAsItWas) {
    struct Case {
        int width, height, colours, x, y;
    };
    const Case cases[] = {
        {13, 7, 256, 0, 0},   {101, 53, 200, 5, 3}, {641, 480, 16, 0, 0}, {641, 480, 256, 0, 0},
        {1280, 37, 256, 0, 0}, {1280, 9, 16, 0, 0}, {37, 11, 16, 80, 0},  {1, 1, 256, 0, 0},
        {1, 5, 16, 0, 0},     {3, 3, 17, 0, 0},     {65535, 2, 16, 0, 0}, {2, 1, 256, 65535, 65535},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                                 std::to_string(c.colours) + " colours";
        DecodedPicture p = sample_picture(c.width, c.height, c.colours, uint32_t(c.width * 7 + c.height));
        p.x = c.x, p.y = c.y;
        const std::vector<uint8_t> file = encode_pi_picture(p);
        ASSERT_FALSE(file.empty()) << what;
        DecodedPicture back;
        ASSERT_EQ(decode(file, back), Refusal::none) << what;
        EXPECT_EQ(back.width, c.width) << what;
        EXPECT_EQ(back.height, c.height) << what;
        EXPECT_EQ(back.x, c.x) << what;
        EXPECT_EQ(back.y, c.y) << what;
        EXPECT_TRUE(back.dots == p.dots) << what;
        const size_t entries = c.colours > 16 ? 256 : 16;
        ASSERT_EQ(back.palette.size(), entries) << what;
        for (size_t i = 0; i < size_t(c.colours); ++i) EXPECT_EQ(back.palette[i], p.palette[i]) << what << " " << i;
    }
}

TEST(PiPicture, TwoHundredAndFiftySixColoursTakeCodesOfUpToFourteenBits) {
    PiFixture file;
    file.planes = 8;
    file.width = 3;
    file.height = 2;
    file.comment = "eight";
    const std::string bits =
        "01111111001000"  // place 200 of list 0: colour 56
        "01001"           // place 5 of list 56: 51; the history is 56, 51, ...
        "00" "0"          // position 0, one pair: 4 back (56 and 51 differ)
        "00"              // position 0 again: colour pairs
        "011100001"       // place 17 of list 51: 34
        "10" "1"          // place 0 of list 34: 34; another pair
        "11"              // place 1 of list 34: 33
        "0111110000000"   // place 64 of list 33: 225
        "0";
    std::vector<uint8_t> bytes = with_bits(file, bits);
    // The palette of 256 entries: 720 bytes more behind the fixture's 48.
    const size_t stream_at = bytes.size() - (bits.size() + 32 + 7) / 8;
    bytes.insert(bytes.begin() + long(stream_at), 720, 0);
    bytes[stream_at - 48 + 3 * 225] = 0xAB;
    bytes[stream_at + 720 - 1] = 0xCD;  // blue of entry 255

    DecodedPicture p;
    ASSERT_EQ(decode(bytes, p), Refusal::none);
    const uint8_t expected[6] = {56, 51, 34, 34, 33, 225};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.dot(i % 3, i / 3), expected[i]) << i;
    ASSERT_EQ(p.palette.size(), 256u);
    EXPECT_EQ(p.palette[225].red, 0xAB);
    EXPECT_EQ(p.palette[255].blue, 0xCD);
    EXPECT_EQ(p.comment, "eight");
    EXPECT_FALSE(pi_fits_machine(bytes.data(), bytes.size()));
}

class PiPictureOnMachine : public MagMachineTest {};

TEST_F(PiPictureOnMachine, SixteenColourFilesDecodeAsLoadPiShowsThem) {
    for (const auto& [width, height] : {std::pair{37, 50}, {640, 400}, {5, 800}}) {
        std::mt19937 random(static_cast<uint32_t>(width));
        PiFixture file;
        file.width = uint16_t(width);
        file.height = uint16_t(height);
        for (uint8_t& c : file.palette) c = uint8_t(random());
        file.start(3, 9);
        const size_t total = size_t(width) * size_t(height);
        while (file.dots.size() - 2 * size_t(width) < total) {
            if (random() % 3 == 0 && file.last_position >= 0) {
                std::vector<std::array<int, 2>> pairs(1 + random() % 6);
                for (auto& pair : pairs) pair = {int(random() % 16), int(random() % 16)};
                file.pairs(pairs);
            } else {
                int position = int(random() % 5);
                if (position == file.last_position) position = (position + 1) % 5;
                file.copy(position, 1 + random() % (random() % 4 == 0 ? 400 : 5));
            }
        }
        file.bits(0, 32);
        const std::vector<uint8_t> bytes = file.bytes();
        ASSERT_TRUE(pi_fits_machine(bytes.data(), bytes.size()));
        DecodedPicture p;
        ASSERT_EQ(decode(bytes, p), Refusal::none) << width;
        write_file(path("P.PI"), bytes);
        ASSERT_EQ(load_pi(formats, path("P.PI").c_str()), Refusal::none) << width;
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) wrong += page_dot(y < 400 ? 0 : 1, x, y % 400) != p.dot(x, y);
        EXPECT_EQ(wrong, 0) << width;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(palette->entries[i].red, p.palette[size_t(i)].red >> 4) << i;
    }
}

TEST(PiPicture, ThePositionTravelsInTheExtensionData) {
    DecodedPicture p = sample_picture(16, 4, 16, 3);
    const std::vector<uint8_t> at_corner = encode_pi_picture(p);
    p.x = 80, p.y = 3;
    const std::vector<uint8_t> placed = encode_pi_picture(p);
    ASSERT_EQ(placed.size(), at_corner.size() + 5);
    // The extension length sits right before the width and height.
    const std::vector<uint8_t> record = {0, 5, 1, 0, 80, 0, 3, 0, 16, 0, 4};
    EXPECT_NE(std::search(placed.begin(), placed.end(), record.begin(), record.end()), placed.end());
    const std::vector<uint8_t> none = {0, 0, 0, 16, 0, 4};
    EXPECT_NE(std::search(at_corner.begin(), at_corner.end(), none.begin(), none.end()), at_corner.end());

    // Files of converters of the time: more records after the position.
    PiFixture file;
    file.width = 2;
    file.height = 1;
    file.extension = {1, 0, 0x50, 0, 0, 2, 0, 0, 0, 3, 3, 0, 0, 0, 4, 4, 0, 0, 0, 0x10};
    file.start(1, 2);
    file.copy(0, 1);
    file.bits(0, 32);
    DecodedPicture back;
    ASSERT_EQ(decode(file.bytes(), back), Refusal::none);
    EXPECT_EQ(back.x, 80);
    EXPECT_EQ(back.y, 0);
}

TEST(PiPicture, FilesThatAreNotPicturesOrCutOrTooLargeAreRefused) {
    PiFixture file;
    file.width = 4;
    file.height = 2;
    file.start(1, 2);
    file.copy(0, 4);
    const std::vector<uint8_t> whole = [&] {
        PiFixture padded = file;
        padded.bits(0, 32);
        return padded.bytes();
    }();
    DecodedPicture p;
    ASSERT_EQ(decode(whole, p), Refusal::none);
    auto varied = [&](auto change) {
        PiFixture f = file;
        change(f);
        f.bits(0, 32);
        return f.bytes();
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Refusal kind;
    };
    const Case cases[] = {
        {"PI", {'P', 'I', 0x1A, 0}, Refusal::not_format},
        {"mode 80h", varied([](PiFixture& f) { f.mode = 0x80; }), Refusal::unsupported_variant},
        {"5 planes", varied([](PiFixture& f) { f.planes = 5; }), Refusal::not_format},
        {"no dots", varied([](PiFixture& f) { f.width = 0; }), Refusal::damaged},
        {"65,535 x 65,535", varied([](PiFixture& f) { f.width = f.height = 65535; }), Refusal::too_large},
        {"the comment never ends", {'P', 'i', 'a', 'b'}, Refusal::damaged},
        {"the palette cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 70), Refusal::damaged},
    };
    for (const Case& c : cases) {
        DecodedPicture refused;
        EXPECT_EQ(decode(c.bytes, refused), c.kind) << c.what;
    }
    // The encoder takes only what a Pi header can hold.
    DecodedPicture wide = sample_picture(65536, 1, 16, 1);
    EXPECT_TRUE(encode_pi_picture(wide).empty()) << "65,536 wide";
    DecodedPicture outside = sample_picture(4, 1, 16, 1);
    outside.dots[2] = 200;
    EXPECT_TRUE(encode_pi_picture(outside).empty()) << "a dot outside the palette";
}

TEST(PiPicture, OnlyFourPlanePicturesTheCanvasHoldsFitTheMachine) {
    struct Case {
        const char* what;
        uint8_t planes;
        uint16_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {"640 x 800", 4, 640, 800, true},      {"641 x 480", 4, 641, 480, false}, {"640 x 801", 4, 640, 801, false},
        {"8 planes, 8 x 2", 8, 8, 2, false}, {"5 planes", 5, 8, 2, true},
    };
    for (const Case& c : cases) {
        PiFixture file;
        file.planes = c.planes;
        file.width = c.width;
        file.height = c.height;
        const std::vector<uint8_t> bytes = file.bytes();
        EXPECT_EQ(pi_fits_machine(bytes.data(), bytes.size()), c.fits) << c.what;
    }
}

TEST_F(PiPictureOnMachine, AOneDotPictureCopiesFromTheHistoryAsLoadPiDoes) {
    // Position 0 at the start with two colours that differ copies from 4
    // dots back: past the two history lines of one dot, where the history
    // goes on repeating its colours.
    PiFixture file;
    file.width = 1;
    file.height = 6;
    file.start(3, 9);
    file.position(0);
    file.length(2);  // 3, 9, 3, 9
    file.position(2);
    file.length(1);  // two back: 3, 9
    file.bits(0, 32);
    const std::vector<uint8_t> bytes = file.bytes();
    DecodedPicture p;
    ASSERT_EQ(decode_pi_picture(bytes.data(), bytes.size(), p), Refusal::none);
    write_file(path("ONE.PI"), bytes);
    ASSERT_EQ(load_pi(formats, path("ONE.PI").c_str()), Refusal::none);
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(p.dot(0, y), y % 2 ? 9 : 3) << y;
        EXPECT_EQ(page_dot(0, 0, y), p.dot(0, y)) << y;
    }
    // Written again, no copy reaches past the history lines.
    DecodedPicture again;
    const std::vector<uint8_t> written = encode_pi_picture(p);
    ASSERT_EQ(decode_pi_picture(written.data(), written.size(), again), Refusal::none);
    EXPECT_TRUE(again.dots == p.dots);
}

TEST_F(PiPictureOnMachine, AStreamThatEndsEarlyEndsThePictureBeforeItsCodeAsLoadPiDoes) {
    PiFixture file;
    file.width = 40;
    file.height = 30;
    file.start(3, 9);
    for (int row = 0; row < 30; ++row) {
        file.copy(row % 2 ? 1 : 2, 12);
        file.pairs({{row % 16, 5}, {7, row % 16}, {1, 2}});
        file.copy(0, 5);
    }
    const std::vector<uint8_t> bytes = file.bytes();
    for (const size_t cut : {bytes.size() - 1, bytes.size() - 30, size_t(120), size_t(85)}) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        DecodedPicture p;
        ASSERT_EQ(decode_pi_picture(part.data(), part.size(), p), Refusal::none) << cut;
        std::memset(pc98::machine->planes, 0, sizeof pc98::machine->planes);
        write_file(path("CUT.PI"), part);
        PictureInfo info;
        EXPECT_EQ(load_pi(formats, path("CUT.PI").c_str(), &info), Refusal::damaged) << cut;
        EXPECT_TRUE(p.data_end.cut) << cut;
        EXPECT_EQ(p.data_end.whole_rows, info.data_end.whole_rows) << cut;
        EXPECT_EQ(p.data_end.rows, 30) << cut;
        int wrong = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) wrong += page_dot(0, x, y) != p.dot(x, y);
        EXPECT_EQ(wrong, 0) << cut;
    }
}
