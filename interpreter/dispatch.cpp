#include <cstring>
#include <utility>

#include "console/dos_file.h"
#include "console/files.h"
#include "console/arguments.h"
#include "console/paths.h"
#include "interpreter/load_save.h"
#include "console/host_console.h"
#include "console/output.h"
#include "display/drawing.h"
#include "display/graphic_text.h"
#include "display/screen.h"
#include "display/scroll_viewer.h"
#include "display/vsync.h"
#include "formats/format_table.h"
#include "interpreter/command_loop.h"
#include "interpreter/commands.h"
#include "interpreter/help.h"
#include "console/number_scan.h"
#include "palette/resident_palette.h"
#include "palette/tone.h"
#include "machine/clock.h"
#include "machine/dos_files.h"
#include "machine/dos_process.h"
#include "machine/pc98.h"

namespace {

using C = CommandCode;

// The name of the code's row in the command table ("LOADM"); "" for none.
const char* command_name(CommandCode code) {
    for (const CommandEntry* row = command_table; row->name[0] != '\0'; ++row)
        if (row->code == code) return row->name;
    return "";
}

void announce_file(bool saves, const char* label, const char* path) {
    fd_printf(echo_fd, saves ? SJIS("%sファイルセーブ %s\n") : SJIS("%sファイルロード %s\n"), label,
              shown_file_text(path).c_str());
}

// The load command of one fixed format: the argument gets the row's
// extension, a line announces the file, and the companion file (the palette
// of a plane or FRM picture) follows whatever the first one gave.
void run_fixed_load(const FileFormat& format, const char* argument) {
    char path[with_extension_size];
    std::strcpy(path, with_extension(file_name_argument(argument).c_str(), format.extension));
    if (format.label) announce_file(false, format.label, path);
    forget_file_failures();
    int result = read_format_file(run_formats(), format, path, save_area, nullptr) == Refusal::none ? 0 : -1;
    tell_file_failures(path, result, FileFailure::refused);
    if (result != 0) note_file_failure();
    const FileFormat* palette = companion_of(format);
    if (!palette) return;
    std::strcpy(path, with_extension(path, palette->extension));
    announce_file(false, palette->label, path);
    result = read_format_file(run_formats(), *palette, path, save_area, nullptr) == Refusal::none ? 0 : -1;
    tell_file_failures(path, result, FileFailure::refused);
    if (result != 0) note_file_failure();
}

// The save command of one fixed format. A picture saved with its palette is
// one set of files, saved whole or not at all; a picture that failed takes
// no palette.
void run_fixed_save(const FileFormat& format, const char* argument) {
    char path[with_extension_size];
    std::strcpy(path, with_extension(file_name_argument(argument).c_str(), format.extension));
    if (format.label) announce_file(true, format.label, path);
    forget_file_failures();
    const FileFormat* palette = companion_of(format);
    if (!palette) {
        const int result = write_format_file(run_formats(), format, path, save_area);
        tell_file_failures(path, result, FileFailure::not_written);
        if (result != 0) note_file_failure();
        return;
    }
    DosFileSet set;
    int result = write_format_file(run_formats(), format, path, save_area);
    tell_file_failures(path, result, FileFailure::not_written);
    if (result == 0) {
        std::strcpy(path, with_extension(path, palette->extension));
        announce_file(true, palette->label, path);
        result = write_format_file(run_formats(), *palette, path, save_area);
        tell_file_failures(path, result, FileFailure::not_written);
    }
    if (set.commit(result) != 0) {
        if (result == 0) tell_file_failures(path, -1, FileFailure::not_written);
        note_file_failure();
    }
}

// False when the code is no fixed-format command.
bool run_fixed_format_command(CommandCode code, const char* argument) {
    const char* name = command_name(code);
    if (const FileFormat* format = format_of_load_command(name)) {
        run_fixed_load(*format, argument);
        return true;
    }
    if (const FileFormat* format = format_of_save_command(name)) {
        run_fixed_save(*format, argument);
        return true;
    }
    return false;
}

// Drawing commands: the argument must give exactly the row's count of numbers
// (more are ignored), or nothing happens.
struct DrawingCommand {
    CommandCode code;
    // At most 5, the size of the array run_drawing fills; a row with a higher count needs that
    // array enlarged too.
    int count;
    void (*operation)(const int16_t* values);
};

// Values in the order typed.
const DrawingCommand drawing_commands[] = {
    {C::pset, 3, [](const int16_t* v) { pset(v[0], v[1], v[2]); }},
    {C::line, 5, [](const int16_t* v) { draw_line(v[0], v[1], v[2], v[3], v[4]); }},
    {C::box, 5, [](const int16_t* v) { draw_box(v[0], v[1], v[2], v[3], v[4]); }},
    {C::boxf, 5, [](const int16_t* v) { fill_box(v[0], v[1], v[2], v[3], v[4]); }},
    {C::cir, 4, [](const int16_t* v) { draw_circle(v[0], v[1], v[2], v[3]); }},
    {C::cirf, 4, [](const int16_t* v) { fill_circle(v[0], v[1], v[2], v[3]); }},
    {C::oval, 5, [](const int16_t* v) { draw_oval(v[0], v[1], v[2], v[3], v[4]); }},
    {C::ovalf, 5, [](const int16_t* v) { fill_oval(v[0], v[1], v[2], v[3], v[4]); }},
    {C::paint, 4, [](const int16_t* v) { paint(v[0], v[1], v[2], v[3]); }},
};

const DrawingCommand* find_drawing(CommandCode code) {
    for (const DrawingCommand& row : drawing_commands)
        if (row.code == code) return &row;
    return nullptr;
}

void run_drawing(const DrawingCommand& row, const char* argument) {
    int16_t values[5];
    // Too few numbers pass without a message: "PSET 10 20" yields two where the row wants three,
    // so no point is drawn.
    if (scan_numbers(argument, row.count, values) == row.count) row.operation(values);
}

// Commands whose whole work lies in another module, given the argument as typed
// (upper-cased by the loop except for EMPHAS).
struct ModuleCommand {
    CommandCode code;
    void (*operation)(const char* argument);
};

void load_command(const char* argument) {
    const std::string name = file_name_argument(argument);
    if (load_by_extension(name.c_str(), save_area) != 0)
        note_file_failure();
}
void save_command(const char* argument) {
    const std::string name = file_name_argument(argument);
    if (save_by_extension(name.c_str(), save_area) != 0)
        note_file_failure();
}

// MAKEP makes palette_owner resident itself, once the block is there.
const ModuleCommand module_commands[] = {
    {C::load, load_command},
    {C::save, save_command},
    {C::makep, [](const char*) { make_resident_command(); }},
    {C::rmp, [](const char*) { release_resident_command(); }},
    {C::viewp, [](const char*) { view_palette_command(); }},
    {C::tone, [](const char* argument) { tone_command(argument); }},
    {C::spal, set_tone_mode},
    {C::mono, [](const char*) { make_mono(); }},
    {C::nega, [](const char*) { make_negative(); }},
    {C::rgb, [](const char* argument) { rgb_command(argument); }},
    {C::hsv, [](const char* argument) { hsv_command(argument); }},
    {C::emphas, [](const char* argument) { draw_text(argument, &text_x, text_y, text_color, 0); }},
};

// False when the code is none of these.
bool run_module_command(CommandCode code, const char* argument) {
    // Codes are unique in this table, so the first match settles it. The result tells whether a
    // row was found, not whether its operation succeeded.
    for (const ModuleCommand& row : module_commands) {
        if (row.code != code) continue;
        row.operation(argument);
        return true;
    }
    return false;
}

// TX, TY, BX and BY each store one corner without looking at its partner, so the pair may be
// reversed until the next command starts. From 0 to 639, "TX 600" and then "BX 200" leave tx 600
// and bx 200; the next command swaps them to 200 and 600 before it runs.
void order_save_area() {
    if (save_area.tx > save_area.bx) std::swap(save_area.tx, save_area.bx);
    if (save_area.ty > save_area.by) std::swap(save_area.ty, save_area.by);
}

void wait_milliseconds(int16_t ms) {
    pc98::Clock& clock = pc98::clock();
    // The cast comes before the multiplication because 10000 ms is 10,000,000,000 ns, more than a
    // 32-bit int holds. It also relies on ms not being negative, which the WAIT row's minimum of 0
    // ensures.
    clock.sleep_until_ns(clock.now_ns() + static_cast<uint64_t>(ms) * 1'000'000);
}

// Does not return: end_run exits the process, so the page selection at the end of execute_command
// is skipped. The script has to be closed here because the command loop gets no further turn to do
// it.
void quit() {
    pc98::set_graphics_display(pc98::display_off);
    if (script_fd != 0) {
        pc98::dos_close(script_fd);
        script_fd = 0;
    }
    end_run(0);
}

// Only records and reports the page. The hardware switches when execute_command selects view_page
// after the command; show_draw_page works the same way with draw_page. The narrowing cast loses
// nothing, as both rows clamp to 0 or 1.
void show_view_page(int16_t page) {
    view_page = static_cast<uint8_t>(page);
    fd_printf(echo_fd, SJIS("表示画面 %d\n"), view_page);
}

void show_draw_page(int16_t page) {
    draw_page = static_cast<uint8_t>(page);
    fd_printf(echo_fd, SJIS("描画画面 %d\n"), draw_page);
}

// Commands of one number: the argument's value clamped to the row's range,
// or the row's default when there is none, goes into the field or to the
// operation.
struct NumericCommand {
    CommandCode code;
    int16_t default_value;
    int16_t min;
    int16_t max;
    // Either pointer may be null. Each row sets one of the two, and run_numeric_command would
    // serve both, storing the value before the call.
    int16_t* field;
    void (*operation)(int16_t value);
};

const NumericCommand numeric_commands[] = {
    // code     default  min  max    field            operation
    {C::view,   0,       0,   1,     nullptr,         show_view_page},
    {C::draw,   0,       0,   1,     nullptr,         show_draw_page},
    {C::color,  15,      0,   15,    &text_color,     nullptr},
    {C::gox,    0,       0,   639,   &text_x,         nullptr},
    {C::goy,    0,       0,   399,   &text_y,         nullptr},
    {C::zoom,   1,       1,   10,    &text_zoom,      nullptr},
    {C::tx,     0,       0,   639,   &save_area.tx,   nullptr},
    {C::ty,     0,       0,   399,   &save_area.ty,   nullptr},
    {C::bx,     639,     0,   639,   &save_area.bx,   nullptr},
    {C::by,     399,     0,   399,   &save_area.by,   nullptr},
    {C::fade,   1,       1,   10,    nullptr,         fade_out},
    {C::wait,   1000,    0,   10000, nullptr,         wait_milliseconds},
    {C::scroll, 0,       0,   799,   nullptr,         scroll_viewer},
};

// False when the code is none of these.
bool run_numeric_command(CommandCode code, const char* argument) {
    for (const NumericCommand& row : numeric_commands) {
        if (row.code != code) continue;
        // "ZOOM 25" stores 10, the row's maximum, and "WAIT" without a number waits the default
        // 1000 ms.
        int16_t value = arg_int(argument, row.default_value, row.min, row.max);
        if (row.field) *row.field = value;
        if (row.operation) row.operation(value);
        return true;
    }
    return false;
}

// Runs the command of the code; a code without a command reports its argument.
void run_command(const CommandRequest& request) {
    const char* argument = request.argument.c_str();
    switch (request.code) {
    case C::ypp: text_y = static_cast<int16_t>(text_y + 16 * text_zoom); break;
    case C::echoof: echo_fd = nul_fd; break;
    case C::echoon: echo_fd = 1; break;
    case C::curon: set_cursor_visible(true); break;
    case C::curoff: set_cursor_visible(false); break;
    case C::pause: pause_for_key(argument); break;
    case C::tcls: clear_text_screen(); break;
    case C::gcls: clear_graphics(); break;
    case C::dir:
        host_console_flush();
        pc98::run_wide_listing();
        break;
    case C::system:
        host_console_flush();
        host_console_give_back_input();  // what the command processor reads comes after this line
        pc98::run_command_processor(*argument ? argument : nullptr);
        break;
    case C::help: help_command(argument); break;
    case C::list: show_help(2); break;
    case C::quit: quit(); break;
    case C::viewp:
        run_module_command(C::viewp, argument);
        if (in_command_loop) {
            fd_printf(echo_fd, SJIS("描画画面 %d\n"), draw_page);
            fd_printf(echo_fd, SJIS("表示画面 %d\n"), view_page);
            report_save_area(save_area.tx, save_area.ty, save_area.bx, save_area.by);
        }
        break;

    default:
        if (run_fixed_format_command(request.code, argument)) break;
        if (const DrawingCommand* drawing = find_drawing(request.code)) {
            run_drawing(*drawing, argument);
        } else if (!run_numeric_command(request.code, argument) && !run_module_command(request.code, argument)) {
            error_line(argument);
        }
        break;
    }
}

}  // namespace

// Ordering comes first so that an operation finds tx <= bx and ty <= by. The pages are selected
// last, which puts a VIEW or DRAW into effect and undoes any other selection the command made on
// its way.
void execute_command(const CommandRequest& request) {
    order_save_area();
    run_command(request);
    pc98::select_view_page(view_page);
    pc98::select_draw_page(draw_page);
}
