// Test support for BMP pictures: hand-made files put together field by
// field, and the canvas read straight from plane memory.
#pragma once

#include <cstdint>
#include <vector>

#include "display/screen.h"
#include "mag_test_support.h"

// A BMP file: the headers from the fields below, the colour table and the
// dot data as given. Colours are blue, green, red (and a 0 byte after an
// info header).
struct BmpFixture {
    uint32_t header_size = 40;  // 12: a core header
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits_per_dot = 4;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    std::vector<std::array<uint8_t, 3>> colours;
    std::vector<uint8_t> gap;  // bytes between the colour table and the dots
    std::vector<uint8_t> data;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = {'B', 'M'};
        auto dword = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> 8 * i));
        };
        auto word = [&](uint16_t v) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        };
        size_t entry = header_size == 12 ? 3 : 4;
        dword(0);
        dword(0);
        dword(uint32_t(14 + header_size + colours.size() * entry + gap.size()));  // never consulted
        dword(header_size);
        if (header_size == 12) {
            word(uint16_t(width));
            word(uint16_t(height));
            word(1);
            word(bits_per_dot);
        } else {
            std::vector<uint8_t> info;
            std::swap(info, out);
            dword(uint32_t(width));
            dword(uint32_t(height));
            word(1);
            word(bits_per_dot);
            dword(compression);
            dword(0);
            dword(0);
            dword(0);
            dword(colours_used);
            dword(0);
            std::swap(info, out);
            info.resize(header_size >= 4 ? header_size - 4 : 0, 0xEE);  // cut, or padded with bytes read over
            out.insert(out.end(), info.begin(), info.end());
        }
        for (const auto& c : colours) {
            out.insert(out.end(), c.begin(), c.end());
            if (entry == 4) out.push_back(0);
        }
        out.insert(out.end(), gap.begin(), gap.end());
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

// The colour of canvas dot (x, y) with draw page 0: lines 400..799 on page 1.
inline int canvas_dot(int x, int y) { return y < 400 ? page_dot(0, x, y) : page_dot(1, x, y - 400); }

// Sixteen distinct colours, entry i (blue, green, red) = (17 i, 255 - 17 i, 8 i).
inline std::vector<std::array<uint8_t, 3>> sixteen_colours() {
    std::vector<std::array<uint8_t, 3>> colours;
    for (int i = 0; i < 16; ++i) colours.push_back({uint8_t(17 * i), uint8_t(255 - 17 * i), uint8_t(8 * i)});
    return colours;
}
