// The indexed PNG encoder: its two kinds of rows, and its memory taken again
// or found in use, give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/png_file.h"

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

}  // namespace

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
