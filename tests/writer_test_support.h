// Test support for the writers: a machine with USER unset, the canvases the
// round trips save, the canvas read back dot by dot, a checksum for golden
// files, a save run against a small file-size limit (a full disk) and the
// failed saves that must leave the older file.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "mag_test_support.h"
#include "machine/far_heap.h"

enum class Canvas { random, flat, striped, dithered, scene };
constexpr Canvas all_canvases[] = {Canvas::random, Canvas::flat, Canvas::striped, Canvas::dithered, Canvas::scene};

inline const char* canvas_name(Canvas canvas) {
    switch (canvas) {
    case Canvas::random: return "random";
    case Canvas::flat: return "flat";
    case Canvas::striped: return "striped";
    case Canvas::dithered: return "dithered";
    default: return "scene";
    }
}

// Dot (x, y) of the 800-line canvas: lines 400..799 on the page that is not draw_page.
inline int canvas_dot(int x, int y) { return page_dot(y < 400 ? draw_page : 1 - draw_page, x, y % 400); }
inline void set_canvas_dot(int x, int y, int colour) {
    set_page_dot(y < 400 ? draw_page : 1 - draw_page, x, y % 400, colour);
}

// Both pages painted: noise; one colour; vertical stripes of odd widths
// that shift every few lines; a two-colour checkerboard dither with a
// gradient of density; a scene of bands, a disc and a patch of noise.
inline void paint_canvas(Canvas canvas, uint32_t seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 640; ++x) {
            int colour = 0;
            switch (canvas) {
            case Canvas::random: colour = int(random() & 15); break;
            case Canvas::flat: colour = int(seed % 16); break;
            case Canvas::striped: colour = ((x + y / 5) / 3 + int(seed)) % 16; break;
            case Canvas::dithered: colour = ((x + y) % 2 == 0 || (x * 7 + y * 3) % 640 < x) ? 4 : 12; break;
            case Canvas::scene: {
                int dx = x - 420, dy = y - 300;
                colour = 1 + y / 100;
                if (dx * dx + dy * dy < 150 * 150) colour = 14;
                if (x > 60 && x < 220 && y > 500 && y < 600) colour = int(random() % 3) + 8;
                break;
            }
            }
            set_canvas_dot(x, y, colour);
        }
}

inline std::vector<uint8_t> canvas_dots() {
    std::vector<uint8_t> dots(640 * 800);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 640; ++x) dots[size_t(y) * 640 + x] = uint8_t(canvas_dot(x, y));
    return dots;
}

// FNV-1a, 64 bits.
inline uint64_t checksum(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

// The save run with files limited to `bytes`: writes beyond fail as on a full disk.
template <typename Save>
int save_with_file_limit(rlim_t bytes, Save save) {
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    struct rlimit small = {bytes, limit.rlim_max};
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int result = save();
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler);
    return result;
}

class WriterTest : public MagMachineTest {
protected:
    void SetUp() override {
        MagMachineTest::SetUp();
        pc98::far_heap_reset();
        if (const char* user = std::getenv("USER")) saved_user = user, had_user = true;
        unsetenv("USER");
    }
    void TearDown() override {
        if (had_user) setenv("USER", saved_user.c_str(), 1);
        else unsetenv("USER");
        MagMachineTest::TearDown();
    }
    // The file `save` makes of each canvas, painted with seed 7, has the
    // size and checksum given: a change of the writer's output shows here.
    struct FixedFile {
        Canvas canvas;
        size_t size;
        uint64_t checksum;
    };
    template <typename Save>
    void expect_fixed_files(std::initializer_list<FixedFile> files, Save save) {
        for (const FixedFile& f : files) {
            paint_canvas(f.canvas, 7);
            std::vector<uint8_t> file = save();
            EXPECT_EQ(file.size(), f.size) << canvas_name(f.canvas);
            EXPECT_EQ(::checksum(file), f.checksum) << canvas_name(f.canvas);
        }
    }

    // A save that cannot have each of its first `buffers` buffers, one whose
    // file cannot be created and one whose writes fail part of the way (the
    // canvas painted so that the file needs more than 3000 bytes): each
    // returns -1 with the system's message, the older file stays as it was
    // and every buffer taken is given back. `save` saves to the path given.
    template <typename Save>
    void expect_failed_saves_keep_the_older_file(const std::string& name, int buffers, Save save) {
        const std::vector<uint8_t> older = {'o', 'l', 'd'};
        write_file(path(name), older);
        uint32_t heap = pc98::far_heap_available();
        for (int nth = 1; nth <= buffers; ++nth) {
            clear_output();
            pc98::far_heap_fail_on(nth);
            EXPECT_EQ(save(path(name)), -1) << nth;
            pc98::far_heap_fail_on(0);
            EXPECT_EQ(output().rfind("メモリが確保できません\n", 0), 0u) << nth;
            EXPECT_EQ(read_file(path(name)), older) << nth;
            EXPECT_EQ(pc98::far_heap_available(), heap) << nth << ": every buffer taken was released";
        }

        clear_output();
        EXPECT_EQ(save(path("NO/" + name)), -1);
        EXPECT_EQ(output(), "ファイル " + path("NO/" + name) + " がオープンできません\n");

        clear_output();
        EXPECT_EQ(save_with_file_limit(3000, [&] { return save(path(name)); }), -1);
        EXPECT_EQ(output(), "ファイルの書き込みに失敗しました\n");
        EXPECT_EQ(read_file(path(name)), older);
        EXPECT_EQ(pc98::far_heap_available(), heap);
    }

    std::string saved_user;
    bool had_user = false;
};
