// Nine pictures of 16 colours of the kinds people keep as PNG: drawn scenes,
// ordered dithering, text, noise, line art, an error-diffused photograph
// and small pictures. The PNG benchmarks measure file sizes on them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "machine/font_rom.h"

struct SamplePicture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dots;  // one index a byte, row after row
    std::array<std::array<uint8_t, 3>, 16> palette{};  // 4 bits a component

    uint8_t& at(int x, int y) { return dots[size_t(y) * size_t(width) + size_t(x)]; }
};

namespace sample_detail {

inline SamplePicture blank(const char* name, int width, int height) {
    SamplePicture p;
    p.name = name;
    p.width = width;
    p.height = height;
    p.dots.assign(size_t(width) * size_t(height), 0);
    for (int i = 0; i < 16; ++i)  // the system's default colours: the digital eight, then lighter ones
        p.palette[size_t(i)] = {uint8_t(i & 2 ? (i & 8 ? 15 : 10) : 0), uint8_t(i & 4 ? (i & 8 ? 15 : 10) : 0),
                                uint8_t(i & 1 ? (i & 8 ? 15 : 10) : 0)};
    return p;
}

inline void disc(SamplePicture& p, int cx, int cy, int r, uint8_t colour) {
    for (int y = std::max(0, cy - r); y <= std::min(p.height - 1, cy + r); ++y)
        for (int x = std::max(0, cx - r); x <= std::min(p.width - 1, cx + r); ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) p.at(x, y) = colour;
}

inline void box(SamplePicture& p, int x0, int y0, int x1, int y1, uint8_t colour) {
    for (int y = std::max(0, y0); y <= std::min(p.height - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(p.width - 1, x1); ++x) p.at(x, y) = colour;
}

// The text in the font's one-byte characters, 8 x 16 dots each.
inline void text(SamplePicture& p, int x, int y, const std::string& s, uint8_t colour) {
    for (char c : s) {
        uint8_t pattern[pc98::font_pattern_bytes];
        pc98::read_font_pattern(uint16_t(0x8000 + uint8_t(c)), pattern);
        for (int row = 0; row < 16; ++row)
            for (int bit = 0; bit < 8; ++bit)
                if (pattern[2 + row] & (0x80 >> bit) && x + bit < p.width && y + row < p.height)
                    p.at(x + bit, y + row) = colour;
        x += 8;
    }
}

constexpr int bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace sample_detail

// A landscape: sky in bands, a sun, hills, houses and trees.
inline SamplePicture drawn_scene() {
    using namespace sample_detail;
    SamplePicture p = blank("scene", 640, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const int hill = 250 + int(30 * std::sin(x / 70.0) + 15 * std::sin(x / 23.0));
            p.at(x, y) = uint8_t(y < hill ? 1 + (y * 5 / 250) % 3 : y < hill + 60 ? 4 : 12);
        }
    disc(p, 500, 80, 45, 14);
    for (int h = 0; h < 5; ++h) {
        const int x = 40 + h * 110, y = 270 + (h % 2) * 20;
        box(p, x, y, x + 70, y + 50, uint8_t(7 + h % 3));
        for (int r = 0; r < 30; ++r) box(p, x + 35 - r * 4 / 3, y - 30 + r, x + 35 + r * 4 / 3, y - 30 + r, 2);  // a roof
        box(p, x + 10, y + 15, x + 25, y + 30, 6);
        box(p, x + 45, y + 20, x + 60, y + 50, 0);
        disc(p, x + 95, y + 10, 15, 4);
        box(p, x + 93, y + 25, x + 97, y + 50, 0);
    }
    return p;
}

// Two gradients in ordered dithering between pairs of colours.
inline SamplePicture ordered_dither() {
    using namespace sample_detail;
    SamplePicture p = blank("dithered", 640, 400);
    for (int i = 0; i < 16; ++i) p.palette[size_t(i)] = {uint8_t(i), uint8_t(i / 2), uint8_t(15 - i)};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const double level = y < 200 ? x * 15.0 / 639 : (x + y) * 15.0 / 1038;
            const int base = int(level), threshold = int((level - base) * 16);
            p.at(x, y) = uint8_t(std::min(15, base + (threshold > bayer4[y % 4][x % 4] ? 1 : 0)));
        }
    return p;
}

// A page of text in a few colours, with a title bar.
inline SamplePicture page_of_text() {
    using namespace sample_detail;
    SamplePicture p = blank("text", 640, 400);
    const std::string words =
        "The interpreter reads one command a line from the console or a script, draws into the graphics "
        "planes, loads and saves pictures in the formats of the machine and sets the sixteen colours of the "
        "palette. LOAD and SAVE choose the format by the extension of the file name; ";
    box(p, 0, 0, 639, 19, 1);
    sample_detail::text(p, 8, 2, "README.TXT  -  page 1 of 3", 15);
    size_t next = 0;
    for (int line = 0; line < 22; ++line) {
        std::string s;
        for (int k = 0; k < 78; ++k) s += words[(next + size_t(k)) % words.size()];
        next += 78 + size_t(line % 5);
        sample_detail::text(p, 8, 24 + line * 17, s, uint8_t(line % 7 == 3 ? 10 : line % 11 == 5 ? 12 : 7));
    }
    return p;
}

// Every dot a colour at random.
inline SamplePicture noise() {
    SamplePicture p = sample_detail::blank("noise", 640, 400);
    std::mt19937 random(7);
    for (uint8_t& d : p.dots) d = uint8_t(random() & 15);
    return p;
}

// Lines across the screen and circles over them, in many colours.
inline SamplePicture line_art() {
    SamplePicture p = sample_detail::blank("line art", 640, 400);
    for (int y = 0; y < 400; y += 8)
        for (int x = 0; x < 640; ++x) p.at(x, y + (399 - 2 * y) * x / 639) = uint8_t(y % 15 + 1);
    for (int cx = 0; cx < 640; cx += 16) {
        const int r = cx % 190 + 5;
        for (int a = 0; a < 2000; ++a) {
            const int x = cx + int(r * std::cos(a * 0.00314)), y = 200 + int(r * std::sin(a * 0.00314));
            if (x >= 0 && x < 640 && y >= 0 && y < 400) p.at(x, y) = uint8_t(cx % 13 + 2);
        }
    }
    return p;
}

// A smooth picture of many colours, error-diffused (Floyd-Steinberg) into
// 16 colours as a photograph would be.
inline SamplePicture diffused_photo() {
    SamplePicture p = sample_detail::blank("photo", 640, 400);
    const uint8_t colours[16][3] = {{0, 0, 0},   {3, 2, 1},   {6, 4, 2},    {9, 7, 4},   {13, 11, 8}, {15, 15, 14},
                                    {2, 4, 9},   {4, 7, 13},  {8, 11, 15},  {2, 6, 2},   {4, 10, 3},  {9, 13, 6},
                                    {10, 3, 2},  {14, 7, 3},  {15, 12, 5},  {7, 7, 8}};
    for (int i = 0; i < 16; ++i) p.palette[size_t(i)] = {colours[i][0], colours[i][1], colours[i][2]};
    std::vector<std::array<double, 3>> rgb(640 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const double sky = y < 180 ? 1.0 - y / 180.0 : 0.0, d = std::hypot(x - 200.0, y - 300.0) / 200.0;
            auto& c = rgb[size_t(y) * 640 + size_t(x)];
            c[0] = 40 + 120 * sky + 80 * std::exp(-d * d) + 20 * std::sin(x / 9.0 + y / 13.0);
            c[1] = 60 + 110 * sky + 90 * std::exp(-d * d * 2) * (y > 180) + 15 * std::cos(x / 17.0);
            c[2] = 90 + 150 * sky + 30 * std::sin((x + y) / 31.0);
        }
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            auto& c = rgb[size_t(y) * 640 + size_t(x)];
            int best = 0;
            double best_distance = 1e30;
            for (int i = 0; i < 16; ++i) {
                double distance = 0;
                for (int k = 0; k < 3; ++k) distance += std::pow(c[size_t(k)] - colours[i][k] * 17.0, 2);
                if (distance < best_distance) best_distance = distance, best = i;
            }
            p.at(x, y) = uint8_t(best);
            for (int k = 0; k < 3; ++k) {
                const double error = c[size_t(k)] - colours[best][k] * 17.0;
                auto spread = [&](int dx, int dy, double share) {
                    if (x + dx >= 0 && x + dx < 640 && y + dy < 400)
                        rgb[size_t(y + dy) * 640 + size_t(x + dx)][size_t(k)] += error * share;
                };
                spread(1, 0, 7 / 16.0);
                spread(-1, 1, 3 / 16.0);
                spread(0, 1, 5 / 16.0);
                spread(1, 1, 1 / 16.0);
            }
        }
    return p;
}

// A sprite of 32 x 32 dots.
inline SamplePicture small_icon() {
    using namespace sample_detail;
    SamplePicture p = blank("icon", 32, 32);
    disc(p, 16, 16, 14, 15);
    disc(p, 16, 16, 12, 3);
    disc(p, 11, 12, 3, 0);
    disc(p, 21, 12, 3, 0);
    box(p, 10, 21, 22, 23, 4);
    return p;
}

// A button of 100 x 50 dots in ordered dithering.
inline SamplePicture small_dithered() {
    using namespace sample_detail;
    SamplePicture p = blank("small dithered", 100, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) p.at(x, y) = uint8_t(y * 16 / 50 > bayer4[y % 4][x % 4] ? 9 : 1);
    box(p, 0, 0, 99, 1, 15);
    box(p, 0, 48, 99, 49, 8);
    return p;
}

// A status line of odd width: 201 x 17 dots of text.
inline SamplePicture odd_strip() {
    using namespace sample_detail;
    SamplePicture p = blank("odd strip", 201, 17);
    box(p, 0, 0, 200, 16, 4);
    sample_detail::text(p, 2, 0, "LOAD PIC.MAG  0,0-639,399", 15);
    return p;
}

inline std::vector<SamplePicture> sample_pictures() {
    return {drawn_scene(), ordered_dither(), page_of_text(), noise(), line_art(),
            diffused_photo(), small_icon(), small_dithered(), odd_strip()};
}
