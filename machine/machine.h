// The machine: every piece of PC-9801 state that outlives a run of a program,
// laid out as one plain structure that lives in a memory-mapped file (or in an
// anonymous mapping for tests). Each device owns one sub-structure; the device
// code in machine/ is the only writer of its part.
//
// The layout is documented for other programs in docs/machine.md; change both
// together and raise machine_layout_version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98 {

constexpr int page_count = 2;
constexpr int plane_count = 4;
constexpr int plane_bytes = 32000;  // 400 lines of 80 bytes
constexpr int screen_width = 640;
constexpr int screen_height = 400;

// Graphics display controller (a uPD7220 in the original).
struct DisplayArea {
    uint32_t start_word;  // word address of the first line shown (40 words a line)
    uint16_t lines;       // number of lines this area shows
    uint8_t wide;         // the 40h flag of the line-count byte
    uint8_t unused;
};

struct DisplayController {
    uint8_t display_on;      // A2h command 0Dh sets, 0Ch clears
    uint8_t command;         // last command written to A2h
    uint8_t param_count;     // parameter bytes of command 70h received so far
    uint8_t params[8];       // the eight parameter bytes of command 70h
    uint8_t unused;
    DisplayArea areas[2];    // decoded from the parameters once all eight arrived
};

// Text display controller: only the command byte matters to the system.
struct TextController {
    uint8_t display_on;  // 62h command 0Dh sets, 0Ch clears
    uint8_t command;     // last command written to 62h
};

// Analog palette: A8h selects the entry, AAh/ACh/AEh write green/red/blue.
struct PaletteRegisters {
    uint8_t index;           // A8h, low 4 bits
    uint8_t unused[3];
    uint8_t red[16];
    uint8_t green[16];
    uint8_t blue[16];
};

// Graphic charger.
struct Charger {
    uint8_t mode;        // 7Ch: C0h read-modify-write, 80h tile write, 00h off
    uint8_t tile_next;   // which plane's tile the next 7Eh write loads (B, R, G, E)
    uint8_t tiles[4];    // tile bytes of planes B, R, G, E
};

// Keyboard: the BIOS view of held keys and the key buffer.
constexpr int key_groups = 16;
constexpr int key_buffer_size = 16;
struct Keyboard {
    uint8_t groups[key_groups];       // bit set while the key (group*8+bit) is held
    uint16_t buffer[key_buffer_size]; // key code << 8 | character
    // The ring's two indices in one word, so that a feeder moves the tail
    // only while the head is the one it checked for room: low byte the next
    // key to take (head), high byte the next free slot (tail).
    uint16_t ring;
    uint8_t unused[6];
    // Keys typed at a terminal have no release: each counts as held until this
    // time (CLOCK_MONOTONIC nanoseconds), 0 when not held that way; with bit 63
    // set, the rest is how long it will be held from the next look at its group.
    uint64_t held_until_ns[key_groups * 8];
};

// The monitor program that shows this machine, if any.
struct MonitorLink {
    int32_t pid;        // 0 when none attached; a dead pid counts as none
    uint32_t frames;    // frames the monitor has shown, for diagnostics
};

// Text VRAM of the text display controller: 80 x 25 cells, each a character
// code word and an attribute byte, as A000h and A200h hold them.
constexpr int text_columns = 80;
constexpr int text_rows = 25;
// A one-byte character c is the word c; a JIS character hi, lo fills two cells
// with (hi - 20h) | lo << 8, the right one also with bit 7 set.
constexpr uint16_t text_right_half = 0x0080;
// Attribute bits: G R B colour in bits 7, 6, 5; vertical line 10h, underline
// 08h, reverse 04h, blink 02h; bit 0 set shows the cell (clear: secret).
constexpr uint8_t text_shown = 0x01;
constexpr uint8_t text_blink = 0x02;
constexpr uint8_t text_reverse = 0x04;
constexpr uint8_t text_underline = 0x08;
constexpr uint8_t text_white = 0xE1;  // white, shown: the console's normal attribute

struct TextScreen {
    uint16_t codes[text_rows][text_columns];
    uint8_t attributes[text_rows][text_columns];
    uint8_t cursor_column;  // 0..80; 80 after the last column is written, until the next character wraps
    uint8_t cursor_row;     // 0..24
    uint8_t cursor_shown;   // the console's cursor on (ESC [>5l) or off (ESC [>5h)
    uint8_t attribute;      // what the console gives the next characters it writes
};

// The picture a reader last loaded, for the monitor's title.
struct LoadedPicture {
    char name[64];       // file name as loaded (Shift_JIS, NUL-terminated); empty when none
    int16_t x1, y1, x2, y2;  // the dots it covers, inclusive
};

// What the monitor's title shows in place of the picture's name: a file a
// program on the machine could not show, and why. Loading a picture clears it.
struct TitleNote {
    char text[192];  // UTF-8, NUL-terminated; empty when none
};

// The system's own code lives below the arena; handlers it installs in the
// vector table point there (the byte at its offset 00FFh is a return from
// interrupt).
constexpr uint32_t system_iret_vector = 0x0060'00FF;

// DOS memory: a small arena of conventional memory with its memory control
// block chain. Linear address = segment * 16 + offset; the arena covers
// [arena_first_segment * 16, arena_first_segment * 16 + arena_bytes).
constexpr uint16_t arena_first_segment = 0x1000;
constexpr uint32_t arena_bytes = 64 * 1024;

struct DosState {
    uint16_t current_psp;   // PSP of the program running, 0 when none
    uint16_t unused;
    uint32_t vectors[256];  // interrupt vector table, segment << 16 | offset
    uint8_t arena[arena_bytes];
};

// BIOS data area 0000:0400h..0000:05FFh.
constexpr uint32_t bios_data_first = 0x400;
constexpr uint32_t bios_data_bytes = 0x200;

constexpr char machine_magic[8] = {'Z', 'P', 'X', '9', '8', 'M', 'C', 'H'};
constexpr uint32_t machine_layout_version = 4;

struct Machine {
    char magic[8];
    uint32_t layout_version;
    uint32_t size;           // sizeof(Machine)
    uint8_t planes[page_count][plane_count][plane_bytes];
    uint8_t view_page;       // A4h
    uint8_t access_page;     // A6h: the page plane memory addresses
    uint8_t unused[2];
    DisplayController gdc;
    TextController text;
    PaletteRegisters palette;
    Charger charger;
    Keyboard keyboard;
    MonitorLink monitor;
    uint8_t bios_data[bios_data_bytes];
    DosState dos;
    TextScreen text_screen;
    LoadedPicture loaded_picture;
    TitleNote title_note;
};

// The machine the running program works on. Set by machine_attach (or by a
// test's machine_attach_anonymous) before any other platform call. A machine
// per thread: a thread that works on pictures of its own (the picture
// library) has its own machine, and the other threads' never see it.
extern thread_local constinit Machine* machine;

// Puts a machine into the state it has when switched on.
void switch_on(Machine& m);

// The same for a machine whose every byte is 0 (memory fresh from the
// system): only what is not 0 is written, so the pages no run uses are
// never touched.
void switch_on_cleared(Machine& m);

}  // namespace pc98
