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

#include <editline/readline.h>

#include "console/host_console.h"
#include "console/output.h"
#include "machine/dos_files.h"
#include "host/host_terminal.h"
#include "host/host_text.h"

volatile sig_atomic_t console_break_count = 0;

namespace {

bool enabled = false;
bool set_up = false;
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

bool is_directory(const char* name) {
    std::string path = name;
    const char* home = std::getenv("HOME");
    if (path.rfind("~/", 0) == 0 && home) path = home + path.substr(1);
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The file name is all of the argument, blanks and all, but the library
// hands over only the text after the last blank: `before` is the part of
// the name before it, looked for with it and taken off every name found.
// The library's list is what to put in for the text, then the names found
// (the one name twice when there is only one). A name that is the only one
// and a directory ends with "/" and no blank, so that the next part of the
// path completes inside it.
char** complete_file_name(const std::string& before, const char* text) {
    const std::string typed = before + text;
    char** matches = rl_completion_matches(typed.c_str(), rl_filename_completion_function);
    if (!matches || !matches[0]) return matches;
    const bool directory = (!matches[1] || !matches[2]) && is_directory(matches[0]);
    for (char** entry = matches; *entry; ++entry) {
        std::string name = *entry;
        if (name.compare(0, before.size(), before) == 0) name.erase(0, before.size());
        if (directory && (name.empty() || name.back() != '/')) name += '/';
        if (char* replaced = strdup(name.c_str())) {
            std::free(*entry);
            *entry = replaced;
        }
    }
    if (directory) rl_completion_append_character = '\0';
    return matches;
}

// The first word is a command; what follows it and the blanks after it is
// taken for a file name.
char** complete(const char* text, int start, int) {
    rl_completion_append_character = ' ';
    const char* line = rl_line_buffer;
    int at = 0;
    while (at < start && is_blank(line[at])) ++at;
    if (at == start) return rl_completion_matches(text, next_command_word);
    while (at < start && !is_blank(line[at])) ++at;
    while (at < start && is_blank(line[at])) ++at;
    return complete_file_name(std::string(line + at, line + start), text);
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
    rl_readline_name = "zpx";
    rl_catch_signals = 0;  // the program's own break handler stays in charge
    rl_attempted_completion_function = complete;
    using_history();
    history_file = history_path();
    if (!history_file.empty()) read_history(history_file.c_str());
}

void remember(const std::string& text) {
    if (text.find_first_not_of(" \t") == std::string::npos) return;
    add_history(text.c_str());
    if (history_file.empty()) return;
    make_directories_for(history_file);
    const mode_t mask = umask(077);  // what was typed is the user's own
    write_history(history_file.c_str());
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
    enabled = pc98::dos_is_terminal(0) && pc98::dos_is_terminal(1) && host_console_mode() != HostConsoleMode::pc98;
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
    rl_callback_handler_install(shown.c_str(), take_line);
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
        if (ready > 0) rl_callback_read_char();
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    rl_callback_handler_remove();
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
