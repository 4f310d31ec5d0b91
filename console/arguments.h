// The arguments of commands: numbers and file names.
#pragma once

#include <cstdint>
#include <string>

// A command's file name: the blanks before it and the blanks and tabs after it are no part of it.
std::string file_name_argument(const char* argument);
int16_t arg_int(const char* text, int16_t default_value, int16_t min, int16_t max);
