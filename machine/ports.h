// I/O ports of the machine. Address decoding lives here, in one table; each
// device model shows the side effects of its reads and writes in one switch.
#pragma once

#include <cstdint>

namespace pc98 {

namespace port {
constexpr uint16_t text_command = 0x62;      // text display controller command
constexpr uint16_t charger_mode = 0x7C;      // graphic charger mode
constexpr uint16_t charger_tile = 0x7E;      // graphic charger tile registers
constexpr uint16_t gdc_param = 0xA0;         // write: parameter; read: status
constexpr uint16_t gdc_status = 0xA0;
constexpr uint16_t gdc_command = 0xA2;       // graphics display controller command
constexpr uint16_t view_page = 0xA4;         // page shown
constexpr uint16_t access_page = 0xA6;       // page plane memory addresses
constexpr uint16_t palette_index = 0xA8;
constexpr uint16_t palette_green = 0xAA;
constexpr uint16_t palette_red = 0xAC;
constexpr uint16_t palette_blue = 0xAE;
}  // namespace port

constexpr uint8_t gdc_status_retrace = 0x20;  // bit 5 of A0h: vertical retrace in progress

void port_out(uint16_t address, uint8_t value);
uint8_t port_in(uint16_t address);

}  // namespace pc98
