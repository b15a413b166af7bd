// The picture of the About dialog: a strip of film with a play sign, as X
// bitmap data (LSB leftmost), 194 x 158 pixels.
#pragma once

constexpr int ABOUT_PICTURE_WIDTH = 194;
constexpr int ABOUT_PICTURE_HEIGHT = 158;
constexpr int ABOUT_PICTURE_ROW_BYTES = (ABOUT_PICTURE_WIDTH + 7) / 8;

// Built on first use, lives for the process.
const unsigned char* about_picture_bits();
// Whether the picture is set (foreground) at (x, y).
bool about_picture_pixel(int x, int y);
