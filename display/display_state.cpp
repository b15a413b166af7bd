/*
 * Defines the display state and hook table that the whole process shares, and turns the level
 * arrays into palettes. The levels must be filled before compute_colour_palette reads them.
 */
#include "display/display_state.h"

#include <algorithm>

DisplayState display_state;

DisplayHooks display_hooks = {headless_setup_colour_display,
                              headless_setup_grey_display,
                              headless_setup_truecolor_display,
                              headless_setup_bitmap_display};

void headless_setup_colour_display() {
  for (int i = 0; i < PIXEL_TABLE_SIZE; ++i)
    display_state.pixel_table[i] = static_cast<std::uint8_t>(i);
}

void headless_setup_grey_display() {
  // Neighbouring luminances share a grey: 200 and 201 both give 100, and 255 gives 127, the last
  // grey.
  for (int v = 0; v < PIXEL_TABLE_SIZE; ++v)
    display_state.pixel_table[v] = static_cast<std::uint8_t>(v / 2);
}

void headless_setup_truecolor_display() {
  display_state.red_shift = 16;
  display_state.green_shift = 8;
  display_state.blue_shift = 0;
}

void headless_setup_bitmap_display() {}

void use_headless_display() {
  display_hooks = {headless_setup_colour_display, headless_setup_grey_display,
                   headless_setup_truecolor_display,
                   headless_setup_bitmap_display};
}

namespace {

std::uint8_t limit_channel(double c) {
  // Clamping comes first because converting an out-of-range double to an 8-bit integer is
  // undefined; 374.592 becomes 255.
  return static_cast<std::uint8_t>(std::clamp(c, 0.0, 255.0));  // truncates
}

}  // namespace

void compute_colour_palette() {
  DisplayState& s = display_state;
  const int l = s.lum_level_count, b = s.cb_level_count, r = s.cr_level_count;
  // The cap keeps writes inside the palette. A zero level count gives no colours, so the loop's
  // divisions by b * r and r never run.
  s.colour_count = std::min(l * b * r, PIXEL_TABLE_SIZE);
  for (int i = 0; i < s.colour_count; ++i) {
    // Undoes the index formula: with counts 8, 4, 4, index 93 gives levels 5, 3, 1, and (5 * 4 +
    // 3) * 4 + 1 = 93.
    const double y = s.lum_levels[(i / (b * r)) % l];
    const double cb = s.cb_levels[(i / r) % b] - 128.0;
    const double cr = s.cr_levels[i % r] - 128.0;
    // YCbCr to RGB with the CCIR 601 factors.
    s.colour_palette[i] = {limit_channel(y + 1.402 * cr),
                           limit_channel(y - 0.71414 * cr - 0.34414 * cb),
                           limit_channel(y + 1.772 * cb)};
  }
  // Blackens entries a previous, larger palette may have left.
  for (int i = s.colour_count; i < PIXEL_TABLE_SIZE; ++i) s.colour_palette[i] = {0, 0, 0};
}

void compute_grey_palette() {
  for (int i = 0; i < GREY_COUNT; ++i)
    display_state.grey_palette[i] = static_cast<std::uint8_t>(i * 2);
}
