#include "toolkit/event_wait.h"

#include <poll.h>

#include "clock/clock.h"
#include "toolkit/ui_context.h"

bool wait_for_event(int timeout_ms) {
  const Microseconds deadline = monotonic_now() + static_cast<Microseconds>(timeout_ms) * 1000;
  pollfd p{ConnectionNumber(ui.display), POLLIN, 0};
  for (;;) {
    if (XPending(ui.display) > 0) return true;
    int wait = -1;
    if (timeout_ms >= 0) {
      wait = poll_timeout_ms(deadline - monotonic_now());
      if (wait == 0) return false;
    }
    // Readable data that holds no whole event (a reply, a part of one)
    // brings us back here; XPending reads it and the wait goes on.
    poll(&p, 1, wait);
  }
}
