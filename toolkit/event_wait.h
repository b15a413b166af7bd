// Waiting for X events without spinning: the programs block in poll() on the
// display connection until an event is queued or a deadline passes. The
// player's controller waits here between pictures and while it is paused,
// the browser's loop between events.
#pragma once

// True as soon as at least one event is queued (XPending), false when
// `timeout_ms` milliseconds passed first (by the monotonic clock). A
// negative timeout waits for an event however long it takes; 0 only looks.
// XPending flushes the output buffer before anything blocks.
bool wait_for_event(int timeout_ms);
