// One fuzz target: what one input runs and what must hold after it. Each
// target is built twice from the same source: with libFuzzer's driver
// (libfuzzer_driver.cpp) and as a replay program over files
// (replay_driver.cpp), so that the tests replay the corpora with gcc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FuzzVerdict {
    std::string problem;  // "" when every check held
    int result = 0;       // the load's result (0 or -1), 0 where the target has none
};

// The target's name, as the programs are called: fuzz-NAME and fuzz-NAME-replay.
extern const char* const fuzz_target_name;

// Once, before the first input: the machine of the target's own.
void fuzz_target_set_up();

// Runs one input on a machine as freshly switched on; the load's result is
// found only when asked for (the replay of fixtures), as it may cost a
// second load.
FuzzVerdict fuzz_target_run(const uint8_t* data, size_t size, bool with_result);
