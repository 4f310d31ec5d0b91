// The command line's fuzz target: the input is a short script, one command
// a line, run in the process on the target's machine as the command loop
// runs it. Loads and saves stay in the scratch folder: a file name keeps
// only letters, digits, '.', '_' and '-', and gets the folder put before it
// (names are matched without regard to case, so the upper-cased folder is
// found). Left out: SYSTEM and DIR (they run a shell), QUIT (it ends the
// process), and what waits for a person: PAUSE, TONE without a number,
// SCROLL to line 0 and WAIT of more than a moment. Afterwards every buffer
// must be released and every file closed but the script being read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/command_input.h"
#include "console/memory.h"
#include "console/arguments.h"
#include "display/drawing.h"
#include "display/graphic_text.h"
#include "fuzz/replay_checks.h"
#include "fuzz/targets/fuzz_machine.h"
#include "fuzz/targets/fuzz_target.h"
#include "interpreter/command_loop.h"
#include "interpreter/commands.h"
#include "interpreter/load_save.h"
#include "palette/palette.h"
#include "machine/dos_files.h"
#include "machine/far_heap.h"

namespace {

using C = CommandCode;

constexpr int lines_max = 64;          // input and script lines together
constexpr size_t file_name_max = 12;
constexpr size_t line_max = 256;       // of an input line; longer ones are cut

// A small picture and a script for LOAD to find in the scratch folder.
const char loaded_script[] = "BOXF 10 10 100 80 3\r\nRGB 3 15 0 7\r\nSAVE S.MAG\r\n";

bool left_out(const CommandRequest& request) {
    const char* argument = request.argument.c_str();
    switch (request.code) {
    case C::system:
    case C::dir:
    case C::quit:
    case C::pause: return true;
    case C::tone: return arg_int(argument, -1, 0, 200) == -1;
    case C::scroll: return arg_int(argument, 0, 0, 799) == 0;
    case C::wait: return arg_int(argument, 1000, 0, 10000) > 100;
    default: return false;
    }
}

bool names_file(CommandCode code) {
    int16_t value = static_cast<int16_t>(code);
    return (value >= 0x10 && value <= 0x19) || (value >= 0x20 && value <= 0x28);
}

void confine_file_name(std::string& argument) {
    std::string name;
    for (char c : argument) {
        if (name.size() >= file_name_max) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-')
            name.push_back(c);
    }
    if (name.empty() || name == "." || name == "..") name = "X";
    argument = scratch_folder() + "/" + name;
}

void run_line(const std::string& line) {
    CommandRequest request;
    if (!parse_command_line(line.c_str(), request) || left_out(request)) return;
    if (names_file(request.code)) confine_file_name(request.argument);
    execute_command(request);
}

void close_script(int16_t handle) {
    forget_command_input(handle);
    pc98::dos_close(handle);
}

// The lines of the script a LOAD opened, as the command loop reads them.
void run_script(int& budget) {
    std::string line;
    while (script_fd != 0 && budget-- > 0) {
        const int16_t source = script_fd;
        const LineStatus status = next_command_line(source, line);
        if (status == LineStatus::ended) {
            close_script(source);
            script_fd = 0;
            continue;
        }
        if (status == LineStatus::line && !line.empty()) run_line(line);
        if (script_fd != source) close_script(source);
    }
}

uint32_t heap_at_start = 0;
int16_t free_handle_at_start = 0;
std::string script_path;

}  // namespace

const char* const fuzz_target_name = "commands";

void fuzz_target_set_up() {
    set_up_fuzz_machine();
    if (init_graphics_library() != 0) std::exit(2);
    in_command_loop = true;
    keep_fuzz_machine_state();
    script_path = scratch_folder() + "/S";
}

FuzzVerdict fuzz_target_run(const uint8_t* data, size_t size, bool) {
    FuzzVerdict verdict;
    clear_scratch_folder();
    write_scratch_file("S", reinterpret_cast<const uint8_t*>(loaded_script), sizeof loaded_script - 1);
    reset_fuzz_machine();
    renew_run_formats();
    text_x = text_y = 0;
    text_color = 15;
    text_zoom = 1;
    heap_at_start = pc98::far_heap_available();
    // As start-up makes it: MAKEP releases the private block to the heap.
    palette = static_cast<PaletteBlock*>(alloc_buffer(sizeof(PaletteBlock)));
    set_default_palette();
    free_handle_at_start = replay_checks::next_free_handle(script_path.c_str());

    int budget = lines_max;
    std::string line;
    for (size_t i = 0; i <= size && budget > 0; ++i) {
        if (i < size && data[i] != '\n') {
            if (data[i] != '\r' && data[i] != '\0' && line.size() < line_max) line.push_back(char(data[i]));
            continue;
        }
        --budget;
        run_line(line);
        line.clear();
        run_script(budget);
    }
    if (script_fd != 0) {
        close_script(script_fd);
        script_fd = 0;
    }
    if (palette_owner == PaletteOwner::private_block) release_buffer(palette);
    if (pc98::far_heap_available() != heap_at_start) verdict.problem = "a buffer was not released";
    else if (replay_checks::next_free_handle(script_path.c_str()) != free_handle_at_start)
        verdict.problem = "a file was left open";
    return verdict;
}
