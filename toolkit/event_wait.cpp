#include "toolkit/event_wait.h"

#include <poll.h>

#include "clock/clock.h"
#include "toolkit/ui_context.h"

EventWait wait_for_event_or_ready(int fd, int timeout_ms) {
  const Microseconds deadline = monotonic_now() + static_cast<Microseconds>(timeout_ms) * 1000;
  pollfd p[2] = {{ConnectionNumber(ui.display), POLLIN, 0}, {fd, POLLIN, 0}};
  const nfds_t count = fd >= 0 ? 2 : 1;
  for (;;) {
    if (XPending(ui.display) > 0) return WAIT_EVENT;
    int wait = -1;
    if (timeout_ms >= 0) {
      wait = poll_timeout_ms(deadline - monotonic_now());
      if (wait == 0) return WAIT_TIMEOUT;
    }
    // Readable data that holds no whole event (a reply, a part of one)
    // brings us back here; XPending reads it and the wait goes on.
    if (poll(p, count, wait) > 0 && count == 2 && (p[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0)
      return WAIT_READY;
  }
}

bool wait_for_event(int timeout_ms) { return wait_for_event_or_ready(-1, timeout_ms) == WAIT_EVENT; }

void wait_for_ready_answering(int fd, Bool (*picks)(Display*, XEvent*, XPointer),
                              void (*answer)(XEvent& event)) {
  pollfd p[2] = {{ConnectionNumber(ui.display), POLLIN, 0}, {fd, POLLIN, 0}};
  for (;;) {
    // XCheckIfEvent reads what the connection holds into the queue (and
    // flushes): the poll below then waits for new bytes only, never for the
    // events left queued.
    XEvent event;
    while (XCheckIfEvent(ui.display, &event, picks, nullptr)) answer(event);
    XFlush(ui.display);
    if (poll(p, 2, -1) > 0 && (p[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) return;
  }
}
