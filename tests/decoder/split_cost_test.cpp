// The choice between splitting a picture's slices and decoding them in
// order, on made-up times: it follows the faster way, changes when the
// times change, keeps looking at the other way, splits paced work, leaves
// out long gaps and starts afresh for another size.
#include <gtest/gtest.h>

#include <functional>

#include "decoder/split_cost.h"

namespace {

// Feeds `pictures` pictures, each taking cost(split, i) nanoseconds after
// its start; returns how many were split.
int run_pictures(SplitCosts& c, double& now, int pictures, const std::function<double(bool, int)>& cost,
                 long pixels = 720 * 576, int workers = 8, bool paced = false) {
  int split = 0;
  for (int i = 0; i < pictures; ++i) {
    const bool s = split_pays(c, now, pixels, workers, paced);
    split += s;
    now += cost(s, i);
  }
  return split;
}

struct CostCase {
  const char* what;
  double split_ns, in_order_ns;
  int least_split, most_split;  // of 800 pictures
};

TEST(SplitCost, TheFasterWayWinsAndTheOtherIsStillLookedAt) {
  const CostCase cases[] = {
      // Half the time split: a probe phase in order every 32 phases.
      {"splitting clearly pays", 300e3, 600e3, 740, 790},
      {"splitting clearly costs", 600e3, 300e3, 10, 60},
      // Close: a probe phase every 8.
      {"splitting pays a little", 500e3, 550e3, 660, 730},
      {"splitting costs a little", 550e3, 500e3, 60, 140},
  };
  for (const CostCase& k : cases) {
    SplitCosts c{};
    double now = 1e9;
    const int split = run_pictures(c, now, 800, [&](bool s, int) { return s ? k.split_ns : k.in_order_ns; });
    EXPECT_GE(split, k.least_split) << k.what;
    EXPECT_LE(split, k.most_split) << k.what;
  }
}

TEST(SplitCost, AChangeOfLoadChangesTheWay) {
  SplitCosts c{};
  double now = 1e9;
  run_pictures(c, now, 400, [](bool s, int) { return s ? 300e3 : 600e3; });
  // The workers' processors get busy: splitting now costs three times as
  // much; within a few probes the pictures go in order.
  run_pictures(c, now, 800, [](bool s, int) { return s ? 900e3 : 600e3; });
  const int split = run_pictures(c, now, 400, [](bool s, int) { return s ? 900e3 : 600e3; });
  EXPECT_LE(split, 40);
}

TEST(SplitCost, PacedWorkIsAlwaysSplitAndMeasuresNothing) {
  SplitCosts c{};
  double now = 1e9;
  EXPECT_EQ(run_pictures(c, now, 100, [](bool, int) { return 33e6; }, 720 * 576, 4, true), 100);
  EXPECT_EQ(c.ways[0].count + c.ways[1].count, 0);
}

TEST(SplitCost, LongGapsMeasureNothing) {
  SplitCosts c{};
  double now = 1e9;
  run_pictures(c, now, 100, [](bool, int) { return SPLIT_LONGEST_GAP_NS + 1; });
  EXPECT_EQ(c.ways[0].count + c.ways[1].count, 0);
}

TEST(SplitCost, AnotherSizeOrWorkerCountStartsAfresh) {
  SplitCosts c{};
  double now = 1e9;
  run_pictures(c, now, 400, [](bool s, int) { return s ? 600e3 : 300e3; });
  EXPECT_GT(c.ways[0].count, 0);
  split_pays(c, now, 352 * 240, 8, false);
  EXPECT_EQ(c.ways[0].count + c.ways[1].count, 0);
  EXPECT_EQ(c.pixels, 352 * 240);
  run_pictures(c, now, 400, [](bool s, int) { return s ? 600e3 : 300e3; }, 352 * 240);
  split_pays(c, now, 352 * 240, 4, false);
  EXPECT_EQ(c.ways[0].count + c.ways[1].count, 0);
}

TEST(SplitCost, AnUnsplittablePictureIsNotHeldAgainUntilAProbe) {
  SplitCosts c{};
  double now = 1e9;
  ASSERT_TRUE(split_pays(c, now, 720 * 576, 8, false));  // the first phase splits
  note_unsplittable(c);
  int asked = 0;
  for (int i = 0; i < SPLIT_PHASE * SPLIT_PROBE_INTERVAL * 2 && !split_pays(c, now += 1e5, 720 * 576, 8, false); ++i)
    ++asked;
  EXPECT_GT(asked, SPLIT_PHASE);  // not in the next phases
  EXPECT_LT(asked, SPLIT_PHASE * SPLIT_PROBE_INTERVAL * 2);  // but at a probe
}

}  // namespace
