// The program's environment and the command processor.
#pragma once

#include <string>

namespace pc98 {

// The environment variable in the DOS character set (Shift_JIS), or false.
bool dos_getenv(const char* name, std::string& value);

// Runs a command line through the command processor (COMSPEC when set, else
// the user's POSIX shell) and waits for it; with nullptr, starts the command
// processor for the user. "DIR" and "DIR /W" become the shell's listings.
// Returns the exit status, or -1 when it could not be started.
int run_command_processor(const char* command_line);
// The current directory in the host's wide listing (ls -C through /bin/sh),
// whatever COMSPEC names. Returns the exit status, or -1.
int run_wide_listing();

}  // namespace pc98
