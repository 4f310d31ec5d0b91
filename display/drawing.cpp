#include "display/drawing.h"

#include "console/files.h"
#include "platform/graphics_library.h"
#include "platform/pc98.h"

uint8_t* lio_work = nullptr;

namespace {

constexpr uint8_t lio_initialise = 0xA0;
constexpr uint8_t lio_screen = 0xA1;
constexpr uint8_t lio_colour = 0xA3;

uint8_t call_library(uint8_t function) {
    return pc98::graphics_library_call(function, lio_work, lio_work_size, 0);
}

}  // namespace

int init_graphics_library() {
    pc98::install_library_vectors();
    lio_work = static_cast<uint8_t*>(alloc_buffer(lio_work_size));
    if (!lio_work) return -1;
    if (call_library(lio_initialise) != 0) return -1;
    // Screen block: 640 x 400, both pages, 16 colours.
    lio_work[0] = 3;
    lio_work[1] = 0xFF;
    lio_work[2] = 0;
    lio_work[3] = 0xFF;
    call_library(lio_screen);
    // Colour block: byte 0 still holds 3; the 16-colour analog palette.
    lio_work[1] = 0xFF;
    lio_work[2] = 0xFF;
    lio_work[3] = 0xFF;
    lio_work[4] = 2;
    call_library(lio_colour);
    pc98::set_text_display();
    return 0;
}

void release_graphics_library() {
    release_buffer(lio_work);
    lio_work = nullptr;
}
