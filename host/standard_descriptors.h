// Descriptors 0, 1 and 2 of a program started with one of them closed.
#pragma once

namespace pc98 {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later (the machine, a picture, a font) can
// become its standard input, output or error. First thing in every main.
void open_closed_standard_descriptors();

}  // namespace pc98
