// The keyboard BIOS (call 18h) over the machine's key state, and the host
// side that feeds it (the monitor window, the terminal).
#pragma once

#include <cstdint>

namespace pc98 {

// PC-9801 key codes used by the system (group = code / 8, bit = code % 8).
namespace key {
constexpr uint8_t esc = 0x00;
constexpr uint8_t ret = 0x1C;
constexpr uint8_t space = 0x34;
constexpr uint8_t up = 0x3A;
constexpr uint8_t left = 0x3B;
constexpr uint8_t right = 0x3C;
constexpr uint8_t down = 0x3D;
constexpr uint8_t keypad_8 = 0x43;
constexpr uint8_t keypad_2 = 0x4B;
}  // namespace key

uint16_t read_key();              // 00h: waits for a key, takes it (code << 8 | character)
bool key_waiting();               // 01h
void init_keyboard();             // 03h: empties the key buffer
uint8_t read_key_group(uint8_t group);  // 04h: a bit for every held key of the group

// Host side.
void press_key(uint8_t code);
void release_key(uint8_t code);
void hold_key_for(uint8_t code, uint64_t ns);  // held for that long from the next look at its group
void release_held_keys();  // ends every hold_key_for, looked at or not
// Ends a hold_key_for(code, ns) that no look at its group has started yet,
// so that a key nobody looked at is not seen much later by another program.
void withdraw_unstarted_hold(uint8_t code, uint64_t ns);
bool push_key(uint16_t entry);                 // false when the buffer is full

// Called by the BIOS calls before they look at the key state, so a host
// feeder (the terminal) can bring in what was typed.
using KeyboardPoll = void (*)();
void set_keyboard_poll(KeyboardPoll poll);

}  // namespace pc98
