// The list's vertical scroll bar: a 14-pixel-wide child window with an arrow
// at each end, a stippled track and a square thumb. Its value is the index of
// the list's first visible entry; every change calls back into the list.
// Presses are tracked by polling the pointer until button 1 is released:
// auto-repeat on the arrows (by the clock: 300 ms, then every 50 ms), one
// page per press on the track, an inverted outline while the thumb is
// dragged. The arithmetic is scroll_math.h.
#pragma once

#include <X11/Xlib.h>

#include "browser/scroll_math.h"

struct ScrollBar {
  Window window;
  ScrollRange range;  // length, active, min, max, value, page step, thumb, track
  int vertical;       // 1; horizontal bars are not supported
  int thumb_size;
  unsigned long foreground, background;
  void (*callback)(void* data);  // after every change of the value
  void* callback_data;
  int up_pressed, down_pressed;
  // Pictures of screen depth in the bar's two colours, made by scroll_create.
  Pixmap arrows[4];  // ArrowCode order
  Pixmap track_stipple;
};

void scroll_create(ScrollBar* bar, Window parent, int x, int y, int vertical, int length,
                   int min, int max, int value, int page_step, unsigned long foreground,
                   unsigned long background, void (*callback)(void*), void* callback_data);
// Destroys the window and the pictures.
void scroll_destroy(ScrollBar* bar);
void scroll_set_range(ScrollBar* bar, int min, int max, int value, int page_step);
void scroll_set_value(ScrollBar* bar, int value);
void scroll_draw(ScrollBar* bar);
// A button-1 press at (x, y) in the bar's window.
void scroll_press(ScrollBar* bar, int x, int y);
