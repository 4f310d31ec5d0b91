// The cost of reaching plane memory: one dot through the charger, and a whole
// page filled in tile-write mode.
#include <benchmark/benchmark.h>

#include "display/screen.h"
#include "machine/machine_file.h"
#include "machine/pc98.h"

static void BM_pset(benchmark::State& state) {
    pc98::machine_attach_anonymous();
    int16_t x = 0, y = 0;
    for (auto _ : state) {
        pset(x, y, static_cast<int16_t>(x & 15));
        if (++x == 640) {
            x = 0;
            y = static_cast<int16_t>((y + 1) % 800);
        }
    }
    state.SetItemsProcessed(state.iterations());
    pc98::machine_detach();
}
BENCHMARK(BM_pset);

static void BM_tile_write_page_fill(benchmark::State& state) {
    pc98::machine_attach_anonymous();
    for (auto _ : state) {
        pc98::disable_interrupts();
        pc98::set_charger_mode_port_only(pc98::charger_tile_write);
        for (uint8_t tile : {0xFF, 0x00, 0xFF, 0x00}) pc98::write_tile_register(tile);
        for (uint16_t offset = 0; offset < pc98::plane_bytes; ++offset) pc98::plane_write(pc98::plane_segment_b, offset, 0);
        pc98::set_charger_mode_port_only(pc98::charger_off);
        pc98::enable_interrupts();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * pc98::plane_bytes * 4);
    pc98::machine_detach();
}
BENCHMARK(BM_tile_write_page_fill);
