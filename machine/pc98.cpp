#include "machine/pc98.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/monitor_hooks.h"
#include "machine/ports.h"

namespace pc98 {

const uint16_t plane_segments[4] = {plane_segment_b, plane_segment_r, plane_segment_g, plane_segment_e};

namespace {

// Of the thread's machine, as `machine` is.
constinit thread_local bool interrupts_on = true;
constinit thread_local ScreenShownHook screen_shown_hook = nullptr;

#if defined(__SSE2__)
// The tiles of sixteen bytes, four a byte, as four vectors: tile q of byte j
// in byte j of out[q].
void split_tiles(const uint8_t* tiles, __m128i out[4]) {
    const auto load = [tiles](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(tiles + 16 * n)); };
    const __m128i a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3);
    // Each step interleaves, until a tile's bytes stand together in order.
    const __m128i t0 = _mm_unpacklo_epi8(a0, a1), t1 = _mm_unpackhi_epi8(a0, a1);
    const __m128i t2 = _mm_unpacklo_epi8(a2, a3), t3 = _mm_unpackhi_epi8(a2, a3);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
    const __m128i v0 = _mm_unpacklo_epi8(u0, u1), v1 = _mm_unpackhi_epi8(u0, u1);
    const __m128i v2 = _mm_unpacklo_epi8(u2, u3), v3 = _mm_unpackhi_epi8(u2, u3);
    out[0] = _mm_unpacklo_epi64(v0, v2);
    out[1] = _mm_unpackhi_epi64(v0, v2);
    out[2] = _mm_unpacklo_epi64(v1, v3);
    out[3] = _mm_unpackhi_epi64(v1, v3);
}
#endif

int plane_of(uint16_t segment) {
    switch (segment) {
    case plane_segment_b: return 0;
    case plane_segment_r: return 1;
    case plane_segment_g: return 2;
    case plane_segment_e: return 3;
    default: return -1;
    }
}

constexpr uint8_t charger_enabled = 0x80;  // bit 7 of the mode: charger on
constexpr uint8_t charger_rmw_bit = 0x40;  // bit 6: read-modify-write, else tile write

}  // namespace

void plane_write(uint16_t segment, uint16_t offset, uint8_t value) {
    int plane = plane_of(segment);
    if (plane < 0 || offset >= plane_bytes) return;
    note_plane_write();
    auto& page = machine->planes[machine->access_page & 1];
    const Charger& ch = machine->charger;
    if (!(ch.mode & charger_enabled)) {
        page[plane][offset] = value;
        return;
    }
    // With the charger on, one write reaches every enabled plane (a set bit
    // 0..3 of the mode disables that plane), whichever plane segment it names.
    for (int k = 0; k < plane_count; ++k) {
        if (ch.mode & (1 << k)) continue;
        uint8_t& byte = page[k][offset];
        if (ch.mode & charger_rmw_bit)
            byte = static_cast<uint8_t>((byte & ~value) | (ch.tiles[k] & value));
        else
            byte = ch.tiles[k];
    }
}

uint8_t plane_read(uint16_t segment, uint16_t offset) {
    int plane = plane_of(segment);
    if (plane < 0 || offset >= plane_bytes) return 0;
    // unverified: reads with the charger on return the plane byte, not a compare result.
    return machine->planes[machine->access_page & 1][plane][offset];
}

void plane_write_block(uint16_t segment, uint16_t offset, const uint8_t* bytes, uint32_t count) {
    int plane = plane_of(segment);
    if (plane < 0 || offset >= plane_bytes) return;
    const uint32_t inside = count < uint32_t(plane_bytes - offset) ? count : uint32_t(plane_bytes - offset);
    if (inside) note_plane_write();
    if (machine->charger.mode & charger_enabled) {
        for (uint32_t i = 0; i < inside; ++i) plane_write(segment, static_cast<uint16_t>(offset + i), bytes[i]);
        return;
    }
    std::memcpy(&machine->planes[machine->access_page & 1][plane][offset], bytes, inside);
}

void plane_write_tiled_run(uint16_t segment, uint16_t offset, const uint8_t* tiles, const uint8_t* values,
                           uint32_t count, bool bios_tiles) {
    if (count == 0) return;
    Charger& ch = machine->charger;
    // Every byte's four tile writes bring the tile sequence back to where it
    // started; tile j of a group lands in register (start + j) mod 4.
    const int start = ch.tile_next;
    const int plane = plane_of(segment);
    const uint32_t room = plane < 0 || offset >= plane_bytes ? 0 : uint32_t(plane_bytes - offset);
    const uint32_t inside = count < room ? count : room;
    if (inside) note_plane_write();
    auto& page = machine->planes[machine->access_page & 1];
    if (!(ch.mode & charger_enabled)) {
        if (inside) std::memcpy(&page[plane][offset], values, inside);
    } else {
        const bool rmw = ch.mode & charger_rmw_bit;
        uint32_t i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time: their 64 tiles turned into one vector of
        // each tile's sixteen, then each plane's bytes in one (masked) store.
        for (; i + 16 <= inside; i += 16) {
            __m128i tile_of[4];
            split_tiles(tiles + 4 * i, tile_of);
            const __m128i masks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
            for (int k = 0; k < plane_count; ++k) {
                if (ch.mode & (1 << k)) continue;
                auto* bytes = reinterpret_cast<__m128i*>(&page[k][offset + i]);
                __m128i tile = tile_of[(k - start) & 3];
                if (rmw) tile = _mm_or_si128(_mm_andnot_si128(masks, _mm_loadu_si128(bytes)), _mm_and_si128(tile, masks));
                _mm_storeu_si128(bytes, tile);
            }
        }
#endif
        for (int k = 0; k < plane_count; ++k) {
            if (ch.mode & (1 << k)) continue;
            const uint8_t* tile = tiles + ((k - start) & 3);
            uint8_t* bytes = &page[k][offset];
            for (uint32_t j = i; j < inside; ++j)
                bytes[j] = rmw ? static_cast<uint8_t>((bytes[j] & ~values[j]) | (tile[4 * j] & values[j])) : tile[4 * j];
        }
    }
    const uint8_t* last = tiles + 4 * size_t(count - 1);
    for (int j = 0; j < 4; ++j) {
        ch.tiles[(start + j) & 3] = last[j];
        if (bios_tiles) set_bios_byte(static_cast<uint16_t>(bios_tile_b + j), last[j]);
    }
}

void plane_read_block(uint16_t segment, uint16_t offset, uint8_t* bytes, uint32_t count) {
    int plane = plane_of(segment);
    uint32_t inside = 0;
    if (plane >= 0 && offset < plane_bytes) {
        inside = count < uint32_t(plane_bytes - offset) ? count : uint32_t(plane_bytes - offset);
        std::memcpy(bytes, &machine->planes[machine->access_page & 1][plane][offset], inside);
    }
    std::memset(bytes + inside, 0, count - inside);
}

void select_view_page(uint8_t page) { port_out(port::view_page, page); }
void select_draw_page(uint8_t page) { port_out(port::access_page, page); }
void set_graphics_display(uint8_t command) { port_out(port::gdc_command, command); }
void set_text_display() { port_out(port::text_command, 0x0D); }

void write_palette_register(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    port_out(port::palette_index, index);
    port_out(port::palette_green, green > 15 ? 15 : green);
    port_out(port::palette_red, red > 15 ? 15 : red);
    port_out(port::palette_blue, blue > 15 ? 15 : blue);
}

void wait_vsync() {
    // Poll the status port as the hardware is polled, sleeping until the
    // clock's next edge instead of spinning.
    Clock& c = clock();
    while (port_in(port::gdc_status) & gdc_status_retrace) c.sleep_until_ns(next_retrace_end(c.now_ns()));
    while (!(port_in(port::gdc_status) & gdc_status_retrace)) c.sleep_until_ns(next_retrace_start(c.now_ns()));
}

void set_charger_mode(uint8_t mode) {
    set_bios_byte(bios_charger_mode, mode);
    set_charger_mode_port_only(mode);
}

void set_charger_mode_port_only(uint8_t mode) { port_out(port::charger_mode, mode); }
void write_tile_register(uint8_t value) { port_out(port::charger_tile, value); }

void set_display_start(int16_t line, uint8_t wide_flag) {
    int l = line % 400;
    if (l < 0) l += 400;
    Clock& c = clock();
    while (!(port_in(port::gdc_status) & gdc_status_retrace)) c.sleep_until_ns(next_retrace_start(c.now_ns()));
    const int first = l * 40, first_lines = (400 - l) * 16, second_lines = l * 16;
    const uint8_t params[8] = {
        static_cast<uint8_t>(first % 256),        static_cast<uint8_t>(first / 256),
        static_cast<uint8_t>(first_lines % 256),  static_cast<uint8_t>(first_lines / 256 + wide_flag),
        0,                                        0,
        static_cast<uint8_t>(second_lines % 256), static_cast<uint8_t>(second_lines / 256 + wide_flag),
    };
    port_out(port::gdc_command, 0x70);
    for (uint8_t p : params) port_out(port::gdc_param, p);
}

uint8_t wide_display_flag() { return (bios_byte(bios_display_mode) & 0x04) ? 0x40 : 0; }

uint8_t bios_byte(uint16_t address) {
    if (address < bios_data_first || address >= bios_data_first + bios_data_bytes) return 0;
    return machine->bios_data[address - bios_data_first];
}

void set_bios_byte(uint16_t address, uint8_t value) {
    if (address < bios_data_first || address >= bios_data_first + bios_data_bytes) return;
    machine->bios_data[address - bios_data_first] = value;
}

void disable_interrupts() { interrupts_on = false; }
void enable_interrupts() { interrupts_on = true; }
bool interrupts_enabled() { return interrupts_on; }

constinit thread_local bool view_page_watched = false;

ScreenShownHook set_screen_shown_hook(ScreenShownHook hook) {
    view_page_watched = hook != nullptr;
    return std::exchange(screen_shown_hook, hook);
}

void notify_display_on() {
    view_page_watched = false;
    if (screen_shown_hook) screen_shown_hook();
}

void watched_plane_write(bool view_page) {
    if (!view_page && ((machine->access_page ^ machine->view_page) & 1) != 0) return;
    view_page_watched = false;
    if (screen_shown_hook) screen_shown_hook();
}

}  // namespace pc98
