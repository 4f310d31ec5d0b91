#include "interpreter/command_loop.h"

#include <sys/stat.h>
#include <time.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/command_input.h"
#include "console/files.h"
#include "console/memory.h"
#include "console/paths.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "display/drawing.h"
#include "display/screen.h"
#include "interpreter/help.h"
#include "machine/machine.h"
#include "console/number_scan.h"
#include "palette/palette.h"
#include "palette/resident_palette.h"
#include "machine/dos_files.h"
#include "machine/dos_memory.h"
#include "host/host_text.h"
#include "machine/keyboard_bios.h"
#include "machine/pc98.h"

int16_t script_fd = 0;
bool in_command_loop = false;

namespace {

// The system's own return-from-interrupt byte (the one vector C5h points at):
// an invalid-instruction trap that lands there does nothing.
constexpr uint32_t trap6_handler = pc98::system_iret_vector;
constexpr uint8_t invalid_instruction_vector = 6;
uint32_t saved_vector6 = 0;

// A console break interrupts what runs, but never ends the run: the command
// that runs finishes. A second break within two seconds of the one before
// ends the run after that command, so a script that runs away can be
// stopped. The handler stays installed, so every later break is caught too.
constexpr int64_t double_break_ns = 2'000'000'000;
constexpr uint64_t break_esc_hold_ns = 200'000'000;
volatile sig_atomic_t break_ends_run = 0;
int64_t last_break_ns = -double_break_ns;

void console_break_handler(int) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    if (ns - last_break_ns < double_break_ns) {
        break_ends_run = 1;
        // A command that waits for keys (PAUSE, TONE, SCROLL) ends as at ESC.
        pc98::hold_key_for(pc98::key::esc, break_esc_hold_ns);
    }
    last_break_ns = ns;
    console_break_count = console_break_count + 1;
}

void install_console_break_handler() {
    struct sigaction action {};
    action.sa_handler = console_break_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

// Output to a console that has gone away (a pipe nobody reads) fails like any
// write, and the run goes on. A handler rather than ignoring the signal, so
// that a child process starts with the usual disposition again.
void broken_pipe_handler(int) {}

void install_broken_pipe_handler() {
    struct sigaction action {};
    action.sa_handler = broken_pipe_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

void at_exit_cleanup() {
    pc98::dos_set_vector(invalid_instruction_vector, saved_vector6);
    release_graphics_library();
}

bool is_white_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void run_request(CommandCode code, const char* argument) {
    CommandRequest request;
    request.code = code;
    request.argument = argument;
    execute_command(request);
}

// The S option's text: up to four numbers "tx,ty,bx,by"; reading stops at the
// first that is not there, and the rest of the save area keeps its values.
void read_save_area_option(const char* text) {
    int16_t* fields[] = {&save_area.tx, &save_area.ty, &save_area.bx, &save_area.by};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        p = scan_number(p, *fields[i]);
        if (!p) return;
        if (i < 3 && *p++ != ',') return;
    }
}

}  // namespace

bool is_option_argument(const char* argument) {
    if (argument[0] == '-') return true;
    if (argument[0] != '/') return false;
    // On Linux "/" also begins every absolute path: a second "/", or a file
    // or directory of that name, makes the argument a name.
    struct stat st;
    return std::strchr(argument + 1, '/') == nullptr && lstat(argument, &st) != 0;
}

void start_up() {
    nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
    saved_vector6 = pc98::dos_get_vector(invalid_instruction_vector);
    pc98::dos_set_vector(invalid_instruction_vector, trap6_handler);
    install_console_break_handler();
    install_broken_pipe_handler();
    std::atexit(at_exit_cleanup);

    palette = find_resident_palette();
    palette_owner = PaletteOwner::resident;
    if (!palette) {
        palette_owner = PaletteOwner::private_block;
        palette = static_cast<PaletteBlock*>(alloc_buffer(sizeof(PaletteBlock)));
        // Without a palette block no command can work; the shortage has been told.
        if (!palette) end_run(1);
        set_default_palette();
    }

    if (init_graphics_library() != 0) end_run(1);

    save_area = {0, 0, 639, 399};
    view_page = 0;
    draw_page = 0;
    pc98::select_view_page(0);
    pc98::select_draw_page(0);
    apply_palette();
    pc98::set_graphics_display(pc98::display_on);
}

bool run_arguments(int argc, char** argv, bool convert_to_sjis) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = convert_to_sjis ? pc98::utf8_to_sjis(argv[i]) : std::string(argv[i]);
        if (is_option_argument(argv[i])) {
            char letter = argument[1];
            if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
            const char* text = letter ? argument.c_str() + 2 : "";
            switch (letter) {
            case '!': run_request(CommandCode::rmp, ""); break;
            case '_': run_request(CommandCode::makep, ""); break;
            case 'c': run_request(CommandCode::gcls, ""); break;
            case 'p': run_request(CommandCode::viewp, ""); break;
            case 'r': run_request(CommandCode::scroll, text); break;
            case 't': run_request(CommandCode::tone, text); break;
            case 's': {
                if (*text) read_save_area_option(text);
                if (i + 1 >= argc) return false;  // no file to save to
                run_request(CommandCode::save, pc98::dos_name_of_host_path(argv[++i]).c_str());
                break;
            }
            case '?':
            case 'h': show_help(1); continue;
            default: error_line(argument.c_str()); continue;
            }
        } else {
            // A name on the command line is the host file's name as it is.
            run_request(CommandCode::load, pc98::dos_name_of_host_path(argv[i]).c_str());
        }
        if (script_fd != 0) return true;  // the script's lines come next; the rest is not looked at
    }
    return false;
}

namespace {

bool takes_file_name(CommandCode code) {
    const int value = static_cast<int>(code);
    return (value >= static_cast<int>(CommandCode::loadm) && value <= static_cast<int>(CommandCode::load)) ||
           (value >= static_cast<int>(CommandCode::savem) && value <= static_cast<int>(CommandCode::save));
}

// A line that begins with "#" or ";" after blanks: no command has such a name.
bool is_comment(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && (line[first] == '#' || line[first] == ';');
}

void close_script(int16_t handle) {
    forget_command_input(handle);
    pc98::dos_close(handle);
}

// The console's next line: edited at a terminal, else read as it comes.
LineStatus read_console_line(bool at_terminal, std::string& line) {
    if (line_editor_available()) return read_edited_line(SJIS("ぷろんぷと>"), line);
    if (at_terminal) fd_printf(1, SJIS("ぷろんぷと>"));
    return next_command_line(0, line);
}

}  // namespace

bool parse_command_line(const char* line, CommandRequest& request) {
    const char* word = line;
    while (is_white_space(*word)) ++word;
    if (*word == '\0') return false;
    const char* word_end = word;
    while (*word_end && !is_white_space(*word_end)) ++word_end;

    const std::string name(word, word_end);
    request.code = find_command(name.c_str());
    // The argument follows the word and one separating character; blanks after
    // that separator stay in it.
    request.argument = *word_end ? word_end + 1 : word_end;
    // Text and command lines keep their case, and so do file names: a file
    // is created with the name as typed.
    if (request.code != CommandCode::emphas && request.code != CommandCode::system &&
        !takes_file_name(request.code))
        upper_case_letters(request.argument.data());
    return true;
}

void command_loop() {
    clear_text_screen();
    in_command_loop = true;
    const bool at_terminal = pc98::dos_is_terminal(0);  // the prompt shows only there
    std::string line;
    for (;;) {
        const int16_t source = script_fd;
        // At the end of a script the console takes over; only the console's
        // own end ends the run. A last line without a line feed runs first.
        const LineStatus status = source == 0 ? read_console_line(at_terminal, line) : next_command_line(source, line);
        if (status == LineStatus::ended) {
            if (source == 0) break;
            close_script(source);
            script_fd = 0;
            continue;
        }
        if (status == LineStatus::too_long) {
            error_line(line.c_str());
        } else if (!is_comment(line)) {
            CommandRequest request;
            if (parse_command_line(line.c_str(), request)) execute_command(request);
        }
        end_run_at_double_break();
        // A script that another replaced, or that a failed LOAD abandoned, is closed.
        if (source != 0 && script_fd != source) close_script(source);
    }
}

void end_run_at_double_break() {
    if (!break_ends_run) return;
    pc98::set_graphics_display(pc98::display_off);  // as QUIT leaves it
    end_run(interrupted_status);
}

void end_of_input() {
    pc98::set_graphics_display(pc98::display_off);
    end_run(0);
}

void end_run(int status) {
    if (status == 0 && file_failure_noted()) status = file_failure_status;
    std::exit(status);
}
