// Which visuals the screen offers, asked by the player's display set-up and
// by both programs before they accept a dither mode.
#pragma once

#include <X11/Xlib.h>

// The deepest TrueColor visual of the default screen if it has depth >= 24,
// else nullptr. *depth gets its depth.
Visual* find_truecolor_visual(Display* display, int* depth);
// The same for any lower limit of the depth (15: the screens on which the
// palette modes are shown through a table of pixels).
Visual* find_truecolor_visual_of_depth(Display* display, int least_depth, int* depth);

// Whether the screen of ui has an 8-bit PseudoColor or GrayScale visual.
bool has_8bit_visual();
// Whether the palette modes are shown through a TrueColor visual of depth
// 15 or more: the screen has such a visual and no 8-bit one.
bool palette_modes_on_truecolor();
// Whether the player can show the palette modes (ordered ... gray) on the
// screen of ui, and full colour (a TrueColor visual of depth 24 or more, or
// one of 15 or more on a screen without an 8-bit visual).
bool screen_shows_palette_modes();
bool screen_shows_full_colour();

// Whether the default visual of the display's default screen is TrueColor
// of depth 15 or more: there both programs' default mode is full colour.
bool screen_is_truecolor(Display* display);
