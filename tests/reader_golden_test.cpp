// Every reader on fixed files over a screen already drawn on: the checksum
// of the machine state it leaves (plane memory of both pages, the pages
// selected, the charger, the palette and the BIOS bytes), taken from the
// readers that drew byte by byte, so that drawing a row at a time is proven
// to leave the very same machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bmp_test_support.h"
#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/maki.h"
#include "formats/pi.h"
#include "formats/planes.h"
#include "formats/zpf.h"
#include "golden_checksum.h"
#include "maki_test_support.h"
#include "mag_test_support.h"
#include "pi_test_support.h"

namespace {

// A Pi picture of random copies and colour pairs.
std::vector<uint8_t> pi_picture(uint16_t width, uint16_t height, uint32_t seed) {
    std::mt19937 random(seed);
    PiFixture file;
    file.width = width;
    file.height = height;
    file.start(3, 9);
    const size_t total = size_t(width) * height;
    while (file.dots.size() - 2 * size_t(width) < total) {
        if (random() % 3 == 0 && file.last_position >= 0) {  // pairs follow a copy
            std::vector<std::array<int, 2>> pairs(1 + random() % 6);
            for (auto& p : pairs) p = {int(random() % 16), int(random() % 16)};
            file.pairs(pairs);
        } else {
            int p = int(random() % 5);
            if (p == file.last_position) p = (p + 1) % 5;
            const uint32_t longest = random() % 4 == 0 ? 400 : 5;
            file.copy(p, 1 + random() % longest);
        }
    }
    return file.bytes();
}

std::vector<uint8_t> bmp_rle(uint32_t compression, uint32_t seed) {
    std::mt19937 random(seed);
    BmpFixture file;
    file.width = 613;
    file.height = 437;
    file.compression = compression;
    file.colours = sixteen_colours();
    for (int row = 0; row < file.height; ++row) {
        for (int n = 0; n < 30; ++n) {
            if (random() % 4 == 0) {
                const int count = 3 + int(random() % 20), bytes = compression == 1 ? count : (count + 1) / 2;
                file.data.insert(file.data.end(), {0, uint8_t(count)});
                for (int i = 0; i < bytes + (bytes & 1); ++i) file.data.push_back(uint8_t(random()));
            } else {
                file.data.insert(file.data.end(), {uint8_t(1 + random() % 40), uint8_t(random())});
            }
        }
        file.data.insert(file.data.end(), {0, 0});
    }
    file.data.insert(file.data.end(), {0, 1});
    return file.bytes();
}

std::vector<uint8_t> maki_picture(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> rows(400, std::vector<uint8_t>(320));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) rows[size_t(y)][size_t(x)] = random() % 5 == 0 ? uint8_t(random()) : uint8_t(x / 9 + y / 13);
    MakiFixture file;
    file.encode(rows);
    return file.bytes();
}

struct Case {
    const char* name;
    uint8_t page;  // view and draw page
    uint64_t state;
};

class ReaderGolden : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        setenv("USER", "golden", 1);
        // Files made by the writers (themselves held by their own checksums).
        scribble_planes(1);
        save_mag(formats, path("FULL.MAG").c_str(), SaveArea{0, 0, 639, 799});
        save_bmp(formats, path("PART.BMP").c_str(), SaveArea{3, 5, 200, 77});
        save_bmp(formats, path("FULL.BMP").c_str(), SaveArea{0, 0, 639, 799});
        save_zpf(formats, path("PART.ZPF").c_str(), SaveArea{3, 5, 200, 77});
        save_zpf(formats, path("FULL.ZPF").c_str(), SaveArea{0, 0, 639, 799});
        save_frm(formats, path("FULL.FRM").c_str());
        write_file(path("WIDE.PI"), pi_picture(700, 820, 2));
        write_file(path("SMALL.PI"), pi_picture(37, 50, 3));
        std::vector<uint8_t> cut = pi_picture(640, 400, 4);
        cut.resize(cut.size() / 2);
        write_file(path("CUT.PI"), cut);
        write_file(path("RLE4.BMP"), bmp_rle(2, 5));
        write_file(path("RLE8.BMP"), bmp_rle(1, 6));
        write_file(path("PIC.MKI"), maki_picture(7));
        MagFixture mag;
        mag.x1 = 100, mag.y1 = 390, mag.x2 = 700, mag.y2 = 420;
        std::vector<std::vector<Unit>> rows(31, std::vector<Unit>(2 * (700 / 8 - 100 / 8 + 1)));
        std::mt19937 random(8);
        for (auto& row : rows)
            for (Unit& u : row) {
                if (random() % 3) {
                    u = copy(int(1 + random() % 15));
                    continue;
                }
                int four[4];
                for (int& d : four) d = int(random() % 16);
                u = dots(four[0], four[1], four[2], four[3]);
            }
        for (size_t c = 0; c < rows[0].size(); ++c) rows[0][c] = dots(1, 2, 3, 4);
        mag.encode(rows);
        write_file(path("ODD.MAG"), mag.bytes());
    }

    // As LOAD reads the file by its extension, each reader's refusal in its words.
    Refusal load(const std::string& name) {
        SaveArea area{};
        const std::string extension = name.substr(name.find('.'));
        return read_as(extension.c_str(), path(name), area);
    }
};

}  // namespace

TEST_F(ReaderGolden, MachineStateStaysAsItWas) {
    const Case cases[] = {
        {"FULL.MAG", 0, 0xc2fdb94f3e1d5395ull},
        {"FULL.MAG", 1, 0x39c708dd7ce07647ull},
        {"ODD.MAG", 0, 0x9105ae45fda469d5ull},
        {"PART.BMP", 0, 0x2cab90abb59f6954ull},
        {"FULL.BMP", 1, 0xe61bce5d8641fd37ull},
        {"RLE4.BMP", 0, 0x621ab5f7b98f112full},
        {"RLE8.BMP", 1, 0x0f71b24a5861d2a3ull},
        {"PART.ZPF", 0, 0x6607a35e3769cf19ull},
        {"FULL.ZPF", 1, 0x4e20a82d84c20484ull},
        {"FULL.FRM", 1, 0xaa053e0dc66d3cfaull},
        {"WIDE.PI", 0, 0x58a876fb6a65473eull},
        {"WIDE.PI", 1, 0x666809f00e067cc0ull},
        {"SMALL.PI", 0, 0x122fc85fe0b738a8ull},
        {"CUT.PI", 1, 0x91da63ce4b5b2c7aull},
        {"PIC.MKI", 1, 0xcbd20d5e9cf4042aull},
    };
    for (const Case& c : cases) {
        scribble_planes(9);
        view_page = draw_page = c.page;
        pc98::select_view_page(c.page);
        pc98::select_draw_page(c.page);
        // The tile sequence left half way, so that the readers' charger writes show.
        for (uint8_t tile : {0x5A, 0xC3}) pc98::write_tile_register(tile);
        load(c.name);
        const uint64_t state = machine_state();
        if (std::getenv("ZPX_PRINT_GOLDEN")) std::printf("{\"%s\", %d, 0x%016llxull},\n", c.name, c.page, (unsigned long long)state);
        EXPECT_EQ(state, c.state) << c.name << " page " << int(c.page);
    }
}
