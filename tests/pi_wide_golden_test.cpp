// load_pi on pictures as wide as the format allows and on long copies of
// every position: the machine state, the result and the picture information
// it leaves, against checksums taken from the reader that copied every dot
// through its ring one at a time. Widths just past the canvas, around the
// width where the ring grows and the widest, and widths a little more than a
// multiple of 4 KB; copies that end inside a row, at a row's end, in the
// last row, copies many times longer than the ring, and files cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/pi.h"
#include "formats/picture_info.h"
#include "golden_checksum.h"
#include "mag_test_support.h"
#include "pi_test_support.h"

namespace {

// How long the copies of a picture are, in pairs.
enum class Copies {
    mixed,     // short ones, up to two lines, to a line's end, into the last line
    long_runs  // mostly runs of many lines
};

struct Picture {
    uint16_t width, height;
    Copies copies;
    uint32_t seed;
    bool cut;        // the file ends at a random byte of its codes
    uint32_t files;  // of seeds seed, seed + 1, ...: one checksum over all
    uint64_t state;
};

uint32_t pairs_to(size_t from, size_t to) { return uint32_t(to > from ? (to - from + 1) / 2 : 1); }

// Random codes until the canvas lines are full (the last code may go past).
std::vector<uint8_t> pi_picture(const Picture& p, uint32_t seed) {
    std::mt19937 random(seed);
    PiFixture file;
    file.width = p.width;
    file.height = p.height;
    const int first = int(random() % 16), second = int(random() % 16);
    file.start(first, second);
    const size_t history = 2 * size_t(p.width), width = p.width;
    const size_t total = width * (p.height < 800 ? p.height : 800);
    while (file.dots.size() - history < total) {
        const size_t at = file.dots.size() - history, line_end = (at / width + 1) * width;
        if (random() % 4 == 0 && file.last_position >= 0) {
            std::vector<std::array<int, 2>> pairs(1 + random() % 4);
            for (auto& pair : pairs) pair = {int(random() % 16), int(random() % 16)};
            file.pairs(pairs);
            continue;
        }
        int position = int(random() % 5);
        if (position == file.last_position) position = (position + 1) % 5;
        // Mixed pictures take mostly short copies, so that many codes meet
        // lines of every kind; the others mostly copies of many lines.
        const uint32_t pick = random() % 100;
        const uint32_t shortest = p.copies == Copies::mixed ? 70 : 10;
        uint32_t pairs = 1;
        if (pick < shortest) pairs = 1 + random() % 5;
        else if (pick < shortest + 8) pairs = 1 + random() % uint32_t(width);
        else if (pick < shortest + 14) pairs = pairs_to(at, line_end);
        else if (pick < shortest + 18) pairs = pairs_to(at, line_end + random() % 3 * width);
        else if (pick < shortest + 20) pairs = pairs_to(at, total - 1 - random() % 7);
        else if (pick < shortest + 25) {
            const size_t lines = random() % 8;
            pairs = pairs_to(at, at + lines * width + random() % width);
        }
        else pairs = pairs_to(at, at + (1 + random() % 40) * width);
        file.copy(position, pairs);
    }
    std::vector<uint8_t> bytes = file.bytes();
    if (p.cut) bytes.resize(bytes.size() - file.stream.size() + random() % file.stream.size());
    return bytes;
}

uint64_t info_checksum(const PictureInfo& info, int result) {
    int numbers[] = {result, info.x1, info.y1, info.x2, info.y2, info.doubled, info.has_palette};
    uint64_t hash = fnv1a(numbers, sizeof numbers);
    hash = fnv1a(info.format, std::strlen(info.format), hash);
    hash = fnv1a(info.comment.data(), info.comment.size(), hash);
    return fnv1a(info.palette, sizeof info.palette, hash);
}

class PiWideGolden : public MagMachineTest {};

}  // namespace

TEST_F(PiWideGolden, MachineStateStaysAsItWas) {
    const Picture pictures[] = {
        {641, 810, Copies::mixed, 100, false, 8, 0x12b001b8af68fd24ull},
        {647, 803, Copies::long_runs, 200, false, 8, 0x7b3a8c1251ef32f7ull},
        {700, 900, Copies::mixed, 300, true, 8, 0x8f2112da84c3bfabull},
        {1023, 400, Copies::long_runs, 400, false, 8, 0x3ad8ba0277027f49ull},
        {16383, 120, Copies::mixed, 500, false, 8, 0xa55d857c7406606cull},
        {16383, 801, Copies::long_runs, 600, false, 8, 0xfa811512190d3c3aull},
        {16384, 300, Copies::long_runs, 700, true, 8, 0xe7bd019efc50db80ull},
        {16385, 200, Copies::mixed, 800, false, 8, 0xe14d4650c93cad10ull},
        {40000, 77, Copies::long_runs, 900, false, 8, 0x1cc822f1df6d5261ull},
        {65535, 65535, Copies::long_runs, 1000, false, 1, 0xaa00afa09d989ba7ull},
        {65535, 801, Copies::mixed, 1500, false, 2, 0xae5d7b721a868e1aull},
        {65535, 60, Copies::mixed, 1100, true, 8, 0x10fc152e61e35e44ull},
        {65534, 7, Copies::mixed, 1200, false, 8, 0xe0653c8c52ed5a6aull},
        {639, 805, Copies::long_runs, 1300, false, 8, 0xa8d6124698606e86ull},
        {3, 2000, Copies::long_runs, 1400, false, 8, 0x6fda66f3c9c3659eull},
        {61441, 800, Copies::long_runs, 1600, false, 3, 0x4a7265b2567b1448ull},
        {4100, 830, Copies::long_runs, 1700, true, 6, 0x9466ed2c5a34c3e9ull},
        {8257, 1000, Copies::long_runs, 1800, false, 4, 0x077807918b1fe4acull},
    };
    for (const Picture& p : pictures) {
        const uint8_t page = p.seed % 2;
        uint64_t state = 0;
        for (uint32_t seed = p.seed; seed < p.seed + p.files; ++seed) {
            write_file(path("WIDE.PI"), pi_picture(p, seed));
            scribble_planes(seed);
            view_page = draw_page = page;
            pc98::select_view_page(page);
            pc98::select_draw_page(page);
            // The tile sequence left half way, so that the reader's charger writes show.
            for (uint8_t tile : {0x5A, 0xC3}) pc98::write_tile_register(tile);
            PictureInfo info;
            const int result = load_pi(formats, path("WIDE.PI").c_str(), &info) == Refusal::none ? 0 : -1;
            state = state * 31 + (machine_state() ^ info_checksum(info, result));
        }
        if (std::getenv("ZPX_PRINT_GOLDEN"))
            std::printf("{%d, %d, Copies::%s, %u, %s, %u, 0x%016llxull},\n", p.width, p.height,
                        p.copies == Copies::mixed ? "mixed" : "long_runs", p.seed, p.cut ? "true" : "false", p.files,
                        (unsigned long long)state);
        EXPECT_EQ(state, p.state) << p.width << " x " << p.height << " seed " << p.seed;
    }
}
