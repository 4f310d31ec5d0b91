// Memory blocks of the far heap for pictures and save areas. Messages go to echo_fd.
#pragma once

#include <cstdint>

void* alloc_buffer(uint32_t size);  // nullptr after the shortage message
void release_buffer(void* block);
