#include "convert/convert_machine.h"

#include "console/output.h"
#include "display/screen.h"
#include "palette/palette.h"
#include "machine/dos_files.h"
#include "machine/far_heap.h"
#include "host/host_text.h"
#include "machine/machine_file.h"
#include "machine/pc98.h"

namespace {

PaletteBlock convert_palette{};
std::string console_record;  // Shift_JIS, as the system writes it

void record_console(int16_t, const uint8_t* bytes, size_t count) {
    console_record.append(reinterpret_cast<const char*>(bytes), count);
}

}  // namespace

void set_up_convert_machine() {
    pc98::machine_attach_anonymous();
    pc98::far_heap_reset(pc98::default_far_heap_bytes);
    pc98::set_console_sink(record_console);
    nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
    echo_fd = 1;
    palette = &convert_palette;
    palette_owner = PaletteOwner::private_block;
    set_default_palette();
    save_area = {0, 0, 639, 399};
    view_page = draw_page = 0;
    pc98::select_view_page(0);
    pc98::select_draw_page(0);
}

std::string take_system_messages() {
    std::string text = pc98::sjis_to_utf8(console_record);
    console_record.clear();
    std::string lines;
    for (char c : text)
        if (c != '\r') lines.push_back(c);
    return lines;
}
