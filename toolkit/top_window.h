// The programs' top-level window: placed in the (virtual) root by the X and Y
// of a geometry text, with standard properties, size hints and
// window-manager hints. The player's control window and the browser's main
// window are both made here; they differ only in the size-hint policy.
#pragma once

#include <X11/Xlib.h>

struct TopWindowHints {
  const char* icon_geometry = nullptr;  // nullptr: no icon position
  bool iconic = false;                  // start as an icon
  // Size hints. All zero: minimum = maximum = the window's size (fixed, the
  // player). Otherwise the given bounds (the browser: 300x275 to 700x700).
  int min_width = 0;
  int min_height = 0;
  int max_width = 0;
  int max_height = 0;
  // Resizable from min_width x min_height up without a limit (the player):
  // no maximum size is given.
  bool resizable = false;
  // The position is a default, not the user's: moved left and up just
  // enough for the window (border included) to fit on the screen, not
  // beyond 0,0.
  bool fit_on_screen = false;
  // With fit_on_screen: while a top-level window of this WM_CLASS name (the
  // program's other windows, another player) already stands at the place,
  // move 24 pixels right and down (at most 16 times).
  const char* cascade_class = nullptr;
};

// Only the X and Y of `geometry` are used (default position 1,1); a negative
// X or Y counts from the right or bottom screen edge, border not counted.
// Border width is `ui.border_width`. Returns 0 when XCreateWindow fails. A
// negative position in the icon geometry is fatal
// ("can't parse negativ icon position"). The window carries WM_CLASS (name,
// and name with a capital first letter), WM_DELETE_WINDOW, _NET_WM_PID and
// WM_CLIENT_MACHINE (toolkit/desktop.h).
Window create_top_window(const char* name, const char* geometry, int width, int height,
                         unsigned long border_pixel, unsigned long background_pixel,
                         const TopWindowHints& hints);
