#include "machine/keyboard_bios.h"

#include <atomic>

#include "machine/clock.h"
#include "machine/machine.h"

namespace pc98 {

namespace {

constinit thread_local KeyboardPoll keyboard_poll = nullptr;  // of the thread's machine

// The monitor writes the key state from another process: the group bytes and
// the ring are accessed atomically. The ring has one reader and more than one
// feeder (the window and the terminal); both sides move their index with a
// compare-and-swap of the whole ring word, so a feeder never takes a slot
// that the reader has not yet freed.
uint8_t load(uint8_t& byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_acquire); }
std::atomic_ref<uint16_t> ring_of(Keyboard& kb) { return std::atomic_ref<uint16_t>(kb.ring); }
uint8_t ring_head(uint16_t ring) { return static_cast<uint8_t>((ring & 0xFF) % key_buffer_size); }
uint8_t ring_tail(uint16_t ring) { return static_cast<uint8_t>((ring >> 8) % key_buffer_size); }
uint16_t make_ring(int head, int tail) {
    return static_cast<uint16_t>((tail % key_buffer_size) << 8 | (head % key_buffer_size));
}
std::atomic_ref<uint16_t> slot(Keyboard& kb, uint8_t index) { return std::atomic_ref<uint16_t>(kb.buffer[index]); }

void poll() {
    if (keyboard_poll) keyboard_poll();
}

// A key typed at a terminal is held from the first time its group is read,
// not from when it was typed: a key that arrives while the program looks at
// something else (its key buffer, say) is still seen by the next look at
// the groups. Until that look the word holds the hold's length, marked.
constexpr uint64_t hold_not_started = uint64_t{1} << 63;

bool held_by_terminal(uint8_t code, uint64_t now) {
    std::atomic_ref<uint64_t> word(machine->keyboard.held_until_ns[code]);
    uint64_t until = word.load();
    if (until & hold_not_started) {
        uint64_t started = now + (until & ~hold_not_started);
        if (word.compare_exchange_strong(until, started)) return true;
    }
    return until != 0 && now < until;
}

}  // namespace

bool key_waiting() {
    poll();
    uint16_t ring = ring_of(machine->keyboard).load(std::memory_order_acquire);
    return ring_head(ring) != ring_tail(ring);
}

uint16_t read_key() {
    Keyboard& kb = machine->keyboard;
    for (;;) {
        while (!key_waiting()) clock().sleep_until_ns(clock().now_ns() + 10'000'000);
        uint16_t ring = ring_of(kb).load(std::memory_order_acquire);
        const uint8_t head = ring_head(ring);
        const uint16_t entry = slot(kb, head).load(std::memory_order_relaxed);
        if (ring_of(kb).compare_exchange_strong(ring, make_ring(head + 1, ring_tail(ring)),
                                                std::memory_order_acq_rel))
            return entry;
    }
}

void init_keyboard() {
    Keyboard& kb = machine->keyboard;
    uint16_t ring = ring_of(kb).load(std::memory_order_acquire);
    while (!ring_of(kb).compare_exchange_weak(ring, make_ring(ring_tail(ring), ring_tail(ring)),
                                              std::memory_order_acq_rel)) {
    }
}

uint8_t read_key_group(uint8_t group) {
    poll();
    if (group >= key_groups) return 0;
    uint8_t bits = load(machine->keyboard.groups[group]);
    uint64_t now = clock().now_ns();
    for (int bit = 0; bit < 8; ++bit)
        if (held_by_terminal(static_cast<uint8_t>(group * 8 + bit), now)) bits |= 1 << bit;
    return bits;
}

void press_key(uint8_t code) {
    if (code >= key_groups * 8) return;
    std::atomic_ref<uint8_t>(machine->keyboard.groups[code / 8]).fetch_or(1 << (code % 8));
}

void release_key(uint8_t code) {
    if (code >= key_groups * 8) return;
    std::atomic_ref<uint8_t>(machine->keyboard.groups[code / 8]).fetch_and(~(1 << (code % 8)));
}

void hold_key_for(uint8_t code, uint64_t ns) {
    if (code >= key_groups * 8) return;
    std::atomic_ref<uint64_t>(machine->keyboard.held_until_ns[code]).store(hold_not_started | (ns & ~hold_not_started));
}

void withdraw_unstarted_hold(uint8_t code, uint64_t ns) {
    if (code >= key_groups * 8) return;
    uint64_t unstarted = hold_not_started | (ns & ~hold_not_started);
    std::atomic_ref<uint64_t>(machine->keyboard.held_until_ns[code]).compare_exchange_strong(unstarted, 0);
}

void release_held_keys() {
    for (uint64_t& until : machine->keyboard.held_until_ns) std::atomic_ref<uint64_t>(until).store(0);
}

bool push_key(uint16_t entry) {
    Keyboard& kb = machine->keyboard;
    uint16_t ring = ring_of(kb).load(std::memory_order_acquire);
    for (;;) {
        const uint8_t tail = ring_tail(ring);
        if ((tail + 1) % key_buffer_size == ring_head(ring)) return false;  // full: the BIOS drops the key
        // A feeder whose swap fails writes again at the tail it now sees.
        // The slot it wrote may by then hold another feeder's key, which then
        // reads as this one: keys that arrive at the same instant, at worst
        // one of them twice, but the ring itself stays whole.
        slot(kb, tail).store(entry, std::memory_order_relaxed);
        if (ring_of(kb).compare_exchange_weak(ring, make_ring(ring_head(ring), tail + 1),
                                              std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
}

void set_keyboard_poll(KeyboardPoll p) { keyboard_poll = p; }

}  // namespace pc98
