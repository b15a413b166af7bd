/*
 * Keeps one deadline, set from the time the caller passes.
 */
#include "clock/repeat.h"

void repeat_start(AutoRepeat* r, Microseconds now) { r->next = now + r->first_delay; }

bool repeat_due(AutoRepeat* r, Microseconds now) {
  if (now < r->next) return false;
  r->next += r->interval;
  // With a 50 ms interval, a call 120 ms late skips the missed repeats.
  if (r->next <= now) r->next = now + r->interval;
  return true;
}

void repeat_resume(AutoRepeat* r, Microseconds now) { r->next = now + r->interval; }
