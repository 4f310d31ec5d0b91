// zpx-convert's command line.
#pragma once

#include <string>
#include <vector>

struct ConvertOptions {
    std::string target = "png";  // lower case, as typed after -t
    std::string output;          // -o: a folder, a file, "-" for standard output; empty: beside the input
    bool output_is_folder = false;
    bool doubled = false;        // a 200-line picture as the 400 lines the screen shows
    bool screen = false;         // the whole screen instead of the picture's rectangle
    int scale = 1;               // PNG only
    bool aspect_4_3 = false;     // PNG only
    bool info = false;           // describe, do not convert
    bool json = false;
    int jobs = 0;                // 0: the number of cores
    bool overwrite = false;
    bool verbose = false;        // the system's own messages after each failure
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

// Fills options from the arguments; false with a message in error on a
// usage error (an unknown option, a bad value, -o FILE with several inputs).
bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error);

extern const char convert_usage[];
