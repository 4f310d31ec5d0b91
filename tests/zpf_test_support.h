// Test support for ZPF pictures: hand-made files put together record by
// record, and the canvas bytes of one plane.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/screen.h"
#include "mag_test_support.h"

// A ZPF file field by field. A record's counts are those of its bytes
// unless set by hand (to claim more than the record holds).
struct ZpfFixture {
    struct Record {
        std::vector<uint8_t> flags, codes;
        int flag_count = -1, code_count = -1;
    };
    std::string comment = "tester";
    int16_t tx = 0, ty = 0, bx = 0, by = 0;
    std::array<uint8_t, 48> palette{};  // green, red, blue of each entry
    std::array<Record, 4> records;

    // Records of a rectangle of colour 0: each plane's encoded space as one
    // copy from the history column.
    void fill_with_zeros() {
        const int space = (by - ty + 1) * (bx / 8 - tx / 8);
        for (Record& r : records) {
            r = Record{};
            if (space > 0) r.flags = {0x80}, r.codes = {0, uint8_t(space - 1), uint8_t((space - 1) >> 8)};
        }
    }

    std::vector<uint8_t> bytes() const {
        std::string opening = "ZPF00" + comment + '\x1A';
        std::vector<uint8_t> out(opening.begin(), opening.end());
        auto word = [&](int v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
        word(tx), word(ty), word(bx), word(by);
        out.insert(out.end(), palette.begin(), palette.end());
        for (const Record& r : records) {
            word(r.flag_count >= 0 ? r.flag_count : int(r.flags.size()));
            word(r.code_count >= 0 ? r.code_count : int(r.codes.size()));
            out.insert(out.end(), r.flags.begin(), r.flags.end());
            out.insert(out.end(), r.codes.begin(), r.codes.end());
        }
        return out;
    }
};

// The byte of plane p at canvas line y (lines 400..799 on the page that is
// not draw_page) and byte column c, straight from plane memory.
inline uint8_t& canvas_byte(int p, int y, int c) {
    int page = y < 400 ? draw_page : 1 - draw_page;
    return pc98::machine->planes[page][p][(y % 400) * 80 + c];
}
