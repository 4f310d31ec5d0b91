// zpx-monitor: the screen of the machine. It shows the screen live in a
// window and passes the window's keys to the machine; with --png it writes
// what the screen shows as a PNG and ends, without a window.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/tool_messages.h"
#include "monitor/window.h"
#include "platform/machine_file.h"
#include "platform/png_file.h"
#include "platform/standard_descriptors.h"
#include "platform/text_screen.h"
#include "platform/video_output.h"

namespace {

struct Options {
    std::string png_path;
    int page = -1;         // -1: what the screen shows
    bool indices = false;  // colour indices as grey instead of colours
    bool text = false;     // the text screen drawn over the graphics
    WindowOptions window;
};

void usage(FILE* to) {
    std::fputs(_("usage: zpx-monitor [--scale N] [--aspect 4:3] [--page N] [--snapshots DIR]\n"
                 "       zpx-monitor --png FILE [--page N] [--indices | --text]\n"
                 "Shows the screen in a window and passes its keys to the machine.\n"
                 "  --scale N      first window size: N times 640x400 (1-8, default 2)\n"
                 "  --aspect 4:3   stretch the picture to 4:3 (default 16:10, square dots)\n"
                 "  --snapshots DIR  where F12 writes 640x400 PNG snapshots (default: here)\n"
                 "  --png FILE     write what the screen shows as a 640x400 16-colour PNG and end\n"
                 "  --page N       show or write page N (0 or 1) whatever is shown\n"
                 "  --indices      write colour indices 0-15 as an 8-bit grey PNG\n"
                 "  --text         draw the text screen over the graphics in the PNG\n"
                 "The machine is the file named by ZPX_MACHINE, else the user's default machine.\n"),
               to);
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--png" && i + 1 < argc) {
            o.png_path = argv[++i];
        } else if (a == "--page" && i + 1 < argc) {
            std::string v = argv[++i];
            if (v != "0" && v != "1") {
                std::fprintf(stderr, "zpx-monitor: %s\n", _("--page takes 0 or 1"));
                return false;
            }
            o.page = v[0] - '0';
        } else if (a == "--indices") {
            o.indices = true;
        } else if (a == "--text") {
            o.text = true;
        } else if (a == "--scale" && i + 1 < argc) {
            std::string v = argv[++i];
            if (v.size() != 1 || v[0] < '1' || v[0] > '8') {
                std::fprintf(stderr, "zpx-monitor: %s\n", _("--scale takes a whole number from 1 to 8"));
                return false;
            }
            o.window.scale = v[0] - '0';
        } else if (a == "--aspect" && i + 1 < argc) {
            std::string v = argv[++i];
            if (v != "4:3" && v != "16:10") {
                std::fprintf(stderr, "zpx-monitor: %s\n", _("--aspect takes 4:3 or 16:10"));
                return false;
            }
            o.window.four_by_three = v == "4:3";
        } else if (a == "--snapshots" && i + 1 < argc) {
            o.window.snapshot_dir = argv[++i];
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("zpx-monitor %s\n", ZPX_VERSION);
            std::exit(0);
        } else {
            std::fprintf(stderr, _("zpx-monitor: unknown argument %s\n"), a.c_str());
            usage(stderr);
            return false;
        }
    }
    if (o.png_path.empty() && (o.indices || o.text)) {
        std::fprintf(stderr, _("zpx-monitor: %s goes with --png FILE\n"), o.indices ? "--indices" : "--text");
        return false;
    }
    if (o.indices && o.text) {
        std::fprintf(stderr, "zpx-monitor: %s\n", _("--text has colours, which --indices leaves out"));
        return false;
    }
    o.window.page = o.page;
    return true;
}

void image_row(void* context, int y, uint8_t* row) {
    std::memcpy(row, static_cast<const pc98::ScreenImage*>(context)->index[y], pc98::screen_width);
}

// The dots' indices and the palette registers' colours, 4 bits a component
// times 17 as the screen shows them; all black while the screen is dark.
pc98::IndexedPng shown_picture(const pc98::ScreenImage& image, bool screen) {
    pc98::IndexedPng picture;
    picture.width = pc98::screen_width;
    picture.height = pc98::screen_height;
    picture.row = image_row;
    picture.context = const_cast<pc98::ScreenImage*>(&image);
    const pc98::PaletteRegisters& registers = pc98::machine->palette;
    const bool dark = screen && !pc98::machine->gdc.display_on;
    for (int i = 0; i < 16 && !dark; ++i) {
        picture.palette[i][0] = static_cast<uint8_t>(std::min<int>(registers.red[i], 15) * 17);
        picture.palette[i][1] = static_cast<uint8_t>(std::min<int>(registers.green[i], 15) * 17);
        picture.palette[i][2] = static_cast<uint8_t>(std::min<int>(registers.blue[i], 15) * 17);
    }
    return picture;
}

int write_snapshot(const Options& o) {
    auto image = std::make_unique<pc98::ScreenImage>();
    if (o.page >= 0)
        pc98::render_page(*pc98::machine, o.page, *image);
    else
        pc98::render_screen(*pc98::machine, *image);
    if (o.text) pc98::overlay_text(*pc98::machine, *image, true);
    std::string error;
    bool written;
    if (o.indices)
        written = pc98::write_png(o.png_path, &image->index[0][0], pc98::screen_width, pc98::screen_height, 1, error);
    else if (o.text)  // the text's eight colours are none of the palette's: true colour
        written = pc98::write_png(o.png_path, &image->rgb[0][0][0], pc98::screen_width, pc98::screen_height, 3, error);
    else
        written = pc98::write_indexed_png(o.png_path, shown_picture(*image, o.page < 0), error);
    if (!written) {
        std::fprintf(stderr, "zpx-monitor: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// The leak checker of sanitizer builds: the D-Bus library keeps a buffer
// until the process ends, and SDL's X11 back end does not free the text
// property Xlib makes of a title that is not ASCII (the stack seen ends in Xlib).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libX11.so\n"; }

int main(int argc, char** argv) {
    pc98::open_closed_standard_descriptors();
    choose_tool_language();
    Options o;
    if (!parse(argc, argv, o)) return 2;
    if (o.png_path.empty()) return run_window(o.window);
    std::string error;
    if (!pc98::machine_attach(pc98::MachineAccess::shared, error)) {
        std::fprintf(stderr, "zpx-monitor: %s\n", error.c_str());
        return 1;
    }
    int status = write_snapshot(o);
    pc98::machine_detach();
    return status;
}
