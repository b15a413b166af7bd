// Waiting for X events without spinning: the programs block in poll() on the
// display connection until an event is queued or a deadline passes. The
// player's controller waits here between pictures and while it is paused,
// the browser's loop between events; the player also waits here for its
// input's reader (container/input_reader.h) beside the connection.
#pragma once

#include <X11/Xlib.h>

// True as soon as at least one event is queued (XPending), false when
// `timeout_ms` milliseconds passed first (by the monotonic clock). A
// negative timeout waits for an event however long it takes; 0 only looks.
// XPending flushes the output buffer before anything blocks.
bool wait_for_event(int timeout_ms);

// wait_for_event that also ends when descriptor `fd` is readable (-1: none).
enum EventWait : int { WAIT_EVENT, WAIT_READY, WAIT_TIMEOUT };
EventWait wait_for_event_or_ready(int fd, int timeout_ms);

// Waits until descriptor `fd` is readable, answering meanwhile the events
// that `picks` chooses (each taken from the queue and given to `answer`, as
// they come); every other event stays queued, in its order, for the
// program's loop. For a wait inside a piece of work that cannot be left
// half done (the player's decoder waiting for its input): the window still
// answers what must not wait.
void wait_for_ready_answering(int fd, Bool (*picks)(Display*, XEvent*, XPointer),
                              void (*answer)(XEvent& event));
