// The run encoder against zlib itself: the same stream, byte for byte, for
// rows fed as a PNG writer feeds them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/rle_deflate.h"

using namespace pc98;

namespace {

// zlib's stream of the same input, fed a row a call.
std::vector<uint8_t> zlib_stream(const std::vector<uint8_t>& data, size_t row_size, int window_bits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_RLE), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 1024);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (size_t done = 0; done < data.size(); done += row_size) {
        z.next_in = const_cast<Bytef*>(data.data() + done);
        z.avail_in = uInt(std::min(row_size, data.size() - done));
        EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
        EXPECT_EQ(z.avail_in, 0u);
    }
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void expect_zlib_bytes(const std::vector<uint8_t>& data, size_t row_size, const std::string& what,
                       int window_bits = 15) {
    ZlibStream stream;
    ASSERT_TRUE(rle_deflate(data.data(), data.size(), row_size, window_bits, stream));
    const std::vector<uint8_t> ours(stream.bytes.get(), stream.bytes.get() + stream.size);
    std::vector<uint8_t> theirs = zlib_stream(data, row_size, window_bits);
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    size_t first = 0;
    while (first < ours.size() && ours[first] == theirs[first]) ++first;
    EXPECT_EQ(first, ours.size()) << what << ": first difference at byte " << first;
}

// Rows as a PNG writer gives them: a filter byte 0, then the dots.
std::vector<uint8_t> rows_of(size_t row_bytes, size_t height, const std::function<uint8_t(size_t, size_t)>& dot) {
    std::vector<uint8_t> data;
    data.reserve((row_bytes + 1) * height);
    for (size_t y = 0; y < height; ++y) {
        data.push_back(0);
        for (size_t x = 0; x < row_bytes; ++x) data.push_back(dot(x, y));
    }
    return data;
}

}  // namespace

TEST(RleDeflate, PicturesOfEachKindGiveZlibsStream) {
    std::mt19937 random(7);
    struct Kind {
        const char* name;
        std::function<uint8_t(size_t, size_t)> dot;
    };
    const Kind kinds[] = {
        {"flat", [](size_t, size_t) { return uint8_t(0x33); }},
        {"zero", [](size_t, size_t) { return uint8_t(0); }},
        {"noise", [&](size_t, size_t) { return uint8_t(random()); }},
        {"nibbles", [&](size_t, size_t) { return uint8_t(random() % 16 * 17); }},
        {"sparse", [&](size_t, size_t) { return uint8_t(random() % 9 == 0 ? random() : 0); }},
        {"detailed", [](size_t x, size_t y) { return uint8_t((x * 7 / 13 + y / 3) % 5 == 0 ? (x ^ y) & 0x77 : 0x11); }},
        {"stripes", [](size_t x, size_t) { return uint8_t(x / 37 % 3); }},
    };
    for (const Kind& kind : kinds)
        for (size_t height : {400u, 800u}) {
            std::vector<uint8_t> data = rows_of(320, height, kind.dot);
            expect_zlib_bytes(data, 321, std::string(kind.name) + " of 640 x " + std::to_string(height));
        }
}

TEST(RleDeflate, EveryRowWidthGivesZlibsStream) {
    std::mt19937 random(11);
    for (size_t width = 1; width <= 641; ++width) {
        const size_t row_bytes = (width + 1) / 2;
        for (size_t height : {1u, 3u}) {
            std::vector<uint8_t> data =
                rows_of(row_bytes, height, [&](size_t, size_t) { return uint8_t(random() % 4 == 0 ? random() : 0); });
            expect_zlib_bytes(data, row_bytes + 1, "width " + std::to_string(width) + " height " + std::to_string(height));
        }
    }
}

TEST(RleDeflate, RunsOfEachLengthGiveZlibsStream) {
    std::mt19937 random(3);
    for (size_t run : {1u, 2u, 3u, 4u, 5u, 257u, 258u, 259u, 260u, 261u, 262u, 516u, 517u, 1000u, 70000u}) {
        std::vector<uint8_t> data;
        for (int k = 0; k < 40; ++k) {
            data.insert(data.end(), run, uint8_t(k % 3));
            data.push_back(uint8_t(random()));
        }
        for (size_t row : {size_t(1), size_t(97), size_t(321), data.size()})
            expect_zlib_bytes(data, row, "runs of " + std::to_string(run) + ", rows of " + std::to_string(row));
    }
}

// Noise fills blocks of 16383 literals that zlib stores when their bytes are
// still in its window, and codes when the window has slid past their start.
TEST(RleDeflate, ManyBlocksStoredOrCodedGiveZlibsStream) {
    std::mt19937 random(5);
    std::vector<uint8_t> noise(300000);
    for (uint8_t& b : noise) b = uint8_t(random());
    std::vector<uint8_t> mixed = noise;
    for (size_t i = 0; i < mixed.size(); i += 20000) std::fill_n(mixed.begin() + i, 3000, uint8_t(9));
    for (size_t row : {size_t(1), size_t(2), size_t(321), size_t(4097), size_t(16383), size_t(65536), noise.size()}) {
        expect_zlib_bytes(noise, row, "noise, rows of " + std::to_string(row));
        expect_zlib_bytes(mixed, row, "noise and runs, rows of " + std::to_string(row));
    }
}

// A window smaller than a block of noise has slid past the block's start
// by its end: zlib codes such a block, as it cannot store it.
TEST(RleDeflate, SmallerWindowsGiveZlibsStream) {
    std::mt19937 random(9);
    std::vector<uint8_t> mixed(40000), noise(40000);
    for (size_t i = 0; i < mixed.size(); ++i) {
        mixed[i] = random() % 3 == 0 ? uint8_t(random()) : uint8_t(i / 700);
        noise[i] = uint8_t(random());
    }
    for (int bits = 8; bits <= 15; ++bits)
        for (size_t row : {size_t(5), size_t(321)}) {
            expect_zlib_bytes(mixed, row, "window bits " + std::to_string(bits), bits);
            expect_zlib_bytes(noise, row, "noise, window bits " + std::to_string(bits), bits);
        }
}

// Block sizes whose symbols end exactly at a block's end, and tiny inputs.
TEST(RleDeflate, InputsAtABlocksEdgeGiveZlibsStream) {
    std::mt19937 random(1);
    for (size_t size : {size_t(1), size_t(2), size_t(3), size_t(16382), size_t(16383), size_t(16384), size_t(32766),
                        size_t(32767)}) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 5 + random() % 2);
        expect_zlib_bytes(data, 97, "literals " + std::to_string(size));
    }
}
