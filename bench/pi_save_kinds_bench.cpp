// save_pi on pictures of many kinds, time per picture and the file's bytes
// ("pi_bytes") beside the bytes the encoder wrote when these figures were
// set ("before_bytes"): an encoder change must not make any of them
// larger. Each file is loaded back and must give the dots saved.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "formats/format_context.h"
#include "formats/mag.h"
#include "formats/pi.h"

namespace {

enum Kind {
    typical_kind, noise, flat, checker, ordered_gradient, diffused_photo, bands, line_art, text, few_colour_noise,
    tall_scene, demo, kind_count
};

struct KindInfo {
    const char* name;
    int height;
    long before_bytes;
};

constexpr KindInfo kinds[kind_count] = {
    {"typical", 400, 4788},           {"noise", 400, 170695},           {"flat", 400, 110},
    {"checker", 400, 115},            {"ordered gradient", 400, 10006}, {"diffused photo", 400, 39182},
    {"bands", 400, 2086},             {"line art", 400, 43228},         {"text", 400, 8358},
    {"few-colour noise", 400, 91245}, {"scene, 640 x 800", 800, 6209},  {"demo", 400, 2491},
};

void set_canvas_dot(int x, int y, int colour) {
    int offset = (y % 400) * 80 + x / 8, bit = 0x80 >> (x % 8);
    for (int p = 0; p < 4; ++p) {
        uint8_t& byte = pc98::machine->planes[y / 400][p][offset];
        byte = uint8_t((colour >> p) & 1 ? byte | bit : byte & ~bit);
    }
}

// One colour a byte, 640 dots a line.
using Dots = std::vector<uint8_t>;

void draw_line(Dots& dots, int x0, int y0, int x1, int y1, uint8_t colour) {
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
        dots[size_t(y0) * 640 + size_t(x0)] = colour;
        if (x0 == x1 && y0 == y1) return;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

Dots kind_dots(Kind kind) {
    const int height = kinds[kind].height;
    Dots dots(size_t(640) * size_t(height));
    std::mt19937 random(5);
    auto at = [&](int x, int y) -> uint8_t& { return dots[size_t(y) * 640 + size_t(x)]; };
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    switch (kind) {
    case typical_kind: return picture_dots(typical);
    case noise: return picture_dots(no_repeats);
    case flat: std::fill(dots.begin(), dots.end(), 5); break;
    case checker:
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 640; ++x) at(x, y) = (x + y) % 2 ? 4 : 12;
        break;
    case ordered_gradient:  // four colours across, through a 4 x 4 threshold map
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 640; ++x) {
                int level = x * 48 / 640;
                at(x, y) = uint8_t(level / 16 + (bayer[y % 4][x % 4] < level % 16));
            }
        break;
    case diffused_photo: {  // smooth shapes in 16 shades, error diffusion
        std::vector<double> error(size_t(640 + 2) * 2);
        for (int y = 0; y < height; ++y) {
            double* here = &error[size_t(y % 2) * 642 + 1];
            double* below = &error[size_t((y + 1) % 2) * 642 + 1];
            for (int x = -1; x <= 640; ++x) below[x] = 0;
            for (int x = 0; x < 640; ++x) {
                double v = 7.5 + 4 * std::sin(x / 53.0) * std::cos(y / 37.0) + 3 * std::sin((x + 2 * y) / 91.0);
                v += here[x];
                int q = std::clamp(int(std::lround(v)), 0, 15);
                double e = v - q;
                here[x + 1] += e * 7 / 16, below[x - 1] += e * 3 / 16, below[x] += e * 5 / 16, below[x + 1] += e / 16;
                at(x, y) = uint8_t(q);
            }
        }
        break;
    }
    case bands:  // bands of 8 lines, columns of 40 dots shifting the colour
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 640; ++x) at(x, y) = uint8_t((y / 8 + x / 40) % 16);
        break;
    case line_art:  // lines and rings of three colours on white
        std::fill(dots.begin(), dots.end(), 15);
        for (int i = 0; i < 300; ++i)
            draw_line(dots, int(random() % 640), int(random() % 400), int(random() % 640), int(random() % 400),
                      uint8_t(random() % 3));
        for (int i = 0; i < 40; ++i) {
            int cx = int(random() % 640), cy = int(random() % 400), r = 5 + int(random() % 60);
            for (int a = 0; a < 720; ++a) {
                int x = cx + int(r * std::cos(a * M_PI / 360)), y = cy + int(r * std::sin(a * M_PI / 360));
                if (x >= 0 && x < 640 && y >= 0 && y < 400) at(x, y) = 4;
            }
        }
        break;
    case text: {  // 8 x 16 glyphs of strokes on lines of text, a blank line between
        std::vector<std::array<uint16_t, 16>> glyphs(96);
        for (auto& glyph : glyphs) {
            glyph.fill(0);
            for (int s = 0; s < 4; ++s) {
                int x = 1 + int(random() % 6), y = 2 + int(random() % 11), len = 2 + int(random() % 6);
                bool across = random() & 1;
                for (int i = 0; i < len; ++i) {
                    int gx = across ? std::min(x + i, 7) : x, gy = across ? y : std::min(y + i, 14);
                    glyph[size_t(gy)] = uint16_t(glyph[size_t(gy)] | 0x80 >> gx);
                }
            }
        }
        std::fill(dots.begin(), dots.end(), 1);
        for (int row = 0; row < height / 16; row += 2)
            for (int col = 0; col < 80; ++col) {
                if (random() % 6 == 0) continue;  // a space
                const auto& glyph = glyphs[random() % glyphs.size()];
                uint8_t colour = row % 6 == 4 ? 14 : 15;
                for (int gy = 0; gy < 16; ++gy)
                    for (int gx = 0; gx < 8; ++gx)
                        if (glyph[size_t(gy)] & 0x80 >> gx) at(col * 8 + gx, row * 16 + gy) = colour;
            }
        break;
    }
    case few_colour_noise:
        for (uint8_t& dot : dots) dot = uint8_t(random() % 4 * 3);
        break;
    case tall_scene:  // bands, a disc and a patch of three-colour noise
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 640; ++x) {
                int dx = x - 420, dy = y - 300;
                int colour = 1 + y / 100;
                if (dx * dx + dy * dy < 150 * 150) colour = 14;
                if (x > 60 && x < 220 && y > 500 && y < 600) colour = int(random() % 3) + 8;
                at(x, y) = uint8_t(colour);
            }
        break;
    default: break;
    }
    return dots;
}

double file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0;
}

// The demo's picture, drawn by zpx running the demo script, as the MAG file it saves.
bool paint_demo(const std::string& dir) {
    std::string command = "cd '" + dir + "' && cp '" ZPX_SOURCE_DIR "/demo/picture.txt' . && ZPX_MACHINE=machine "
                          "ZPX_MONITOR=off '" ZPX_BINARY "' picture.txt </dev/null >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    FormatContext formats;
    SaveArea area{};
    return load_mag(formats, (dir + "/DEMO.MAG").c_str(), area) == Refusal::none;
}

Dots canvas_dots(int height) {
    Dots dots(size_t(640) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 640; ++x) {
            int offset = (y % 400) * 80 + x / 8, shift = 7 - x % 8, colour = 0;
            for (int p = 0; p < 4; ++p) colour |= ((pc98::machine->planes[y / 400][p][offset] >> shift) & 1) << p;
            dots[size_t(y) * 640 + size_t(x)] = uint8_t(colour);
        }
    return dots;
}

void BM_save_pi_kinds(benchmark::State& state) {
    FormatContext formats;
    const Kind kind = Kind(state.range(0));
    const int height = kinds[kind].height;
    BenchMachine machine;
    if (kind == demo) {
        if (!paint_demo(machine.dir)) return state.SkipWithError("the demo did not run");
    } else {
        Dots dots = kind_dots(kind);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 640; ++x) set_canvas_dot(x, y, dots[size_t(y) * 640 + size_t(x)]);
    }
    const Dots saved = canvas_dots(height);
    std::string pi = machine.dir + "/PIC.PI";
    time_saves(state, [&] { return save_pi(formats, pi.c_str(), SaveArea{0, 0, 639, int16_t(height - 1)}); });
    std::memset(pc98::machine->planes, 0, sizeof pc98::machine->planes);
    if (load_pi(formats, pi.c_str()) != Refusal::none || canvas_dots(height) != saved) return state.SkipWithError("not the dots saved");
    const long bytes = long(file_size(pi)), before = kinds[kind].before_bytes;
    state.counters["pi_bytes"] = double(bytes);
    state.counters["before_bytes"] = double(before);
    state.SetLabel(std::string(kinds[kind].name) + ": " + std::to_string(bytes) + " bytes, before " +
                   std::to_string(before) + (bytes > before ? " (LARGER)" : ""));
}
BENCHMARK(BM_save_pi_kinds)->DenseRange(0, kind_count - 1)->Unit(benchmark::kMillisecond);

}  // namespace
