// The tone (brightness 0..200 % applied by apply_palette in the RGB or the HSV
// way), the fade-out through it, and the commands that change the palette as
// a whole or one entry.
#pragma once

#include <cstdint>

int tone_command(const char* argument);        // TONE [0~200]; empty: adjust_tone
int16_t adjust_tone();                         // cursor keys move the tone until ESC
void fade_out(int16_t step);                   // step 1..10: tone down to 0 a frame a step, then clear
void set_tone_mode(const char* argument);      // SPAL: "HSV", anything else RGB
int rgb_command(const char* argument);         // RGB number red green blue
int hsv_command(const char* argument);         // HSV number hue saturation value
void make_mono();                              // MONO
void make_negative();                          // NEGA

