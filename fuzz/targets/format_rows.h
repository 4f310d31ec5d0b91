// The format table's rows as the round-trip target goes through them.
#pragma once

#include <vector>

#include "formats/format_table.h"

// One row for each distinct picture reader, in table order; the round-trip
// input's first byte picks one (modulo their count).
std::vector<const FileFormat*> picture_reader_rows();
// One row for each distinct writer, in table order.
std::vector<const FileFormat*> writer_rows();
