#include "platform/keyboard_bios.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/machine.h"

namespace pc98 {

namespace {

KeyboardPoll keyboard_poll = nullptr;

// The monitor writes the key state from another process: the group bytes and
// the ring indices are accessed atomically, the ring has one producer side
// (tail) and one consumer side (head).
uint8_t load(uint8_t& byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_acquire); }
void store(uint8_t& byte, uint8_t v) { std::atomic_ref<uint8_t>(byte).store(v, std::memory_order_release); }

void poll() {
    if (keyboard_poll) keyboard_poll();
}

bool held_by_terminal(uint8_t code, uint64_t now) {
    uint64_t until = std::atomic_ref<uint64_t>(machine->keyboard.held_until_ns[code]).load();
    return until != 0 && now < until;
}

}  // namespace

bool key_waiting() {
    poll();
    Keyboard& kb = machine->keyboard;
    return load(kb.head) != load(kb.tail);
}

uint16_t read_key() {
    Keyboard& kb = machine->keyboard;
    while (!key_waiting()) clock().sleep_until_ns(clock().now_ns() + 10'000'000);
    uint8_t head = load(kb.head);
    uint16_t entry = kb.buffer[head % key_buffer_size];
    store(kb.head, static_cast<uint8_t>((head + 1) % key_buffer_size));
    return entry;
}

void init_keyboard() {
    Keyboard& kb = machine->keyboard;
    store(kb.head, load(kb.tail));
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
    std::atomic_ref<uint64_t>(machine->keyboard.held_until_ns[code]).store(clock().now_ns() + ns);
}

bool push_key(uint16_t entry) {
    Keyboard& kb = machine->keyboard;
    uint8_t tail = load(kb.tail);
    uint8_t next = static_cast<uint8_t>((tail + 1) % key_buffer_size);
    if (next == load(kb.head)) return false;  // full: the BIOS drops the key
    kb.buffer[tail % key_buffer_size] = entry;
    store(kb.tail, next);
    return true;
}

void set_keyboard_poll(KeyboardPoll p) { keyboard_poll = p; }

}  // namespace pc98
