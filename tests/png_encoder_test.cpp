// The indexed PNG encoder: its two kinds of rows, and its memory taken again
// or found in use, give the same bytes, and they are the bytes libpng writes.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/png_file.h"

using namespace pc98;

namespace {

struct Dots {
    int width;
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

IndexedPng picture_of(Dots& dots, int height) {
    IndexedPng picture;
    picture.width = dots.width;
    picture.height = height;
    for (int i = 0; i < 16; ++i) picture.palette[i][0] = uint8_t(i * 17);
    picture.row = index_row;
    picture.context = &dots;
    return picture;
}

Dots random_dots(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Dots dots;
    dots.width = width;
    dots.indices.resize(size_t(width) * height);
    for (uint8_t& d : dots.indices) d = random() % 3 == 0 ? uint8_t(random() % 16) : 0;
    return dots;
}

std::vector<uint8_t> encoded(const IndexedPng& picture) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(encode_indexed_png(picture, append, &bytes));
    return bytes;
}

void append_png(png_structp png, png_bytep bytes, png_size_t count) {
    append(png_get_io_ptr(png), bytes, count);
}
void flush_nothing(png_structp) {}

// The picture as libpng writes it, with the settings the writer copies;
// the buffers live in the caller's frame, out of reach of libpng's longjmp.
bool write_with_libpng(const IndexedPng& picture, std::vector<uint8_t>& bytes, std::vector<png_text>& texts,
                       uint8_t* row, uint8_t* packed) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, append_png, flush_nothing);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, uint32_t(picture.width), uint32_t(picture.height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
    png_set_PLTE(png, info, colours, 16);
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    const size_t row_bytes = size_t(picture.width + 1) / 2;
    for (int y = 0; y < picture.height; ++y) {
        picture.row(picture.context, y, row);
        std::fill_n(packed, row_bytes, 0);
        for (int x = 0; x < picture.width; ++x) packed[x / 2] |= uint8_t((row[x] & 15) << (x % 2 ? 0 : 4));
        png_write_row(png, packed);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<uint8_t> libpng_bytes(const IndexedPng& picture) {
    std::vector<png_text> texts(picture.texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = png_text{};
        texts[i].compression = PNG_ITXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(picture.texts[i].first.c_str());
        texts[i].text = const_cast<char*>(picture.texts[i].second.c_str());
        texts[i].lang = const_cast<char*>("");
        texts[i].lang_key = const_cast<char*>("");
    }
    std::vector<uint8_t> bytes, row(size_t(picture.width)), packed(size_t(picture.width + 1) / 2);
    if (!write_with_libpng(picture, bytes, texts, row.data(), packed.data())) return {};
    return bytes;
}

}  // namespace

TEST(PngEncoder, FilesAreTheBytesLibpngWrites) {
    struct Case {
        int width, height;
        unsigned seed;
        std::vector<std::pair<std::string, std::string>> texts;
    };
    const std::string long_key(100, 'k');
    const Case cases[] = {
        {640, 400, 1, {{"Author", "someone"}, {"Comment", "\xe7\x94\xbb"}}},
        {640, 800, 2, {}},
        {1, 1, 3, {}},
        {2, 1, 4, {{"Comment", ""}}},
        {7, 5, 5, {{" two  spaces ", std::string("a\0cut", 5)}, {"tab\there\x7f", "x"}, {long_key, "long"}}},
        {641, 3, 6, {}},
        {33, 9, 7, {}},
        {128, 128, 8, {}},    // 8,320 bytes of rows: a window of 16 KB, and 16 KB in the header
        {200, 90, 9, {}},
        {639, 401, 10, {}},
        {3000, 700, 11, {}},  // many IDATs
    };
    for (const Case& c : cases) {
        Dots dots = random_dots(c.width, c.height, c.seed);
        IndexedPng picture = picture_of(dots, c.height);
        for (int i = 0; i < 16; ++i) picture.palette[i][1] = uint8_t(255 - i * 3);
        picture.texts = c.texts;
        EXPECT_EQ(encoded(picture), libpng_bytes(picture)) << c.width << " x " << c.height;
    }
    // Pictures of few repeats and of flat colour, small and large.
    for (int width : {5, 160, 640}) {
        Dots noise{width, std::vector<uint8_t>(size_t(width) * 64), nullptr, {}};
        std::mt19937 random{unsigned(width)};
        for (uint8_t& d : noise.indices) d = uint8_t(random() % 16);
        EXPECT_EQ(encoded(picture_of(noise, 64)), libpng_bytes(picture_of(noise, 64))) << "noise " << width;
        Dots flat{width, std::vector<uint8_t>(size_t(width) * 64, 6), nullptr, {}};
        EXPECT_EQ(encoded(picture_of(flat, 64)), libpng_bytes(picture_of(flat, 64))) << "flat " << width;
    }
}

TEST(PngEncoder, AKeywordOfNothingPrintableIsRefused) {
    Dots dots = random_dots(8, 2, 1);
    IndexedPng picture = picture_of(dots, 2);
    picture.texts = {{" \t ", "text"}};
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(encode_indexed_png(picture, append, &bytes));
    EXPECT_TRUE(libpng_bytes(picture).empty());
}

TEST(PngEncoder, PackedRowsGiveTheBytesOfIndexRows) {
    for (int width : {640, 7}) {
        Dots dots = random_dots(width, 50, unsigned(width));
        IndexedPng by_index = picture_of(dots, 50);
        IndexedPng by_pairs = by_index;
        by_pairs.row = nullptr;
        by_pairs.packed_row = packed_row;
        EXPECT_EQ(encoded(by_pairs), encoded(by_index)) << "width " << width;
    }
}

TEST(PngEncoder, MemoryTakenAgainOrInUseGivesTheSameBytes) {
    Dots big = random_dots(640, 400, 1);
    Dots small = random_dots(33, 9, 2);
    const IndexedPng first = picture_of(big, 400);
    const IndexedPng other = picture_of(small, 9);
    const std::vector<uint8_t> alone = encoded(first);
    const std::vector<uint8_t> other_alone = encoded(other);
    EXPECT_EQ(encoded(first), alone) << "after another picture";

    // An encoding that starts while another is under way.
    Dots outer = big;
    outer.nested = &other;
    EXPECT_EQ(encoded(picture_of(outer, 400)), alone);
    EXPECT_EQ(outer.nested_bytes, other_alone);
    EXPECT_EQ(encoded(first), alone) << "after two at once";
}
