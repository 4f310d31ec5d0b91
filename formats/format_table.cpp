// The table of formats, the few adapters that give every reader and writer
// the one shape the table calls, and LOAD's and SAVE's way through a row.
#include "formats/format_table.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "console/dos_file.h"
#include "console/paths.h"
#include "console/output.h"
#include "formats/bmp.h"
#include "formats/mag.h"
#include "formats/maki.h"
#include "formats/pi.h"
#include "formats/planes.h"
#include "formats/png.h"
#include "formats/zpf.h"
#include "palette/palette_files.h"
#include "machine/dos_files.h"

namespace {

// The name with another extension, apart from with_extension's shared
// buffer, which the reader or writer it goes to uses again.
std::string renamed(const char* path, const char* extension) { return with_extension(path, extension); }

// Readers of pictures without a position, MAKI, Pi and the plane formats,
// leave the save area alone; so do the writers of the whole page.
template <Refusal (*load)(FormatContext&, const char*, PictureInfo*)>
Refusal keeping_area(FormatContext& context, const char* path, SaveArea&, PictureInfo* info) {
    return load(context, path, info);
}

template <int (*save)(FormatContext&, const char*)>
int whole_page(FormatContext& context, const char* path, const SaveArea&) {
    return save(context, path);
}

// The palette files go by the path alone; one that does not open is all
// their readers refuse, and the open has said so.
template <int (*load)(const char*)>
Refusal palette_reader(FormatContext&, const char* path, SaveArea&, PictureInfo*) {
    return load(path) == 0 ? Refusal::none : Refusal::unreadable;
}

template <int (*save)(const char*)>
int palette_writer(FormatContext&, const char* path, const SaveArea&) {
    return save(path);
}

const FileFormat& plane_files() { return *format_of_extension(plane_extensions[0]); }

// .R1, .G1 and .E1 stand for the four plane files by the name of the B
// file: LOAD reads them without a palette, SAVE writes them as .B1 does.
Refusal load_other_plane(FormatContext& context, const char* path, SaveArea&, PictureInfo* info) {
    const std::string b_file = renamed(path, plane_extensions[0]);
    return load_planes(context, b_file.c_str(), info);
}

int save_other_plane(FormatContext& context, const char* path, const SaveArea& area) {
    const std::string b_file = renamed(path, plane_extensions[0]);
    return save_format_file(context, plane_files(), b_file.c_str(), area);
}

// The refusals of each reader in the system's words. A file that does not
// open, and a shortage of the far heap, have been told by the open and the
// heap; a Pi file cut short by the read that found it so.

// A header upside down or too wide for the flag line is not MAG, as a file
// without the signature is not.
const char* mag_refusals(Refusal kind) {
    switch (kind) {
    case Refusal::unsupported_variant: return SJIS("256色には対応していません\n");
    case Refusal::not_format:
    case Refusal::damaged:
    case Refusal::too_large: return SJIS("MAGファイルではありません\n");
    default: return nullptr;
    }
}

// A picture of a shape it cannot have (no width or height, a negative width,
// run-length rows top row first) the reader names with the reason.
const char* bmp_refusals(Refusal kind) {
    switch (kind) {
    case Refusal::not_format:
    case Refusal::unsupported_variant: return SJIS("この形式の BMP ファイルは読めません\n");
    case Refusal::too_large: return SJIS("サイズが大きすぎます\n");
    default: return nullptr;
    }
}

const char* maki_refusals(Refusal kind) {
    switch (kind) {
    case Refusal::not_format:
    case Refusal::unsupported_variant:
    case Refusal::damaged:
    case Refusal::too_large: return SJIS("MAKIファイルではありません\n");
    default: return nullptr;
    }
}

const char* pi_refusals(Refusal kind) {
    switch (kind) {
    case Refusal::not_format: return SJIS("Piファイルではありません\n");
    case Refusal::unsupported_variant: return SJIS("対応していないモードです\n");
    default: return nullptr;
    }
}

// A rectangle upside down or off the canvas is not ZPF either.
const char* zpf_refusals(Refusal kind) {
    switch (kind) {
    case Refusal::not_format:
    case Refusal::unsupported_variant:
    case Refusal::damaged:
    case Refusal::too_large: return SJIS("ZPFファイルではありません\n");
    default: return nullptr;
    }
}

// The PNG reader tells a shortage of host memory and a failed read itself.
const char* png_refusals(Refusal kind) {
    switch (kind) {
    case Refusal::not_format: return SJIS("PNGファイルではありません\n");
    case Refusal::too_large: return SJIS("サイズが大きすぎます\n");
    case Refusal::unsupported_variant:
    case Refusal::damaged: return SJIS("ファイルが読み込めません\n");
    default: return nullptr;
    }
}

constexpr FormatKind picture = FormatKind::picture;
constexpr FormatKind colours = FormatKind::palette;
constexpr SaveAreaUse sets = SaveAreaUse::sets;

}  // namespace

// The searched rows come first, in the order LOAD tries them and HELP LOAD
// lists them.
const FileFormat file_formats[] = {
    {.extension = ".MAG", .name = "MAG", .kind = picture, .signature = "MAKI02  ", .read = load_mag,
     .write = save_mag, .save_area = sets, .searched = true, .saves_area = true, .load_command = "LOADM",
     .save_command = "SAVEM", .label = "MAG", .refusals = mag_refusals},
    {.extension = ".B1", .name = "planes", .kind = picture, .read = keeping_area<load_planes>,
     .write = whole_page<save_planes>, .companion = ".ALG", .load_reads_companion = true, .searched = true,
     .load_command = "LOADB", .save_command = "SAVEB"},
    {.extension = ".FRM", .name = "FRM", .kind = picture, .read = keeping_area<load_frm>,
     .write = whole_page<save_frm>, .companion = ".PAL", .searched = true, .load_command = "LOADF",
     .save_command = "SAVEF", .label = "FRM"},
    {.extension = ".BMP", .name = "BMP", .kind = picture, .signature = "BM", .read = load_bmp, .write = save_bmp,
     .save_area = sets, .searched = true, .saves_area = true, .load_command = "LOADW", .save_command = "SAVEW",
     .label = "BMP", .refusals = bmp_refusals},
    {.extension = ".MKI", .name = "MAKI", .kind = picture, .signature = "MAKI01", .read = keeping_area<load_maki>,
     .write = whole_page<save_maki>, .searched = true, .load_command = "LOADK", .label = "MKI",
     .refusals = maki_refusals},
    {.extension = ".PI", .name = "Pi", .kind = picture, .signature = "Pi", .read = keeping_area<load_pi>,
     .write = save_pi, .searched = true, .saves_area = true, .refusals = pi_refusals},
    {.extension = ".RGB", .name = "RGB palette", .kind = colours, .read = palette_reader<load_rgb_file>,
     .write = palette_writer<save_rgb_file>, .searched = true, .load_command = "LOADR", .save_command = "SAVER",
     .label = ".RGB"},
    {.extension = ".ALG", .name = "ALG palette", .kind = colours, .read = palette_reader<load_alg_file>,
     .write = palette_writer<save_alg_file>, .searched = true, .load_command = "LOADA", .save_command = "SAVEA",
     .label = ".ALG"},
    {.extension = ".PAL", .name = "PAL palette", .kind = colours, .read = palette_reader<load_pal_file>,
     .write = palette_writer<save_pal_file>, .searched = true, .load_command = "LOADP", .save_command = "SAVEP",
     .label = ".PAL"},
    {.extension = ".BLK", .name = "BLK", .kind = picture, .read = keeping_area<load_blk>, .searched = true},
    {.extension = ".RLE", .name = "BMP", .kind = picture, .signature = "BM", .read = load_bmp, .save_area = sets,
     .searched = true, .refusals = bmp_refusals},
    {.extension = ".ZPF", .name = "ZPF", .kind = picture, .signature = "ZPF00", .read = load_zpf,
     .write = save_zpf, .save_area = sets, .searched = true, .saves_area = true, .load_command = "LOADG",
     .save_command = "SAVEG", .label = "ZPF", .refusals = zpf_refusals},
    // After the system's own extensions, so that the search finds those first.
    {.extension = ".PNG", .name = "PNG", .kind = picture, .signature = "\x89PNG", .read = load_png,
     .write = save_png, .save_area = sets, .searched = true, .saves_area = true, .refusals = png_refusals},
    {.extension = ".R1", .name = "planes", .kind = picture, .read = load_other_plane, .write = save_other_plane},
    {.extension = ".G1", .name = "planes", .kind = picture, .read = load_other_plane, .write = save_other_plane},
    {.extension = ".E1", .name = "planes", .kind = picture, .read = load_other_plane, .write = save_other_plane},
};
const int file_format_count = sizeof file_formats / sizeof file_formats[0];

const FileFormat* format_of_extension(const char* extension) {
    if (!extension[0]) return nullptr;
    // Told apart without regard to case; the name keeps the case typed.
    for (const FileFormat& format : file_formats)
        if (strcasecmp(extension, format.extension) == 0) return &format;
    return nullptr;
}

const FileFormat* format_of_signature(const uint8_t* bytes, size_t count) {
    for (const FileFormat& format : file_formats) {
        if (!format.signature) continue;
        size_t length = std::strlen(format.signature);
        if (count >= length && std::memcmp(bytes, format.signature, length) == 0) return &format;
    }
    return nullptr;
}

const char* extension_of(const char* path) {
    const char* name = path;
    while (*name == ' ') ++name;
    const std::string stem = renamed(path, "");
    return std::strncmp(name, stem.c_str(), stem.size()) == 0 ? name + stem.size() : "";
}

const FileFormat* find_known_file(char* path) {
    for (const FileFormat& format : file_formats) {
        if (!format.searched) continue;
        char candidate[with_extension_size];
        std::strcpy(candidate, with_extension(path, format.extension));
        int16_t handle = pc98::dos_open(candidate, pc98::DosAccess::read, pc98::DosMode::binary);
        if (handle < 0) continue;
        pc98::dos_close(handle);
        std::strcpy(path, candidate);
        return &format;
    }
    return nullptr;
}

namespace {

const FileFormat* format_of_command(const char* name, const char* FileFormat::*command) {
    for (const FileFormat& format : file_formats)
        if (format.*command && std::strcmp(format.*command, name) == 0) return &format;
    return nullptr;
}

}  // namespace

const FileFormat* format_of_load_command(const char* name) {
    return format_of_command(name, &FileFormat::load_command);
}

const FileFormat* format_of_save_command(const char* name) {
    return format_of_command(name, &FileFormat::save_command);
}

const FileFormat* companion_of(const FileFormat& format) {
    return format.companion ? format_of_extension(format.companion) : nullptr;
}

const char* refusal_text(const FileFormat& format, Refusal kind) {
    return kind != Refusal::none && format.refusals ? format.refusals(kind) : nullptr;
}

void report_refusal(const FileFormat& format, Refusal kind) {
    if (const char* text = refusal_text(format, kind)) fd_printf(echo_fd, "%s", text);
}

Refusal read_format_file(FormatContext& context, const FileFormat& format, const char* path, SaveArea& area,
                         PictureInfo* info) {
    const Refusal kind = format.read(context, path, area, info);
    report_refusal(format, kind);
    return kind;
}

int write_format_file(FormatContext& context, const FileFormat& format, const char* path, const SaveArea& area) {
    if (format.saves_area) report_save_area(area.tx, area.ty, area.bx, area.by);
    return format.write(context, path, area);
}

Refusal load_format_file(FormatContext& context, const FileFormat& format, const char* path, SaveArea& area,
                         PictureInfo* info) {
    const Refusal kind = read_format_file(context, format, path, area, info);
    const FileFormat* palette = format.load_reads_companion ? companion_of(format) : nullptr;
    if (!palette) return kind;
    const std::string palette_path = renamed(path, palette->extension);
    if (read_format_file(context, *palette, palette_path.c_str(), area, nullptr) == Refusal::none && info)
        note_picture(info, info->format, info->x1, info->y1, info->x2, info->y2);
    return kind;
}

int save_format_file(FormatContext& context, const FileFormat& format, const char* path, const SaveArea& area) {
    const FileFormat* palette = companion_of(format);
    if (!palette) return write_format_file(context, format, path, area);
    // A picture that failed takes no palette.
    DosFileSet set;
    int result = write_format_file(context, format, path, area);
    if (result == 0) result = write_format_file(context, *palette, renamed(path, palette->extension).c_str(), area);
    return set.commit(result);
}
