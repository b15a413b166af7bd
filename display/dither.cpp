// Colour levels, the per-mode initialisation sequence and the dispatch of one
// picture to the dither of the mode in force.
#include "display/dither.h"

#include <cstring>

#include "display/dither_internal.h"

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

void setup_colour() {
  compute_colour_palette();
  call(display_hooks.setup_colour_display);
}

}  // namespace

void init_colour_levels() {
  DisplayState& s = display_state;
  fill_levels(s.lum_level_count, s.lum_levels);
  fill_levels(s.cb_level_count, s.cb_levels);
  fill_levels(s.cr_level_count, s.cr_levels);
}

void init_dither() {
  // Mode 8 (no display) prepares nothing and disturbs nothing.
  if (dither_mode < 0 || dither_mode >= DM_COUNT || dither_mode == DM_NONE) return;
  // Tables of earlier initialisations go first, so repeated changes of mode
  // keep at most one mode's tables allocated.
  release_all_tables();
  switch (dither_mode) {
    case DM_HYBRID: init_colour_levels(); init_hybrid(); setup_colour(); break;
    case DM_HYBRID2: init_colour_levels(); init_hybrid2(); setup_colour(); break;
    case DM_FS4: init_colour_levels(); init_fs4(); setup_colour(); break;
    case DM_FS2: init_colour_levels(); init_fs2(); setup_colour(); break;
    case DM_FS2FAST: init_colour_levels(); init_fs2fast(); setup_colour(); break;
    case DM_2X2:
      init_colour_levels(); init_2x2(); setup_colour(); finish_2x2();
      break;
    case DM_GRAY:
      compute_grey_palette();
      call(display_hooks.setup_grey_display);
      break;
    case DM_FULL_COLOUR:
      init_full_colour();
      call(display_hooks.setup_truecolor_display);
      break;
    case DM_ORDERED: init_colour_levels(); init_ordered(); setup_colour(); break;
    case DM_MONO:
    case DM_THRESHOLD: call(display_hooks.setup_bitmap_display); break;
    // The pre-combined tables hold pixel values: built after the colours.
    case DM_ORDERED2: init_colour_levels(); setup_colour(); init_ordered2(); break;
    case DM_MBORDERED: init_colour_levels(); setup_colour(); init_mbordered(); break;
    default: break;
  }
}

void dither_picture(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols) {
  using Routine = void (*)(Plane, Plane, Plane, unsigned char*, int, int);
  static const Routine routines[DM_COUNT] = {
      dither_hybrid, dither_hybrid2, dither_fs4, dither_fs2, dither_fs2fast,
      dither_2x2, dither_gray, dither_full_colour, nullptr, dither_ordered,
      dither_mono, dither_threshold, dither_ordered2, dither_mbordered};
  static_assert(DM_COUNT == 14);
  if (dither_mode < 0 || dither_mode >= DM_COUNT) return;
  if (Routine r = routines[dither_mode]) r(luma, cb, cr, display, rows, cols);
}

RgbImage render_display_rgb(int mode, const unsigned char* display, int rows,
                            int cols) {
  RgbImage img;
  if (mode < 0 || mode >= DM_COUNT || mode == DM_NONE) return img;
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
  if (mode == DM_GRAY) {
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
