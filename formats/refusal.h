// Why a reader refused a file. Each reader says it in the system's words;
// zpx-convert asks for the kind of the last refusal and says it in English.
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

// Notes `kind` as the last refusal, prints `message` unless it is nullptr
// (the kind's message came earlier, or there is none) and gives -1, the
// result a refusing reader returns.
int refuse_file(Refusal kind, const char* message);

// refuse_file for the refusals that no message of the format names: prints
// "ファイル path は読めません（reason）", `reason` in the system's words.
int refuse_file_for(Refusal kind, const char* path, const char* reason);

// The kind of the last refusal since clear_last_refusal().
Refusal last_refusal();
void clear_last_refusal();
