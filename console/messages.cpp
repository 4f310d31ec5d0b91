#include "console/messages.h"

#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/host_console.h"

namespace {

constexpr char catalog_domain[] = "zpx";
bool translating = false;

// The locale named for messages, by the usual precedence of the variables.
const char* messages_locale_variable() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "";
}

// C and POSIX (also C.UTF-8) speak the system's own language, whatever
// LANGUAGE says.
bool is_c_locale(const char* name) {
    return name[0] == '\0' || std::strcmp(name, "C") == 0 || std::strncmp(name, "C.", 2) == 0 ||
           std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "POSIX.", 6) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The catalogs beside a program in its build tree, else where they are installed.
std::string catalog_directory() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/')) + "/locale";
        if (is_directory(dir)) return dir;
    }
    return ZPX_LOCALEDIR;
}

}  // namespace

bool bind_message_catalog(const char* domain) {
    const char* requested = messages_locale_variable();
    if (is_c_locale(requested)) return false;
    if (!setlocale(LC_MESSAGES, "")) {
        // The locale asked for is not installed here (as on many fresh
        // machines): its language is still the one asked for. gettext reads
        // LANGUAGE under any locale but C.
        if (!setlocale(LC_MESSAGES, "C.UTF-8")) return false;
        const char* language = std::getenv("LANGUAGE");
        if (!language || !*language) setenv("LANGUAGE", requested, 1);
    }
    const std::string dir = catalog_directory();
    bindtextdomain(domain, dir.c_str());
    bind_textdomain_codeset(domain, "UTF-8");
    return true;
}

void choose_message_language() {
    if (host_console_is_pc98()) return;  // the PC-9801's bytes, unchanged
    translating = bind_message_catalog(catalog_domain);
}

const char* translated_text(const char* japanese) {
    return translating ? dgettext(catalog_domain, japanese) : japanese;
}
