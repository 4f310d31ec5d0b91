#include "machine/monitor_start.h"

#include <cstdint>

#include "host/monitor_launch.h"
#include "machine/machine.h"
#include "machine/monitor_hooks.h"

namespace pc98 {

void enable_monitor_launch() { set_screen_shown_hook(bring_up_monitor); }

void bring_up_monitor() {
    if (!machine || !monitor_launch_wanted()) return;
    if (monitor_alive(__atomic_load_n(&machine->monitor.pid, __ATOMIC_ACQUIRE))) return;
    const int32_t monitor = start_monitor();
    if (monitor > 0) __atomic_store_n(&machine->monitor.pid, monitor, __ATOMIC_RELEASE);
}

}  // namespace pc98
