// Address decoding and the port side of each device. Every side effect of a
// port read or write is in the device's switch below.
#include "machine/ports.h"

#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/monitor_hooks.h"

namespace pc98 {

namespace {

// Graphics display controller: commands on A2h, parameters on A0h, status on A0h.
constexpr uint8_t gdc_command_scroll = 0x70;
constexpr uint8_t gdc_status_fifo_empty = 0x04;

void decode_display_areas(DisplayController& gdc) {
    for (int i = 0; i < 2; ++i) {
        const uint8_t* p = gdc.params + 4 * i;
        DisplayArea& area = gdc.areas[i];
        area.start_word = p[0] | (p[1] << 8) | ((p[2] & 0x03) << 16);
        area.lines = static_cast<uint16_t>(((p[2] | (p[3] << 8)) >> 4) & 0x3FF);
        area.wide = p[3] & 0x40;
    }
}

void gdc_write(uint16_t address, uint8_t value) {
    DisplayController& gdc = machine->gdc;
    switch (address) {
    case port::gdc_command:
        gdc.command = value;
        gdc.param_count = 0;
        if (value == 0x0D || value == 0x0C) {
            bool was_on = gdc.display_on;
            gdc.display_on = value == 0x0D;
            if (gdc.display_on && !was_on) notify_display_on();
        }
        break;
    case port::gdc_param:
        // unverified: parameters of commands other than scroll are ignored.
        if (gdc.command == gdc_command_scroll && gdc.param_count < 8) {
            gdc.params[gdc.param_count++] = value;
            if (gdc.param_count == 8) decode_display_areas(gdc);
        }
        break;
    }
}

uint8_t gdc_read(uint16_t address) {
    switch (address) {
    case port::gdc_status:
        return gdc_status_fifo_empty | (in_retrace(clock().now_ns()) ? gdc_status_retrace : 0);
    default:
        return 0xFF;
    }
}

// Analog palette: the index port, then green, red, blue of that entry.
void palette_write(uint16_t address, uint8_t value) {
    PaletteRegisters& pal = machine->palette;
    uint8_t component = value > 15 ? 15 : value;
    switch (address) {
    case port::palette_index: pal.index = value & 0x0F; break;
    case port::palette_green: pal.green[pal.index] = component; break;
    case port::palette_red: pal.red[pal.index] = component; break;
    case port::palette_blue: pal.blue[pal.index] = component; break;
    }
}

// Graphic charger: a mode write starts the tile sequence again at plane B.
void charger_write(uint16_t address, uint8_t value) {
    Charger& ch = machine->charger;
    switch (address) {
    case port::charger_mode:
        ch.mode = value;
        ch.tile_next = 0;
        break;
    case port::charger_tile:
        ch.tiles[ch.tile_next] = value;
        ch.tile_next = (ch.tile_next + 1) & 3;
        break;
    }
}

void page_write(uint16_t address, uint8_t value) {
    switch (address) {
    case port::view_page: machine->view_page = value & 1; break;
    case port::access_page: machine->access_page = value & 1; break;
    }
}

void text_write(uint16_t, uint8_t value) {
    TextController& text = machine->text;
    text.command = value;
    if (value == 0x0D) text.display_on = 1;
    if (value == 0x0C) text.display_on = 0;
}

struct PortRoute {
    uint16_t address;
    void (*write)(uint16_t, uint8_t);
    uint8_t (*read)(uint16_t);
};

const PortRoute routes[] = {
    {port::text_command, text_write, nullptr},
    {port::charger_mode, charger_write, nullptr},
    {port::charger_tile, charger_write, nullptr},
    {port::gdc_param, gdc_write, gdc_read},
    {port::gdc_command, gdc_write, nullptr},
    {port::view_page, page_write, nullptr},
    {port::access_page, page_write, nullptr},
    {port::palette_index, palette_write, nullptr},
    {port::palette_green, palette_write, nullptr},
    {port::palette_red, palette_write, nullptr},
    {port::palette_blue, palette_write, nullptr},
};

const PortRoute* route(uint16_t address) {
    for (const PortRoute& r : routes)
        if (r.address == address) return &r;
    return nullptr;
}

}  // namespace

void port_out(uint16_t address, uint8_t value) {
    if (const PortRoute* r = route(address); r && r->write) r->write(address, value);
}

uint8_t port_in(uint16_t address) {
    if (const PortRoute* r = route(address); r && r->read) return r->read(address);
    return 0xFF;  // an open bus
}

}  // namespace pc98
