// Message output: every text the system shows goes through fd_printf, to
// standard output or to echo_fd, which ECHOOF and ECHOON switch.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host_text.h"

extern int16_t echo_fd;  // 1, or nul_fd after ECHOOF
extern int16_t nul_fd;   // the device "NUL", opened at start-up

// The system's texts are written as UTF-8 literals and reach fd_printf as
// Shift_JIS: SJIS("...") converts its literal once, at first use.
#define SJIS(literal) \
    ([]() -> const char* { static const std::string converted = pc98::utf8_to_sjis(literal); \
                           return converted.c_str(); }())

// Formats into a 1024-byte buffer (%d, %u, %lu, %s, %c, %X with widths and
// leading zeros; "%" before any other character is copied with it) and writes
// the text to the handle.
void fd_printf(int16_t handle, const char* format, ...);

void error_line(const char* text);        // "エラー： %s\n" on echo_fd
void clear_text_screen();                 // "\e[2J" on echo_fd
void set_cursor_visible(bool on);         // standard output
void set_text_colour(int code);           // standard output
void move_cursor(int column, int row);    // standard output
void flush_keys();
bool any_key_down();
int pause_for_key(const char* text);
// False, after a line on standard error, when no keyboard can answer a
// command that waits for keys (no terminal and no monitor).
bool keyboard_answers();
