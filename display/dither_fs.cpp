// Error-diffusion dithers in serpentine order (even rows left to right, odd
// rows right to left). DM_FS4 uses the four Floyd-Steinberg weights 7, 1, 5
// and 3 sixteenths, DM_FS2 halves ahead and below; both run three component
// passes over signed-byte error rows and map the summed colour index through
// pixel_table last. DM_FS2FAST does the three components of a pixel at once
// with 32-bit error rows and carries. With more than one worker DM_FS4 and
// DM_FS2 run their three passes side by side (below).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#include "display/dither_internal.h"
#include "workers/worker_pool.h"

namespace {

constexpr int VALUE_COUNT = 256;
enum Component { LUM, CB, CR, COMPONENT_COUNT };

struct Fs2Record {
  unsigned char part;  // this component's part of the colour index
  int ahead, below;
};
struct Fs4Record {
  unsigned char part;
  int e_ahead, e_below_ahead, e_below, e_below_behind;
};

// The records of one component by value 0..255, repeated at both ends so that
// an unclamped value -128..383 (sample plus error) finds the record of the
// clamped one: record(v) = rec[v + 128]. This folds the clamp into the lookup.
constexpr int CLAMP_MARGIN = 128;
template <typename Rec>
struct ClampedTable {
  Rec rec[VALUE_COUNT + 2 * CLAMP_MARGIN];
  void set(int v, const Rec& r) {
    if (v == 0)
      for (int k = 0; k <= CLAMP_MARGIN; ++k) rec[k] = r;
    else if (v == VALUE_COUNT - 1)
      for (int k = VALUE_COUNT - 1 + CLAMP_MARGIN; k < VALUE_COUNT + 2 * CLAMP_MARGIN; ++k) rec[k] = r;
    else
      rec[v + CLAMP_MARGIN] = r;
  }
};

// Per initialisation: the tables, fixed arrays overwritten by each init.
ClampedTable<Fs2Record> fs2_table[COMPONENT_COUNT];
ClampedTable<Fs4Record> fs4_table[COMPONENT_COUNT];
struct Fs2fastRecord {
  int half, rest;      // error / 2 (below), error - half (carried ahead)
  unsigned char part;  // colour-index part
};
ClampedTable<Fs2fastRecord> fs2fast_table[COMPONENT_COUNT];

// Per run: work rows, sized from cols on the first call.
std::vector<signed char> fs_rows[2];     // DM_FS2 / DM_FS4: current, next
std::vector<int> fs2fast_rows[2][COMPONENT_COUNT];  // [A/B][component]

struct ComponentLevels {
  int count;
  const int* levels;
  int weight;  // multiplier of the level in the colour index
};

ComponentLevels component(int c) {
  const DisplayState& s = display_state;
  switch (c) {
    case LUM: return {s.lum_level_count, s.lum_levels, s.cb_level_count * s.cr_level_count};
    case CB: return {s.cb_level_count, s.cb_levels, s.cr_level_count};
    default: return {s.cr_level_count, s.cr_levels, 1};
  }
}

// The level of v is (v * n) / 256, its error v - a[level].
void level_and_error(const ComponentLevels& c, int v, int& part, int& error) {
  const int level = (v * c.count) / 256;
  part = level * c.weight;
  error = v - c.levels[level];
}

// Signed-byte error rows: 8-bit additions that wrap.
inline void add_error(signed char& e, int amount) {
  e = static_cast<signed char>(static_cast<unsigned char>(e + amount));
}

inline signed char wrapped(int e) {
  return static_cast<signed char>(static_cast<unsigned char>(e));
}

// The passes as tasks (below) count the passes that have finished each band
// of rows; nullptr: a pass alone.
struct SideBySide;
void band_done(SideBySide* job, int rows_done);

// One component pass of DM_FS2 (Rec = Fs2Record) or DM_FS4 (Fs4Record).
// `chroma`: the plane has half resolution; `add`: the part is added to the
// output rather than stored.
// The error that travels ahead is kept in a register: entry x + 1 of the
// current row is read only by pixel x, after pixel x - 1 has added to it.
template <typename Rec, bool chroma, bool add = chroma>
void diffusion_pass(const ClampedTable<Rec>& table, Plane plane, unsigned char* out,
                    int rows, int cols, signed char*& cur, signed char*& next,
                    SideBySide* job = nullptr) {
  constexpr bool two = std::is_same_v<Rec, Fs2Record>;
  const std::size_t row_bytes = static_cast<std::size_t>(cols) + 2;
  const int stride = chroma ? cols / 2 : cols;
  for (int y = 0; y < rows; y += 2) {
    {  // row y, left to right
      Plane in = plane + static_cast<std::size_t>(chroma ? y / 2 : y) * stride;
      unsigned char* o = out + static_cast<std::size_t>(y) * cols;
      signed char e = cur[1];
      for (int x = 0; x < cols; ++x) {
        const Rec& r = table.rec[in[chroma ? x >> 1 : x] + e + CLAMP_MARGIN];
        if (add) o[x] += r.part; else o[x] = r.part;
        if constexpr (two) {
          e = wrapped(cur[x + 2] + r.ahead);
          add_error(next[x + 1], r.below);
        } else {
          e = wrapped(cur[x + 2] + r.e_ahead);
          add_error(next[x + 2], r.e_below_ahead);
          add_error(next[x + 1], r.e_below);
          add_error(next[x], r.e_below_behind);
        }
      }
      cur[cols + 1] = e;  // beyond the right edge
      std::swap(cur, next);
      std::memset(next, 0, row_bytes);
    }
    {  // row y + 1, right to left
      Plane in = plane + static_cast<std::size_t>(chroma ? y / 2 : y + 1) * stride;
      unsigned char* o = out + static_cast<std::size_t>(y + 1) * cols;
      signed char e = cur[cols];
      for (int x = cols - 1; x >= 0; --x) {
        const Rec& r = table.rec[in[chroma ? x >> 1 : x] + e + CLAMP_MARGIN];
        if (add) o[x] += r.part; else o[x] = r.part;
        if constexpr (two) {
          e = wrapped(cur[x] + r.ahead);
          add_error(next[x + 1], r.below);
        } else {
          e = wrapped(cur[x] + r.e_ahead);
          add_error(next[x], r.e_below_ahead);
          add_error(next[x + 1], r.e_below);
          add_error(next[x + 2], r.e_below_behind);
        }
      }
      cur[0] = e;  // beyond the left edge
      std::swap(cur, next);
      std::memset(next, 0, row_bytes);
    }
    if (job != nullptr) band_done(job, y + 2);
  }
}

template <typename Rec>
void diffusion_dither(const ClampedTable<Rec> (&table)[COMPONENT_COUNT],
                      Plane luma, Plane cb, Plane cr, unsigned char* display,
                      int rows, int cols) {
  const std::size_t row_bytes = static_cast<std::size_t>(cols) + 2;
  signed char* cur = work_row(fs_rows[0], row_bytes);
  signed char* next = work_row(fs_rows[1], row_bytes);
  std::memset(cur, 0, row_bytes);
  std::memset(next, 0, row_bytes);
  diffusion_pass<Rec, false>(table[LUM], luma, display, rows, cols, cur, next);
  std::memset(cur, 0, row_bytes);
  diffusion_pass<Rec, true>(table[CB], cb, display, rows, cols, cur, next);
  std::memset(cur, 0, row_bytes);
  diffusion_pass<Rec, true>(table[CR], cr, display, rows, cols, cur, next);
  const unsigned char* pt = display_state.pixel_table;
  const std::size_t n = static_cast<std::size_t>(rows) * cols;
  for (std::size_t i = 0; i < n; ++i) display[i] = pt[display[i]];
}

// ---- the passes as tasks (more than one worker) -----------------------------
//
// The three component passes never read each other's results, only the sum
// of their parts does: they run as three tasks (luminance into the display
// buffer, Cb and Cr into part planes of their own), and whichever pass is
// the last to finish a band of rows maps that band's summed parts through
// pixel_table. The parts wrap at 256 just as the one-buffer sums do, so the
// pixels are the same. Each dither lane (dither_internal.h) has work of its
// own, so the passes of two pictures may run at once.
// (DM_FS2FAST stays one pass: its loop already overlaps the three
// components' chains, and each component alone takes nearly as long.)

constexpr int BAND_ROWS = 16;

struct SideBySide {
  unsigned char* display;
  const unsigned char* parts[2];
  int rows, cols;
  // The count of passes through each band.
  std::vector<std::atomic<int>>* band_passes;
};

// Per run, per lane: the picture, the work rows of each pass, the two
// chrominance part planes and the band counts.
struct DiffusionLane {
  int mode;
  Plane planes[COMPONENT_COUNT];
  SideBySide job;
  std::vector<signed char> rows[COMPONENT_COUNT][2];
  std::vector<unsigned char> chroma_parts[2];
  std::vector<std::atomic<int>> band_passes;
};
DiffusionLane diffusion_lanes[DITHER_LANES];

void combine_band(const SideBySide& job, int band) {
  const std::size_t first = static_cast<std::size_t>(band) * BAND_ROWS * job.cols;
  const std::size_t end =
      static_cast<std::size_t>(std::min(job.rows, (band + 1) * BAND_ROWS)) * job.cols;
  const unsigned char* pt = display_state.pixel_table;
  unsigned char* o = job.display;
  const unsigned char* b = job.parts[0];
  const unsigned char* r = job.parts[1];
  for (std::size_t i = first; i < end; ++i) o[i] = pt[(o[i] + b[i] + r[i]) & 255];
}

void band_done(SideBySide* job, int rows_done) {
  if (rows_done % BAND_ROWS != 0 && rows_done != job->rows) return;
  const int band = (rows_done - 1) / BAND_ROWS;
  // acq_rel: the last pass sees the rows the other two wrote.
  if ((*job->band_passes)[band].fetch_add(1, std::memory_order_acq_rel) == COMPONENT_COUNT - 1)
    combine_band(*job, band);
}

template <typename Rec>
void diffusion_lane_pass(const ClampedTable<Rec> (&table)[COMPONENT_COUNT], DiffusionLane& lane,
                         int c) {
  const int rows = lane.job.rows, cols = lane.job.cols;
  const std::size_t row_bytes = static_cast<std::size_t>(cols) + 2;
  signed char* cur = work_row(lane.rows[c][0], row_bytes);
  signed char* next = work_row(lane.rows[c][1], row_bytes);
  std::memset(cur, 0, row_bytes);
  std::memset(next, 0, row_bytes);
  unsigned char* out = c == LUM ? lane.job.display : lane.chroma_parts[c - 1].data();
  if (c == LUM)
    diffusion_pass<Rec, false>(table[LUM], lane.planes[LUM], out, rows, cols, cur, next,
                               &lane.job);
  else
    diffusion_pass<Rec, true, false>(table[c], lane.planes[c], out, rows, cols, cur, next,
                                     &lane.job);
}

}  // namespace

void release_diffusion_rows() {
  for (auto& row : fs_rows) row = std::vector<signed char>();
  for (auto& pair : fs2fast_rows)
    for (auto& row : pair) row = std::vector<int>();
  for (DiffusionLane& lane : diffusion_lanes) {
    for (auto& pair : lane.rows)
      for (auto& row : pair) row = std::vector<signed char>();
    for (auto& plane : lane.chroma_parts) plane = std::vector<unsigned char>();
  }
}

int set_up_diffusion_passes(int lane_number, int mode, Plane luma, Plane cb, Plane cr,
                            unsigned char* display, int rows, int cols) {
  DiffusionLane& lane = diffusion_lanes[lane_number];
  const std::size_t n = static_cast<std::size_t>(rows) * cols;
  lane.mode = mode;
  lane.planes[LUM] = luma;
  lane.planes[CB] = cb;
  lane.planes[CR] = cr;
  lane.job = {display,
              {work_row(lane.chroma_parts[0], n), work_row(lane.chroma_parts[1], n)},
              rows,
              cols,
              &lane.band_passes};
  const std::size_t bands = (rows + BAND_ROWS - 1) / BAND_ROWS;
  if (lane.band_passes.size() < bands) lane.band_passes = std::vector<std::atomic<int>>(bands);
  for (std::atomic<int>& b : lane.band_passes) b.store(0, std::memory_order_relaxed);
  return COMPONENT_COUNT;
}

void run_diffusion_pass(int lane_number, int component) {
  DiffusionLane& lane = diffusion_lanes[lane_number];
  if (lane.mode == DM_FS4)
    diffusion_lane_pass(fs4_table, lane, component);
  else
    diffusion_lane_pass(fs2_table, lane, component);
}

void init_fs2() {
  for (int c = 0; c < COMPONENT_COUNT; ++c) {
    const ComponentLevels levels = component(c);
    for (int v = 0; v < VALUE_COUNT; ++v) {
      int part, error;
      level_and_error(levels, v, part, error);
      Fs2Record r;
      r.part = static_cast<unsigned char>(part);
      r.ahead = error / 2;
      r.below = error - r.ahead;
      fs2_table[c].set(v, r);
    }
  }
}

void init_fs4() {
  for (int c = 0; c < COMPONENT_COUNT; ++c) {
    const ComponentLevels levels = component(c);
    for (int v = 0; v < VALUE_COUNT; ++v) {
      int part, error;
      level_and_error(levels, v, part, error);
      Fs4Record r;
      r.part = static_cast<unsigned char>(part);
      r.e_ahead = (7 * error) / 16;
      r.e_below_ahead = error / 16;
      r.e_below = (5 * error) / 16;
      r.e_below_behind = error - r.e_ahead - r.e_below_ahead - r.e_below;
      fs4_table[c].set(v, r);
    }
  }
}

void init_fs2fast() {
  for (int c = 0; c < COMPONENT_COUNT; ++c) {
    const ComponentLevels levels = component(c);
    for (int v = 0; v < VALUE_COUNT; ++v) {
      int part, error;
      level_and_error(levels, v, part, error);
      fs2fast_table[c].set(v, {error / 2, error - error / 2, static_cast<unsigned char>(part)});
    }
  }
}

void dither_fs2(Plane luma, Plane cb, Plane cr, unsigned char* display,
                int rows, int cols) {
  diffusion_dither(fs2_table, luma, cb, cr, display, rows, cols);
}

void dither_fs4(Plane luma, Plane cb, Plane cr, unsigned char* display,
                int rows, int cols) {
  diffusion_dither(fs4_table, luma, cb, cr, display, rows, cols);
}

// The colour index is the sum of the three parts; with 8/4/4 levels that is
// (L >> 5) * 16 + (Cb >> 6) * 4 + (Cr >> 6).
void dither_fs2fast(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols) {
  const std::size_t row_len = static_cast<std::size_t>(cols) + 5;
  int* a[COMPONENT_COUNT];
  int* b[COMPONENT_COUNT];
  for (int c = 0; c < COMPONENT_COUNT; ++c) {
    a[c] = work_row(fs2fast_rows[0][c], row_len);
    b[c] = work_row(fs2fast_rows[1][c], row_len);
    std::memset(a[c], 0, row_len * sizeof(int));
    std::memset(b[c], 0, row_len * sizeof(int));
  }
  const unsigned char* pt = display_state.pixel_table;
  // Indexed by the unclamped value: the clamp is in the tables.
  const Fs2fastRecord* tl = fs2fast_table[LUM].rec + CLAMP_MARGIN;
  const Fs2fastRecord* tb = fs2fast_table[CB].rec + CLAMP_MARGIN;
  const Fs2fastRecord* tr = fs2fast_table[CR].rec + CLAMP_MARGIN;
  const int half = cols / 2;
  int carry_l = 0, carry_b = 0, carry_r = 0;
  for (int y = 0; y < rows; y += 2) {
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    // Row y, left to right: read A, write B; carries from the row above.
    {
      Plane lr = luma + static_cast<std::size_t>(y) * cols;
      unsigned char* o = display + static_cast<std::size_t>(y) * cols;
      int *al = a[LUM], *ab = a[CB], *ar = a[CR];
      int *bl = b[LUM], *bb = b[CB], *bR = b[CR];
      for (int x = 0; x < cols; ++x) {
        const Fs2fastRecord& l = tl[lr[x] + carry_l + al[x]];
        const Fs2fastRecord& u = tb[br[x >> 1] + carry_b + ab[x]];
        const Fs2fastRecord& w = tr[rr[x >> 1] + carry_r + ar[x]];
        o[x] = pt[(l.part + u.part + w.part) & 255];
        bl[x] = l.half; bb[x] = u.half; bR[x] = w.half;
        carry_l = l.rest; carry_b = u.rest; carry_r = w.rest;
      }
    }
    // Row y + 1, right to left: read B, write A; zero carries.
    {
      Plane lr = luma + static_cast<std::size_t>(y + 1) * cols;
      unsigned char* o = display + static_cast<std::size_t>(y + 1) * cols;
      int *al = a[LUM], *ab = a[CB], *ar = a[CR];
      int *bl = b[LUM], *bb = b[CB], *bR = b[CR];
      carry_l = carry_b = carry_r = 0;
      for (int x = cols - 1; x >= 0; --x) {
        const Fs2fastRecord& l = tl[lr[x] + carry_l + bl[x]];
        const Fs2fastRecord& u = tb[br[x >> 1] + carry_b + bb[x]];
        const Fs2fastRecord& w = tr[rr[x >> 1] + carry_r + bR[x]];
        o[x] = pt[(l.part + u.part + w.part) & 255];
        al[x] = l.half; ab[x] = u.half; ar[x] = w.half;
        carry_l = l.rest; carry_b = u.rest; carry_r = w.rest;
      }
    }
  }
}
