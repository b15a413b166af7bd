// Display state: the pure part of the display's process-wide record, and the
// hooks through which the dither initialisation reaches the X set-up.
//
// The colour level counts and representative values, the 256-entry pixel
// table, the palette colours computed from the levels (the 128 colours of the
// colour family and the 128 greys) and the layout of the full-colour pixel
// word live here, X-free, so the dithers and their tests run without a
// display. The mode in force is the process-wide `dither_mode` of
// display/dither_mode.h.
//
// Who writes what:
//   - the controller may set the three level counts once per run, before the
//     first init_dither (defaults 8, 4, 4; L*B*R must not exceed 256);
//   - init_dither (display/dither.h) fills the levels and the palette colours,
//     then calls the set-up hook of the mode's family;
//   - the set-up hooks fill pixel_table (colour: entry i = pixel of colour
//     index i, i < L*B*R; grey: entries 2i and 2i+1 = pixel of grey i) and,
//     for full colour, the channel shifts of the pixel word.
// The default hooks are headless: pixel_table is the identity (pixel value =
// colour index, resp. grey number) and the pixel word is 0x00RRGGBB. The X
// display (display/x_*) installs its own hooks, which create the video window
// and allocate the colours listed in colour_palette / grey_palette.
#pragma once

#include <cstdint>

constexpr int MAX_LEVEL_COUNT = 256;   // per component
constexpr int PIXEL_TABLE_SIZE = 256;  // colour indices resp. luminance values
constexpr int GREY_COUNT = 128;        // the grey family's allocated greys

// One palette colour, 8 bits per channel (the X side shifts each left by 8
// for its 16-bit XColor channels).
struct PaletteColour {
  std::uint8_t red, green, blue;
};

struct DisplayState {
  // Per run: colour level counts (set before the first init_dither).
  int lum_level_count = 8;
  int cb_level_count = 4;
  int cr_level_count = 4;

  // Per initialisation: representative value of each level
  // (k*256/n + 256/(2n)), filled by init_colour_levels.
  int lum_levels[MAX_LEVEL_COUNT] = {};
  int cb_levels[MAX_LEVEL_COUNT] = {};
  int cr_levels[MAX_LEVEL_COUNT] = {};

  // Per set-up: pixel values by colour index (colour family) or by luminance
  // (grey family); read by the 8-bit dithers and their table builders.
  std::uint8_t pixel_table[PIXEL_TABLE_SIZE] = {};

  // Per initialisation: the colours to allocate. colour_palette[i] is colour
  // index i = (luminance level * B + Cb level) * R + Cr level, for
  // i < colour_count = L*B*R; grey_palette[i] is grey i (value 2i, i.e. the
  // X grey i << 9).
  int colour_count = 0;
  PaletteColour colour_palette[PIXEL_TABLE_SIZE] = {};
  std::uint8_t grey_palette[GREY_COUNT] = {};

  // Per set-up: where the full-colour dither puts each 8-bit channel in its
  // 32-bit pixel word (bit position of the channel's lowest bit). The X
  // side sets them from the TrueColor visual's masks; default 0x00RRGGBB.
  int red_shift = 16;
  int green_shift = 8;
  int blue_shift = 0;
};

extern DisplayState display_state;

// The X set-up steps that init_dither calls, one per display family. Each is
// called after the mode's pure preparation (levels, palette) and must leave
// pixel_table (and for full colour the shifts) filled.
struct DisplayHooks {
  void (*setup_colour_display)();
  void (*setup_grey_display)();
  void (*setup_truecolor_display)();
  void (*setup_bitmap_display)();
};

extern DisplayHooks display_hooks;

// The headless set-ups (the defaults of display_hooks).
void headless_setup_colour_display();    // pixel_table[i] = i
void headless_setup_grey_display();      // pixel_table[v] = v / 2
void headless_setup_truecolor_display(); // shifts 16, 8, 0
void headless_setup_bitmap_display();    // nothing

// Restores the headless hooks (tests call this after installing others).
void use_headless_display();

// Pure computations of the colour set-up, run by init_dither before the hook:
// colour_palette / colour_count from the levels (ITU-R BT.601 YCbCr to RGB in
// double precision, limited to 0..255 and truncated), and the 128 greys.
void compute_colour_palette();
void compute_grey_palette();
