#include "fuzz/targets/fuzz_machine.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/output.h"
#include "display/screen.h"
#include "fuzz/replay_checks.h"
#include "palette/palette.h"
#include "machine/clock.h"
#include "machine/dos_files.h"
#include "machine/far_heap.h"
#include "machine/machine_file.h"
#include "machine/pc98.h"

namespace {

pc98::DrivenClock driven_clock;
PaletteBlock fuzz_palette{};
replay_checks::MachineCopy switched_on;
std::string scratch;

void discard_console(int16_t, const uint8_t*, size_t) {}
long no_console_input(uint8_t*, size_t) { return 0; }

void remove_scratch_folder() {
    clear_scratch_folder();
    rmdir(scratch.c_str());
}

}  // namespace

void set_up_fuzz_machine() {
    pc98::machine_attach_anonymous();
    pc98::set_clock(&driven_clock);
    pc98::far_heap_reset(pc98::default_far_heap_bytes);
    pc98::set_console_sink(discard_console);
    pc98::set_console_source(no_console_input);
    nul_fd = pc98::dos_open("NUL", pc98::DosAccess::write, pc98::DosMode::text);
    palette = &fuzz_palette;
    palette_owner = PaletteOwner::private_block;
    keep_fuzz_machine_state();

    // Saving syncs every file it writes: in memory (/dev/shm) that costs
    // nothing, on a disk it would take most of the time.
    const char* tmp = std::getenv("TMPDIR");
    struct stat shm {};
    const char* parent = tmp && *tmp ? tmp : stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
    std::string templ = std::string(parent) + "/zpx-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) {
        std::perror("zpx fuzz: scratch folder");
        std::exit(2);
    }
    scratch = templ;
    std::atexit(remove_scratch_folder);
    reset_fuzz_machine();
}

void keep_fuzz_machine_state() {
    switched_on = replay_checks::copy_of_machine();
}

void reset_fuzz_machine() {
    std::memcpy(static_cast<void*>(pc98::machine), switched_on.get(), sizeof(pc98::Machine));
    driven_clock.now = pc98::DrivenClock{}.now;
    palette = &fuzz_palette;
    palette_owner = PaletteOwner::private_block;
    set_default_palette();
    echo_fd = 1;
    save_area = SaveArea{0, 0, 639, 399};
    view_page = draw_page = 0;
    pc98::select_view_page(0);
    pc98::select_draw_page(0);
}

const std::string& scratch_folder() {
    return scratch;
}

std::string write_scratch_file(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = scratch + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size)) {
        std::perror(path.c_str());
        std::exit(2);
    }
    std::fclose(file);
    return path;
}

void clear_scratch_folder() {
    DIR* dir = opendir(scratch.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        unlink((scratch + "/" + entry->d_name).c_str());
    }
    closedir(dir);
}
