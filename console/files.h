// Reading and writing files through DOS handles, and the failures of the
// files a command named, shared by the command loop, the dispatcher and
// every format. Messages go to echo_fd.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line of at most `max` characters (the buffer holds max + 1), or nullptr
// at the end of input or on a read failure. Leading blanks are dropped and the
// line feed stays. After nullptr the buffer holds what came of an unfinished
// last line, so that a caller that wants it can still use it.
char* read_line(char* buffer, int max, int16_t handle);
uint16_t read_block(int16_t handle, void* buffer, uint16_t count);        // count, or 0 after a failure
// read_block that zeroes the buffer first: what the file does not have reads as 0.
uint16_t read_block_zero_filled(int16_t handle, void* buffer, uint16_t count);
// The same, telling in `delivered` how many of the bytes the file really had
// (0 after a failure); the result and what the machine sees do not change.
uint16_t read_block_zero_filled(int16_t handle, void* buffer, uint16_t count, uint16_t& delivered);
uint16_t write_block(int16_t handle, const void* buffer, uint16_t count); // count, or 0 after a failure
void report_open_error(const char* path);  // also notes a file failure
void report_create_error(const char* path);  // the same message, for a file that cannot be created
// A file a command named could not be found, opened, read or written, or its
// reader refused it: the run's exit status becomes 3.
void note_file_failure();
bool file_failure_noted();
void forget_file_failure();  // for a run on a machine of its own, which notes its own

// Why a file failed, as the line on standard error tells it.
enum class FileFailure : uint8_t {
    refused,      // its reader did not take it
    not_found,
    not_opened,   // it is there, but no file that can be read (a directory, a device)
    not_created,
    not_read,
    not_written,
    no_writer,    // no format saves by its extension
    no_memory,
};
struct FailedFile {
    std::string path;  // empty: the file that the command named
    FileFailure why;
};
// Why the file of a DOS path could not be opened: not there, or there but
// no file that can be read.
FileFailure open_failure(const char* path);
// Notes a file failure and keeps why, for the command that named the file
// to tell (the readers and writers print their own messages on echo_fd).
void record_file_failure(FileFailure why, const char* path = "");
// Keeps why, as record_file_failure does, without noting a file failure.
void keep_file_failure(FileFailure why, const char* path);
// The failures kept since the last call, oldest first: a few at most, and
// a failure the same as the one before it is not kept again.
std::vector<FailedFile> take_file_failures();
