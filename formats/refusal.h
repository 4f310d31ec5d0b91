// Why a reader refused a file: every reader returns its kind, none when it
// read the file. The format's row of the table holds the system's words for
// each kind (report_refusal prints them); zpx-convert says it in English.
#pragma once

#include <cstdint>

enum class Refusal : uint8_t {
    none,
    not_format,           // not a file of the reader's format
    unsupported_variant,  // of the format, in a variant the system does not read
    damaged,              // of the format, but what it holds does not fit together
    too_large,            // a picture larger than the canvas
    no_memory,            // the reader's buffers could not be taken
    unreadable,           // the file could not be opened or read
};

// For a refusal whose reason only the reader knows, where no text of the
// format's row names it: prints "ファイル path は読めません（reason）",
// `reason` in the system's words, at the point the reader refuses.
void report_file_refused(const char* path, const char* reason);
