// Time as the devices see it. The vertical retrace follows this clock; tests
// install a driven clock that moves only when the program waits.
#pragma once

#include <cstdint>

namespace pc98 {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now_ns() = 0;                 // monotonic nanoseconds
    virtual void sleep_until_ns(uint64_t when) = 0;
};

// The clock in use: the host's monotonic clock unless a test installed another.
Clock& clock();
void set_clock(Clock* replacement);  // nullptr restores the host clock

// A clock that stands still until someone sleeps: sleeping moves it to the
// wake-up time at once, so waits are instant and every run is the same.
class DrivenClock : public Clock {
public:
    uint64_t now_ns() override { return now; }
    void sleep_until_ns(uint64_t when) override {
        if (when > now) now = when;
    }
    uint64_t now = 1'000'000'000;
};

// Frame timing of the 400-line display: about 56.4 frames a second, of which
// the last 40 of 440 line periods are the vertical retrace.
constexpr uint64_t frame_ns = 17'730'496;
constexpr uint64_t retrace_ns = frame_ns * 40 / 440;

bool in_retrace(uint64_t t);
uint64_t next_retrace_start(uint64_t t);  // first retrace start after t
uint64_t next_retrace_end(uint64_t t);    // first retrace end after t

}  // namespace pc98
