// The 16 palette colours in files of their own, without a picture: .RGB (48
// bytes of red, green, blue), .ALG (48 words of hue, saturation and value in
// two blocks of eight entries) and .PAL (16 text lines "entry red green
// blue"). None of them holds the tone.
#pragma once

#include <cstdint>

// Entries in the order the .ALG blocks hold them: the first eight for the
// first three blocks, the last eight for the other three.
extern const uint8_t alg_entry_order[16];

// Each takes a path with its extension already set and returns 0, or -1
// after a message. The readers set every entry through set_palette_entry.
int load_rgb_file(const char* path);
int save_rgb_file(const char* path);
int load_alg_file(const char* path);
int save_alg_file(const char* path);
int load_pal_file(const char* path);
int save_pal_file(const char* path);
