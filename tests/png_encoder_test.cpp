// The indexed PNG writer: what a decoder reads back from its files (the
// header, the palette, every dot's index and the text chunks), from either
// kind of rows, and the pictures and sinks it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/png_file.h"
#include "png_test_support.h"

using namespace pc98;

namespace {

struct Dots {
    int width = 0;
    std::vector<uint8_t> indices;  // one a byte
    const IndexedPng* nested = nullptr;  // encoded while the first row is taken
    std::vector<uint8_t> nested_bytes;
};

bool append(void* context, const uint8_t* bytes, size_t count) {
    auto& out = *static_cast<std::vector<uint8_t>*>(context);
    out.insert(out.end(), bytes, bytes + count);
    return true;
}

void index_row(void* context, int y, uint8_t* row) {
    auto& dots = *static_cast<Dots*>(context);
    std::copy_n(dots.indices.begin() + y * dots.width, dots.width, row);
    if (y == 0 && dots.nested) encode_indexed_png(*dots.nested, append, &dots.nested_bytes);
}

void packed_row(void* context, int y, uint8_t* packed) {
    const auto& dots = *static_cast<const Dots*>(context);
    const uint8_t* row = &dots.indices[size_t(y) * dots.width];
    for (int x = 0; x < dots.width; ++x)
        packed[x / 2] = uint8_t(x % 2 == 0 ? row[x] << 4 : packed[x / 2] | row[x]);
}

IndexedPng picture_of(Dots& dots, int height, bool packed = false) {
    IndexedPng picture;
    picture.width = dots.width;
    picture.height = height;
    for (int i = 0; i < 16; ++i) {
        picture.palette[i][0] = uint8_t(i * 17);
        picture.palette[i][1] = uint8_t(255 - i * 3);
        picture.palette[i][2] = uint8_t(i * 5 % 16 * 17);
    }
    if (packed)
        picture.packed_row = packed_row;
    else
        picture.row = index_row;
    picture.context = &dots;
    return picture;
}

// Sparse dots (two thirds colour 0), as drawings are, or noise.
Dots random_dots(int width, int height, unsigned seed, bool noise = false) {
    std::mt19937 random(seed);
    Dots dots;
    dots.width = width;
    dots.indices.resize(size_t(width) * height);
    for (uint8_t& d : dots.indices) d = noise || random() % 3 == 0 ? uint8_t(random() % 16) : 0;
    return dots;
}

std::vector<uint8_t> encoded(const IndexedPng& picture) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(encode_indexed_png(picture, append, &bytes));
    return bytes;
}

// What the file holds is the picture: a 4-bit palette picture of its size,
// its 16 colours, each dot's index.
void expect_holds(const std::vector<uint8_t>& bytes, const IndexedPng& picture, const Dots& dots) {
    StoredPng file;
    ASSERT_TRUE(file.read(bytes));
    EXPECT_EQ(file.width, picture.width);
    EXPECT_EQ(file.height, picture.height);
    EXPECT_EQ(file.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(file.bit_depth, 4);
    ASSERT_EQ(file.palette.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(file.palette[size_t(i)],
                  (std::array<uint8_t, 3>{picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]}));
    EXPECT_EQ(file.indices, dots.indices);
}

}  // namespace

TEST(PngEncoder, FilesHoldThePicturesDotsAndPaletteFromEitherKindOfRows) {
    struct Case {
        int width, height;
        bool noise;
    };
    const Case cases[] = {
        {640, 400, false}, {640, 800, true}, {1, 1, false}, {2, 1, true}, {7, 5, false},
        {641, 3, true},    {33, 9, false},   {3000, 700, false},  // a picture larger than the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Dots dots = random_dots(c.width, c.height, unsigned(c.width + c.height), c.noise);
        const IndexedPng by_index = picture_of(dots, c.height);
        const IndexedPng by_pairs = picture_of(dots, c.height, true);
        expect_holds(encoded(by_index), by_index, dots);
        expect_holds(encoded(by_pairs), by_pairs, dots);
    }
    Dots flat{640, std::vector<uint8_t>(640 * 64, 6), nullptr, {}};
    expect_holds(encoded(picture_of(flat, 64)), picture_of(flat, 64), flat);
}

TEST(PngEncoder, PicturesOfMoreThanSixteenColoursTakeEightBitsADot) {
    for (const int colours : {17, 200, 256}) {
        SCOPED_TRACE(colours);
        std::mt19937 random(static_cast<unsigned>(colours));
        Dots dots;
        dots.width = 333;
        for (int i = 0; i < 333 * 7; ++i) dots.indices.push_back(uint8_t(random() % unsigned(colours)));
        IndexedPng picture = picture_of(dots, 7);
        picture.colours = colours;
        for (int i = 0; i < colours; ++i)
            for (int c = 0; c < 3; ++c) picture.palette[i][c] = uint8_t(random());
        StoredPng file;
        ASSERT_TRUE(file.read(encoded(picture)));
        EXPECT_EQ(file.bit_depth, 8);
        ASSERT_EQ(file.palette.size(), size_t(colours));
        for (int i = 0; i < colours; ++i)
            EXPECT_EQ(file.palette[size_t(i)],
                      (std::array<uint8_t, 3>{picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]}));
        EXPECT_EQ(file.indices, dots.indices);
    }
    Dots dots = random_dots(4, 1, 1);
    IndexedPng two_dots_a_byte = picture_of(dots, 1, true);
    two_dots_a_byte.colours = 100;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(encode_indexed_png(two_dots_a_byte, append, &bytes)) << "packed rows hold 16 colours";
    IndexedPng too_many = picture_of(dots, 1);
    too_many.colours = 257;
    EXPECT_FALSE(encode_indexed_png(too_many, append, &bytes));
}

// Keywords as libpng writes them: printable Latin-1, a run of other
// characters one space, none at the ends, at most 79 bytes; a text ends at
// its first NUL.
TEST(PngEncoder, TextsAreInternationalChunksUnderKeywordsLibpngAccepts) {
    Dots dots = random_dots(8, 2, 1);
    IndexedPng picture = picture_of(dots, 2);
    const std::string long_key(100, 'k');
    picture.texts = {{"Author", "山田"},
                     {"Comment", ""},
                     {" two  spaces ", std::string("a\0cut", 5)},
                     {"tab\there\x7f", "x"},
                     {long_key, "long"}};
    StoredPng file;
    ASSERT_TRUE(file.read(encoded(picture)));
    const std::map<std::string, std::string> expected = {
        {"Author", "山田"}, {"Comment", ""}, {"two spaces", "a"}, {"tab here", "x"}, {std::string(79, 'k'), "long"}};
    EXPECT_EQ(file.texts, expected);
    for (const auto& [key, text] : expected) EXPECT_TRUE(file.international[key]) << key;

    picture.texts = {{"Comment", "x"}, {" \t ", "nothing printable"}};
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(encode_indexed_png(picture, append, &bytes));
}

TEST(PngEncoder, PicturesLibpngCannotWriteAndARefusingSinkFailTheEncoding) {
    Dots dots = random_dots(16, 4, 2);
    std::vector<uint8_t> bytes;
    for (auto [width, height] : {std::pair{0, 4}, {16, 0}, {-3, 4}, {1000001, 1}}) {
        IndexedPng picture = picture_of(dots, height);
        picture.width = width;
        EXPECT_FALSE(encode_indexed_png(picture, append, &bytes)) << width << " x " << height;
    }
    IndexedPng no_rows = picture_of(dots, 4);
    no_rows.row = nullptr;
    EXPECT_FALSE(encode_indexed_png(no_rows, append, &bytes));

    // A sink that takes the first bytes and then refuses: at the header, in the dots.
    const size_t whole = encoded(picture_of(dots, 4)).size();
    for (size_t taken : {size_t(0), size_t(40), whole - 20}) {
        struct Limited {
            size_t left;
        } sink{taken};
        auto limited = [](void* context, const uint8_t*, size_t count) {
            auto& s = *static_cast<Limited*>(context);
            if (count > s.left) return false;
            s.left -= count;
            return true;
        };
        EXPECT_FALSE(encode_indexed_png(picture_of(dots, 4), limited, &sink)) << taken;
    }
}

TEST(PngEncoder, AnEncodingUnderWayOrBeforeChangesNoOtherFile) {
    Dots big = random_dots(640, 400, 1);
    Dots small = random_dots(33, 9, 2);
    const IndexedPng first = picture_of(big, 400);
    const IndexedPng other = picture_of(small, 9);
    const std::vector<uint8_t> alone = encoded(first);
    const std::vector<uint8_t> other_alone = encoded(other);
    EXPECT_EQ(encoded(first), alone) << "after another picture";

    Dots outer = big;
    outer.nested = &other;
    EXPECT_EQ(encoded(picture_of(outer, 400)), alone);
    EXPECT_EQ(outer.nested_bytes, other_alone);
    expect_holds(outer.nested_bytes, other, small);
}
