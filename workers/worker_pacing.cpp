// The thread count of paced work (see workers/worker_pacing.h).
#include "workers/worker_pacing.h"

namespace {

// The threads that would bring `busy` at `active` threads down to
// TARGET_SHARE of `budget`, by the share-per-thread reckoning (rounded up).
long long threads_needed(long long busy, long long budget, int active) {
  const long long target = budget * TARGET_SHARE / 100;
  if (target <= 0) return 1LL << 30;
  return (busy * active + target - 1) / target;
}

int clamp(long long n, int most) { return n < 1 ? 1 : n > most ? most : static_cast<int>(n); }

}  // namespace

int pace_thread_count(WorkerPacing& p, int active, int most, long long busy, long long budget) {
  if (busy < 0) busy = 0;
  if (budget * RAISE_SHARE < busy * 100) {
    long long n = threads_needed(busy, budget, active);
    if (n < 2LL * active) n = 2LL * active;
    p = WorkerPacing{};
    return clamp(n, most);
  }
  // The slowest unit by its share of its budget.
  if (p.units == 0 || busy * p.slowest_budget > p.slowest_busy * budget) {
    p.slowest_busy = busy;
    p.slowest_budget = budget > 0 ? budget : 1;
  }
  if (++p.units < PACING_WINDOW) return clamp(active, most);
  const long long n = threads_needed(p.slowest_busy, p.slowest_budget, active);
  p = WorkerPacing{};
  return clamp(n < active ? n : active, most);
}
