// The cost of the graphics library's larger shapes: a filled box over the
// whole screen, a filled circle of radius 200, and paint over most of the
// screen and over an open one.
#include <benchmark/benchmark.h>

#include "display/drawing.h"
#include "machine/far_heap.h"
#include "machine/machine_file.h"
#include "machine/pc98.h"

namespace {

// A machine of its own with the library set up, for the length of one benchmark.
struct LibraryMachine {
    LibraryMachine() {
        pc98::machine_attach_anonymous();
        pc98::far_heap_reset();
        init_graphics_library();
        pc98::select_draw_page(0);
    }
    ~LibraryMachine() {
        release_graphics_library();
        pc98::machine_detach();
    }
};

void BM_fill_box_whole_screen(benchmark::State& state) {
    LibraryMachine m;
    int16_t colour = 0;
    for (auto _ : state) {
        fill_box(0, 0, 639, 399, colour);
        colour = static_cast<int16_t>((colour + 1) & 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 640 * 400);
}
BENCHMARK(BM_fill_box_whole_screen);

void BM_fill_circle_radius_200(benchmark::State& state) {
    LibraryMachine m;
    int16_t colour = 0;
    for (auto _ : state) {
        fill_circle(320, 200, 200, colour);
        colour = static_cast<int16_t>((colour + 1) & 15);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_fill_circle_radius_200);

// Paint inside a frame a few dots in from the screen's edge, with a few
// obstacles so that the fill has to go round them.
void BM_paint_most_of_the_screen(benchmark::State& state) {
    LibraryMachine m;
    for (auto _ : state) {
        state.PauseTiming();
        fill_box(0, 0, 639, 399, 0);
        draw_box(4, 4, 635, 395, 15);
        for (int16_t i = 0; i < 8; ++i) draw_circle(static_cast<int16_t>(60 + 70 * i), 200, 25, 15);
        state.ResumeTiming();
        paint(320, 100, 4, 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 632 * 392);
}
BENCHMARK(BM_paint_most_of_the_screen);

// Paint of a screen with nothing on it: one area of 640 x 400 dots.
void BM_paint_open_screen(benchmark::State& state) {
    LibraryMachine m;
    for (auto _ : state) {
        state.PauseTiming();
        fill_box(0, 0, 639, 399, 0);
        state.ResumeTiming();
        paint(320, 200, 4, 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 640 * 400);
}
BENCHMARK(BM_paint_open_screen);

}  // namespace
