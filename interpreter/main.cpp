// Temporary entry point until the interpreter lands: it only switches the
// machine on, so that the monitor and the tests have a machine to look at.
#include <cstdio>
#include <string>

#include "platform/machine_file.h"

int main() {
    std::string error;
    if (!pc98::machine_attach(pc98::MachineAccess::exclusive, error)) {
        std::fprintf(stderr, "zpx: %s\n", error.c_str());
        return 2;
    }
    pc98::machine_detach();
    std::fprintf(stderr, "zpx: the command interpreter is not built yet\n");
    return 1;
}
