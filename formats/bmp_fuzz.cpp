#include "formats/bmp_fuzz.h"

#include <cstring>
#include <memory>
#include <vector>

#include "display/screen.h"
#include "formats/bmp.h"
#include "palette/palette.h"
#include "platform/dos_files.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "platform/pc98.h"

namespace {

// The header's numbers as the file holds them, bytes past its end read as 0.
struct ExpectedPicture {
    bool signature = false;
    int width = 0;
    int height = 0;
    int bits_per_dot = 0;
};

std::vector<uint8_t> read_whole_file(const char* path) {
    std::vector<uint8_t> bytes;
    int16_t handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::binary);
    if (handle < 0) return bytes;
    uint8_t chunk[4096];
    uint16_t got = 0;
    while (pc98::dos_read(handle, chunk, sizeof chunk, got) == 0 && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    pc98::dos_close(handle);
    return bytes;
}

ExpectedPicture header_of(const std::vector<uint8_t>& file) {
    auto byte = [&](size_t offset) -> uint32_t { return offset < file.size() ? file[offset] : 0; };
    auto word = [&](size_t offset) { return byte(offset) | byte(offset + 1) << 8; };
    ExpectedPicture pic;
    pic.signature = byte(0) == 'B' && byte(1) == 'M';
    uint32_t size = word(14) | word(16) << 16;
    if (size == 12) {
        pic.width = int16_t(word(18));
        pic.height = int16_t(word(20));
        pic.bits_per_dot = int(word(24));
        return pic;
    }
    // Info header fields count only where the header's size reaches them.
    uint32_t reach = (size & 0xFFFF) >= 4 ? (size & 0xFFFF) - 4 : 0;
    auto field = [&](uint32_t offset) { return offset + 2 <= reach ? word(18 + offset) : 0; };
    pic.width = int16_t(field(0));
    pic.height = int16_t(field(4));
    pic.bits_per_dot = int(field(10));
    return pic;
}

std::unique_ptr<pc98::Machine> copy_of_machine() {
    auto copy = std::make_unique<pc98::Machine>();
    std::memcpy(static_cast<void*>(copy.get()), pc98::machine, sizeof(pc98::Machine));
    return copy;
}

// The machine with the parts a load may change put to a fixed value.
std::unique_ptr<pc98::Machine> untouchable_state() {
    auto copy = copy_of_machine();
    std::memset(copy->planes, 0, sizeof copy->planes);
    copy->view_page = copy->access_page = 0;
    copy->palette = pc98::PaletteRegisters{};
    copy->charger = pc98::Charger{};
    return copy;
}

uint8_t plane_byte(const pc98::Machine& m, int canvas_line, int plane, int column) {
    int page = canvas_line < 400 ? draw_page : 1 - draw_page;
    return m.planes[page][plane][(canvas_line % 400) * 80 + column];
}

// Byte columns and lines outside the picture as they were; the dots right
// of the width in its last column 0.
const char* check_picture_area(const pc98::Machine& before, int width, int height) {
    int columns = (width + 7) / 8;
    uint8_t beyond_width = uint8_t(0xFF >> (width % 8 == 0 ? 8 : width % 8));
    for (int line = 0; line < 800; ++line)
        for (int plane = 0; plane < 4; ++plane)
            for (int column = 0; column < 80; ++column) {
                uint8_t now = plane_byte(*pc98::machine, line, plane, column);
                bool inside = line < height && column < columns;
                if (!inside && now != plane_byte(before, line, plane, column))
                    return "a byte outside the picture changed";
                if (inside && column == columns - 1 && (now & beyond_width) != 0)
                    return "a dot right of the width is not 0";
            }
    return nullptr;
}

// The handle the next open gets: the lowest free one, so a handle left open
// shows as a change.
int16_t next_free_handle(const char* path) {
    int16_t handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::binary);
    if (handle >= 0) pc98::dos_close(handle);
    return handle;
}

}  // namespace

std::string replay_bmp_file(const char* path) {
    ExpectedPicture pic = header_of(read_whole_file(path));
    auto before = copy_of_machine();
    auto kept_before = untouchable_state();
    PaletteBlock palette_before = *palette;
    uint32_t heap_before = pc98::far_heap_available();
    int16_t handle_before = next_free_handle(path);

    const int16_t unset = -12345;
    int16_t bx = unset, by = unset;
    int result = load_bmp(path, bx, by);

    if (result != 0 && result != -1) return "result is neither 0 nor -1";
    if (pc98::machine->charger.mode != pc98::charger_off) return "the charger was left on";
    if (!pc98::interrupts_enabled()) return "interrupts were left off";
    if (pc98::far_heap_available() != heap_before) return "a buffer was not released";
    if (next_free_handle(path) != handle_before) return "the file was left open";
    if (std::memcmp(untouchable_state().get(), kept_before.get(), sizeof(pc98::Machine)) != 0)
        return "machine state outside plane memory and the palette changed";
    bool header_read = pic.signature && (pic.bits_per_dot == 1 || pic.bits_per_dot == 4);
    if (result == -1) {
        if (std::memcmp(pc98::machine->planes, before->planes, sizeof before->planes) != 0)
            return "a refused file changed plane memory";
        if (!header_read && std::memcmp(palette->entries, palette_before.entries, sizeof palette_before.entries) != 0)
            return "a file refused for its kind changed the palette";
        if (bx != unset || by != unset) return "a refused file set the save area";
        if (header_read && pic.width > 0 && pic.width <= 640 && pic.height > 0 && pic.height <= 800)
            return "a readable picture was refused";
        return "";
    }
    if (!header_read) return "a file of the wrong kind was loaded";
    if (bx != pic.width - 1 || by != pic.height - 1) return "the save area is not the picture's size";
    if (pic.width < 1 || pic.width > 640 || pic.height < 1 || pic.height > 800)
        return "a picture of a refused size was loaded";
    if (const char* problem = check_picture_area(*before, pic.width, pic.height)) return problem;
    if (pc98::machine->access_page != draw_page) return "the draw page is not selected";
    return "";
}
