#include "picture/machine_run.h"

#include <cstdlib>
#include <new>
#include <type_traits>

#include "console/output.h"
#include "display/graphic_text.h"
#include "host/host_text.h"
#include "machine/pc98.h"
#include "machine/text_screen.h"

namespace {

// The thread's run, whose record the console goes to.
constinit thread_local MachineRun* current_run = nullptr;

struct FreeMachine {
    void operator()(pc98::Machine* m) const { std::free(m); }
};
static_assert(std::is_trivially_default_constructible_v<pc98::Machine> &&
              std::is_trivially_destructible_v<pc98::Machine>);

// The thread's machine of the library's, switched on for each run. The
// first comes from cleared memory and is switched on without clearing it
// again: a run that reads a small picture faults in only the pages it uses.
pc98::Machine& switched_on_machine() {
    thread_local std::unique_ptr<pc98::Machine, FreeMachine> machine;
    if (machine) {
        pc98::switch_on(*machine);
        return *machine;
    }
    machine.reset(static_cast<pc98::Machine*>(std::calloc(1, sizeof(pc98::Machine))));
    if (!machine) throw std::bad_alloc();
    pc98::switch_on_cleared(*machine);
    return *machine;
}

constinit thread_local PaletteBlock library_palette{};

long no_console_input(uint8_t*, size_t) { return 0; }

}  // namespace

void record_console(int16_t, const uint8_t* bytes, size_t count) {
    if (current_run) current_run->console_.append(reinterpret_cast<const char*>(bytes), count);
}

MachineRun::MachineRun() {
    // First, as it may throw: nothing of the thread's is changed yet.
    pc98::Machine& machine = switched_on_machine();
    const bool watched = pc98::view_page_watched;  // before the hook is taken away, which ends the watch
    saved_ = Saved{pc98::machine,
                   pc98::set_console_sink(record_console),
                   pc98::set_console_source(no_console_input),
                   pc98::set_screen_shown_hook(nullptr),  // no monitor comes up for a picture of the library's
                   watched,
                   pc98::far_heap_budget(),
                   palette,
                   palette_owner,
                   tone_mode,
                   echo_fd,
                   nul_fd,
                   save_area,
                   view_page,
                   draw_page,
                   text_x,
                   text_y,
                   text_color,
                   text_zoom,
                   file_failure_noted()};
    saved_failures_ = take_file_failures();
    outer_ = current_run;
    current_run = this;

    pc98::machine = &machine;
    pc98::far_heap_reset(pc98::default_far_heap_bytes);
    pc98::reset_text_stream();
    forget_file_failure();
    nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
    echo_fd = 1;
    palette = &library_palette;
    palette_owner = PaletteOwner::private_block;
    tone_mode = ToneMode::rgb;
    set_default_palette();
    save_area = {0, 0, 639, 399};
    view_page = draw_page = 0;
    text_x = text_y = 0;
    text_color = 15;
    text_zoom = 1;
    pc98::select_view_page(0);
    pc98::select_draw_page(0);
    pc98::use_memory_folder(&folder);
    in_folder_ = true;
}

void MachineRun::leave_folder() {
    if (in_folder_) pc98::use_memory_folder(nullptr);
    in_folder_ = false;
}

MachineRun::~MachineRun() {
    leave_folder();
    if (nul_fd >= 0) pc98::dos_close(nul_fd);
    current_run = outer_;
    take_file_failures();
    for (const FailedFile& failed : saved_failures_) keep_file_failure(failed.why, failed.path.c_str());
    pc98::machine = saved_.machine;
    pc98::set_console_sink(saved_.sink);
    pc98::set_console_source(saved_.source);
    pc98::set_screen_shown_hook(saved_.screen_shown_hook);
    pc98::view_page_watched = saved_.view_page_watched;
    pc98::set_far_heap_budget(saved_.far_heap);
    pc98::reset_text_stream();
    palette = saved_.palette;
    palette_owner = saved_.palette_owner;
    tone_mode = saved_.tone_mode;
    echo_fd = saved_.echo_fd;
    nul_fd = saved_.nul_fd;
    save_area = saved_.save_area;
    view_page = saved_.view_page;
    draw_page = saved_.draw_page;
    text_x = saved_.text_x;
    text_y = saved_.text_y;
    text_color = saved_.text_color;
    text_zoom = saved_.text_zoom;
    if (saved_.file_failed) note_file_failure();
    else forget_file_failure();
}

std::string MachineRun::take_console() {
    std::string text = pc98::sjis_to_utf8(console_);
    console_.clear();
    std::string lines;
    for (char c : text)
        if (c != '\r') lines.push_back(c);
    return lines;
}
