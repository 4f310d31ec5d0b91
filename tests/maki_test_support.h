// Test support for MAKI pictures: files built from a picture given row by
// row (320 bytes a row, two dots a byte, the left dot in the high four bits).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MakiFixture {
    char variant = 'A';
    uint8_t after_variant = ' ';
    std::string text = "PC98 tester";
    bool two_hundred_lines = false;
    std::array<uint8_t, 48> palette{};  // green, red, blue of each entry
    std::vector<uint8_t> flag_a = std::vector<uint8_t>(1000, 0);
    std::vector<uint8_t> flag_b, pixels;
    int flag_b_size = -1;  // the header's number; -1: the size of flag_b

    // Flags and pixel data that rebuild `rows` (400, or 200 for a 200-line
    // picture) from the rows two or four up.
    void encode(const std::vector<std::vector<uint8_t>>& rows) {
        flag_a.assign(1000, 0);
        flag_b.clear();
        pixels.clear();
        uint8_t buffer[4][320] = {};
        size_t bit = 0;
        for (size_t top = 0; top < rows.size(); top += 4) {
            uint8_t flags[4][80] = {};
            std::vector<uint8_t> data[4];
            for (int i = 0; i < 4; ++i) {
                int from = variant == 'A' ? (i + 2) % 4 : i;
                const std::vector<uint8_t>& row = rows[top + i];
                for (int x = 0; x < 320; ++x) {
                    uint8_t change = row[x] ^ buffer[from][x];
                    if (change) flags[i][x / 4] |= uint8_t(8 >> (x % 4)), data[i].push_back(change);
                }
                std::copy(row.begin(), row.end(), buffer[i]);
            }
            for (int b = 0; b < 80; ++b, ++bit) {
                if (!(flags[0][b] | flags[1][b] | flags[2][b] | flags[3][b])) continue;
                flag_a[bit / 8] |= uint8_t(0x80 >> (bit % 8));
                flag_b.push_back(uint8_t(flags[0][b] << 4 | flags[1][b]));
                flag_b.push_back(uint8_t(flags[2][b] << 4 | flags[3][b]));
            }
            for (auto& d : data) pixels.insert(pixels.end(), d.begin(), d.end());
        }
    }

    std::vector<uint8_t> bytes() const {
        std::string opening = std::string("MAKI01") + variant + char(after_variant) + text + '\x1A';
        std::vector<uint8_t> out(opening.begin(), opening.end());
        out.resize(32, ' ');
        uint16_t size = uint16_t(flag_b_size < 0 ? flag_b.size() : size_t(flag_b_size));
        uint8_t header[16] = {uint8_t(size >> 8), uint8_t(size), 0, 0, 0, 0, 0, uint8_t(two_hundred_lines)};
        out.insert(out.end(), header, header + 16);
        out.insert(out.end(), palette.begin(), palette.end());
        out.insert(out.end(), flag_a.begin(), flag_a.end());
        out.insert(out.end(), flag_b.begin(), flag_b.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};
