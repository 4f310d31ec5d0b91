// The formats zpx-convert writes: PNG, and every picture format of the
// table of formats that has a writer.
#pragma once

#include <string>

#include "formats/format_table.h"

// True for png and for a picture format with a writer; otherwise false with
// the reason in error.
bool output_format_known(const std::string& target, std::string& error);
// The table's row for the target; nullptr for png.
const FileFormat* output_table_format(const std::string& target);
// False for the plane files, which are four files and a palette.
bool writes_single_file(const std::string& target);
