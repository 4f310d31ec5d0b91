#include "machine/machine.h"

#include <cstring>

#include "machine/dos_memory_layout.h"
#include "machine/text_screen.h"

namespace pc98 {

constinit thread_local Machine* machine = nullptr;

void switch_on(Machine& m) {
    std::memset(&m, 0, sizeof m);
    switch_on_cleared(m);
}

void switch_on_cleared(Machine& m) {
    std::memcpy(m.magic, machine_magic, sizeof m.magic);
    m.layout_version = machine_layout_version;
    m.size = sizeof(Machine);
    // The display controller starts with one area showing the whole page.
    m.gdc.areas[0] = DisplayArea{0, screen_height, 0, 0};
    m.text.display_on = 1;
    m.text_screen.attribute = text_white;
    m.text_screen.cursor_shown = 1;
    clear_text_vram(m.text_screen);
    format_dos_arena(m.dos);
}

}  // namespace pc98
