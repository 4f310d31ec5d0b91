// The sweep the fuzz entry points are driven by in the tests: the seed
// itself, then each byte inverted, zeroed and set to FFh (where that changes
// it) and the seed cut before that byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using MutationReplay = std::function<void(const std::vector<uint8_t>& bytes, const std::string& change)>;
// Which bytes are swept; every byte when empty.
using SweptByte = std::function<bool(size_t position)>;

void sweep_mutations(const std::vector<uint8_t>& seed, const MutationReplay& replay, const SweptByte& swept = {});
