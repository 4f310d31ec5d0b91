// LOAD and SAVE: the file name's extension chooses the reader or the writer.
// A name without an extension is looked for with each known extension in the
// order of extension_table; a file whose extension names no format is a
// command script.
#include "console/format_selection.h"

#include <strings.h>

#include <cstring>

#include "console/command_input.h"
#include "console/files.h"
#include "console/output.h"
#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/planes.h"
#include "formats/maki.h"
#include "formats/pi.h"
#include "formats/zpf.h"
#include "interpreter/command_loop.h"
#include "palette/palette_files.h"
#include "platform/dos_files.h"

namespace {

using Loader = int (*)(const char* path, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by);
using Saver = int (*)(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by);

// What LOAD and SAVE call for each entry of extension_table, in its order.
// Every entry has a reader; `save` is nullptr where the format has no
// writer: such a file is not saved, the result is -1 and nothing is printed.
struct FormatOperations {
    Loader load;
    Saver save;
};

int load_mag_file(const char* path, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by) {
    return load_mag(path, tx, ty, bx, by);
}

int save_mag_file(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save_mag(path, tx, ty, bx, by);
}

int save_zpf_file(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save_zpf(path, tx, ty, bx, by);
}

// The palette of plane files is the .ALG file of their name; LOAD of an FRM
// file reads no palette, SAVE writes the .PAL file of its name.
int load_plane_picture(const char* path, int16_t&, int16_t&, int16_t&, int16_t&) {
    int result = load_planes(path);
    char palette_path[with_extension_size];
    std::strcpy(palette_path, with_extension(path, ".ALG"));
    load_alg_file(palette_path);
    return result;
}

int save_plane_picture(const char* path, int16_t, int16_t, int16_t, int16_t) {
    int result = save_planes(path);
    char palette_path[with_extension_size];
    std::strcpy(palette_path, with_extension(path, ".ALG"));
    save_alg_file(palette_path);
    return result;
}

int load_frm_picture(const char* path, int16_t&, int16_t&, int16_t&, int16_t&) {
    return load_frm(path);
}

int save_frm_picture(const char* path, int16_t, int16_t, int16_t, int16_t) {
    int result = save_frm(path);
    char palette_path[with_extension_size];
    std::strcpy(palette_path, with_extension(path, ".PAL"));
    save_pal_file(palette_path);
    return result;
}

int load_blk_picture(const char* path, int16_t&, int16_t&, int16_t&, int16_t&) {
    return load_blk(path);
}

// The palette files go by the path alone.
template <int (*operation)(const char*)>
int load_palette(const char* path, int16_t&, int16_t&, int16_t&, int16_t&) {
    return operation(path);
}

template <int (*operation)(const char*)>
int save_palette(const char* path, int16_t, int16_t, int16_t, int16_t) {
    return operation(path);
}

// The save area's left and top become 0 only when the picture was loaded:
// a refused file leaves the save area as it was.
int load_bmp_file(const char* path, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by) {
    if (load_bmp(path, bx, by) != 0) return -1;
    tx = ty = 0;
    return 0;
}

int save_bmp_file(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    report_save_area(tx, ty, bx, by);
    return save_bmp(path, tx, ty, bx, by);
}

// MAKI and Pi pictures have no position and leave the save area alone.
int load_maki_file(const char* path, int16_t&, int16_t&, int16_t&, int16_t&) { return load_maki(path); }
int load_pi_file(const char* path, int16_t&, int16_t&, int16_t&, int16_t&) { return load_pi(path); }

const FormatOperations format_operations[extension_count] = {
    {load_mag_file, save_mag_file},  // .MAG
    {load_plane_picture, save_plane_picture},  // .B1
    {load_frm_picture, save_frm_picture},      // .FRM
    {load_bmp_file, save_bmp_file},  // .BMP
    {load_maki_file, nullptr},       // .MKI, no writer
    {load_pi_file, nullptr},         // .PI, no writer
    {load_palette<load_rgb_file>, save_palette<save_rgb_file>},  // .RGB
    {load_palette<load_alg_file>, save_palette<save_alg_file>},  // .ALG
    {load_palette<load_pal_file>, save_palette<save_pal_file>},  // .PAL
    {load_blk_picture, nullptr},     // .BLK, no writer
    {load_bmp_file, nullptr},        // .RLE, no writer
    {load_zpf, save_zpf_file},       // .ZPF
};

constexpr int plane_file_index = 1;  // .B1, the first of plane_extensions

// Extensions are told apart without regard to case; the name keeps the case typed.
int extension_index(const char* extension) {
    for (int i = 0; i < extension_count; ++i)
        if (strcasecmp(extension, extension_table[i]) == 0) return i;
    return -1;
}

bool is_other_plane_extension(const char* extension) {
    for (int i = 1; i < 4; ++i)
        if (strcasecmp(extension, plane_extensions[i]) == 0) return true;
    return false;
}

// The name copied into the working buffer, in the case typed.
void prepare_name(char* path, const char* name) {
    std::strncpy(path, name, with_extension_size - 1);
    path[with_extension_size - 1] = '\0';
}

// The name's extension, split as with_extension splits it: what follows
// drive, directory and base name. Empty when there is none.
const char* extension_of(const char* path) {
    const char* name = path;
    while (*name == ' ') ++name;
    char stem[with_extension_size];
    std::strcpy(stem, with_extension(path, ""));
    size_t length = std::strlen(stem);
    return std::strncmp(name, stem, length) == 0 ? name + length : "";
}

// The first of path.MAG, path.B1, ... that opens; -1 when none does.
int find_known_file(char* path) {
    for (int i = 0; i < extension_count; ++i) {
        char candidate[with_extension_size];
        std::strcpy(candidate, with_extension(path, extension_table[i]));
        int16_t handle = pc98::dos_open(candidate, pc98::DosAccess::read, pc98::DosMode::binary);
        if (handle < 0) continue;
        pc98::dos_close(handle);
        std::strcpy(path, candidate);
        return i;
    }
    return -1;
}

// The script replaces whatever script was being read; the command loop
// closes the one it was reading.
// A name that matches no file is told on standard error only, so that what
// standard output shows stays as it was.
int open_script(const char* path) {
    int16_t handle = pc98::dos_open(path, pc98::DosAccess::read, pc98::DosMode::text);
    script_fd = handle < 0 ? 0 : handle;
    if (handle < 0) {
        if (*path) fd_printf(2, SJIS("zpx: %s: そのファイルはありません\n"), path);
        return -1;
    }
    forget_command_input(handle);
    return 0;
}

}  // namespace

int load_by_extension(const char* name, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by) {
    char path[with_extension_size];
    prepare_name(path, name);
    char extension[with_extension_size];
    std::strcpy(extension, extension_of(path));
    int index = extension[0] ? extension_index(extension) : find_known_file(path);
    if (index >= 0) return format_operations[index].load(path, tx, ty, bx, by);
    if (is_other_plane_extension(extension)) {
        // The four plane files are read together by the name of the B file, without a palette.
        char b_file[with_extension_size];
        std::strcpy(b_file, with_extension(path, plane_extensions[0]));
        return load_planes(b_file);
    }
    return open_script(path);
}

int save_by_extension(const char* name, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    char path[with_extension_size];
    prepare_name(path, name);
    char extension[with_extension_size];
    std::strcpy(extension, extension_of(path));
    if (extension[0] == '\0') return -1;
    int index = extension_index(extension);
    if (is_other_plane_extension(extension)) {
        std::strcpy(path, with_extension(path, plane_extensions[0]));
        index = plane_file_index;
    }
    if (index < 0) return -1;
    Saver save = format_operations[index].save;
    return save ? save(path, tx, ty, bx, by) : -1;
}
