// Test support for MAG pictures: a machine with a palette and a captured
// console, dots read and written straight in plane memory, and hand-made
// MAG files built from each unit's flag and dots.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console/output.h"
#include "console_capture.h"
#include "display/screen.h"
#include "formats/format_context.h"
#include "formats/format_table.h"
#include "formats/refusal.h"
#include "palette/palette.h"
#include "machine/dos_files.h"
#include "machine/pc98.h"
#include "test_machine.h"

class MagMachineTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        palette = &palette_block;
        set_default_palette();
        echo_fd = 1;
        view_page = draw_page = 0;
        save_area = SaveArea{0, 0, 639, 399};
        console_capture::start();
    }
    void TearDown() override {
        console_capture::stop();
        palette = nullptr;
        MachineTest::TearDown();
    }

    // What the console showed since the last clear_output, as UTF-8 with LF.
    std::string output() const { return console_capture::text(); }
    void clear_output() { console_capture::written.clear(); }
    std::string path(const std::string& name) const { return dir.file(name); }

    // The file read as LOAD reads one of the extension's format, without the
    // companion: the reader, then the words of its refusal.
    Refusal read_as(const char* extension, const std::string& file, SaveArea& area, PictureInfo* info = nullptr) {
        return read_format_file(formats, *format_of_extension(extension), file.c_str(), area, info);
    }

    PaletteBlock palette_block{};
    TempDir dir;
    FormatContext formats;  // fresh for each test
};

// A refusal by name in the messages of a failed expectation.
inline void PrintTo(Refusal kind, std::ostream* out) {
    static const char* const names[] = {"none",      "not_format", "unsupported_variant", "damaged",
                                        "too_large", "no_memory",  "unreadable"};
    *out << (size_t(kind) < std::size(names) ? names[size_t(kind)] : "(no kind)");
}

// The colour of dot (x, line) of a page, straight from plane memory.
inline int page_dot(int page, int x, int line) {
    int offset = line * 80 + x / 8, shift = 7 - x % 8, colour = 0;
    for (int p = 0; p < 4; ++p) colour |= ((pc98::machine->planes[page][p][offset] >> shift) & 1) << p;
    return colour;
}

inline void set_page_dot(int page, int x, int line, int colour) {
    int offset = line * 80 + x / 8, bit = 0x80 >> (x % 8);
    for (int p = 0; p < 4; ++p) {
        uint8_t& byte = pc98::machine->planes[page][p][offset];
        byte = static_cast<uint8_t>((colour >> p) & 1 ? byte | bit : byte & ~bit);
    }
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// One unit of a hand-made picture: flag 0 with its four dots, or a copy flag.
struct Unit {
    int flag = 0;
    std::array<uint8_t, 4> dots{};
};

inline Unit dots(int a, int b, int c, int d) {
    return Unit{0, {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)}};
}
inline Unit copy(int flag) { return Unit{flag, {}}; }

// A MAG file put together field by field. encode() fills flag A, flag B and
// the pixel data from rows of units (2 units a byte column); bytes() lays
// the file out with the sections one behind the other unless the offsets
// are set by hand.
struct MagFixture {
    std::string text = "PC98 tester    a comment";
    uint8_t screen_mode = 0;
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::array<uint8_t, 48> palette{};  // green, red, blue of each entry
    std::vector<uint8_t> flag_a, flag_b, pixels;
    bool offsets_by_hand = false;
    uint32_t flag_a_offset = 0, flag_b_offset = 0, pixel_offset = 0;

    void encode(const std::vector<std::vector<Unit>>& rows) {
        flag_a.clear();
        flag_b.clear();
        pixels.clear();
        size_t columns = rows.empty() ? 0 : rows[0].size() / 2;
        std::vector<uint8_t> above(columns, 0);
        size_t bit = 0;
        for (const auto& row : rows) {
            for (size_t c = 0; c < columns; ++c) {
                uint8_t flags = uint8_t(row[2 * c].flag << 4 | row[2 * c + 1].flag);
                if (bit % 8 == 0) flag_a.push_back(0);
                if (uint8_t change = flags ^ above[c]) {
                    flag_a.back() |= uint8_t(0x80 >> (bit % 8));
                    flag_b.push_back(change);
                }
                above[c] = flags;
                ++bit;
            }
            for (const Unit& u : row)
                if (u.flag == 0) {
                    pixels.push_back(uint8_t(u.dots[0] << 4 | u.dots[1]));
                    pixels.push_back(uint8_t(u.dots[2] << 4 | u.dots[3]));
                }
        }
    }

    std::vector<uint8_t> bytes() const {
        const std::string opening = "MAKI02  " + text + '\x1A';
        std::vector<uint8_t> out(opening.begin(), opening.end());
        uint32_t a = 80, b = a + uint32_t(flag_a.size()), p = b + uint32_t(flag_b.size());
        if (offsets_by_hand) a = flag_a_offset, b = flag_b_offset, p = pixel_offset;
        uint8_t header[32] = {};
        auto word = [&](int at, uint32_t v) { header[at] = uint8_t(v), header[at + 1] = uint8_t(v >> 8); };
        auto dword = [&](int at, uint32_t v) { word(at, v & 0xFFFF), word(at + 2, v >> 16); };
        header[3] = screen_mode;
        word(4, x1), word(6, y1), word(8, x2), word(10, y2);
        dword(12, a), dword(16, b), dword(20, uint32_t(flag_b.size())), dword(24, p);
        dword(28, uint32_t(pixels.size()));
        out.insert(out.end(), header, header + 32);
        out.insert(out.end(), palette.begin(), palette.end());
        out.insert(out.end(), flag_a.begin(), flag_a.end());
        out.insert(out.end(), flag_b.begin(), flag_b.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};
