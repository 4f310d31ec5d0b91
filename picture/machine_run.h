// One call of the picture library on the calling thread: the thread's
// machine and system state put aside, a machine switched on fresh in
// memory in their place with the files of the call in a memory folder,
// and everything put back as it was when the run ends.
#pragma once

#include <memory>
#include <string>

#include "console/files.h"
#include "display/screen.h"
#include "formats/format_context.h"
#include "palette/palette.h"
#include "machine/dos_files.h"
#include "machine/far_heap.h"
#include "machine/machine.h"
#include "machine/monitor_hooks.h"

class MachineRun {
public:
    MachineRun();
    ~MachineRun();
    MachineRun(const MachineRun&) = delete;
    MachineRun& operator=(const MachineRun&) = delete;

    // The files the readers and writers see, and no file of the host.
    pc98::MemoryFolder folder;
    // The readers' and writers' state, fresh.
    FormatContext formats;

    // What the system said on its console since the last call, as UTF-8
    // lines; the record is emptied.
    std::string take_console();

    // Back to the host's files (for writing what the writers made).
    void leave_folder();

private:
    struct Saved {
        pc98::Machine* machine;
        pc98::ConsoleSink sink;
        pc98::ConsoleSource source;
        pc98::ScreenShownHook screen_shown_hook;
        bool view_page_watched;
        pc98::FarHeapBudget far_heap;
        PaletteBlock* palette;
        PaletteOwner palette_owner;
        ToneMode tone_mode;
        int16_t echo_fd, nul_fd;
        SaveArea save_area;
        uint8_t view_page, draw_page;
        int16_t text_x, text_y, text_color, text_zoom;
        bool file_failed;
    };
    Saved saved_;
    std::vector<FailedFile> saved_failures_;
    MachineRun* outer_;
    bool in_folder_ = false;

    friend void record_console(int16_t, const uint8_t*, size_t);
    std::string console_;  // Shift_JIS, as the system writes it
};
