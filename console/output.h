// Message output: every text the system shows goes through fd_printf, to
// standard output or to echo_fd, which ECHOOF and ECHOON switch.
#pragma once

#include <cstdint>
#include <string>

#include "console/messages.h"
#include "host/host_text.h"

// The thread's, as its machine and handles are.
extern thread_local constinit int16_t echo_fd;  // 1, or nul_fd after ECHOOF
extern thread_local constinit int16_t nul_fd;   // the device "NUL", opened at start-up

// The system's texts are written as UTF-8 literals and reach fd_printf as
// Shift_JIS: SJIS("...") translates its literal into the chosen language and
// converts it once, at first use (so after choose_message_language).
#define SJIS(literal) \
    ([]() -> const char* { static const std::string converted = pc98::utf8_to_sjis(translated_text(literal)); \
                           return converted.c_str(); }())
// A text that goes into files rather than to the user: never translated.
#define SJIS_DATA(literal) \
    ([]() -> const char* { static const std::string converted = pc98::utf8_to_sjis(literal); \
                           return converted.c_str(); }())

// Formats into a 1024-byte buffer (%d, %u, %lu, %s, %c, %X with widths and
// leading zeros; "%" before any other character is copied with it) and writes
// the text to the handle.
void fd_printf(int16_t handle, const char* format, ...);

// Writes text that came from a file (a comment, a name), whose control bytes
// the host console shows as placeholders.
void print_file_text(int16_t handle, const std::string& text);
// The file's text as print_file_text shows it, for a %s of fd_printf.
std::string shown_file_text(const char* text);

void error_line(const char* text);        // "エラー： %s\n" on echo_fd
// "セーブエリア (tx,ty)-(bx,by)" on echo_fd: the area of the screen a picture was saved from.
void report_save_area(int16_t tx, int16_t ty, int16_t bx, int16_t by);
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
