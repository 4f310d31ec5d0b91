// The replay of the four plane files, which the other entry points lack
// because the planes come in four files: one input gives all four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The input as four plane files in the scratch folder: the first byte says
// which of .B1, .R1, .G1 and .E1 exist (bits 0 to 3), the rest is cut into
// four equal parts, one a file. Returns the path of the .B1 file.
std::string write_plane_files(const uint8_t* data, size_t size);

// Loads the plane files named by `path` with load_planes. Returns "" when
// every check held, else what failed: the result is 0 or -1; every buffer was
// released and every file closed; nothing of the machine but the draw page
// changed; each plane whose file exists holds its bytes, 0 past its end; the
// plane of a missing file is as it was.
std::string replay_plane_files(const char* path);
