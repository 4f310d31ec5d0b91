#include "machine/far_heap.h"

#include <cstdlib>
#include <cstring>

namespace pc98 {

namespace {

// Each block carries its size in front, so that releasing it returns the
// right amount to the budget.
struct alignas(16) BlockHeader {
    uint32_t size;
};

// The budget of the thread's machine: each has its own conventional memory.
constinit thread_local bool configured = false;
constinit thread_local uint32_t available = 0;
constinit thread_local int fail_countdown = 0;

void configure() {
    if (configured) return;
    configured = true;
    available = default_far_heap_bytes;
    if (const char* text = std::getenv("ZPX_FAR_HEAP"); text && *text) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(text, &end, 10);
        if (end && *end == '\0') available = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    }
}

}  // namespace

void* far_heap_allocate(uint32_t size) {
    configure();
    if (fail_countdown > 0 && --fail_countdown == 0) return nullptr;
    if (size > available) return nullptr;
    void* raw = std::malloc(sizeof(BlockHeader) + size);
    if (!raw) return nullptr;
    static_cast<BlockHeader*>(raw)->size = size;
    available -= size;
    return static_cast<BlockHeader*>(raw) + 1;
}

void far_heap_release(void* block) {
    if (!block) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    available += header->size;
    std::free(header);
}

uint32_t far_heap_available() {
    configure();
    return available;
}

void far_heap_reset(uint32_t bytes) {
    configured = false;
    configure();
    if (bytes) available = bytes;
    fail_countdown = 0;
}

void far_heap_fail_on(int nth) { fail_countdown = nth > 0 ? nth : 0; }

FarHeapBudget far_heap_budget() { return {configured, available, fail_countdown}; }

void set_far_heap_budget(const FarHeapBudget& budget) {
    configured = budget.configured;
    available = budget.available;
    fail_countdown = budget.fail_countdown;
}

}  // namespace pc98
