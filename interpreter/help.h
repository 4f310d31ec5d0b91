// The help screens: the option help, the command list and one command's help.
#pragma once

void show_help(int mode);              // 1: the option help; otherwise the command list
int help_command(const char* argument);  // 0, or -1 when no command has that name
