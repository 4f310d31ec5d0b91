#include "machine/clock.h"

#include <ctime>

namespace pc98 {

namespace {

class HostClock : public Clock {
public:
    uint64_t now_ns() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
    }
    void sleep_until_ns(uint64_t when) override {
        timespec ts{static_cast<time_t>(when / 1'000'000'000u), static_cast<long>(when % 1'000'000'000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
    }
};

HostClock host_clock;
constinit thread_local Clock* current = &host_clock;  // a test's driven clock is its thread's

}  // namespace

Clock& clock() { return *current; }
void set_clock(Clock* replacement) { current = replacement ? replacement : &host_clock; }

// A frame is the display period followed by the retrace.
constexpr uint64_t display_ns = frame_ns - retrace_ns;

bool in_retrace(uint64_t t) { return t % frame_ns >= display_ns; }

uint64_t next_retrace_start(uint64_t t) {
    uint64_t start = t - t % frame_ns + display_ns;
    return start > t ? start : start + frame_ns;
}

uint64_t next_retrace_end(uint64_t t) {
    uint64_t end = t - t % frame_ns + frame_ns;
    return end;
}

}  // namespace pc98
