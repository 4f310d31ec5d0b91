#include "formats/refusal.h"

#include "console/output.h"

namespace {
constinit thread_local Refusal last = Refusal::none;  // the thread's reader's
}  // namespace

int refuse_file(Refusal kind, const char* message) {
    last = kind;
    if (message) fd_printf(echo_fd, "%s", message);
    return -1;
}

Refusal last_refusal() { return last; }

void clear_last_refusal() { last = Refusal::none; }
