// Plane, FRM and BLK pictures, readers and writers.
//
// A plane image is 32,000 bytes: 400 lines of 80 bytes, bit 7 the leftmost
// dot, planes in the order B, R, G, E. Plane files hold one image each, FRM
// the four one behind the other, BLK 16 palette entries of blue, red, green
// (one byte each, above 15 counts as 15) before them.
// Bytes a short file does not have read as 0. Nothing is refused: any file
// that opens is loaded.
// Writes the four planes of the page on view.
#include "formats/planes.h"

#include <cstring>

#include "console/dos_file.h"
#include "console/files.h"
#include "console/memory.h"
#include "console/paths.h"
#include "console/output.h"
#include "display/screen.h"
#include "palette/palette.h"
#include "machine/pc98.h"

const char* const plane_extensions[4] = {".B1", ".R1", ".G1", ".E1"};

namespace {

constexpr int plane_count = 4;
constexpr int blk_palette_size = 48;
constexpr int page_lines = 400;
constexpr int line_bytes = 80;

// The one buffer each operation passes every plane image through.
struct PlaneBuffer {
    uint8_t* bytes = nullptr;
    bool failed = false;  // a read or write failed and its message stands
    int whole_lines = page_lines;  // the lines every plane read had whole from its file
    bool palette_cut = false;      // a BLK file ends inside its palette
};

bool take_buffer(PlaneBuffer& buffer) {
    buffer.bytes = static_cast<uint8_t*>(alloc_buffer(plane_image_size));
    return buffer.bytes != nullptr;
}

void release(PlaneBuffer& buffer) {
    release_buffer(buffer.bytes);
    buffer.bytes = nullptr;
}

// Loaders fill the draw page, savers take the page on view.
void select_pages_for_loading() {
    pc98::select_view_page(view_page);
    pc98::select_draw_page(draw_page);
}

void select_pages_for_saving() {
    pc98::select_view_page(view_page);
    pc98::select_draw_page(view_page);
}

// One plane image from the file into plane memory.
void read_plane(int16_t handle, PlaneBuffer& buffer, int plane) {
    uint16_t delivered = 0;
    if (read_block_zero_filled(handle, buffer.bytes, plane_image_size, delivered) == 0) buffer.failed = true;
    if (delivered / line_bytes < buffer.whole_lines) buffer.whole_lines = delivered / line_bytes;
    pc98::plane_write_block(pc98::plane_segments[plane], 0, buffer.bytes, plane_image_size);
}

// One plane from plane memory into the file.
void write_plane(DosFile& file, PlaneBuffer& buffer, int plane) {
    pc98::plane_read_block(pc98::plane_segments[plane], 0, buffer.bytes, plane_image_size);
    file.put(buffer.bytes, plane_image_size);
}

void read_blk_palette(int16_t handle, PlaneBuffer& buffer) {
    uint8_t bytes[blk_palette_size];
    uint16_t delivered = 0;
    if (read_block_zero_filled(handle, bytes, sizeof bytes, delivered) == 0) buffer.failed = true;
    if (delivered < sizeof bytes) buffer.palette_cut = true;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* entry = bytes + 3 * i;  // blue, red, green
        set_palette_entry(int16_t(i), entry[1], entry[2], entry[0]);
    }
}

// Every reader here fills the whole draw page; the planes lie one behind
// the other, so a line is whole when every plane has it.
void note_page(PictureInfo* info, const char* format, bool has_palette, const PlaneBuffer& buffer) {
    note_picture(info, format, 0, 0, 639, page_lines - 1);
    if (!info) return;
    info->has_palette = has_palette;
    info->data_end = buffer.palette_cut ? header_cut(page_lines) : data_end_at(buffer.whole_lines, page_lines);
}

// FRM and BLK: the four planes one behind the other from the file's
// current position.
Refusal load_plane_sequence(const char* path, bool with_palette, PictureInfo* info) {
    select_pages_for_loading();
    PlaneBuffer buffer;
    if (!take_buffer(buffer)) return Refusal::no_memory;
    DosFile file;
    if (!file.open(path)) {
        release(buffer);
        return Refusal::unreadable;
    }
    if (with_palette) read_blk_palette(file.handle(), buffer);
    for (int plane = 0; plane < plane_count; ++plane) read_plane(file.handle(), buffer, plane);
    file.close();
    release(buffer);
    note_page(info, with_palette ? "BLK" : "FRM", with_palette, buffer);
    return buffer.failed ? Refusal::unreadable : Refusal::none;
}

}  // namespace

Refusal load_planes(FormatContext&, const char* path, PictureInfo* info) {
    select_pages_for_loading();
    PlaneBuffer buffer;
    if (!take_buffer(buffer)) return Refusal::no_memory;
    for (int plane = 0; plane < plane_count; ++plane) {
        char name[with_extension_size];
        std::strcpy(name, with_extension(path, plane_extensions[plane]));
        DosFile file;
        if (!file.open(name)) continue;
        fd_printf(echo_fd, SJIS("ロードファイル %s\n"), shown_file_text(name).c_str());
        read_plane(file.handle(), buffer, plane);
    }
    release(buffer);
    note_page(info, "planes", false, buffer);
    return buffer.failed ? Refusal::unreadable : Refusal::none;
}

int save_planes(FormatContext&, const char* path) {
    select_pages_for_saving();
    PlaneBuffer buffer;
    if (!take_buffer(buffer)) return -1;
    // The four files are one set: all four replace the older ones, or none
    // does. Every file is written before the first is flushed to the disk, so
    // that the system writes the four back together.
    DosFileSet set;
    DosFile files[plane_count];
    for (int plane = 0; plane < plane_count; ++plane) {
        char name[with_extension_size];
        std::strcpy(name, with_extension(path, plane_extensions[plane]));
        if (!files[plane].create(name)) {
            release(buffer);
            return -1;
        }
        fd_printf(echo_fd, SJIS("セーブファイル %s\n"), shown_file_text(name).c_str());
        write_plane(files[plane], buffer, plane);
    }
    for (DosFile& file : files)
        if (file.finish() != 0) buffer.failed = true;
    release(buffer);
    return set.commit(buffer.failed ? -1 : 0);
}

Refusal load_frm(FormatContext&, const char* path, PictureInfo* info) {
    return load_plane_sequence(path, false, info);
}

int save_frm(FormatContext&, const char* path) {
    select_pages_for_saving();
    PlaneBuffer buffer;
    if (!take_buffer(buffer)) return -1;
    DosFile file;
    if (!file.create(path)) {
        release(buffer);
        return -1;
    }
    for (int plane = 0; plane < plane_count; ++plane) write_plane(file, buffer, plane);
    int result = file.finish();
    release(buffer);
    return result;
}

Refusal load_blk(FormatContext&, const char* path, PictureInfo* info) {
    return load_plane_sequence(path, true, info);
}
