// Benchmark support: a machine of the benchmark's own and the 640 x 400
// pictures the format benchmarks time. Every benchmark reports both the
// wall time ("Time") and the CPU time of the process ("CPU"); a save's wall
// time includes flushing the file to the disk before its rename.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/output.h"
#include "palette/palette.h"
#include "machine/dos_files.h"
#include "machine/machine.h"
#include "machine/machine_file.h"

// A machine, a palette and a directory of the benchmark's own; messages go nowhere.
struct BenchMachine {
    BenchMachine() {
        pc98::machine_attach_anonymous();
        palette = &block;
        set_default_palette();
        nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
        echo_fd = nul_fd;
        char templ[] = "/tmp/zpx-bench-XXXXXX";
        dir = mkdtemp(templ);
    }
    ~BenchMachine() {
        std::system(("rm -rf '" + dir + "'").c_str());
        pc98::dos_close(nul_fd);
        echo_fd = 1;
        palette = nullptr;
        pc98::machine_detach();
    }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;
    PaletteBlock block{};
    std::string dir;
};

// The CPU time this thread has spent in user space, in milliseconds.
inline double user_ms() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec) * 1e3 + double(usage.ru_utime.tv_usec) / 1e3;
}

// Runs `save` once an iteration and adds the counter "user_ms", a save's CPU
// time in user space alone: the process's CPU time ("CPU") adds the kernel's
// work for the file (creating, writing, flushing it to the disk, renaming it
// over the older one), which on a virtual machine is much of a save's cost.
template <typename Save>
void time_saves(benchmark::State& state, Save save) {
    const double start = user_ms();
    for (auto _ : state) benchmark::DoNotOptimize(save());
    state.counters["user_ms"] = (user_ms() - start) / double(state.iterations());
}

// A typical picture (flat areas, edges and a patch of detail) and the worst
// case for the coders, dots without any repeats.
enum Picture { typical = 0, no_repeats = 1 };

inline const char* picture_label(int64_t picture) { return picture == typical ? "typical" : "no repeats"; }

// The picture's dots, 640 x 400, one colour a byte.
inline std::vector<uint8_t> picture_dots(Picture picture) {
    std::mt19937 random(3);
    std::vector<uint8_t> dots(640 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            int colour;
            if (picture == no_repeats) {
                colour = int(random() & 15);
            } else {
                int dx = x - 420, dy = y - 150;
                colour = y < 250 ? 1 + y / 50 : 7;                       // sky bands, ground
                if (dx * dx + dy * dy < 90 * 90) colour = 14;             // a disc
                if (x > 60 && x < 220 && y > 280 && y < 360) colour = int(random() % 3) + 8;  // detail
            }
            dots[size_t(y) * 640 + x] = uint8_t(colour);
        }
    return dots;
}

inline void set_dot(int x, int y, int colour) {
    int offset = y * 80 + x / 8, bit = 0x80 >> (x % 8);
    for (int p = 0; p < 4; ++p) {
        uint8_t& byte = pc98::machine->planes[0][p][offset];
        byte = uint8_t((colour >> p) & 1 ? byte | bit : byte & ~bit);
    }
}

// Page 0 painted with 640 x 400 dots.
inline void paint_page(const std::vector<uint8_t>& dots) {
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) set_dot(x, y, dots[size_t(y) * 640 + x]);
}
