// The far heap behind alloc_buffer: host memory under a budget like the free
// conventional memory of the original machine, so that the shortage paths are
// reachable. ZPX_FAR_HEAP sets the budget in bytes.
#pragma once

#include <cstdint>

namespace pc98 {

constexpr uint32_t default_far_heap_bytes = 480 * 1024;

void* far_heap_allocate(uint32_t size);  // nullptr when the budget is short
void far_heap_release(void* block);      // nullptr is ignored
uint32_t far_heap_available();           // bytes of the budget still free

// For tests: the budget (re-reads ZPX_FAR_HEAP when `bytes` is 0), and an
// allocation that fails on the n-th request from now (0 turns it off).
void far_heap_reset(uint32_t bytes = 0);
void far_heap_fail_on(int nth);

// The thread's budget as it stands, to be put back after a run on a
// machine of its own.
struct FarHeapBudget {
    bool configured;
    uint32_t available;
    int fail_countdown;
};
FarHeapBudget far_heap_budget();
void set_far_heap_budget(const FarHeapBudget& budget);

}  // namespace pc98
