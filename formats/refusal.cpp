#include "formats/refusal.h"

#include "console/output.h"

namespace {
Refusal last = Refusal::none;
}  // namespace

int refuse_file(Refusal kind, const char* message) {
    last = kind;
    if (message) fd_printf(echo_fd, "%s", message);
    return -1;
}

Refusal last_refusal() { return last; }

void clear_last_refusal() { last = Refusal::none; }
