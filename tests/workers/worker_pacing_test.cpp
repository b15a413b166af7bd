// The thread count of paced work: it falls after a window to what the
// slowest unit needed, rises at once on a unit near or past its due time,
// and stays within 1..most.
#include <gtest/gtest.h>

#include <vector>

#include "workers/worker_pacing.h"

namespace {

struct Unit {
  long long busy, budget;
};

struct PacingCase {
  const char* what;
  int active, most;
  std::vector<Unit> units;
  std::vector<int> counts;  // after each unit
};

// `n` units of the same times.
std::vector<Unit> units(int n, Unit u) { return std::vector<Unit>(n, u); }
std::vector<int> counts(int n, int c) { return std::vector<int>(n, c); }
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WorkerPacing, CountFollowsTheSlowestUnitOfEachWindow) {
  const int W = PACING_WINDOW;
  const std::vector<PacingCase> cases = {
      // 2 ms of 33 at 8 threads: 16 thread-ms against the target of 16.5 ms.
      {"light work falls to one thread after a window", 8, 8, units(W, {2000, 33000}),
       counts(W - 1, 8) + counts(1, 1)},
      {"one slow unit in the window decides", 4, 8,
       units(W - 1, {2000, 33000}) + units(1, {12000, 33000}),
       counts(W - 1, 4) + counts(1, 3)},  // 12 x 4 / 16.5, rounded up
      {"the slowest by its share of the budget", 4, 8,
       units(1, {8000, 66000}) + units(W - 1, {6000, 33000}),
       counts(W - 1, 4) + counts(1, 2)},  // 6 of 33 is the larger share
      {"a window never raises the count", 2, 8, units(W, {15000, 33000}), counts(W, 2)},
      {"a unit past three quarters doubles at least", 1, 8, units(1, {26000, 33000}), counts(1, 2)},
      {"a late unit asks for what it needed", 1, 8, units(1, {60000, 33000}), counts(1, 4)},
      {"a unit past its due time gets every thread", 2, 8, units(1, {40000, -5000}), counts(1, 8)},
      {"raised no higher than the threads there are", 2, 3, units(1, {90000, 33000}), counts(1, 3)},
      {"the window starts again after a raise", 1, 8,
       units(1, {30000, 33000}) + units(W, {1000, 33000}),
       counts(1, 2) + counts(W - 1, 2) + counts(1, 1)},
      {"two windows step down twice", 8, 8,
       units(W, {4000, 33000}) + units(W, {8000, 33000}),
       counts(W - 1, 8) + counts(1, 2) + counts(W - 1, 2) + counts(1, 1)},
      {"no time taken: one thread", 8, 8, units(W, {0, 33000}), counts(W - 1, 8) + counts(1, 1)},
  };
  for (const PacingCase& c : cases) {
    WorkerPacing pacing;
    int active = c.active;
    ASSERT_EQ(c.units.size(), c.counts.size()) << c.what;
    for (std::size_t i = 0; i < c.units.size(); ++i) {
      active = pace_thread_count(pacing, active, c.most, c.units[i].busy, c.units[i].budget);
      ASSERT_EQ(active, c.counts[i]) << c.what << ", unit " << i;
    }
  }
}

}  // namespace
