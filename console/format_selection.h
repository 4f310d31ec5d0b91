// The choice of a reader or writer by the file name's extension.
#pragma once

#include <cstdint>

constexpr int extension_count = 12;
extern const char* const extension_table[extension_count];
extern const char* const plane_extensions[4];

int load_by_extension(const char* name, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by);
int save_by_extension(const char* name, int16_t tx, int16_t ty, int16_t bx, int16_t by);
