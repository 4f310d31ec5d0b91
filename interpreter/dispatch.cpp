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
#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/planes.h"
#include "formats/maki.h"
#include "formats/zpf.h"
#include "interpreter/command_loop.h"
#include "interpreter/commands.h"
#include "interpreter/help.h"
#include "console/number_scan.h"
#include "palette/palette_files.h"
#include "palette/resident_palette.h"
#include "palette/tone.h"
#include "machine/clock.h"
#include "machine/dos_files.h"
#include "machine/dos_process.h"
#include "machine/pc98.h"

namespace {

using C = CommandCode;

// The load and save commands of one fixed format: the argument gets the
// row's extension, a line announces the file, and a companion file (the
// palette of a plane or FRM picture) follows whatever the first one gave.
struct NamedFormatCommand {
    CommandCode code;
    bool saves;
    const char* extension;
    const char* label;  // nullptr: the operation prints a line per file itself
    bool reports_save_area;
    int (*operation)(const char* path, SaveArea& area);
    const char* companion_extension;  // nullptr: no companion
    int (*companion)(const char* path);
};

int load_mag_file(const char* path, SaveArea& area) { return load_mag(path, area.tx, area.ty, area.bx, area.by); }
int save_mag_file(const char* path, SaveArea& area) { return save_mag(path, area.tx, area.ty, area.bx, area.by); }
// The plane, FRM and palette files take neither the save area nor set it.
template <int (*operation)(const char*)>
int whole_page_file(const char* path, SaveArea&) { return operation(path); }
template <int (*operation)(const char*, PictureInfo*)>
int whole_page_picture(const char* path, SaveArea&) { return operation(path, nullptr); }
// A refused BMP file leaves the save area as it was.
int load_bmp_file(const char* path, SaveArea& area) {
    if (load_bmp(path, area.bx, area.by) != 0) return -1;
    area.tx = area.ty = 0;
    return 0;
}
int save_bmp_file(const char* path, SaveArea& area) { return save_bmp(path, area.tx, area.ty, area.bx, area.by); }
int load_maki_file(const char* path, SaveArea&) { return load_maki(path); }
int load_zpf_file(const char* path, SaveArea& area) { return load_zpf(path, area.tx, area.ty, area.bx, area.by); }
int save_zpf_file(const char* path, SaveArea& area) { return save_zpf(path, area.tx, area.ty, area.bx, area.by); }

// One row a fixed-format command; LOADW sets tx and ty to 0 once the bitmap is in.
const NamedFormatCommand named_format_commands[] = {
    {C::loadm, false, ".MAG", "MAG", false, load_mag_file, nullptr, nullptr},
    {C::loadb, false, ".B1", nullptr, false, whole_page_picture<load_planes>, ".ALG", load_alg_file},
    {C::loadf, false, ".FRM", "FRM", false, whole_page_picture<load_frm>, ".PAL", load_pal_file},
    {C::loadr, false, ".RGB", ".RGB", false, whole_page_file<load_rgb_file>, nullptr, nullptr},
    {C::loada, false, ".ALG", ".ALG", false, whole_page_file<load_alg_file>, nullptr, nullptr},
    {C::loadp, false, ".PAL", ".PAL", false, whole_page_file<load_pal_file>, nullptr, nullptr},
    {C::loadk, false, ".MKI", "MKI", false, load_maki_file, nullptr, nullptr},
    {C::loadw, false, ".BMP", "BMP", false, load_bmp_file, nullptr, nullptr},
    {C::loadg, false, ".ZPF", "ZPF", false, load_zpf_file, nullptr, nullptr},
    {C::savem, true, ".MAG", "MAG", true, save_mag_file, nullptr, nullptr},
    {C::saveb, true, ".B1", nullptr, false, whole_page_file<save_planes>, ".ALG", save_alg_file},
    {C::savef, true, ".FRM", "FRM", false, whole_page_file<save_frm>, ".PAL", save_pal_file},
    {C::saver, true, ".RGB", ".RGB", false, whole_page_file<save_rgb_file>, nullptr, nullptr},
    {C::savea, true, ".ALG", ".ALG", false, whole_page_file<save_alg_file>, nullptr, nullptr},
    {C::savep, true, ".PAL", ".PAL", false, whole_page_file<save_pal_file>, nullptr, nullptr},
    {C::savew, true, ".BMP", "BMP", true, save_bmp_file, nullptr, nullptr},
    {C::saveg, true, ".ZPF", "ZPF", true, save_zpf_file, nullptr, nullptr},
};

const NamedFormatCommand* find_named_format(CommandCode code) {
    for (const NamedFormatCommand& row : named_format_commands)
        if (row.code == code) return &row;
    return nullptr;
}

void announce_file(const NamedFormatCommand& row, const char* label, const char* path) {
    fd_printf(echo_fd, row.saves ? SJIS("%sファイルセーブ %s\n") : SJIS("%sファイルロード %s\n"), label,
              shown_file_text(path).c_str());
}

// A picture saved with its palette is one set of files, saved whole or not
// at all; a picture that failed takes no palette.
void run_named_format(const NamedFormatCommand& row, const char* argument) {
    char path[with_extension_size];
    std::strcpy(path, with_extension(file_name_argument(argument).c_str(), row.extension));
    if (row.label) announce_file(row, row.label, path);
    if (row.reports_save_area) report_save_area(save_area.tx, save_area.ty, save_area.bx, save_area.by);
    const FileFailure otherwise = row.saves ? FileFailure::not_written : FileFailure::refused;
    const bool has_companion = row.companion_extension && row.companion;
    forget_file_failures();
    if (!(row.saves && has_companion)) {
        int result = row.operation(path, save_area);
        tell_file_failures(path, result, otherwise);
        if (result != 0) note_file_failure();
        if (has_companion) {
            std::strcpy(path, with_extension(path, row.companion_extension));
            announce_file(row, row.companion_extension, path);
            result = row.companion(path);
            tell_file_failures(path, result, otherwise);
            if (result != 0) note_file_failure();
        }
        return;
    }
    DosFileSet set;
    int result = row.operation(path, save_area);
    tell_file_failures(path, result, otherwise);
    if (result == 0) {
        std::strcpy(path, with_extension(path, row.companion_extension));
        announce_file(row, row.companion_extension, path);
        result = row.companion(path);
        tell_file_failures(path, result, otherwise);
    }
    if (set.commit(result) != 0) {
        if (result == 0) tell_file_failures(path, -1, otherwise);
        note_file_failure();
    }
}

// Drawing commands: the argument must give exactly the row's count of numbers
// (more are ignored), or nothing happens.
struct DrawingCommand {
    CommandCode code;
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
    if (load_by_extension(name.c_str(), save_area.tx, save_area.ty, save_area.bx, save_area.by) != 0)
        note_file_failure();
}
void save_command(const char* argument) {
    const std::string name = file_name_argument(argument);
    if (save_by_extension(name.c_str(), save_area.tx, save_area.ty, save_area.bx, save_area.by) != 0)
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
    for (const ModuleCommand& row : module_commands) {
        if (row.code != code) continue;
        row.operation(argument);
        return true;
    }
    return false;
}

void order_save_area() {
    if (save_area.tx > save_area.bx) std::swap(save_area.tx, save_area.bx);
    if (save_area.ty > save_area.by) std::swap(save_area.ty, save_area.by);
}

void wait_milliseconds(int16_t ms) {
    pc98::Clock& clock = pc98::clock();
    clock.sleep_until_ns(clock.now_ns() + static_cast<uint64_t>(ms) * 1'000'000);
}

void quit() {
    pc98::set_graphics_display(pc98::display_off);
    if (script_fd != 0) {
        pc98::dos_close(script_fd);
        script_fd = 0;
    }
    end_run(0);
}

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
        if (const NamedFormatCommand* row = find_named_format(request.code)) {
            run_named_format(*row, argument);
        } else if (const DrawingCommand* drawing = find_drawing(request.code)) {
            run_drawing(*drawing, argument);
        } else if (!run_numeric_command(request.code, argument) && !run_module_command(request.code, argument)) {
            error_line(argument);
        }
        break;
    }
}

}  // namespace

void execute_command(const CommandRequest& request) {
    order_save_area();
    run_command(request);
    pc98::select_view_page(view_page);
    pc98::select_draw_page(draw_page);
}
