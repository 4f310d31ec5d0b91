#include "formats/refusal.h"

#include "console/output.h"

void report_file_refused(const char* path, const char* reason) {
    fd_printf(echo_fd, SJIS("ファイル %s は読めません（%s）\n"), shown_file_text(path).c_str(), reason);
}
