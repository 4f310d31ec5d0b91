#include "monitor/monitor_options.h"

#include <cstdlib>

#include "console/tool_messages.h"

void monitor_usage(FILE* to) {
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

bool parse_monitor_options(int argc, char** argv, MonitorOptions& o) {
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
            monitor_usage(stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("zpx-monitor %s\n", ZPX_VERSION);
            std::exit(0);
        } else {
            std::fprintf(stderr, _("zpx-monitor: unknown argument %s\n"), a.c_str());
            monitor_usage(stderr);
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
