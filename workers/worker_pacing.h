// How many threads paced work needs: the rule the worker pool follows when
// its owner does one unit of work (a picture) and then waits for the unit's
// due time, as the player does in paced play.
//
// Each unit reports the time it took (`busy`) and the time it had (`budget`:
// from its start to its due time). More threads than the work needs only
// cost processor time (wake-ups, shared caches, a dither split into stripes
// that one thread does in one pass), so the pool keeps the fewest threads
// that leave every unit of the last window well inside its budget:
//   - a unit that took more than RAISE_SHARE of its budget raises the count
//     at once, to what that unit would have needed (at least double);
//   - after PACING_WINDOW units, the count falls to what the slowest of them
//     would have needed to take TARGET_SHARE of the budget, reckoning that
//     a thread fewer never costs more than its share (a units' time at n
//     threads is at most n/m times that at m < n: a serial part only makes
//     fewer threads cheaper than that).
// Pure: the pool calls it on its owner's thread; tests call it with made-up
// times.
#pragma once

// Units looked at before the count falls (about a second of pictures).
constexpr int PACING_WINDOW = 30;
// Shares of the budget, in per cent.
constexpr int TARGET_SHARE = 50;
constexpr int RAISE_SHARE = 75;

struct WorkerPacing {
  // Per paced run: the units of the window so far, the slowest of them
  // (its busy time and its budget).
  int units = 0;
  long long slowest_busy = 0;
  long long slowest_budget = 1;
};

// The thread count after one more unit, from `active` threads now (1..most).
int pace_thread_count(WorkerPacing& pacing, int active, int most, long long busy, long long budget);
