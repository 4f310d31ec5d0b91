// zpx: the command interpreter of the graphics screen.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/host_console.h"
#include "console/messages.h"
#include "interpreter/command_loop.h"
#include "platform/dos_memory.h"
#include "platform/machine_file.h"
#include "platform/monitor_launch.h"
#include "platform/standard_descriptors.h"

int main(int argc, char** argv) {
    pc98::open_closed_standard_descriptors();
    choose_message_language();  // before the first message is converted
    std::string error;
    if (!pc98::machine_attach(pc98::MachineAccess::exclusive, error)) {
        std::fprintf(stderr, "zpx: %s\n", error.c_str());
        return 2;  // not one of the statuses of a run: the run never began
    }
    install_host_console();
    std::atexit(host_console_flush);  // registered first, so it runs last
    pc98::dos_start_program();
    std::atexit(pc98::dos_end_program);

    pc98::enable_monitor_launch();  // the display coming on brings up the monitor window
    start_up();
    if (argc > 1 && !run_arguments(argc, argv, host_console_converts_text())) end_run(0);
    command_loop();
    end_of_input();
}
