// Whether splitting pays (see decoder/split_cost.h).
#include "decoder/split_cost.h"

namespace {

void add_sample(SplitSamples& s, double ns) {
  // The first phases of a way are slower for reasons of their own (the
  // first split allocates and touches its planes): left out.
  if (s.seen++ < SPLIT_WARM_UP) return;
  s.ns[s.next] = ns;
  s.next = (s.next + 1) % SPLIT_SAMPLES;
  if (s.count < SPLIT_SAMPLES) ++s.count;
}

// The phase just ended, measured: the mean time of its pictures after the
// first.
void end_phase(SplitCosts& c) {
  if (c.measured > 0) add_sample(c.ways[c.split ? 1 : 0], c.measured_ns / c.measured);
  c.measured = 0;
  c.measured_ns = 0;
}

// The way of the next phase from the figures; `clear`: one way takes at
// most two thirds of the other's time.
bool split_is_faster(const SplitCosts& c, bool& clear) {
  clear = false;
  // A way without figures yet is tried: splitting first.
  if (c.ways[1].count == 0) return true;
  if (c.ways[0].count == 0) return false;
  const double in_order = split_median(c.ways[0]), split = split_median(c.ways[1]);
  const bool faster = split < in_order;
  clear = 3 * (faster ? split : in_order) <= 2 * (faster ? in_order : split);
  return faster;
}

}  // namespace

double split_median(const SplitSamples& s) {
  if (s.count == 0) return -1;
  double v[SPLIT_SAMPLES];
  for (int i = 0; i < s.count; ++i) {  // insertion: a handful of figures
    int j = i;
    for (; j > 0 && v[j - 1] > s.ns[i]; --j) v[j] = v[j - 1];
    v[j] = s.ns[i];
  }
  return v[s.count / 2];
}

bool split_pays(SplitCosts& c, double now, long pixels, int workers, bool paced) {
  if (c.pixels != pixels || c.workers != workers) {
    c = SplitCosts{};
    c.pixels = pixels;
    c.workers = workers;
    c.started = -1;
  }
  // The picture before, measured, unless it was the first of its phase
  // (the change of way is in its time: the workers woke from a sleep, its
  // references were made on other processors).
  if (c.started >= 0 && now - c.started <= SPLIT_LONGEST_GAP_NS && !paced && c.count_it) {
    c.measured_ns += now - c.started;
    ++c.measured;
  }
  c.count_it = true;
  if (paced) {
    c.split = true;
    c.phase_left = 0;
    c.measured = 0;
    c.measured_ns = 0;
  } else {
    if (c.phase_left <= 0) {
      end_phase(c);
      bool clear = false;
      bool split = split_is_faster(c, clear);
      const int interval = clear ? SPLIT_PROBE_INTERVAL * SPLIT_PROBE_SLOWER : SPLIT_PROBE_INTERVAL;
      if (++c.phases_since_probe >= interval) {
        c.phases_since_probe = 0;
        split = !split;
        c.unsplittable = false;
      }
      c.count_it = false;  // the first picture of a phase
      c.split = split;
      c.phase_left = SPLIT_PHASE;
    }
    --c.phase_left;
  }
  // A picture not held (its stream has one row of slices) is no split.
  if (c.unsplittable) c.count_it = false;
  c.started = now;
  return c.split && !c.unsplittable;
}

void note_in_order(SplitCosts& c) { c.count_it = false; }

void note_unsplittable(SplitCosts& c) {
  c.unsplittable = true;
  c.count_it = false;
}
