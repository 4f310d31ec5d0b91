// Temporary: the far heap without messages, until the console helpers land.
#include "console/files.h"

#include "platform/far_heap.h"

void* alloc_buffer(uint32_t size) { return pc98::far_heap_allocate(size); }
void release_buffer(void* block) { pc98::far_heap_release(block); }
