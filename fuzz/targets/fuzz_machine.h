// The machine the fuzz targets run on: switched on in memory for the process
// alone, with a driven clock, a console that goes nowhere and a scratch
// folder for the files the inputs become.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Switches the machine on, makes the scratch folder (removed at exit) and
// keeps the machine's state for reset_fuzz_machine.
void set_up_fuzz_machine();

// Keeps the machine as it is now as the state reset_fuzz_machine puts back
// (for a target that sets up more of it first).
void keep_fuzz_machine_state();

// Puts the machine, the palette, the pages, the save area and the readers'
// state kept between pictures back as set_up_fuzz_machine left them, so an
// input gives the same run whatever ran before it.
void reset_fuzz_machine();

// The scratch folder, without a trailing slash.
const std::string& scratch_folder();

// Writes the bytes to the named file in the scratch folder; its full path.
std::string write_scratch_file(const std::string& name, const uint8_t* data, size_t size);

// Removes every file in the scratch folder.
void clear_scratch_folder();
