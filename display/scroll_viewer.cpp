// The scroll viewer: the two pages as one picture of 800 lines, shown 400 at a
// time by moving the display start of the shown page. The shown page's memory
// is a ring of 400 lines; each frame the lines that scroll in are copied into
// it from copies of both pages taken at the start. At the end both pages are
// rewritten so that the picture stays where it was left with the display start
// back at line 0.
#include "display/scroll_viewer.h"

#include <cstring>

#include "console/memory.h"
#include "console/output.h"
#include "display/screen.h"
#include "machine/keyboard_bios.h"
#include "machine/machine.h"
#include "machine/pc98.h"
#include "machine/terminal_keys.h"

namespace {

constexpr int line_bytes = 80;
constexpr int page_lines = 400;
constexpr int picture_lines = 800;
constexpr int first_colour = 31;
constexpr int last_colour = 37;

// Copies of the shown page (a) and the other page (b), plane by plane.
struct PageCopies {
    uint8_t* a[4] = {};
    uint8_t* b[4] = {};

    bool allocate() {
        for (uint8_t*& plane : a)
            if (!(plane = static_cast<uint8_t*>(alloc_buffer(pc98::plane_bytes)))) return false;
        for (uint8_t*& plane : b)
            if (!(plane = static_cast<uint8_t*>(alloc_buffer(pc98::plane_bytes)))) return false;
        return true;
    }
    void release() {
        for (uint8_t*& plane : a) release_buffer(plane), plane = nullptr;
        for (uint8_t*& plane : b) release_buffer(plane), plane = nullptr;
    }
    // Line c of the picture in plane k.
    const uint8_t* line(int k, int c) const {
        return c < page_lines ? a[k] + c * line_bytes : b[k] + (c - page_lines) * line_bytes;
    }
};

void copy_page_out(uint8_t page, uint8_t* const (&planes)[4]) {
    pc98::select_draw_page(page);
    for (int k = 0; k < 4; ++k) pc98::plane_read_block(pc98::plane_segments[k], 0, planes[k], pc98::plane_bytes);
}

void write_lines(int k, int to_line, const uint8_t* from, int lines) {
    pc98::plane_write_block(pc98::plane_segments[k], static_cast<uint16_t>(to_line * line_bytes), from,
                            static_cast<uint32_t>(lines * line_bytes));
}

// Picture line c into ring line c mod 400 of the page selected.
void enter_line(const PageCopies& copies, int c) {
    for (int k = 0; k < 4; ++k) write_lines(k, c % page_lines, copies.line(k, c), 1);
}

int wrap(int c) { return ((c % picture_lines) + picture_lines) % picture_lines; }

void move_ring(const PageCopies& copies, int n, int step) {
    if (step > 0)
        for (int i = 0; i < step; ++i) enter_line(copies, wrap(n + page_lines + i));
    else
        for (int i = 1; i <= -step; ++i) enter_line(copies, wrap(n - i));
}

// One page from line 0: `first` lines from..399, then `second` lines 0..from-1.
void write_page(uint8_t page, uint8_t* const (&first)[4], uint8_t* const (&second)[4], int from) {
    pc98::select_draw_page(page);
    for (int k = 0; k < 4; ++k) {
        write_lines(k, 0, first[k] + from * line_bytes, page_lines - from);
        write_lines(k, page_lines - from, second[k], from);
    }
}

void rewrite_pages(const PageCopies& copies, int n) {
    const uint8_t shown = view_page, other = static_cast<uint8_t>(1 - view_page);
    if (n < page_lines) {
        write_page(shown, copies.a, copies.b, n);
        write_page(other, copies.b, copies.a, n);
    } else {
        write_page(shown, copies.b, copies.a, n - page_lines);
        write_page(other, copies.a, copies.b, n - page_lines);
    }
}

bool held(uint8_t group, uint8_t code) { return pc98::read_key_group(group) & (1 << (code % 8)); }

// The step the held keys ask for; false when ESC ends the viewer.
bool key_step(int& step) {
    step = 0;
    if (held(0, pc98::key::esc)) return false;
    if (held(7, pc98::key::down)) step += 4;
    if (held(7, pc98::key::up)) step -= 4;
    if (held(9, pc98::key::keypad_2)) step += 1;
    if (held(8, pc98::key::keypad_8)) step -= 1;
    return true;
}

}  // namespace

void scroll_viewer(int16_t target) {
    if (target == 0 && !keyboard_answers()) return;  // stays at its line
    set_cursor_visible(false);
    PageCopies copies;
    if (!copies.allocate()) {
        copies.release();
        set_cursor_visible(true);
        return;
    }
    copy_page_out(view_page, copies.a);
    copy_page_out(static_cast<uint8_t>(1 - view_page), copies.b);
    clear_text_screen();
    pc98::select_view_page(view_page);
    pc98::select_draw_page(view_page);
    const uint8_t wide = pc98::wide_display_flag();
    const bool interactive = target == 0;
    if (interactive) pc98::terminal_keys_begin();
    pc98::init_keyboard();

    int n = 0, colour = first_colour, frame = 0;
    const int automatic_step = target <= page_lines ? 1 : -1;
    for (;;) {
        // One move a frame: the display start is written during the retrace
        // that follows, so every frame shows a complete ring.
        pc98::wait_vsync();
        int step = automatic_step;
        if (interactive) {
            if (!key_step(step)) break;
            move_cursor(1, 1);
            set_text_colour(colour);
            fd_printf(echo_fd, "line = %03d", n);
            if (++frame == 99) frame = 0;
            if (frame % 5 == 0) {
                colour = colour == last_colour ? first_colour : colour + 1;
                flush_keys();
            }
        } else if (n == target) {
            break;
        }
        move_ring(copies, n, step);
        n = wrap(n + step);
        pc98::set_display_start(static_cast<int16_t>(n), wide);
    }

    set_cursor_visible(true);
    pc98::set_display_start(0, wide);
    rewrite_pages(copies, n);
    copies.release();
    flush_keys();
    if (interactive) pc98::terminal_keys_end();
    set_text_colour(last_colour);
    fd_printf(echo_fd, "\n");
}
