// Numbers in command arguments, read the way "%d" reads them.
#pragma once

#include <cstdint>

// Skips white space, takes an optional sign and at least one digit; the value
// keeps its low 16 bits. Returns the text after the number, or nullptr (and
// leaves `value` alone) when no number stands there.
const char* scan_number(const char* text, int16_t& value);

// Reads up to `count` numbers one after another; returns how many were read
// before the first that was not there.
int scan_numbers(const char* text, int count, int16_t* values);
