// Checksums for golden tests: FNV-1a over bytes, and over the machine state
// a command may leave behind that another could see; and the noise the
// planes are filled with first, so that what a command leaves alone shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "machine/machine.h"

inline uint64_t fnv1a(const void* data, size_t size, uint64_t hash = 0xCBF29CE484222325ull) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// Plane memory, the page selects, the charger, the palette registers and the BIOS bytes.
inline uint64_t machine_state() {
    const pc98::Machine& m = *pc98::machine;
    uint64_t hash = fnv1a(m.planes, sizeof m.planes);
    hash = fnv1a(&m.view_page, 2, hash);
    hash = fnv1a(&m.charger, sizeof m.charger, hash);
    hash = fnv1a(&m.palette, sizeof m.palette, hash);
    return fnv1a(m.bios_data, sizeof m.bios_data, hash);
}

inline void scribble_planes(uint32_t seed) {
    std::mt19937 random(seed);
    for (auto& page : pc98::machine->planes)
        for (auto& plane : page)
            for (uint8_t& byte : plane) byte = uint8_t(random());
}
