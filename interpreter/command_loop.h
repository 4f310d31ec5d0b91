// Start-up, the command-line arguments, the command loop and the ways a run ends.
#pragma once

#include <cstdint>

#include "interpreter/commands.h"

// Handle of the open command script, 0 while commands come from the console.
// LOAD sets it when it opens a script; the loop clears it at the script's end.
extern int16_t script_fd;
// False during start-up and the command-line arguments, true once the loop runs.
extern bool in_command_loop;

// Brings the machine into the state every command expects; exits with status 1
// when the graphics library cannot be set up.
void start_up();
// Runs the arguments (program name first) as commands; the text of options
// is converted to Shift_JIS first when asked, and a file name names the host
// file as it is, whatever its bytes. True when a script was opened, so the command
// loop follows; false when the run is to end with the picture left on the screen.
bool run_arguments(int argc, char** argv, bool convert_to_sjis);
// A command-line argument (as the host gives it) that is an option: one that
// begins with "-", or with "/" when it is no path (no second "/" and no file
// or directory of that name).
bool is_option_argument(const char* argument);
// The command loop: lines from the script or the console until the console's
// input ends (QUIT ends the process itself). The caller then ends the run.
void command_loop();
// The end of the console's input: the graphics display goes off, status 0.
[[noreturn]] void end_of_input();
// Ends the process with the status; normal exits run the exit routine. A run
// that would end with 0 ends with file_failure_status when a file failed.
[[noreturn]] void end_run(int status);
constexpr int file_failure_status = 3;
constexpr int interrupted_status = 130;  // as a shell reports an end by Ctrl-C
// After two breaks (Ctrl-C) within two seconds: the graphics display goes
// off, as QUIT leaves it, and the run ends with interrupted_status.
void end_run_at_double_break();

// Splits an input line (without its line feed) into the request's code and
// argument. False when the line holds no word.
bool parse_command_line(const char* line, CommandRequest& request);
