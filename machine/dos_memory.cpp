// DOS memory blocks in the machine's arena. A memory control block is one
// paragraph before the block's data: byte 0 'M' (another follows) or 'Z' (the
// last), word 1 the owner (0 free, 8 DOS, else the owning PSP), word 3 the size
// in paragraphs, bytes 8..15 the owner's name.
#include "machine/dos_memory.h"

#include <cstring>

#include "machine/dos_memory_layout.h"
#include "machine/machine.h"

namespace pc98 {

namespace {

constexpr uint32_t arena_paragraphs = arena_bytes / 16;
// One past the last paragraph. A block that ends exactly here is whole, so the checks on next()
// accept equality while a block's own segment must stay below it.
constexpr uint16_t arena_end_segment = static_cast<uint16_t>(arena_first_segment + arena_paragraphs);
constexpr uint16_t psp_paragraphs = 16;
constexpr uint16_t environment_paragraphs = 4;
constexpr int dos_error_arena_trashed = 7;
constexpr int dos_error_no_memory = 8;
constexpr int dos_error_bad_block = 9;

// Holds only the block's segment: each accessor goes to the arena, so copies see one another's
// changes and the setters can be const.
struct Mcb {
    uint16_t segment;
    uint8_t kind() const { return dos_peek(segment, 0); }
    uint16_t owner() const { return dos_peek_word(segment, 1); }
    uint16_t size() const { return dos_peek_word(segment, 3); }
    void set_kind(uint8_t k) const { dos_poke(segment, 0, k); }
    void set_owner(uint16_t o) const { dos_poke_word(segment, 1, o); }
    void set_size(uint16_t s) const { dos_poke_word(segment, 3, s); }
    // The extra paragraph is the control block itself. The sum is 32 bits wide so that a damaged
    // size runs past the arena's end instead of wrapping round to a low segment that looks valid.
    uint32_t next() const { return uint32_t{segment} + size() + 1; }
    // The block and its data lie inside the arena.
    bool sound() const {
        return (kind() == 'M' || kind() == 'Z') && segment >= arena_first_segment && next() <= arena_end_segment;
    }
};

// The word just before the list of lists holds the head of the chain; format_dos_arena puts it
// there.
uint16_t first_mcb() { return dos_peek_word(arena_first_segment + 1, list_of_lists_offset - 2); }

// Walks the chain, calling visit(mcb) for each block; stops when visit returns
// true. Returns the block visit chose, or 0 with `error` set when the chain is
// broken or ends.
template <class Visit>
uint16_t walk(Visit visit, int& error) {
    // Stays 0 when the chain ends at its 'Z' block with nothing chosen, so callers tell "not
    // found" from a damaged chain and supply their own code.
    error = 0;
    uint32_t seg = first_mcb();
    // Even an empty block moves the walk on by one paragraph, so an intact chain cannot have more
    // blocks than the arena has paragraphs.
    for (uint32_t steps = 0; steps <= arena_paragraphs; ++steps) {
        Mcb m{static_cast<uint16_t>(seg)};
        if (seg >= arena_end_segment || !m.sound()) {
            error = dos_error_arena_trashed;
            return 0;
        }
        if (visit(m)) return m.segment;
        // Kind and size are read again after the visit: coalesce may just have made this block the
        // last one, or longer.
        if (m.kind() == 'Z') return 0;
        seg = m.next();
    }
    error = dos_error_arena_trashed;
    return 0;
}

// Joins each free block with the free blocks that follow it.
void coalesce() {
    int error;
    walk([](Mcb m) {
        while (m.owner() == 0 && m.kind() == 'M') {
            Mcb after{static_cast<uint16_t>(m.next())};
            if (!after.sound() || after.owner() != 0) break;
            // The absorbed control block becomes data too: free blocks of 10 and 20 paragraphs
            // make one of 31. Taking over the kind as well ends the loop when the absorbed block
            // was the last.
            m.set_size(static_cast<uint16_t>(m.size() + after.size() + 1));
            m.set_kind(after.kind());
        }
        return false;
    }, error);
}

// Callers pass a nonzero PSP, since 0 marks free blocks. Merging waits until every owner is
// cleared.
void free_blocks_of(uint16_t psp) {
    int error;
    walk([psp](Mcb m) {
        if (m.owner() == psp) m.set_owner(0);
        return false;
    }, error);
    coalesce();
}

}  // namespace

void format_dos_arena(DosState& dos) {
    auto at = [&dos](uint16_t seg, uint16_t off) -> uint8_t* {
        // Addresses the given state directly, whereas dos_poke would write to the current
        // machine's arena.
        return dos.arena + (uint32_t{seg} * 16 + off - uint32_t{arena_first_segment} * 16);
    };
    auto put_word = [](uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; };
    uint8_t* first = at(arena_first_segment, 0);
    first[0] = 'M';
    put_word(first + 1, dos_owner);
    put_word(first + 3, dos_data_paragraphs);
    std::memcpy(first + 8, "SD", 2);
    put_word(at(arena_first_segment + 1, list_of_lists_offset - 2), arena_first_segment);
    uint16_t free_seg = arena_first_segment + dos_data_paragraphs + 1;
    uint8_t* rest = at(free_seg, 0);
    rest[0] = 'Z';
    put_word(rest + 1, 0);
    // Leaves out the block's own control paragraph, so that next() gives exactly
    // arena_end_segment.
    put_word(rest + 3, static_cast<uint16_t>(arena_end_segment - free_seg - 1));
    dos.current_psp = 0;
}

uint8_t* dos_far_pointer(uint16_t segment, uint16_t offset, uint32_t length) {
    uint32_t linear = uint32_t{segment} * 16 + offset;
    uint32_t base = uint32_t{arena_first_segment} * 16;
    // The order matters: each test keeps the unsigned subtraction in the next from wrapping. A
    // length of 0 is accepted even at the very end of the arena.
    if (linear < base || linear - base > arena_bytes || length > arena_bytes - (linear - base)) return nullptr;
    return machine->dos.arena + (linear - base);
}

uint8_t dos_peek(uint16_t segment, uint16_t offset) {
    const uint8_t* p = dos_far_pointer(segment, offset, 1);
    return p ? *p : 0;
}

uint16_t dos_peek_word(uint16_t segment, uint16_t offset) {
    const uint8_t* p = dos_far_pointer(segment, offset, 2);
    return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

void dos_poke(uint16_t segment, uint16_t offset, uint8_t value) {
    if (uint8_t* p = dos_far_pointer(segment, offset, 1)) *p = value;
}

void dos_poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    if (uint8_t* p = dos_far_pointer(segment, offset, 2)) {
        p[0] = value & 0xFF;
        p[1] = value >> 8;
    }
}

void dos_list_of_lists(uint16_t& segment, uint16_t& offset) {
    segment = arena_first_segment + 1;
    offset = list_of_lists_offset;
}

int dos_allocate(uint16_t paragraphs, uint16_t& segment, uint16_t* largest) {
    // dos_free leaves neighbouring free blocks apart; they are joined here so that they can serve
    // one larger request.
    coalesce();
    uint16_t best = 0;
    int error;
    // First fit: the lowest block that is large enough wins. `best` gathers the sizes of those too
    // small, which after a full walk without success is the largest request that could be met.
    uint16_t found = walk([&](Mcb m) {
        if (m.owner() != 0) return false;
        if (m.size() >= paragraphs) return true;
        if (m.size() > best) best = m.size();
        return false;
    }, error);
    if (!found) {
        if (largest) *largest = best;
        return error ? error : dos_error_no_memory;
    }
    Mcb m{found};
    // Splits off the remainder. Of 100 free paragraphs with 40 asked, the rest starts 41 further
    // on and holds 59; with 41 free it is a valid block of size 0. An exact fit keeps its kind.
    // The rest must take over that kind before this block becomes 'M', or the chain would lose its
    // end.
    if (m.size() > paragraphs) {
        Mcb rest{static_cast<uint16_t>(found + paragraphs + 1)};
        rest.set_kind(m.kind());
        rest.set_owner(0);
        rest.set_size(static_cast<uint16_t>(m.size() - paragraphs - 1));
        std::memset(dos_far_pointer(rest.segment, 5, 11), 0, 11);
        m.set_kind('M');
        m.set_size(paragraphs);
    }
    uint16_t owner = machine->dos.current_psp ? machine->dos.current_psp : dos_owner;
    m.set_owner(owner);
    std::memset(dos_far_pointer(found, 8, 8), 0, 8);
    // Callers get the data's segment, one past the control block; dos_free takes the same value.
    segment = static_cast<uint16_t>(found + 1);
    return 0;
}

int dos_free(uint16_t segment) {
    int error;
    uint16_t target = static_cast<uint16_t>(segment - 1);
    // Walking the chain accepts only the start of a real block; a segment inside one gives
    // dos_error_bad_block. The owner is not compared.
    uint16_t found = walk([target](Mcb m) { return m.segment == target; }, error);
    if (!found) return error ? error : dos_error_bad_block;
    Mcb{found}.set_owner(0);
    return 0;
}

uint16_t dos_psp() { return machine->dos.current_psp; }

void dos_start_program() {
    DosState& dos = machine->dos;
    if (dos.current_psp) free_blocks_of(dos.current_psp);  // a program that never ended
    dos.current_psp = 0;
    uint16_t env = 0, psp = 0;
    if (dos_allocate(environment_paragraphs, env) != 0 || dos_allocate(psp_paragraphs, psp) != 0) {
        // No room left: the program runs without a PSP of its own; its
        // fields then read as 0 and writes to them go nowhere.
        if (env) dos_free(env);
        dos.current_psp = 0;
        return;
    }
    // Both blocks were allocated with no current PSP and so belong to DOS. Handing them to the new
    // PSP lets free_blocks_of release them with the program's other blocks.
    Mcb{static_cast<uint16_t>(env - 1)}.set_owner(psp);
    Mcb{static_cast<uint16_t>(psp - 1)}.set_owner(psp);
    std::memset(dos_far_pointer(psp, 0, psp_paragraphs * 16), 0, psp_paragraphs * 16);
    std::memset(dos_far_pointer(env, 0, environment_paragraphs * 16), 0, environment_paragraphs * 16);
    dos_poke(psp, 0, 0xCD);  // INT 20h, as every PSP begins
    dos_poke(psp, 1, 0x20);
    dos_poke_word(psp, psp_environment, env);
    dos.current_psp = psp;
}

// Interrupt vectors are left as the program set them. Without a current PSP nothing is freed.
void dos_end_program() {
    DosState& dos = machine->dos;
    if (dos.current_psp) free_blocks_of(dos.current_psp);
    dos.current_psp = 0;
}

uint32_t dos_get_vector(uint8_t number) { return machine->dos.vectors[number]; }
void dos_set_vector(uint8_t number, uint32_t vector) { machine->dos.vectors[number] = vector; }

}  // namespace pc98
