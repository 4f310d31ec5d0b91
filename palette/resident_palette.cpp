#include "palette/resident_palette.h"

#include <cstdint>
#include <cstring>

#include "console/memory.h"
#include "console/output.h"
#include "display/drawing.h"
#include "display/screen.h"
#include "machine/dos_memory.h"
#include "machine/machine.h"
#include "machine/pc98.h"

namespace {

constexpr uint16_t mcb_owner = 1;
constexpr uint16_t mcb_size = 3;
constexpr uint16_t mcb_name = 8;
constexpr size_t signature_length = sizeof resident_signature - 1;

bool has_signature(uint16_t segment) {
    for (size_t i = 0; i < signature_length; ++i)
        if (pc98::dos_peek(segment, static_cast<uint16_t>(i)) != static_cast<uint8_t>(resident_signature[i]))
            return false;
    return true;
}

void copy_colours(PaletteBlock& to, const PaletteBlock& from) {
    to.tone = from.tone;
    std::memcpy(to.entries, from.entries, sizeof to.entries);
}

void report_dos_shortage(uint16_t largest_paragraphs) {
    fd_printf(echo_fd, SJIS("メモリが確保できません\n"));
    fd_printf(echo_fd, SJIS("要求サイズ %luバイト\n残りメモリ %luバイト\n"), static_cast<unsigned long>(sizeof(PaletteBlock)),
              static_cast<unsigned long>(largest_paragraphs) * 16);
}

}  // namespace

uint16_t palette_segment(const PaletteBlock* block) {
    const auto base = reinterpret_cast<uintptr_t>(pc98::dos_far_pointer(pc98::arena_first_segment, 0, 1));
    const auto at = reinterpret_cast<uintptr_t>(block);
    return static_cast<uint16_t>(pc98::arena_first_segment + (at - base) / 16);
}

PaletteBlock* find_resident_palette() {
    uint16_t lol_segment, lol_offset;
    pc98::dos_list_of_lists(lol_segment, lol_offset);
    uint32_t m = pc98::dos_peek_word(lol_segment, static_cast<uint16_t>(lol_offset - 2));
    for (;;) {
        // The first block is DOS's own and is stepped over unseen.
        m += pc98::dos_peek_word(static_cast<uint16_t>(m), mcb_size) + 1u;
        if (m > 0xFFFF) return nullptr;
        const uint16_t mcb = static_cast<uint16_t>(m);
        const uint8_t kind = pc98::dos_peek(mcb, 0);
        if (kind != 'M' && kind != 'Z') return nullptr;
        // A block too small for the palette would have it run into the next block.
        const uint16_t data = static_cast<uint16_t>(mcb + 1);
        if (pc98::dos_peek_word(mcb, mcb_owner) != 0 && pc98::dos_peek_word(mcb, mcb_size) >= resident_paragraphs &&
            has_signature(data)) {
            if (auto* block = pc98::dos_far_pointer(data, 0, sizeof(PaletteBlock)))
                return reinterpret_cast<PaletteBlock*>(block);
        }
        if (kind == 'Z') return nullptr;
    }
}

PaletteBlock* create_resident_palette() {
    if (palette_owner == PaletteOwner::resident) return nullptr;
    // The environment block is not needed any more; freeing it leaves room
    // low in memory. Its word is cleared so that it is freed only once.
    const uint16_t psp = pc98::dos_psp();
    if (const uint16_t environment = pc98::dos_peek_word(psp, pc98::psp_environment)) {
        pc98::dos_free(environment);
        pc98::dos_poke_word(psp, pc98::psp_environment, 0);
    }
    uint16_t segment = 0, largest = 0;
    if (pc98::dos_allocate(resident_paragraphs, segment, &largest) != 0) {
        report_dos_shortage(largest);
        return nullptr;
    }
    auto* block = reinterpret_cast<PaletteBlock*>(pc98::dos_far_pointer(segment, 0, sizeof(PaletteBlock)));
    if (!block) {
        pc98::dos_free(segment);
        report_dos_shortage(0);
        return nullptr;
    }
    // Owning itself, the block is not freed when the program ends.
    const uint16_t mcb = static_cast<uint16_t>(segment - 1);
    pc98::dos_poke_word(mcb, mcb_owner, segment);
    for (uint16_t i = 0; i < 8; ++i)
        pc98::dos_poke(mcb, static_cast<uint16_t>(mcb_name + i),
                       i < sizeof resident_owner_name - 1 ? static_cast<uint8_t>(resident_owner_name[i]) : 0);
    std::memcpy(block->signature, resident_signature, signature_length);
    block->zero = 0;
    copy_colours(*block, *palette);
    release_buffer(palette);
    palette = block;
    return block;
}

int release_resident_palette() {
    if (palette_owner == PaletteOwner::private_block) return -1;
    auto* block = static_cast<PaletteBlock*>(alloc_buffer(sizeof(PaletteBlock)));
    if (!block) return -1;
    std::memset(block, 0, sizeof *block);
    copy_colours(*block, *palette);
    pc98::dos_free(palette_segment(palette));
    palette = block;
    palette_owner = PaletteOwner::private_block;
    return 0;
}

int make_resident_command() {
    if (palette_owner == PaletteOwner::resident) {
        if (PaletteBlock* found = find_resident_palette()) palette = found;
        fd_printf(echo_fd, SJIS("すでに常駐しています\n"));
        return -1;
    }
    PaletteBlock* block = create_resident_palette();
    if (!block) return -1;
    palette_owner = PaletteOwner::resident;
    fd_printf(echo_fd, SJIS("常駐パレットを %4X に作成しました\n"), static_cast<unsigned>(palette_segment(block)));
    return 0;
}

int release_resident_command() {
    if (palette_owner == PaletteOwner::private_block) {
        fd_printf(echo_fd, SJIS("常駐していません\n"));
        return -1;
    }
    if (release_resident_palette() != 0) return -1;
    fd_printf(echo_fd, SJIS("常駐パレットを解放しました\n"));
    return 0;
}

void show_palette_swatches(const PaletteEntry* entries) {
    clear_graphics();
    pc98::select_view_page(view_page);
    pc98::select_draw_page(view_page);
    PaletteEntry kept[16], shown[16];
    std::memcpy(kept, palette->entries, sizeof kept);
    std::memcpy(shown, entries, sizeof shown);
    std::memcpy(palette->entries, shown, sizeof shown);
    apply_palette();
    // A swatch step of 24 dots is three text columns, one "%2d " field.
    for (int16_t i = 0; i < 16; ++i) fill_box(static_cast<int16_t>(24 * i), 31, static_cast<int16_t>(24 * i + 16), 47, i);
    fd_printf(echo_fd, "\n");
    for (const PaletteEntry& e : shown) fd_printf(echo_fd, "%2d ", e.red);
    fd_printf(echo_fd, "\n");
    for (const PaletteEntry& e : shown) fd_printf(echo_fd, "%2d ", e.green);
    fd_printf(echo_fd, "\n");
    for (const PaletteEntry& e : shown) fd_printf(echo_fd, "%2d ", e.blue);
    fd_printf(echo_fd, "\n");
    std::memcpy(palette->entries, kept, sizeof kept);
}

int view_palette_command() {
    clear_text_screen();
    if (palette_owner == PaletteOwner::resident)
        fd_printf(echo_fd, SJIS("常駐パレットのアドレス %4X\n"), static_cast<unsigned>(palette_segment(palette)));
    else
        fd_printf(echo_fd, "\n");
    fd_printf(echo_fd, "Tone = %d%\n", palette->tone);
    show_palette_swatches(palette->entries);
    return 0;
}
