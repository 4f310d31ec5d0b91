#include "formats/zpf_fuzz.h"

#include <cstring>
#include <memory>
#include <vector>

#include "display/screen.h"
#include "formats/zpf.h"
#include "palette/palette.h"
#include "platform/dos_files.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "platform/pc98.h"

namespace {

// The header's rectangle as the file holds it, bytes past its end read as 0.
struct ExpectedRectangle {
    int16_t tx = 0, ty = 0, bx = 0, by = 0;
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

ExpectedRectangle header_of(const std::vector<uint8_t>& file) {
    size_t start = 5;
    while (start < file.size() && file[start] != 0x1A) ++start;
    ++start;  // the header follows the 1Ah byte
    auto byte = [&](size_t offset) -> uint16_t { return start + offset < file.size() ? file[start + offset] : 0; };
    auto word = [&](size_t offset) { return int16_t(uint16_t(byte(offset) | byte(offset + 1) << 8)); };
    return ExpectedRectangle{word(0), word(2), word(4), word(6)};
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
    copy->access_page = 0;
    copy->palette = pc98::PaletteRegisters{};
    return copy;
}

bool outside_kept(const pc98::Machine& before, const ExpectedRectangle& rect) {
    for (int page = 0; page < pc98::page_count; ++page)
        for (int plane = 0; plane < pc98::plane_count; ++plane)
            for (int line = 0; line < pc98::screen_height; ++line)
                for (int column = 0; column < 80; ++column) {
                    int y = line + (page == draw_page ? 0 : 400);
                    if (y >= rect.ty && y < rect.by && column >= rect.tx / 8 && column < rect.bx / 8) continue;
                    int offset = line * 80 + column;
                    if (pc98::machine->planes[page][plane][offset] != before.planes[page][plane][offset])
                        return false;
                }
    return true;
}

// The handle the next open gets: the lowest free one, so a handle left open
// shows as a change.
int16_t next_free_handle(const char* path) {
    int16_t handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::binary);
    if (handle >= 0) pc98::dos_close(handle);
    return handle;
}

}  // namespace

std::string replay_zpf_file(const char* path) {
    ExpectedRectangle rect = header_of(read_whole_file(path));
    auto before = copy_of_machine();
    auto kept_before = untouchable_state();
    PaletteBlock palette_before = *palette;
    uint32_t heap_before = pc98::far_heap_available();
    int16_t handle_before = next_free_handle(path);

    const int16_t unset = -12345;
    int16_t tx = unset, ty = unset, bx = unset, by = unset;
    int result = load_zpf(path, tx, ty, bx, by);

    if (result != 0 && result != -1) return "result is neither 0 nor -1";
    if (pc98::far_heap_available() != heap_before) return "a buffer was not released";
    if (next_free_handle(path) != handle_before) return "the file was left open";
    if (std::memcmp(untouchable_state().get(), kept_before.get(), sizeof(pc98::Machine)) != 0)
        return "machine state outside plane memory and the palette changed";
    if (result == -1) {
        if (std::memcmp(pc98::machine->planes, before->planes, sizeof before->planes) != 0)
            return "a refused file changed plane memory";
        if (std::memcmp(palette->entries, palette_before.entries, sizeof palette_before.entries) != 0)
            return "a refused file changed the palette";
        if (tx != unset || ty != unset || bx != unset || by != unset) return "a refused file set the save area";
        return "";
    }
    if (pc98::machine->access_page != draw_page) return "the draw page was not selected again";
    if (tx != rect.tx || ty != rect.ty || bx != rect.bx || by != rect.by)
        return "the save area is not the header's rectangle";
    if (!outside_kept(*before, rect)) return "a byte outside the rectangle changed";
    return "";
}
