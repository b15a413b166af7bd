// The nine 20x16 one-bit icons of the control window's buttons, as X bitmap
// data (one byte per 8 pixels, least significant bit leftmost, 3 bytes per
// row). Index order is the button order: Quit, About, Rewind, Fast reverse,
// Pause, Play, Step, Fast forward, Info.
#pragma once

constexpr int ICON_WIDTH = 20;
constexpr int ICON_HEIGHT = 16;
constexpr int ICON_BYTES_PER_ROW = (ICON_WIDTH + 7) / 8;
constexpr int ICON_BYTES = ICON_BYTES_PER_ROW * ICON_HEIGHT;
constexpr int CONTROL_BUTTON_COUNT = 9;

// The bitmap of button `index` (0..8), ICON_BYTES bytes.
const unsigned char* control_icon(int index);

// Whether pixel (x, y) of an icon is set.
inline bool icon_pixel(const unsigned char* icon, int x, int y) {
  return (icon[y * ICON_BYTES_PER_ROW + x / 8] >> (x % 8)) & 1;
}
