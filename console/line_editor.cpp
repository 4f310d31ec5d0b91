#include "console/line_editor.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/editor_library.h"
#include "console/host_console.h"
#include "console/output.h"
#include "machine/dos_files.h"
#include "host/host_terminal.h"
#include "host/host_text.h"

volatile sig_atomic_t console_break_count = 0;

namespace {

bool enabled = false;
bool set_up = false;
const EditorLibrary* editor = nullptr;
std::string history_file;

bool line_done = false;
bool input_ended = false;
std::string typed;

void take_line(char* text) {
    line_done = true;
    input_ended = text == nullptr;
    if (text) typed = text;
    std::free(text);
}

const char* const* command_words = nullptr;

// The command words that begin with the text, in the given spelling, one a call.
char* next_command_word(const char* text, int state) {
    static int row;
    if (state == 0) row = 0;
    if (!command_words) return nullptr;
    const size_t length = std::strlen(text);
    while (command_words[row]) {
        const char* name = command_words[row++];
        if (strncasecmp(name, text, length) == 0) return strdup(name);
    }
    return nullptr;
}

// The first word is a command; what follows it is taken for a file name.
char** complete(const char* text, int start, int) {
    for (int i = 0; i < start; ++i)
        if ((*editor->line_buffer)[i] != ' ' && (*editor->line_buffer)[i] != '\t')
            return nullptr;  // the library completes file names
    return editor->completion_matches(text, next_command_word);
}

void make_directories_for(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

void set_up_editor() {
    set_up = true;
    // The library measures characters by the locale: the one of the
    // environment, or UTF-8 when the console speaks UTF-8 in any case.
    std::setlocale(LC_CTYPE, "");
    if (host_console_converts_text() && std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    *editor->readline_name = "zpx";
    *editor->catch_signals = 0;  // the program's own break handler stays in charge
    *editor->attempted_completion_function = complete;
    editor->start_history();
    history_file = history_path();
    if (!history_file.empty()) editor->read_history_file(history_file.c_str());
}

void remember(const std::string& text) {
    if (text.find_first_not_of(" \t") == std::string::npos) return;
    editor->add_to_history(text.c_str());
    if (history_file.empty()) return;
    make_directories_for(history_file);
    const mode_t mask = umask(077);  // what was typed is the user's own
    editor->write_history_file(history_file.c_str());
    umask(mask);
}

}  // namespace

std::string history_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return std::string(state) + "/zpx/history";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.local/state/zpx/history";
    return "";
}

void enable_line_editor(const char* const* words) {
    command_words = words;
    // Without the library the prompt is read as piped input is.
    if (pc98::dos_is_terminal(0) && pc98::dos_is_terminal(1) && host_console_mode() != HostConsoleMode::pc98)
        editor = editor_library();
    enabled = editor != nullptr;
}

bool line_editor_available() {
    return enabled;
}

LineStatus read_edited_line(const char* prompt, std::string& line) {
    host_console_flush();
    if (!set_up) set_up_editor();
    const std::string shown = host_console_converts_text() ? pc98::sjis_to_utf8(prompt) : std::string(prompt);
    line_done = false;
    typed.clear();
    const sig_atomic_t breaks = console_break_count;
    pc98::note_terminal_line_start(false);  // the prompt is shown
    pc98::remember_input_mode();
    editor->callback_handler_install(shown.c_str(), take_line);
    // A break is let in only while waiting for a key, so one that comes while
    // a key is handled is seen before the wait, not lost until the next key.
    sigset_t breaks_held, before;
    sigemptyset(&breaks_held);
    sigaddset(&breaks_held, SIGINT);
    sigprocmask(SIG_BLOCK, &breaks_held, &before);
    sigset_t waiting = before;
    sigdelset(&waiting, SIGINT);
    while (!line_done && console_break_count == breaks) {
        pollfd input{0, POLLIN, 0};
        const int ready = ppoll(&input, 1, nullptr, &waiting);
        if (console_break_count != breaks) break;
        if (ready > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(input.revents & POLLIN)) {
            line_done = input_ended = true;  // the terminal has gone
            break;
        }
        if (ready > 0) editor->callback_read_char();
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    editor->callback_handler_remove();
    pc98::forget_input_mode();
    pc98::note_terminal_line_start(line_done && !input_ended);  // Enter moved to the next line
    line.clear();
    if (!line_done) {  // Ctrl-C: the line typed so far is dropped
        fd_printf(1, "\n");
        return LineStatus::line;
    }
    if (input_ended) {
        fd_printf(1, "\n");
        return LineStatus::ended;
    }
    remember(typed);
    line = host_console_converts_text() ? pc98::utf8_to_sjis(typed) : typed;
    if (line.size() > command_line_max) {
        line.resize(64);
        return LineStatus::too_long;
    }
    return LineStatus::line;
}
