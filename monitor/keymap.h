// The host's keys in the window as PC-9801 keys. Keys are taken by their
// place on the keyboard (SDL scancodes), so the JIS keyboard of a Japanese
// host maps one to one onto the PC-9801's, and a US keyboard gives each
// PC-9801 key the key in the same place. docs/keys.md has the table.
#pragma once

#include <SDL2/SDL_scancode.h>

// The PC-9801 key code of a host key, or -1 for keys the machine does not get.
int pc98_key_code(SDL_Scancode scancode);

// Modifier keys put nothing into the key buffer, they only change what the
// other keys type.
bool pc98_modifier_key(int code);
