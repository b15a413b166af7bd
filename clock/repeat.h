// Auto-repeat by the clock: a held control acts once when pressed, again
// after a first delay, then once every interval, whatever the processor.
// Pure: the caller passes the time it read (clock/clock.h). The browser's
// scroll arrows use it.
#pragma once

#include "clock/clock.h"

struct AutoRepeat {
  Microseconds first_delay;
  Microseconds interval;
  Microseconds next;  // when the next repeat is due
};

// The press at `now` (the caller has acted on it): the first repeat is due
// first_delay later.
void repeat_start(AutoRepeat* r, Microseconds now);
// True when a repeat is due at `now`; the one after it is then due an
// interval later (an interval from now when the caller fell behind, so that
// repeats never come in a burst).
bool repeat_due(AutoRepeat* r, Microseconds now);
// The pointer came back onto the control at `now`: repeats go on an interval
// from now.
void repeat_resume(AutoRepeat* r, Microseconds now);
