#include "monitor/machine_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include "machine/machine_file.h"
#include "host/monitor_launch.h"

namespace {

std::string mapped_path;
dev_t mapped_device = 0;
ino_t mapped_inode = 0;

int32_t load_pid() { return __atomic_load_n(&pc98::machine->monitor.pid, __ATOMIC_ACQUIRE); }

}  // namespace

bool link_attach(bool& waiting, std::string& error) {
    waiting = false;
    std::string path;
    if (!pc98::machine_path(path, error)) return false;
    struct stat st;
    // A machine that no zpx has switched on yet: the monitor is on before the machine.
    if (lstat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) {
        waiting = true;
        return false;
    }
    if (!pc98::machine_attach(pc98::MachineAccess::shared, error)) return false;
    mapped_path = path;
    mapped_device = st.st_dev;
    mapped_inode = st.st_ino;
    return true;
}

bool link_file_replaced() {
    struct stat st;
    if (lstat(mapped_path.c_str(), &st) != 0) return true;
    // A file cut short no longer backs the whole mapping: let go of it
    // before the screen is read from pages that are gone.
    return st.st_dev != mapped_device || st.st_ino != mapped_inode ||
           st.st_size < static_cast<off_t>(sizeof(pc98::Machine));
}

void link_claim() {
    if (!pc98::machine) return;
    int32_t self = getpid();
    int32_t current = load_pid();
    if (current == self || pc98::monitor_alive(current)) return;
    __atomic_compare_exchange_n(&pc98::machine->monitor.pid, &current, self, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
}

void link_detach() {
    if (!pc98::machine) return;
    int32_t self = getpid();
    __atomic_compare_exchange_n(&pc98::machine->monitor.pid, &self, 0, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    pc98::machine_detach();
}
