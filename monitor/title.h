// The window's title: what the machine shows, and short messages of the
// monitor's own that stand in its place for a while.
#pragma once

#include <string>

#include "machine/machine.h"

// "zpx — NOTE" with the machine's title note, else "zpx — NAME (W×H)" of the
// picture last loaded on the machine, else "zpx — MACHINE" (the machine
// file's name); without a machine, a hint to run zpx. Always UTF-8.
std::string machine_title(const pc98::Machine* m, const std::string& machine_name);
// "zpx — MESSAGE".
std::string message_title(const std::string& message);
