// Whether a picture's slices are worth decoding side by side: the rule the
// slice workers (decoder/slice_workers.h) follow, from what each way has
// cost on this machine as it is (its load, its caches, the workers'
// wake-up), not from the picture's size.
//
// The time from the start of one picture's slices to the start of the
// next picture's is the cost of that picture, decoded side by side or in
// order, with everything the program does in between (the dither, the
// show, the next headers): the planes a split leaves in other processors'
// caches and the bytes it holds are in the figure too. The stream is
// decoded in phases of SPLIT_PHASE pictures, each phase one way, so that a
// split is measured among splits (the workers still watching for work) and
// a picture in order among pictures in order. A phase's figure is the mean
// time of its pictures after the first (whose time holds the change of
// way); the median of each way's last SPLIT_SAMPLES phases (after
// SPLIT_WARM_UP left out: the first split allocates and touches its planes)
// decides the way of the next phase. Each way is tried until it has a
// figure; then every SPLIT_PROBE_INTERVAL-th phase goes the other way
// (every SPLIT_PROBE_INTERVAL x SPLIT_PROBE_SLOWER-th when one way takes at
// most two thirds of the other's time), so that both follow the load. A gap
// of more than SPLIT_LONGEST_GAP_NS (a seek, a pause) measures nothing. A
// picture that cannot be split (one row of slices) is not held again until
// the next probe. Paced work (the player waiting for each picture's time, a
// wait that is in every gap) is split whenever there are workers: its
// thread count is kept as low as its pictures allow
// (workers/worker_pacing.h), so threads there mean one was too slow.
//
// Pure (no clock): the slice workers pass the times and keep the record
// (SliceSplitting, decoder/slice_workers.h).
#pragma once

constexpr int SPLIT_PHASE = 8;
constexpr int SPLIT_SAMPLES = 5;
constexpr int SPLIT_WARM_UP = 1;
constexpr int SPLIT_PROBE_INTERVAL = 8;
constexpr int SPLIT_PROBE_SLOWER = 4;
constexpr double SPLIT_LONGEST_GAP_NS = 200e6;

// The last phases of one way: their mean picture times (nanoseconds).
struct SplitSamples {
  double ns[SPLIT_SAMPLES];
  int count;  // samples held (up to SPLIT_SAMPLES)
  int next;   // where the next goes
  int seen;   // phases measured, those left out included
};

struct SplitCosts {
  // Per picture size and worker count: [0 in order, 1 split].
  SplitSamples ways[2];
  // The phase: its way, the pictures left in it, its pictures measured so
  // far and their time, phases since the last probe.
  bool split;
  int phase_left;
  int measured;
  double measured_ns;
  int phases_since_probe;
  // The picture being decoded: when it started (a steady clock's
  // nanoseconds; < 0: nothing to measure), whether its time counts.
  double started;
  bool count_it;
  // The last picture held could not be split.
  bool unsplittable;
  long pixels;
  int workers;
};

// A picture's slices start at `now` (nanoseconds of a steady clock): the
// picture before is measured, and the answer says whether to split this
// one (of `pixels`, on `workers` threads; `paced`: see above).
bool split_pays(SplitCosts& costs, double now, long pixels, int workers, bool paced);
// The picture is decoded in order after all (its bytes could not be held),
// or it has one row of slices only (decoded in order, and the next are not
// held until a probe): its time is not measured.
void note_in_order(SplitCosts& costs);
void note_unsplittable(SplitCosts& costs);
// The median of one way's samples; < 0 when there are none.
double split_median(const SplitSamples& samples);
