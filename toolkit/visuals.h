// Which visuals the screen offers, asked by the player's display set-up and
// by both programs before they accept a dither mode.
#pragma once

#include <X11/Xlib.h>

// The deepest TrueColor visual if it has depth >= 24 and matches on the
// default screen, else nullptr. *depth gets its depth.
Visual* find_truecolor_visual(Display* display, int* depth);

// What kinds of dithering the screen of ui allows: 3 full colour (a
// TrueColor visual of depth >= 24), 0 8-bit PseudoColor, 1 8-bit GrayScale,
// 2 none of these (only the one-bit modes).
int display_class();
