/*
 * Reads CLOCK_MONOTONIC as whole microseconds, wraps that reading as a Clock that ignores its
 * context, and sleeps or works out poll timeouts.
 */
#include "clock/clock.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace {

Microseconds read_monotonic(void*) { return monotonic_now(); }

}  // namespace

Microseconds monotonic_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<Microseconds>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

Clock monotonic_clock() { return Clock{read_monotonic, nullptr}; }

void pause_milliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep leaves the unslept time in t, so the next turn sleeps only the
  // remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int poll_timeout_ms(Microseconds us) {
  if (us <= 0) return 0;
  Microseconds ms = (us + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}
