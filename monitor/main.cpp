// zpx-monitor: the screen of the machine. It shows the screen live in a
// window and passes the window's keys to the machine; with --png it writes
// what the screen shows as a PNG and ends, without a window. The window is a
// program of its own (the only one that loads the window libraries), which
// this one becomes by exec, so that --png starts quickly.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/tool_messages.h"
#include "monitor/monitor_options.h"
#include "machine/machine_file.h"
#include "host/png_file.h"
#include "host/standard_descriptors.h"
#include "machine/text_screen.h"
#include "machine/video_output.h"

namespace {

// A row of the picture straight from plane memory, two dots a byte:
// `context` points to the page written, or -1 for what the screen shows.
void machine_row(void* context, int y, uint8_t* packed) {
    const int page = *static_cast<const int*>(context);
    if (page >= 0)
        pc98::page_line_packed(*pc98::machine, page, y, packed);
    else
        pc98::screen_line_packed(*pc98::machine, y, packed);
}

// The dots' indices and the palette registers' colours, 4 bits a component
// times 17 as the screen shows them; all black while the screen is dark.
pc98::IndexedPng shown_picture(const int& page) {
    pc98::IndexedPng picture;
    picture.width = pc98::screen_width;
    picture.height = pc98::screen_height;
    picture.packed_row = machine_row;
    picture.context = const_cast<int*>(&page);
    const pc98::PaletteRegisters& registers = pc98::machine->palette;
    const bool dark = page < 0 && !pc98::machine->gdc.display_on;
    for (int i = 0; i < 16 && !dark; ++i) {
        picture.palette[i][0] = static_cast<uint8_t>(std::min<int>(registers.red[i], 15) * 17);
        picture.palette[i][1] = static_cast<uint8_t>(std::min<int>(registers.green[i], 15) * 17);
        picture.palette[i][2] = static_cast<uint8_t>(std::min<int>(registers.blue[i], 15) * 17);
    }
    return picture;
}

int write_snapshot(const MonitorOptions& o) {
    std::string error;
    bool written;
    if (o.indices || o.text) {
        auto image = std::make_unique<pc98::ScreenImage>();
        if (o.page >= 0)
            pc98::render_page(*pc98::machine, o.page, *image);
        else
            pc98::render_screen(*pc98::machine, *image);
        if (o.text) pc98::overlay_text(*pc98::machine, *image, true);
        if (o.indices)
            written = pc98::write_png(o.png_path, &image->index[0][0], pc98::screen_width, pc98::screen_height, 1,
                                      error);
        else  // the text's eight colours are none of the palette's: true colour
            written = pc98::write_png(o.png_path, &image->rgb[0][0][0], pc98::screen_width, pc98::screen_height, 3,
                                      error);
    } else {
        written = pc98::write_indexed_png(o.png_path, shown_picture(o.page), error);
    }
    if (!written) {
        std::fprintf(stderr, "zpx-monitor: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

std::string this_program() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    return n > 0 && n < static_cast<ssize_t>(sizeof self) ? std::string(self, static_cast<size_t>(n)) : std::string();
}

// Becomes the window program with the same arguments: the one in libexec/
// beside this program in the build tree, else the installed one, whose
// place is given from this program's directory. Its first argument names
// this program, whose directory holds the zpx it runs on a dropped file.
int run_window_program(int argc, char** argv) {
    std::string self = this_program();
    const std::string directory = self.substr(0, self.rfind('/') + 1);
    std::string program = ZPX_WINDOW_PROGRAM;
    if (!self.empty()) {
        program = directory + "libexec/zpx-monitor";
        if (access(program.c_str(), X_OK) != 0) program = directory + ZPX_WINDOW_FROM_BIN;
    }
    std::vector<char*> args(argv, argv + argc + 1);
    if (!self.empty()) args[0] = self.data();
    execv(program.c_str(), args.data());
    std::fprintf(stderr, _("zpx-monitor: cannot start the window (%s): %s\n"), program.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    pc98::open_closed_standard_descriptors();
    choose_tool_language();
    MonitorOptions o;
    if (!parse_monitor_options(argc, argv, o)) return 2;
    if (o.png_path.empty()) return run_window_program(argc, argv);
    std::string error;
    if (!pc98::machine_attach(pc98::MachineAccess::shared, error)) {
        std::fprintf(stderr, "zpx-monitor: %s\n", error.c_str());
        return 1;
    }
    int status = write_snapshot(o);
    pc98::machine_detach();
    return status;
}
