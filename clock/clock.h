// Time for the programs' pacing and interface delays.
//
// A `Clock` is a function that reads a time in microseconds from some origin
// of its own, with the context it needs. Everything that decides *when*
// (the picture schedule, clock/schedule.h; the scroll arrows' auto-repeat,
// clock/repeat.h) reads time only through one, so that tests inject a clock
// they step by hand and the player can swap the time source without the
// schedule knowing. `monotonic_clock()` is the default: CLOCK_MONOTONIC, which
// neither jumps with the wall clock nor stops for anything but a suspend.
//
// No X here, and no threads: a clock is read from the thread that owns its
// user.
#pragma once

#include <cstdint>

using Microseconds = std::int64_t;

struct Clock {
  Microseconds (*now)(void* context);  // never null in a set-up clock
  void* context;
};

inline Microseconds clock_now(const Clock& c) { return c.now(c.context); }

// CLOCK_MONOTONIC in microseconds.
Microseconds monotonic_now();
Clock monotonic_clock();

// Sleeps `milliseconds` by the monotonic clock (nothing when <= 0), resuming
// after signals until the whole time has passed.
void pause_milliseconds(int milliseconds);

// The time to hand poll() for `us` microseconds: rounded up to whole
// milliseconds (so a wait never ends just before its deadline and turns
// into a spin of zero timeouts), 0 when the time has passed.
int poll_timeout_ms(Microseconds us);
