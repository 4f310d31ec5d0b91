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

int refuse_file_for(Refusal kind, const char* path, const char* reason) {
    last = kind;
    fd_printf(echo_fd, SJIS("ファイル %s は読めません（%s）\n"), shown_file_text(path).c_str(), reason);
    return -1;
}

Refusal last_refusal() { return last; }

void clear_last_refusal() { last = Refusal::none; }
