// zpx: the command interpreter of the graphics screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/host_console.h"
#include "console/line_editor.h"
#include "console/messages.h"
#include "console/output.h"
#include "interpreter/command_loop.h"
#include "interpreter/commands.h"
#include "interpreter/help.h"
#include "machine/dos_memory.h"
#include "machine/machine_file.h"
#include "machine/monitor_start.h"
#include "host/standard_descriptors.h"
#include "machine/terminal_keys.h"

namespace {

bool is_help_request(const char* argument) {
    if (std::strcmp(argument, "--help") == 0) return true;
    return is_option_argument(argument) && (argument[1] == 'h' || argument[1] == 'H' || argument[1] == '?');
}

// The long options, answered before the machine is looked at: --help and
// --version end the run with 0, any other ends it with 2.
void answer_long_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strncmp(argument, "--", 2) != 0 || argument[2] == '\0') continue;
        if (std::strcmp(argument, "--help") == 0) {
            show_help(1);
        } else if (std::strcmp(argument, "--version") == 0) {
            fd_printf(1, "zpx " ZPX_VERSION "\n");
        } else {
            fd_printf(2, SJIS("zpx: %s というオプションはありません\n"), argument);
            std::exit(2);
        }
        std::exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    pc98::open_closed_standard_descriptors();
    choose_message_language();  // before the first message is converted
    install_host_console();
    std::atexit(host_console_flush);  // registered first, so it runs last
    answer_long_options(argc, argv);

    std::string error;
    if (!pc98::machine_attach(pc98::MachineAccess::exclusive, error)) {
        std::fprintf(stderr, "zpx: %s\n", error.c_str());
        return 2;  // not one of the statuses of a run: the run never began
    }
    pc98::dos_start_program();
    std::atexit(pc98::dos_end_program);

    bool help_asked = false;
    for (int i = 1; i < argc; ++i) help_asked = help_asked || is_help_request(argv[i]);
    // Showing something brings up the monitor window, unless only help was asked for.
    if (!help_asked) pc98::enable_monitor_launch();
    pc98::enable_keyboard_check();
    static std::vector<const char*> command_words;  // what the prompt completes a first word to
    for (int row = 0; command_table[row].name[0] != '\0'; ++row) command_words.push_back(command_table[row].name);
    command_words.push_back(nullptr);
    enable_line_editor(command_words.data());
    start_up();
    if (argc > 1 && !run_arguments(argc, argv, host_console_converts_text())) end_run(0);
    command_loop();
    end_of_input();
}
