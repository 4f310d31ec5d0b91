/*
 * Replays one raw picture or palette file through its loader and checks the outcome against an
 * independent reading of the same bytes. The state is captured first, then the loader runs, then
 * result code, heap, file handles, remaining machine state, planes and palette are compared in
 * that order. The first mismatch comes back as text, and an empty string means that everything
 * agreed. The checks work on the global machine, palette and draw page, so the captures must come
 * before the loader runs.
 */
#include "formats/planes_fuzz.h"

#include <cstring>
#include <memory>
#include <vector>

#include "display/screen.h"
#include "formats/planes.h"
#include "palette/palette.h"
#include "palette/palette_files.h"
#include "platform/dos_files.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "platform/pc98.h"

namespace {

// A file that cannot be opened gives an empty vector, and a failed read ends the loop like the end
// of the file, keeping the bytes so far.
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

// The machine with the parts a load may change put to a fixed value.
std::unique_ptr<pc98::Machine> untouchable_state() {
    auto copy = std::make_unique<pc98::Machine>();
    std::memcpy(static_cast<void*>(copy.get()), pc98::machine, sizeof(pc98::Machine));
    // Only the draw page is blanked, so a stray write to the other page still shows in the
    // comparison.
    std::memset(copy->planes[draw_page & 1], 0, sizeof copy->planes[0]);
    copy->view_page = copy->access_page = 0;
    copy->palette = pc98::PaletteRegisters{};
    return copy;
}

// Opening and closing at once tells which handle the system would give next; a handle left open by
// a loader shifts that number.
int16_t next_free_handle(const char* path) {
    int16_t handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::binary);
    if (handle >= 0) pc98::dos_close(handle);
    return handle;
}

int run_reader(const char* path, RawFileKind kind) {
    switch (kind) {
    case RawFileKind::frm: return load_frm(path);
    case RawFileKind::blk: return load_blk(path);
    case RawFileKind::rgb: return load_rgb_file(path);
    case RawFileKind::alg: return load_alg_file(path);
    case RawFileKind::pal: return load_pal_file(path);
    }
    // Neither 0 nor -1, so a kind without a loader fails the caller's first check.
    return -2;
}

// Bytes past the end count as 0, so a short file is expected to leave zeros in the rest of the
// planes or entries.
uint8_t file_byte(const std::vector<uint8_t>& file, size_t at) {
    return at < file.size() ? file[at] : 0;
}

uint8_t shown(uint8_t component) {
    return component > 15 ? 15 : component;
}

std::string check_planes(const std::vector<uint8_t>& file, size_t start) {
    for (int plane = 0; plane < pc98::plane_count; ++plane)
        for (size_t offset = 0; offset < plane_image_size; ++offset)
            if (pc98::machine->planes[draw_page & 1][plane][offset] !=
                file_byte(file, start + plane * plane_image_size + offset))
                return "plane " + std::to_string(plane) + " differs from the file at " + std::to_string(offset);
    return "";
}

std::string check_palette(const std::vector<uint8_t>& file, RawFileKind kind, const PaletteBlock& before) {
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& e = palette->entries[i];
        if (e.red > 15 || e.green > 15 || e.blue > 15) return "a component above 15";
        // Starting from the entry's own values lets the alg and pal kinds pass the comparison
        // below; their colours are only checked for range.
        uint8_t r = e.red, g = e.green, b = e.blue;
        if (kind == RawFileKind::blk) {
            // Triples are stored blue, red, green: entry 2 has blue at byte 6, red at 7 and green
            // at 8.
            r = shown(file_byte(file, 3 * i + 1)), g = shown(file_byte(file, 3 * i + 2)), b = shown(file_byte(file, 3 * i));
        } else if (kind == RawFileKind::rgb) {
            r = shown(file_byte(file, 3 * i)), g = shown(file_byte(file, 3 * i + 1)), b = shown(file_byte(file, 3 * i + 2));
        } else if (kind == RawFileKind::frm) {
            // This kind carries no colours, so the palette must equal the earlier copy.
            r = before.entries[i].red, g = before.entries[i].green, b = before.entries[i].blue;
        }
        if (e.red != r || e.green != g || e.blue != b) return "entry " + std::to_string(i) + " is not the file's";
    }
    if (palette->tone != before.tone) return "the tone changed";
    return "";
}

}  // namespace

std::string replay_raw_file(const char* path, RawFileKind kind) {
    std::vector<uint8_t> file = read_whole_file(path);
    auto kept_before = untouchable_state();
    auto planes_before = std::make_unique<pc98::Machine>();
    std::memcpy(planes_before->planes, pc98::machine->planes, sizeof planes_before->planes);
    PaletteBlock palette_before = *palette;
    uint32_t heap_before = pc98::far_heap_available();
    int16_t handle_before = next_free_handle(path);

    int result = run_reader(path, kind);

    // A refusal passes here so that leaks and changed state are reported ahead of it.
    if (result != 0 && result != -1) return "result is neither 0 nor -1";
    if (pc98::far_heap_available() != heap_before) return "a buffer was not released";
    if (next_free_handle(path) != handle_before) return "the file was left open";
    if (std::memcmp(untouchable_state().get(), kept_before.get(), sizeof(pc98::Machine)) != 0)
        return "machine state outside the draw page and the palette changed";
    bool picture = kind == RawFileKind::frm || kind == RawFileKind::blk;
    if (result == -1) return "a file that opened was refused";
    // The state comparison blanks the draw page, so palette kinds need this one over all planes.
    if (!picture && std::memcmp(pc98::machine->planes, planes_before->planes, sizeof planes_before->planes) != 0)
        return "a palette file changed plane memory";
    if (picture) {
        // The 16 colour triples take the first 48 bytes of a blk file, so plane 0 starts at byte
        // 48.
        std::string problem = check_planes(file, kind == RawFileKind::blk ? 48 : 0);
        if (!problem.empty()) return problem;
    }
    return check_palette(file, kind, palette_before);
}
