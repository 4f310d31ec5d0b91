#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "machine/keyboard_bios.h"
#include "machine/pc98.h"
#include "machine/ports.h"
#include "machine/video_output.h"
#include "test_machine.h"

using namespace pc98;

class Devices : public MachineTest {};

TEST_F(Devices, ChargerReadModifyWritePaintsTileThroughMask) {
    machine->planes[0][0][5] = 0x0F;  // B plane: right half set
    machine->planes[0][3][5] = 0xF0;  // E plane: left half set
    set_charger_mode(charger_rmw);
    for (uint8_t tile : {0xFF, 0x00, 0xFF, 0x00}) write_tile_register(tile);  // colour 5
    plane_write(plane_segment_b, 5, 0x81);                                   // leftmost and rightmost dot
    set_charger_mode(charger_off);
    EXPECT_EQ(machine->planes[0][0][5], 0x8F);
    EXPECT_EQ(machine->planes[0][1][5], 0x00);
    EXPECT_EQ(machine->planes[0][2][5], 0x81);
    EXPECT_EQ(machine->planes[0][3][5], 0x70);
    EXPECT_EQ(bios_byte(bios_charger_mode), 0x00);
}

TEST_F(Devices, ChargerTileWriteStoresWholeTilesWhateverIsWritten) {
    select_draw_page(1);
    set_charger_mode_port_only(charger_tile_write);
    for (uint8_t tile : {0xAA, 0x55, 0x0F, 0xF0}) write_tile_register(tile);
    plane_write(plane_segment_g, 31999, 0x00);
    set_charger_mode_port_only(charger_off);
    EXPECT_EQ(machine->planes[1][0][31999], 0xAA);
    EXPECT_EQ(machine->planes[1][1][31999], 0x55);
    EXPECT_EQ(machine->planes[1][2][31999], 0x0F);
    EXPECT_EQ(machine->planes[1][3][31999], 0xF0);
    EXPECT_EQ(machine->planes[0][0][31999], 0x00) << "page 0 untouched";
    EXPECT_EQ(bios_byte(bios_charger_mode), 0x00) << "port-only mode writes leave the BIOS copy";
}

TEST_F(Devices, PlaneMemoryOutsideItsBytesIsNotReached) {
    plane_write(plane_segment_b, 32000, 0xFF);
    plane_write(0xC000, 0, 0xFF);
    EXPECT_EQ(plane_read(plane_segment_b, 32000), 0);
    EXPECT_EQ(machine->view_page, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(machine->planes[0][k][0], 0);
}

TEST_F(Devices, PaletteComponentsAboveFifteenAreHeldAtFifteen) {
    write_palette_register(3, 20, 15, 255);
    EXPECT_EQ(machine->palette.red[3], 15);
    EXPECT_EQ(machine->palette.green[3], 15);
    EXPECT_EQ(machine->palette.blue[3], 15);
    // The ports themselves clamp too, for any caller that writes them directly.
    port_out(port::palette_index, 4);
    port_out(port::palette_red, 16);
    port_out(port::palette_green, 7);
    EXPECT_EQ(machine->palette.red[4], 15);
    EXPECT_EQ(machine->palette.green[4], 7);
}

TEST_F(Devices, DisplayStartDecodesIntoTwoAreas) {
    struct Case { int16_t line; uint32_t start; uint16_t first, second; };
    for (Case c : {Case{0, 0, 400, 0}, Case{100, 4000, 300, 100}, Case{399, 15960, 1, 399}, Case{500, 4000, 300, 100}}) {
        set_display_start(c.line, 0);
        EXPECT_EQ(machine->gdc.areas[0].start_word, c.start) << "line " << c.line;
        EXPECT_EQ(machine->gdc.areas[0].lines, c.first) << "line " << c.line;
        EXPECT_EQ(machine->gdc.areas[1].start_word, 0u) << "line " << c.line;
        EXPECT_EQ(machine->gdc.areas[1].lines, c.second) << "line " << c.line;
    }
    set_bios_byte(bios_display_mode, 0x04);
    set_display_start(10, wide_display_flag());
    EXPECT_EQ(machine->gdc.areas[0].wide, 0x40);
    EXPECT_EQ(machine->gdc.areas[0].lines, 390) << "the wide flag does not change the count";
}

TEST_F(Devices, ScreenShowsLinesFromTheDisplayStartThenWraps) {
    for (int y = 0; y < 400; ++y) machine->planes[0][0][y * 80] = (y % 2) ? 0x80 : 0;  // odd lines: dot 0 colour 1
    machine->planes[0][3][120 * 80] = 0x80;                                              // line 120: colour 8 (or 9)
    set_graphics_display(display_on);
    set_display_start(120, 0);
    auto image = std::make_unique<ScreenImage>();
    render_screen(*machine, *image);
    EXPECT_EQ(image->index[0][0], 8) << "screen line 0 shows page line 120";
    EXPECT_EQ(image->index[1][0], 1) << "page line 121";
    EXPECT_EQ(image->index[279][0], 1) << "page line 399";
    EXPECT_EQ(image->index[280][0], 0) << "page line 0";
    EXPECT_EQ(image->index[399][0], 1) << "page line 119";
}

// The 4-bit lines the PNG writer takes are the dots' indices two a byte,
// through the display areas (and below them) as through the pages.
TEST_F(Devices, PackedLinesAreTheIndicesTwoDotsAByte) {
    std::mt19937 random(98);
    for (auto& page : machine->planes)
        for (auto& plane : page)
            for (uint8_t& byte : plane) byte = uint8_t(random());
    auto packed_indices = [](const uint8_t* indices) {
        std::vector<uint8_t> packed(screen_width / 2);
        for (int k = 0; k < screen_width / 2; ++k) packed[k] = uint8_t(indices[2 * k] << 4 | indices[2 * k + 1]);
        return packed;
    };
    uint8_t indices[screen_width];
    std::vector<uint8_t> packed(screen_width / 2);
    for (int page = 0; page < 2; ++page)
        for (int line : {0, 1, 217, 399}) {
            page_line_indices(*machine, page, line, indices);
            page_line_packed(*machine, page, line, packed.data());
            EXPECT_EQ(packed, packed_indices(indices)) << "page " << page << " line " << line;
        }
    select_view_page(1);
    set_display_start(301, 0);
    machine->gdc.areas[1].lines = 20;  // the screen below both areas shows nothing
    for (int y : {0, 98, 99, 100, 118, 119, 120, 399}) {
        screen_line_indices(*machine, y, indices);
        screen_line_packed(*machine, y, packed.data());
        EXPECT_EQ(packed, packed_indices(indices)) << "screen line " << y;
    }
    screen_line_packed(*machine, 200, packed.data());
    EXPECT_EQ(packed, std::vector<uint8_t>(screen_width / 2, 0));
}

TEST_F(Devices, ScreenIsBlackWhileTheDisplayIsOffAndShowsTheViewPage) {
    write_palette_register(15, 15, 15, 15);
    for (int k = 0; k < 4; ++k) machine->planes[1][k][0] = 0x80;
    auto image = std::make_unique<ScreenImage>();
    select_view_page(1);
    render_screen(*machine, *image);
    EXPECT_EQ(image->rgb[0][0][0], 0) << "display off";
    set_graphics_display(display_on);
    render_screen(*machine, *image);
    EXPECT_EQ(image->index[0][0], 15);
    EXPECT_EQ(image->rgb[0][0][0], 255);
    select_view_page(0);
    render_screen(*machine, *image);
    EXPECT_EQ(image->index[0][0], 0);
}

TEST_F(Devices, VsyncWaitsForTheStartOfTheNextRetrace) {
    wait_vsync();
    uint64_t first = clock.now;
    EXPECT_TRUE(in_retrace(first));
    EXPECT_EQ(first % frame_ns, frame_ns - retrace_ns) << "returns at the very start";
    wait_vsync();
    EXPECT_EQ(clock.now - first, frame_ns) << "two calls are one frame apart";
    clock.now += 1000;  // inside the retrace
    wait_vsync();
    EXPECT_EQ(clock.now - first, 2 * frame_ns);
}

TEST_F(Devices, KeyGroupsAndTheKeyBuffer) {
    press_key(key::up);
    EXPECT_EQ(read_key_group(7), 0x04);
    release_key(key::up);
    EXPECT_EQ(read_key_group(7), 0x00);
    hold_key_for(key::esc, 50'000'000);
    clock.now += 200'000'000;  // the program looked elsewhere meanwhile
    EXPECT_EQ(read_key_group(0), 0x01) << "the hold starts at the first look at the group";
    clock.now += 49'999'999;
    EXPECT_EQ(read_key_group(0), 0x01);
    clock.now += 1;
    EXPECT_EQ(read_key_group(0), 0x00) << "a terminal key is held only for a while";
    hold_key_for(key::down, 50'000'000);
    release_held_keys();
    EXPECT_EQ(read_key_group(7), 0x00) << "released before anyone looked";

    EXPECT_FALSE(key_waiting());
    for (int i = 0; i < key_buffer_size - 1; ++i) EXPECT_TRUE(push_key(static_cast<uint16_t>(0x1E61 + i)));
    EXPECT_FALSE(push_key(0x1111)) << "a full buffer drops the key";
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x1E61);
    init_keyboard();
    EXPECT_FALSE(key_waiting());
}

// The window and the terminal feed the key buffer at the same time: every key
// a feeder put in comes out once, and nothing else does.
TEST_F(Devices, TwoFeedersAtOnceKeepTheKeyBufferWhole) {
    constexpr int keys_per_feeder = 1'000'000;
    std::atomic<bool> go{false};
    std::atomic<int> feeders_done{0};
    Machine* const shared = machine;  // each thread has a machine of its own: the feeders take this one
    auto feed = [&] {
        machine = shared;
        while (!go) std::this_thread::yield();
        for (int in = 0; in < keys_per_feeder;) {
            if (push_key(static_cast<uint16_t>(in))) ++in;
            else std::this_thread::yield();  // full: wait for the reader
        }
        ++feeders_done;
    };
    std::thread a(feed), b(feed);
    go = true;
    int read = 0;
    // A ring whose tail went back would give keys without end: stop counting then.
    while ((feeders_done < 2 || key_waiting()) && read <= 2 * keys_per_feeder) {
        if (!key_waiting()) continue;
        read_key();
        ++read;
    }
    a.join();
    b.join();
    EXPECT_EQ(read, 2 * keys_per_feeder) << "keys lost from the ring, or keys that never went in";
}

TEST_F(Devices, BlockMovesStayInsidePlaneMemoryAndGoThroughTheCharger) {
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    select_draw_page(1);
    plane_write_block(plane_segment_r, 31990, bytes, 20);
    EXPECT_EQ(machine->planes[1][1][31990], 1);
    EXPECT_EQ(machine->planes[1][1][31999], 10) << "the last byte inside";
    EXPECT_EQ(machine->planes[1][2][0], 0) << "nothing past the plane";
    uint8_t back[20];
    std::memset(back, 0xEE, sizeof back);
    plane_read_block(plane_segment_r, 31990, back, 20);
    EXPECT_EQ(back[9], 10);
    EXPECT_EQ(back[10], 0) << "bytes past the plane read as 0";
    EXPECT_EQ(back[19], 0);

    set_charger_mode_port_only(charger_tile_write);
    for (uint8_t tile : {0x11, 0x22, 0x33, 0x44}) write_tile_register(tile);
    plane_write_block(plane_segment_b, 0, bytes, 2);
    set_charger_mode_port_only(charger_off);
    EXPECT_EQ(machine->planes[1][3][1], 0x44) << "with the charger on, every byte is a charger write";
}

// The tiled run against the single calls it stands for, on random rows in
// every charger mode (planes disabled too), from any place in the tile
// sequence, past the end of plane memory and on a segment that is no plane.
TEST_F(Devices, TiledRunLeavesTheMachineAsSingleWritesDo) {
    std::mt19937 random(7);
    const uint8_t modes[] = {charger_off, charger_tile_write, charger_rmw, 0x85, 0xCA, 0x40};
    const uint16_t segments[] = {plane_segment_b, plane_segment_g, plane_segment_e, 0xC000};
    for (int round = 0; round < 200; ++round) {
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < plane_bytes; i += 97) machine->planes[p][k][i] = uint8_t(random());
        select_draw_page(uint8_t(round & 1));
        set_charger_mode_port_only(modes[round % 6]);
        for (int t = 0, n = int(random() % 4); t < n; ++t) write_tile_register(uint8_t(random()));
        const uint16_t segment = segments[(round / 6) % 4];
        const uint32_t count = 1 + random() % 100;
        const uint16_t offset = round % 5 == 0 ? uint16_t(plane_bytes - 40) : uint16_t(random() % plane_bytes);
        const bool bios_tiles = round % 3 == 0;
        std::vector<uint8_t> tiles(4 * count), values(count);
        for (auto& b : tiles) b = uint8_t(random());
        for (auto& b : values) b = uint8_t(random());

        auto single = std::make_unique<Machine>();
        std::memcpy(static_cast<void*>(single.get()), machine, sizeof(Machine));
        Machine* run_machine = machine;
        machine = single.get();
        for (uint32_t i = 0; i < count; ++i) {
            for (int j = 0; j < 4; ++j) {
                write_tile_register(tiles[4 * i + j]);
                if (bios_tiles) set_bios_byte(uint16_t(bios_tile_b + j), tiles[4 * i + j]);
            }
            plane_write(segment, uint16_t(offset + i), values[i]);
        }
        machine = run_machine;
        plane_write_tiled_run(segment, offset, tiles.data(), values.data(), count, bios_tiles);
        ASSERT_EQ(std::memcmp(machine, single.get(), sizeof(Machine)), 0)
            << "round " << round << " mode " << int(modes[round % 6]) << " offset " << offset;
    }
}
