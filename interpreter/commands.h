// The command table and the dispatcher: one row per command with its name,
// help texts and code, and execute_command, the one place where a command's
// argument is parsed, defaulted and clamped and its operation is called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class CommandCode : int16_t {
    none = 0,  // the word is no command
    loadm = 0x10, loadb = 0x11, loadf = 0x12, loadr = 0x13, loada = 0x14, loadp = 0x15,
    loadk = 0x16, loadw = 0x17, loadg = 0x18, load = 0x19,
    savem = 0x20, saveb = 0x21, savef = 0x22, saver = 0x23, savea = 0x24, savep = 0x25,
    savew = 0x26, saveg = 0x27, save = 0x28,
    makep = 0x30, rmp = 0x31, viewp = 0x32, tone = 0x33, spal = 0x34, mono = 0x35, nega = 0x36,
    view = 0x37, draw = 0x38, gcls = 0x3A, tcls = 0x3B, fade = 0x3C, scroll = 0x3D,
    emphas = 0x40, color = 0x41, gox = 0x42, goy = 0x43, ypp = 0x44, zoom = 0x45,
    echoof = 0x50, echoon = 0x51, curon = 0x52, curoff = 0x53, pause = 0x54,
    tx = 0x56, ty = 0x57, bx = 0x58, by = 0x59,
    rgb = 0x60, hsv = 0x61, pset = 0x62, line = 0x63, box = 0x64, boxf = 0x65,
    cir = 0x66, cirf = 0x67, oval = 0x68, ovalf = 0x69, paint = 0x6A,
    wait = 0xF0, dir = 0xF1, help = 0xF2, list = 0xF3, system = 0xF4, quit = 0xFF,
};

struct CommandEntry {
    const char* name;
    const char* usage_text;        // UTF-8, as written; help translates and converts it
    const char* description_text;  // UTF-8, as written
    CommandCode code;
};

constexpr int command_count = 64;
// The 64 rows in the order of the command list, then an end row of empty
// texts and code none.
extern const CommandEntry* const command_table;

// The code of the first row whose name matches the word, letters compared
// without regard to case; none when no row matches.
CommandCode find_command(const char* word);


struct CommandRequest {
    CommandCode code = CommandCode::none;
    std::string argument;  // the command's argument
};

// Runs the request: orders the save area, runs the command, then selects the
// view page and the draw page again. QUIT ends the process.
void execute_command(const CommandRequest& request);
