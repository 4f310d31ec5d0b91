#include "fuzz/bmp_fuzz.h"

#include <vector>

#include "display/screen.h"
#include "formats/bmp.h"
#include "fuzz/replay_checks.h"
#include "palette/palette.h"
#include "machine/pc98.h"

namespace {

// The header's numbers as the file holds them, bytes past its end read as 0;
// a negative height of an info header is the height of rows top row first.
struct ExpectedPicture {
    bool signature = false;
    int width = 0;
    int height = 0;
    bool top_down = false;
    int bits_per_dot = 0;
    int compression = 0;
};

ExpectedPicture header_of(const std::vector<uint8_t>& file) {
    auto byte = [&](size_t offset) -> uint32_t { return offset < file.size() ? file[offset] : 0; };
    auto word = [&](size_t offset) { return byte(offset) | byte(offset + 1) << 8; };
    ExpectedPicture pic;
    pic.signature = byte(0) == 'B' && byte(1) == 'M';
    uint32_t size = word(14) | word(16) << 16;
    if (size == 12) {
        pic.width = int(word(18));
        pic.height = int(word(20));
        pic.bits_per_dot = int(word(24));
        return pic;
    }
    // Info header fields count only where the header's size reaches them.
    uint32_t reach = (size & 0xFFFF) >= 4 ? (size & 0xFFFF) - 4 : 0;
    auto field = [&](uint32_t offset) { return offset + 2 <= reach ? word(18 + offset) : 0; };
    pic.width = int16_t(field(0));
    pic.height = int16_t(field(4));
    pic.top_down = pic.height < 0;
    if (pic.top_down) pic.height = -pic.height;
    pic.bits_per_dot = int(field(10));
    pic.compression = int(field(12));
    return pic;
}

uint8_t plane_byte(const pc98::Machine& m, int canvas_line, int plane, int column) {
    int page = canvas_line < 400 ? draw_page : 1 - draw_page;
    return m.planes[page][plane][(canvas_line % 400) * 80 + column];
}

// Byte columns and lines outside the picture as they were; the dots right
// of the width in its last column 0.
const char* check_picture_area(const pc98::Machine& before, int width, int height) {
    int columns = (width + 7) / 8;
    if (!replay_checks::outside_rectangle_kept(before, 0, 0, 8 * columns, height))
        return "a byte outside the picture changed";
    uint8_t beyond_width = uint8_t(0xFF >> (width % 8 == 0 ? 8 : width % 8));
    for (int line = 0; line < height; ++line)
        for (int plane = 0; plane < 4; ++plane)
            if ((plane_byte(*pc98::machine, line, plane, columns - 1) & beyond_width) != 0)
                return "a dot right of the width is not 0";
    return nullptr;
}

}  // namespace

std::string replay_bmp_file(const char* path) {
    ExpectedPicture pic = header_of(replay_checks::read_whole_file(path));
    auto before = replay_checks::take_before(path, {.charger_bios = false});

    const int16_t unset = -12345;
    FormatContext formats;
    SaveArea area{unset, unset, unset, unset};
    Refusal result = load_bmp(formats, path, area);

    if (std::string problem = replay_checks::check_after(before, path, result); !problem.empty()) return problem;
    bool header_read = pic.signature && (pic.bits_per_dot == 1 || pic.bits_per_dot == 4 ||
                                         (pic.bits_per_dot == 8 && pic.compression != 2));
    // Run-length rows are stored bottom row first: top row first they are no BMP.
    bool rows_in_order = !pic.top_down || (pic.compression != 1 && pic.compression != 2);
    if (result != Refusal::none) {
        if (!replay_checks::planes_kept(before)) return "a refused file changed plane memory";
        if (!header_read && !replay_checks::palette_kept(before))
            return "a file refused for its kind changed the palette";
        if (area.tx != unset || area.ty != unset || area.bx != unset || area.by != unset)
            return "a refused file set the save area";
        if (header_read && rows_in_order && pic.width > 0 && pic.width <= 640 && pic.height > 0 && pic.height <= 800)
            return "a readable picture was refused";
        return "";
    }
    if (!header_read) return "a file of the wrong kind was loaded";
    if (!rows_in_order) return "run-length rows top row first were loaded";
    if (area.tx != 0 || area.ty != 0 || area.bx != pic.width - 1 || area.by != pic.height - 1)
        return "the save area is not the picture's size";
    if (pic.width < 1 || pic.width > 640 || pic.height < 1 || pic.height > 800)
        return "a picture of a refused size was loaded";
    if (const char* problem = check_picture_area(*before.machine, pic.width, pic.height)) return problem;
    if (pc98::machine->access_page != draw_page) return "the draw page is not selected";
    return "";
}
