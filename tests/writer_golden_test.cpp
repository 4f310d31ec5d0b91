// Every writer on fixed canvases and areas: the checksums of the files it
// writes and of the machine state it leaves, taken from the dot-by-dot
// writers, so that a faster way of reading the screen is proven to give the
// very same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/maki.h"
#include "formats/planes.h"
#include "formats/zpf.h"
#include "golden_checksum.h"
#include "mag_test_support.h"

namespace {

// Both pages: bands, vertical runs, a disc and patches of noise, different
// on each page, so that every coder meets repeats and their absence.
void paint_canvas(uint32_t seed) {
    std::mt19937 random(seed);
    for (int page = 0; page < 2; ++page)
        for (int line = 0; line < 400; ++line)
            for (int x = 0; x < 640; ++x) {
                int dx = x - 300 - 40 * page, dy = line - 200;
                int colour = (line / 37 + x / 91 + page) & 15;
                if (dx * dx + dy * dy < 120 * 120) colour = 14 - page;
                if ((x / 16 + line / 20) % 7 == 0) colour = int(random() & 15);
                set_page_dot(page, x, line, colour);
            }
}

// Both pages in two colours of noise, with short repeats: copies from many
// places fit at once, or some of them, so every choice among them counts.
void paint_sparse_canvas(uint32_t seed) {
    std::mt19937 random(seed);
    for (int page = 0; page < 2; ++page)
        for (int line = 0; line < 400; ++line)
            for (int x = 0; x < 640; ++x) {
                int colour = int(random() % 5 == 0) * (3 + page);
                if (x % 24 < 4) colour = (x / 24 + line / 3) % 2 * 9;
                set_page_dot(page, x, line, colour);
            }
}

struct Area {
    int16_t tx, ty, bx, by;
};

struct Case {
    const char* writer;
    uint8_t page;  // view and draw page
    Area area;
    uint64_t file, state;
};

class WriterGolden : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        if (const char* user = std::getenv("USER")) saved_user = user, had_user = true;
        setenv("USER", "golden", 1);
    }
    void TearDown() override {
        if (had_user) setenv("USER", saved_user.c_str(), 1);
        else unsetenv("USER");
        MagMachineTest::TearDown();
    }

    // The checksum of everything `writer` wrote.
    uint64_t save(const std::string& writer, const Area& a) {
        auto one = [&](int result, const std::vector<std::string>& names) {
            EXPECT_EQ(result, 0) << writer;
            uint64_t hash = 0xCBF29CE484222325ull;
            for (const std::string& name : names) {
                std::vector<uint8_t> bytes = read_file(path(name));
                hash = fnv1a(bytes.data(), bytes.size(), hash);
            }
            return hash;
        };
        if (writer == "MAG") return one(save_mag(formats, path("O.MAG").c_str(), SaveArea{a.tx, a.ty, a.bx, a.by}), {"O.MAG"});
        if (writer == "BMP") return one(save_bmp(formats, path("O.BMP").c_str(), SaveArea{a.tx, a.ty, a.bx, a.by}), {"O.BMP"});
        if (writer == "ZPF") return one(save_zpf(formats, path("O.ZPF").c_str(), SaveArea{a.tx, a.ty, a.bx, a.by}), {"O.ZPF"});
        if (writer == "MAKI") return one(save_maki(formats, path("O.MKI").c_str()), {"O.MKI"});
        if (writer == "FRM") return one(save_frm(formats, path("O.FRM").c_str()), {"O.FRM"});
        return one(save_planes(formats, path("O").c_str()), {"O.B1", "O.R1", "O.G1", "O.E1"});
    }

    // Saves from the case's page and compares both checksums with it;
    // ZPX_PRINT_GOLDEN=1 prints them as table rows.
    void check(const Case& c) {
        view_page = draw_page = c.page;
        pc98::select_view_page(c.page);
        pc98::select_draw_page(c.page);
        const uint64_t file = save(c.writer, c.area);
        const uint64_t state = machine_state();
        if (std::getenv("ZPX_PRINT_GOLDEN"))
            std::printf("{\"%s\", %d, {%d, %d, %d, %d}, 0x%016llxull, 0x%016llxull},\n", c.writer, c.page, c.area.tx,
                        c.area.ty, c.area.bx, c.area.by, (unsigned long long)file, (unsigned long long)state);
        EXPECT_EQ(file, c.file) << c.writer << " page " << int(c.page) << " area " << c.area.tx << "," << c.area.ty
                                << "," << c.area.bx << "," << c.area.by;
        EXPECT_EQ(state, c.state) << c.writer << " page " << int(c.page) << " area " << c.area.tx << ","
                                  << c.area.ty;
    }

    std::string saved_user;
    bool had_user = false;
};

}  // namespace

TEST_F(WriterGolden, FilesAndMachineStateStayAsTheyWere) {
    const Case cases[] = {
        {"MAG", 0, {0, 0, 639, 399}, 0x0095f050a71cf8eaull, 0xbef17824db47e503ull},
        {"MAG", 1, {0, 0, 639, 399}, 0x97693720fbde03dbull, 0xb9aa270c0e5df1ddull},
        {"MAG", 0, {0, 0, 639, 799}, 0xfc33da59c7d2124aull, 0x7b2f696225219ab8ull},
        {"MAG", 0, {3, 5, 200, 77}, 0x5c6817989d323c37ull, 0xbef17824db47e503ull},
        {"MAG", 0, {-5, -3, 650, 810}, 0xfc33da59c7d2124aull, 0x7b2f696225219ab8ull},
        {"MAG", 0, {100, 450, 20, 10}, 0x2e284fcabad1619aull, 0xbef17824db47e503ull},
        {"MAG", 0, {630, 0, 639, 0}, 0x34d5b857b15c6ee0ull, 0xbef17824db47e503ull},
        {"MAG", 0, {0, 0, 20, 30}, 0xab6636f0010fd5e0ull, 0xbef17824db47e503ull},
        {"MAG", 0, {0, 390, 639, 420}, 0x736cdf3731d5e138ull, 0x7b2f696225219ab8ull},
        {"BMP", 0, {0, 0, 639, 399}, 0x3a2384e5e4420448ull, 0xbef17824db47e503ull},
        {"BMP", 1, {0, 0, 639, 399}, 0xe7ca4def39d7cd7dull, 0xb9aa270c0e5df1ddull},
        {"BMP", 0, {0, 0, 639, 799}, 0x59339555cce0fa15ull, 0xbef17824db47e503ull},
        {"BMP", 0, {3, 5, 200, 77}, 0xb5600d00512cdd39ull, 0xbef17824db47e503ull},
        {"BMP", 0, {-5, -3, 650, 810}, 0x04638a688a8d6b17ull, 0xbef17824db47e503ull},
        {"BMP", 0, {100, 450, 20, 10}, 0xb3870d6908f69363ull, 0xbef17824db47e503ull},
        {"BMP", 0, {630, 0, 639, 0}, 0x12efd3d58a88c52bull, 0xbef17824db47e503ull},
        {"ZPF", 0, {0, 0, 639, 399}, 0xba14998882437e6full, 0xbef17824db47e503ull},
        {"ZPF", 1, {0, 0, 639, 399}, 0x0f911b17ba92a108ull, 0xb9aa270c0e5df1ddull},
        {"ZPF", 0, {0, 0, 639, 799}, 0x5c161f45cf74c1a3ull, 0xbef17824db47e503ull},
        {"ZPF", 0, {3, 5, 200, 77}, 0x527e3bcbf428ff8full, 0xbef17824db47e503ull},
        {"ZPF", 0, {-5, -3, 650, 810}, 0xc2ef2b27dacf1107ull, 0xbef17824db47e503ull},
        {"ZPF", 0, {100, 450, 20, 10}, 0xbf9ec7e13ee6053aull, 0xbef17824db47e503ull},
        {"ZPF", 0, {630, 0, 639, 0}, 0x39e72283048300c5ull, 0xbef17824db47e503ull},
        {"ZPF", 0, {16, 3, 40, 30}, 0xb2a62456c3d734c5ull, 0xbef17824db47e503ull},
        {"ZPF", 0, {0, 10, 639, 14}, 0xc21fe8484937397full, 0xbef17824db47e503ull},
        {"ZPF", 0, {5, 396, 77, 404}, 0x36b08970e782b350ull, 0xbef17824db47e503ull},
        {"ZPF", 0, {0, 20, 639, 26}, 0x9a19703b94d5bfbaull, 0xbef17824db47e503ull},
        {"MAKI", 0, {0, 0, 0, 0}, 0x41235ab73553a802ull, 0xbef17824db47e503ull},
        {"MAKI", 1, {0, 0, 0, 0}, 0x6d32c743c3a9655cull, 0xb9aa270c0e5df1ddull},
        {"FRM", 0, {0, 0, 0, 0}, 0xdb66feadec4151e7ull, 0xbef17824db47e503ull},
        {"FRM", 1, {0, 0, 0, 0}, 0xb43bcd2dec44a1edull, 0xb9aa270c0e5df1ddull},
        {"planes", 0, {0, 0, 0, 0}, 0xdb66feadec4151e7ull, 0xbef17824db47e503ull},
        {"planes", 1, {0, 0, 0, 0}, 0xb43bcd2dec44a1edull, 0xb9aa270c0e5df1ddull},
    };
    for (const Case& c : cases) {
        paint_canvas(11);
        palette->entries[5] = PaletteEntry{3, 9, 12};
        check(c);
    }
}

TEST_F(WriterGolden, SparseNoiseGivesTheSameFiles) {
    const Case cases[] = {
        {"MAG", 0, {0, 0, 639, 799}, 0xe7148b7618797200ull, 0x50df8a7fbb8e4738ull},
        {"ZPF", 0, {0, 0, 639, 799}, 0x071e4981a637aabdull, 0x94a1994271b49183ull},
        {"ZPF", 0, {0, 20, 639, 26}, 0x6244a67b80ce0706ull, 0x94a1994271b49183ull},
        {"MAG", 0, {0, 0, 100, 20}, 0x70efdfe07c0c1e08ull, 0x94a1994271b49183ull},
        {"MAKI", 1, {0, 0, 0, 0}, 0x93d5a9723b5e3ad8ull, 0x8f5a4829a4ca9e5dull},
    };
    for (const Case& c : cases) {
        paint_sparse_canvas(5);
        check(c);
    }
}

// The writers' work buffers are taken as the allocator gives them: whatever
// bytes they hold, the files come out the same.
TEST_F(WriterGolden, WorkBuffersOfAnyContentGiveTheSameFiles) {
    paint_canvas(11);
    const Area areas[] = {{0, 0, 639, 799}, {3, 5, 200, 77}};
    for (const char* writer : {"MAG", "ZPF"})
        for (const Area& a : areas) {
            const auto fill = [&](uint8_t mag_byte, uint8_t zpf_byte) {
                std::memset(formats.mag.pixels.get(), mag_byte, sizeof(MagPixels));
                std::memset(formats.zpf.record.get(), zpf_byte, zpf_record_buffer_size);
            };
            fill(0, 0);
            const uint64_t cleared = save(writer, a);
            fill(0xA5, 0x5A);
            EXPECT_EQ(save(writer, a), cleared) << writer << " area " << a.tx << "," << a.ty;
        }
}
