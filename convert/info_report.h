// --info and --json: what a reader found in one file.
#pragma once

#include <string>

#include <zpx/picture.h>

// Where the file places the picture: its position on the screen, or the one
// its file gives where the reader put it elsewhere (a Pi picture's).
int shown_x(const zpx::Description& description);
int shown_y(const zpx::Description& description);

// A block of "  key: value" lines under the file's name, ending in an empty
// line; a picture whose data ran out has a "damaged:" line.
std::string info_block(const std::string& file, const zpx::Description& description);
// One JSON object on one line; a picture whose data ran out has a
// "damaged" member: {"row": whole rows, "rows": the picture's rows}.
std::string info_json(const std::string& file, const zpx::Description& description);

// Text from a file made safe for a terminal: control characters become "?".
std::string printable(const std::string& utf8);

// A file name (bytes, as the host has them) for a message.
using zpx::shown_name;
