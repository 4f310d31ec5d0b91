// What a finding prints, so that it can be reproduced from a log alone: the
// problem, the input's bytes in hex and the commands that replay it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// To standard error. `replay_program` is the replay program's name.
void report_finding(const std::string& problem, const uint8_t* data, size_t size, const std::string& replay_program);
