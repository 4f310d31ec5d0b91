// The resident palette: the search along the memory control block chain, its
// creation and release through DOS memory, and MAKEP, RMP and VIEWP.
#include <cstring>
#include <string>
#include <vector>

#include "palette/resident_palette.h"
#include "palette_fixture.h"

namespace {

using Rgb = std::array<int, 3>;
using pc98::dos_peek;
using pc98::dos_peek_word;
using pc98::dos_poke;
using pc98::dos_poke_word;

uint16_t first_mcb() {
    uint16_t segment, offset;
    pc98::dos_list_of_lists(segment, offset);
    return dos_peek_word(segment, static_cast<uint16_t>(offset - 2));
}

// Hand-made chains after DOS's own first block.
struct Chain {
    uint16_t next = static_cast<uint16_t>(first_mcb() + dos_peek_word(first_mcb(), 3) + 1);

    // Appends a block; returns its data segment.
    uint16_t add(char kind, uint16_t owner, uint16_t size, bool signed_block) {
        const uint16_t mcb = next;
        dos_poke(mcb, 0, static_cast<uint8_t>(kind));
        dos_poke_word(mcb, 1, owner);
        dos_poke_word(mcb, 3, size);
        const uint16_t data = static_cast<uint16_t>(mcb + 1);
        for (int i = 0; i < 16; ++i) dos_poke(data, static_cast<uint16_t>(i), 0);
        if (signed_block) sign(data);
        next = static_cast<uint16_t>(data + size);
        return data;
    }
    static void sign(uint16_t data) {
        for (int i = 0; i < 9; ++i) dos_poke(data, static_cast<uint16_t>(i), static_cast<uint8_t>("pal98 grb"[i]));
    }
};

uint16_t found_segment() {
    PaletteBlock* p = find_resident_palette();
    return p ? palette_segment(p) : 0;
}

class ResidentSearch : public PaletteTest {};

TEST_F(ResidentSearch, FindsTheFirstOwnedSignedBlockOfTheChain) {
    Chain chain;
    chain.add('M', 0x100, 4, false);
    chain.add('M', 0, 4, true);  // a free block keeps its old bytes
    chain.add('M', 0x100, 2, true);  // too small to hold a palette
    const uint16_t last = chain.add('Z', 0x200, 4, true);
    EXPECT_EQ(found_segment(), last) << "the block last in the chain";
}

TEST_F(ResidentSearch, FindsNothingWhereTheChainHoldsNoBlock) {
    struct Case {
        const char* name;
        void (*build)(Chain&);
    };
    for (const Case& c : {
             Case{"not present", [](Chain& ch) { ch.add('M', 0x100, 4, false); ch.add('Z', 0x100, 100, false); }},
             Case{"behind the Z block",
                  [](Chain& ch) { ch.add('M', 0x100, 4, false); ch.add('Z', 0x100, 4, false); ch.add('M', 0x100, 4, true); }},
             Case{"behind a broken block",
                  [](Chain& ch) { ch.add('X', 0x100, 4, false); ch.add('Z', 0x100, 4, true); }},
             Case{"only a free one", [](Chain& ch) { ch.add('Z', 0, 4, true); }},
             Case{"in DOS's own first block", [](Chain& ch) { ch.add('Z', 0x100, 4, false); Chain::sign(first_mcb() + 1); }},
             Case{"after a size that leaves the address space",
                  [](Chain& ch) { ch.add('M', 0x100, 0xFFFF, false); }},
         }) {
        pc98::machine_attach_anonymous();
        Chain chain;
        c.build(chain);
        EXPECT_EQ(find_resident_palette(), nullptr) << c.name;
    }
}

class Resident : public PaletteTest {
protected:
    static std::string name_of_block(uint16_t segment) {
        std::string name;
        for (uint16_t i = 8; i < 16; ++i) name += static_cast<char>(dos_peek(static_cast<uint16_t>(segment - 1), i));
        return name;
    }
};

TEST_F(Resident, MakepMovesTheColoursIntoABlockThatOwnsItself) {
    set_palette_entry(3, 1, 2, 3);
    palette->tone = 80;
    const uint32_t heap_before = pc98::far_heap_available();

    ASSERT_EQ(make_resident_command(), 0);
    ASSERT_EQ(palette_owner, PaletteOwner::resident);
    const uint16_t segment = palette_segment(palette);
    char expected[64];
    std::snprintf(expected, sizeof expected, "常駐パレットを %4X に作成しました\n", segment);
    EXPECT_EQ(output(), expected);

    EXPECT_EQ(dos_peek_word(static_cast<uint16_t>(segment - 1), 1), segment) << "owner word";
    EXPECT_EQ(name_of_block(segment), std::string("StayPal\0", 8));
    EXPECT_EQ(std::memcmp(palette->signature, "pal98 grb", 9), 0);
    EXPECT_EQ(palette->zero, 0);
    EXPECT_EQ(palette->tone, 80);
    EXPECT_EQ(stored(3), (Rgb{1, 2, 3}));
    EXPECT_EQ(pc98::far_heap_available(), heap_before + sizeof(PaletteBlock)) << "the private block is released";
    EXPECT_EQ(dos_peek_word(pc98::dos_psp(), pc98::psp_environment), 0) << "the environment is freed";
    EXPECT_EQ(find_resident_palette(), palette);

    EXPECT_EQ(make_resident_command(), -1);
    EXPECT_EQ(output(), "すでに常駐しています\n");
    EXPECT_EQ(palette_segment(palette), segment);
}

TEST_F(Resident, TheBlockOutlivesTheProgramUntilRmp) {
    set_palette_entry(5, 9, 8, 7);
    palette->tone = 120;
    ASSERT_EQ(make_resident_command(), 0);
    const uint16_t segment = palette_segment(palette);

    // The program ends and the next one starts: it finds the colours and the tone.
    pc98::dos_end_program();
    pc98::dos_start_program();
    PaletteBlock* found = find_resident_palette();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(palette_segment(found), segment);
    EXPECT_EQ(found->tone, 120);
    EXPECT_EQ(found->entries[5].red, 9);
    palette = found;
    palette_owner = PaletteOwner::resident;
    output();

    ASSERT_EQ(release_resident_command(), 0);
    EXPECT_EQ(output(), "常駐パレットを解放しました\n");
    EXPECT_EQ(palette_owner, PaletteOwner::private_block);
    EXPECT_EQ(palette->tone, 120);
    EXPECT_EQ(stored(5), (Rgb{9, 8, 7})) << "the colours do not change";
    EXPECT_EQ(palette->signature[0], 0) << "a private block carries no signature";
    EXPECT_EQ(dos_peek_word(static_cast<uint16_t>(segment - 1), 1), 0) << "the block is free";
    EXPECT_EQ(find_resident_palette(), nullptr);

    EXPECT_EQ(release_resident_command(), -1);
    EXPECT_EQ(output(), "常駐していません\n");
}

TEST_F(Resident, MakepWithoutRoomLeavesThePaletteAsItWas) {
    // No environment to free, and every free paragraph taken.
    dos_poke_word(pc98::dos_psp(), pc98::psp_environment, 0);
    uint16_t segment, largest = 0;
    pc98::dos_allocate(0xFFFF, segment, &largest);
    ASSERT_EQ(pc98::dos_allocate(largest, segment), 0);
    PaletteBlock* const before = palette;

    EXPECT_EQ(make_resident_command(), -1);
    EXPECT_EQ(output(), "メモリが確保できません\n要求サイズ 64バイト\n残りメモリ 0バイト\n");
    EXPECT_EQ(palette, before);
    EXPECT_EQ(palette_owner, PaletteOwner::private_block);
    EXPECT_EQ(find_resident_palette(), nullptr);
}

TEST_F(Resident, RmpWithoutMemoryKeepsTheResidentPalette) {
    ASSERT_EQ(make_resident_command(), 0);
    PaletteBlock* const resident = palette;
    output();
    pc98::far_heap_fail_on(1);
    EXPECT_EQ(release_resident_command(), -1);
    const std::string text = output();
    EXPECT_EQ(text.rfind("メモリが確保できません\n", 0), 0u) << text;
    EXPECT_EQ(text.find("常駐"), std::string::npos) << text;
    EXPECT_EQ(palette, resident);
    EXPECT_EQ(palette_owner, PaletteOwner::resident);
    EXPECT_EQ(find_resident_palette(), resident);
}

TEST_F(Resident, ViewpShowsTheAddressToneSwatchesAndValues) {
    set_palette_entry(1, 10, 11, 12);
    palette->tone = 90;
    view_palette_command();
    std::string expected = "\x1b[2J\nTone = 90%\n\n";
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) {
            char field[8];
            std::snprintf(field, sizeof field, "%2d ", stored(i)[c]);
            expected += field;
        }
        expected += "\n";
    }
    EXPECT_EQ(output(), expected) << "a private palette leaves the address line empty";

    make_resident_command();
    output();
    view_palette_command();
    char address[64];
    std::snprintf(address, sizeof address, "常駐パレットのアドレス %4X\n", palette_segment(palette));
    EXPECT_EQ(output().substr(4, std::strlen(address)), address);
}

TEST_F(Resident, SwatchesGoToThePageShownWithTheGivenColours) {
    view_page = 1;  // as the dispatcher left the pages selected
    draw_page = 0;
    pc98::select_view_page(1);
    pc98::select_draw_page(0);
    pc98::machine->planes[1][0][0] = 0xFF;  // cleared first
    PaletteEntry entries[16];
    for (int i = 0; i < 16; ++i) entries[i] = PaletteEntry{uint8_t(i), uint8_t(15 - i), 0};
    const PaletteBlock before = *palette;
    show_palette_swatches(entries);

    auto dot = [](int x, int y) {
        int colour = 0;
        for (int k = 0; k < 4; ++k)
            if (pc98::machine->planes[1][k][y * 80 + x / 8] & (0x80 >> (x % 8))) colour |= 1 << k;
        return colour;
    };
    EXPECT_EQ(pc98::machine->planes[1][0][0], 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dot(24 * i, 31), i);
        EXPECT_EQ(dot(24 * i + 16, 47), i);
        EXPECT_EQ(dot(24 * i + 8, 30), 0);
        EXPECT_EQ(dot(24 * i + 8, 48), 0);
        EXPECT_EQ(shown(i), (Rgb{15 - i, i, 0})) << "the registers show the given entries";
    }
    EXPECT_EQ(dot(24 * 3 + 20, 40), 0) << "a gap between swatches";
    EXPECT_EQ(std::memcmp(&before, palette, sizeof before), 0) << "the palette keeps its own entries";
}

}  // namespace
