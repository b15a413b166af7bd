// Colour levels, the per-mode initialisation sequence and the dispatch of one
// picture to the dither of the mode in force.
#include "display/dither.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/dither_internal.h"
#include "display/mbordered_copy.h"
#include "workers/worker_pool.h"

const int dither_matrix[4][4] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

int ordered_level(int v, int n, const int* a, int d) {
  if (v < a[0]) return 0;
  if (v >= a[n - 1]) return n - 1;
  int k = 0;
  while (v >= a[k + 1]) ++k;
  const int t = a[k] + ((a[k + 1] - a[k]) * d) / 16;
  return v > t ? k + 1 : k;
}

namespace {

void fill_levels(int n, int* a) {
  for (int k = 0; k < n; ++k) a[k] = (k * 256) / n + 256 / (2 * n);
}

void call(void (*hook)()) {
  if (hook != nullptr) hook();
}

void release_all_tables() {
  release_ordered_tables();
  release_hybrid_tables();
  release_2x2_tables();
  release_full_colour_tables();
}

// The work of every mode starts afresh: error rows are made again on their
// next use, and every macroblock counts as reconstructed for the mbordered
// dither, so that its next picture is dithered whole (the flags of earlier
// pictures, or of no picture at all, say nothing about the planes now).
void reset_dither_work() {
  release_diffusion_rows();
  release_mono_rows();
  if (mbordered_flags != nullptr)
    std::memset(mbordered_flags, 1, static_cast<std::size_t>(mbordered_flag_count));
}

}  // namespace

void init_colour_levels() {
  DisplayState& s = display_state;
  fill_levels(s.lum_level_count, s.lum_levels);
  fill_levels(s.cb_level_count, s.cb_levels);
  fill_levels(s.cr_level_count, s.cr_levels);
}

void init_dither() {
  // No dither of the earlier set-up may still read its tables or write.
  settle_dithers(nullptr);
  // No display (DM_NONE) prepares nothing and disturbs nothing.
  if (dither_mode < 0 || dither_mode >= DM_COUNT ||
      dither_mode_table[dither_mode].family == DF_NO_WINDOW)
    return;
  // Tables of earlier initialisations go first, so repeated changes of mode
  // keep at most one mode's tables allocated.
  release_all_tables();
  reset_dither_work();
  const DitherModeInfo& m = dither_mode_table[dither_mode];
  switch (m.family) {
    case DF_COLOUR_8BIT:
      init_colour_levels();
      call(m.init_before_setup);
      compute_colour_palette();
      call(display_hooks.setup_colour_display);
      break;
    case DF_GREY_8BIT:
      compute_grey_palette();
      call(display_hooks.setup_grey_display);
      break;
    case DF_FULL_COLOUR:
      call(m.init_before_setup);
      call(display_hooks.setup_truecolor_display);
      break;
    case DF_BITMAP: call(display_hooks.setup_bitmap_display); break;
    case DF_NO_WINDOW: break;
  }
  call(m.init_after_setup);
}

long split_min_pixels = DEFAULT_SPLIT_MIN_PIXELS;

namespace {

// The modes whose output at a pixel depends on no other row's results
// (SPLIT_STRIPES) run in stripes of whole macroblock rows on the worker
// pool: 16 rows keep every row phase (the 4-row matrix, the hybrid's 2x2
// blocks, the macroblock flags).
// Each stripe is the mode's own dither on the stripe's rows, so the bytes are
// those of one call over the whole picture.
constexpr int STRIPE_ROWS = 16;
// Stripes per worker: smaller pieces even out workers slowed by other load.
constexpr int STRIPES_PER_WORKER = 3;

bool striped_mode(int mode) { return dither_mode_table[mode].split == SPLIT_STRIPES; }

void prepare_stripes(int mode, int rows, int cols) {
  if (dither_mode_table[mode].prepare_stripes) dither_mode_table[mode].prepare_stripes(rows, cols);
}

// Display-buffer bytes in front of picture row y.
std::size_t display_offset(int mode, int y, int cols) {
  const std::size_t row = static_cast<std::size_t>(y) * cols;
  switch (dither_mode_table[mode].output) {
    case DO_2X2_BLOCK: return 4 * row;  // two display rows of 2*cols bytes
    case DO_PIXEL_WORD: return 4 * row;
    case DO_BIT_PER_PIXEL: return row / 8;
    default: return row;
  }
}

// How a picture is split: not at all (the mode's routine on one thread),
// into stripes, or into the three passes of a diffusion dither.
DitherSplit split_of(int mode, int rows, int cols) {
  if (worker_count() == 1 || rows < 2 * STRIPE_ROWS) return SPLIT_WHOLE;
  // The passes take long enough at every size for the workers to pay.
  if (dither_mode_table[mode].split == SPLIT_PASSES) return SPLIT_PASSES;
  if (striped_mode(mode) && static_cast<long>(rows) * cols >= split_min_pixels)
    return SPLIT_STRIPES;
  return SPLIT_WHOLE;
}

// ---- dither lanes ---------------------------------------------------------------
//
// A dither in progress: the picture, how it is split and the tasks' ticket.
// Lane numbers also pick the work of the diffusion passes. A dither in the
// background (the display buffer is not read before settle_dithers) runs on
// the workers while the caller goes on (decodes the next picture); a dither
// that is not in the background has the caller take part in its tasks.
struct DitherLane {
  int mode;
  DitherSplit split;
  Plane luma, cb, cr;
  unsigned char* display;
  int rows, cols;
  int tasks;
  const unsigned char* mb_flags;  // copies by the notes: the picture's flags
  TaskTicket ticket;
  bool busy;               // in the background, not yet settled
  unsigned long started;   // when (in dithers started), for the oldest
};

// Per run: the lanes and the count of dithers started.
DitherLane lanes[DITHER_LANES];
unsigned long dithers_started = 0;
bool settled_at_exit = false;

// Rows [y0, y1) of a picture in `mode`: the mode's own dither on those rows
// (y0 and y1 multiples of STRIPE_ROWS, except for the default full colour,
// which converts any row by itself).
void dither_stripe(int mode, Plane luma_plane, Plane cb, Plane cr, unsigned char* display,
                   int rows, int cols, int y0, int y1, const unsigned char* mb_flags) {
  const std::size_t chroma = static_cast<std::size_t>(y0 / 2) * (cols / 2);
  Plane luma = luma_plane + static_cast<std::size_t>(y0) * cols;
  Plane c0 = cb ? cb + chroma : nullptr;
  Plane c1 = cr ? cr + chroma : nullptr;
  unsigned char* out = display + display_offset(mode, y0, cols);
  const DitherModeInfo& m = dither_mode_table[mode];
  // A mode that copies by the notes dithers only the macroblocks its flags
  // mark; the pixel words of full colour interpolate chrominance across the
  // stripe's edges, from the whole planes.
  if (m.copies_by_notes)
    dither_mbordered_flagged(luma, c0, c1, out, y1 - y0, cols,
                             mb_flags ? mb_flags + (y0 / 16) * (cols / 16) : nullptr);
  else if (m.output == DO_PIXEL_WORD)
    dither_full_colour_rows(luma_plane, cb, cr, display, y0, y1, rows, cols);
  else
    m.routine(luma, c0, c1, out, y1 - y0, cols);
}

void dither_task(void* context, int i) {
  const DitherLane& l = *static_cast<const DitherLane*>(context);
  const int lane = static_cast<int>(&l - lanes);
  if (l.split == SPLIT_PASSES) return run_diffusion_pass(lane, i);
  const int mb_rows = l.rows / STRIPE_ROWS;
  const int y0 = mb_rows * i / l.tasks * STRIPE_ROWS;
  const int y1 = mb_rows * (i + 1) / l.tasks * STRIPE_ROWS;
  dither_stripe(l.mode, l.luma, l.cb, l.cr, l.display, l.rows, l.cols, y0, y1, l.mb_flags);
}

void settle(DitherLane& l) {
  wait_tasks(l.ticket);
  l.busy = false;
}

DitherLane* oldest_busy_lane() {
  DitherLane* oldest = nullptr;
  for (DitherLane& l : lanes)
    if (l.busy && (oldest == nullptr || l.started < oldest->started)) oldest = &l;
  return oldest;
}

int busy_lanes() {
  int n = 0;
  for (const DitherLane& l : lanes) n += l.busy;
  return n;
}

// A lane for a new dither: a free one, else the oldest background dither's
// once settled.
DitherLane& free_lane() {
  for (DitherLane& l : lanes)
    if (!l.busy) return l;
  DitherLane& oldest = *oldest_busy_lane();
  settle(oldest);
  return oldest;
}

// The dither of `mode` may run in the background where its row allows it
// and only where the picture is split. A dither that is one chain (hybrid2,
// fs2fast, mono) stays on the caller, whose caches hold the planes it has
// just decoded: on a worker beside the decoding it measured no faster at
// 1920x1080, fs2fast slower.
bool background_allowed(int mode, DitherSplit split) {
  return worker_count() > 1 && dither_mode_table[mode].background && split != SPLIT_WHOLE;
}

void start_dither(Plane luma, Plane cb, Plane cr, unsigned char* display, int rows, int cols,
                  bool background) {
  if (dither_mode < 0 || dither_mode >= DM_COUNT) return;
  const int mode = dither_mode;
  const DitherRoutine routine = dither_mode_table[mode].routine;
  if (routine == nullptr) return;
  // A buffer dithered again: the earlier dither into it ends first.
  settle_dithers(display);
  const DitherSplit split = split_of(mode, rows, cols);
  background = background && background_allowed(mode, split);
  if (split == SPLIT_WHOLE) return routine(luma, cb, cr, display, rows, cols);
  if (background && busy_lanes() >= BACKGROUND_DITHERS) settle(*oldest_busy_lane());
  DitherLane& l = free_lane();
  l = {mode, split, luma, cb, cr, display, rows, cols, 1, nullptr, 0, false, ++dithers_started};
  const int lane = static_cast<int>(&l - lanes);
  if (split == SPLIT_STRIPES) {
    prepare_stripes(mode, rows, cols);
    l.tasks = std::min(rows / STRIPE_ROWS, worker_count() * STRIPES_PER_WORKER);
    l.mb_flags = mbordered_flags;
  } else if (split == SPLIT_PASSES) {
    l.tasks = set_up_diffusion_passes(lane, mode, luma, cb, cr, display, rows, cols);
  }
  if (!background) return run_tasks(l.tasks, dither_task, &l);
  // A dither still running at exit would write into buffers being freed.
  if (!settled_at_exit) {
    settled_at_exit = true;
    std::atexit([] { settle_dithers(nullptr); });
  }
  l.ticket = post_tasks(l.tasks, dither_task, &l);
  l.busy = l.ticket != 0;
}

}  // namespace

void dither_picture(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols) {
  start_dither(luma, cb, cr, display, rows, cols, false);
}

void dither_picture_in_background(Plane luma, Plane cb, Plane cr, unsigned char* display,
                                  int rows, int cols) {
  start_dither(luma, cb, cr, display, rows, cols, true);
}

namespace {

// The copies by the macroblock notes come before the dither of the other
// macroblocks (whatever dither of the buffer still runs ends first).
void start_finished_dither(const FinishedPicture& f, bool background) {
  if (f.rows_dithered) return;
  if (dither_mode >= 0 && dither_mode < DM_COUNT && dither_mode_table[dither_mode].copies_by_notes) {
    settle_dithers(f.display);
    prepare_mbordered(f.rows, f.cols);
    take_macroblock_notes(f);
  }
  start_dither(f.luma, f.cb, f.cr, f.display, f.rows, f.cols, background);
}

}  // namespace

void dither_finished_picture(const FinishedPicture& f) { start_finished_dither(f, false); }

void dither_finished_picture_in_background(const FinishedPicture& f) {
  start_finished_dither(f, true);
}

int begin_row_dither(const FinishedPicture& f) {
  const int mode = dither_mode;
  // A mode that copies by the notes waits for them: they are complete only
  // at the end.
  if (mode < 0 || mode >= DM_COUNT || dither_mode_table[mode].routine == nullptr ||
      !striped_mode(mode) || dither_mode_table[mode].copies_by_notes || f.rows < STRIPE_ROWS ||
      f.rows % STRIPE_ROWS != 0)
    return -1;
  settle_dithers(f.display);
  prepare_stripes(mode, f.rows, f.cols);
  // The default full colour's edge rows read the first chrominance row of
  // the neighbouring macroblock row.
  return dither_mode_table[mode].output == DO_PIXEL_WORD ? full_colour_row_reach() : 0;
}

void dither_finished_rows(const FinishedPicture& f, int first_row, int end_row) {
  dither_stripe(dither_mode, f.luma, f.cb, f.cr, f.display, f.rows, f.cols, first_row, end_row,
                nullptr);
}

void settle_dithers(const unsigned char* display) {
  for (DitherLane& l : lanes)
    if (l.busy && (display == nullptr || l.display == display)) settle(l);
}

RgbImage render_display_rgb(int mode, const unsigned char* display, int rows,
                            int cols) {
  RgbImage img;
  if (mode < 0 || mode >= DM_COUNT || dither_mode_table[mode].output == DO_NOTHING) return img;
  const DisplayState& s = display_state;
  const DitherOutput out = dither_mode_table[mode].output;
  img.width = out == DO_2X2_BLOCK ? 2 * cols : cols;
  img.height = out == DO_2X2_BLOCK ? 2 * rows : rows;
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  img.rgb.resize(n * 3);
  std::uint8_t* o = img.rgb.data();

  if (out == DO_PIXEL_WORD) {
    for (std::size_t i = 0; i < n; ++i, o += 3) {
      std::uint32_t w;
      std::memcpy(&w, display + 4 * i, 4);
      o[0] = static_cast<std::uint8_t>(w >> s.red_shift);
      o[1] = static_cast<std::uint8_t>(w >> s.green_shift);
      o[2] = static_cast<std::uint8_t>(w >> s.blue_shift);
    }
    return img;
  }
  if (out == DO_BIT_PER_PIXEL) {
    for (std::size_t i = 0; i < n; ++i, o += 3) {
      const bool white = (display[i / 8] >> (7 - i % 8)) & 1;
      o[0] = o[1] = o[2] = white ? 255 : 0;
    }
    return img;
  }
  // Pixel values: invert pixel_table over the colours of the set-up.
  PaletteColour of_pixel[PIXEL_TABLE_SIZE] = {};
  if (dither_mode_table[mode].family == DF_GREY_8BIT) {
    for (int v = PIXEL_TABLE_SIZE - 1; v >= 0; --v) {
      const std::uint8_t g = s.grey_palette[v / 2];
      of_pixel[s.pixel_table[v]] = {g, g, g};
    }
  } else {
    for (int i = s.colour_count - 1; i >= 0; --i)
      of_pixel[s.pixel_table[i]] = s.colour_palette[i];
  }
  for (std::size_t i = 0; i < n; ++i, o += 3) {
    const PaletteColour& c = of_pixel[display[i]];
    o[0] = c.red;
    o[1] = c.green;
    o[2] = c.blue;
  }
  return img;
}
