/*
 * Draws a vertical scroll bar and handles the mouse on it. scroll_press finds the zone under the
 * pointer and stays in a polling loop until the button is released, so the caller's event loop
 * stands still meanwhile. Arrow and page steps go through scroll_set_value, which stores the
 * value, redraws and calls the owner back; a thumb drag shows only an outline and changes the
 * value on release. Drawing uses the shared graphics context, so a mode changed for dragging must
 * be put back.
 */
#include "browser/scroll_bar.h"

#include "browser/pictures.h"
#include "clock/clock.h"
#include "clock/repeat.h"
#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"

namespace {

// A held arrow: one entry at the press, the next after 300 ms, then one every
// 50 ms. Unpaced (-nopace): busy_wait units after the press and after each
// repeated step.
constexpr Microseconds FIRST_REPEAT_DELAY = 300000;
constexpr Microseconds REPEAT_INTERVAL = 50000;
constexpr int AUTO_REPEAT_WAIT = 20;

// The result has the screen's full depth with both colours fixed in it, so scroll_draw can use a
// plain XCopyArea whatever colours the graphics context holds.
Pixmap depth_picture(const char* const* art, int w, int h, unsigned long fg, unsigned long bg) {
  std::vector<unsigned char> bits = picture_bits(art, w, h);
  return XCreatePixmapFromBitmapData(ui.display, ui.root, reinterpret_cast<char*>(bits.data()),
                                     w, h, fg, bg, ui.depth);
}

void draw_outline(ScrollBar* bar, int p) {
  XDrawRectangle(ui.display, bar->window, ui.gc, 0, p, 13, 13);
}

void step(ScrollBar* bar, int delta) {
  int v = bar->range.value + delta;
  // At either end nothing is redrawn and the owner is not called, so an arrow held there causes no
  // flicker.
  if (v < bar->range.min || v > bar->range.max) return;
  scroll_set_value(bar, v);
}

// Repeats the step while the arrow is held; scroll_press has already made the first one. Leaving
// the arrow releases it on screen and stops the stepping, and coming back presses it again.
void track_arrow(ScrollBar* bar, ScrollZone zone) {
  int* pressed = zone == ZONE_UP_ARROW ? &bar->up_pressed : &bar->down_pressed;
  int delta = zone == ZONE_UP_ARROW ? -1 : 1;
  bool inside = true;
  AutoRepeat repeat{FIRST_REPEAT_DELAY, REPEAT_INTERVAL, 0};
  repeat_start(&repeat, monotonic_now());
  int x, y;
  while (button1_down_at(bar->window, &x, &y)) {
    ScrollZone now = scroll_zone(bar->range, x, y);
    if (now == zone) {
      if (inside && unpaced_delays) {
        int before = bar->range.value;
        step(bar, delta);
        // Waits only after a real step, so at the end of the range the loop goes straight back to
        // polling the button.
        if (bar->range.value != before) busy_wait(AUTO_REPEAT_WAIT);
      } else if (inside) {
        if (repeat_due(&repeat, monotonic_now())) step(bar, delta);
      } else {
        inside = true;
        // Restarts the timing from the moment of return, so time spent outside the arrow is
        // accounted for before the next step.
        repeat_resume(&repeat, monotonic_now());
        *pressed = 1;
        scroll_draw(bar);
        XFlush(ui.display);
      }
    } else if (inside) {
      inside = false;
      *pressed = 0;
      scroll_draw(bar);
      XFlush(ui.display);
    }
  }
  // If the pointer was outside at release, the arrow has already been drawn in its normal state.
  if (inside) {
    *pressed = 0;
    scroll_draw(bar);
    XFlush(ui.display);
  }
}

void wait_release(ScrollBar* bar) {
  int x, y;
  // Holding the button here makes a press on the page area count once, however long it lasts.
  while (button1_down_at(bar->window, &x, &y)) {
  }
}

void drag_thumb(ScrollBar* bar, int press_y) {
  ScrollRange& r = bar->range;
  // The distance from pointer to thumb top is kept so that the thumb does not jump to the pointer:
  // a thumb at 40 pressed at 45 gives -5.
  int d = r.thumb - press_y;
  int p = r.thumb;
  bool shown = true;
  XSetFunction(ui.display, ui.gc, GXinvert);
  // Inverting only the bits in which the two colours differ swaps one for the other. With 0x0F and
  // 0x3F the mask is 0x30, and 0x0F becomes 0x3F. Drawing the same outline twice thus restores the
  // picture, which is how it is erased below.
  XSetPlaneMask(ui.display, ui.gc, bar->foreground ^ bar->background);
  draw_outline(bar, p);
  XFlush(ui.display);
  int px, py;
  while (button1_down_at(bar->window, &px, &py)) {
    // Too far to the side, the outline is taken away, and a release there leaves the value
    // unchanged.
    if (px < -SCROLL_DRAG_SLACK || px > 30) {
      if (shown) {
        draw_outline(bar, p);
        shown = false;
        XFlush(ui.display);
      }
      continue;
    }
    int np = scroll_drag_position(r, py, d);
    if (!shown) {
      p = np;
      draw_outline(bar, p);
      shown = true;
      XFlush(ui.display);
    } else if (np != p) {
      draw_outline(bar, p);
      p = np;
      draw_outline(bar, p);
      XFlush(ui.display);
    }
  }
  // The outline must be erased before the copy mode returns, as a second drawing only undoes the
  // first while inverting.
  if (shown) draw_outline(bar, p);
  XSetFunction(ui.display, ui.gc, GXcopy);
  XSetPlaneMask(ui.display, ui.gc, AllPlanes);
  XSetForeground(ui.display, ui.gc, ui.foreground_pixel);
  XSetBackground(ui.display, ui.gc, ui.background_pixel);
  if (shown && p != r.thumb) {
    r.value = scroll_drop_value(r, p);
    // The position is computed again from the new value, so the thumb settles where that value
    // belongs and not where the outline was dropped.
    r.thumb = scroll_thumb_position(r);
    scroll_draw(bar);
    if (bar->callback) bar->callback(bar->callback_data);
  }
  XFlush(ui.display);
}

}  // namespace

void scroll_create(ScrollBar* bar, Window parent, int x, int y, int vertical, int length,
                   int min, int max, int value, int page_step, unsigned long foreground,
                   unsigned long background, void (*callback)(void*), void* callback_data) {
  if (!vertical) fatal_error("don't know HOW to make horizontal scrollbar");
  *bar = ScrollBar{};
  bar->vertical = 1;
  bar->foreground = foreground;
  bar->background = background;
  bar->window = XCreateSimpleWindow(ui.display, parent, x, y, SCROLL_WIDTH, length, 1,
                                    foreground, background);
  if (!bar->window) fatal_error("can't create scrollbar window");
  for (int a = 0; a < ARROW_COUNT; ++a)
    bar->arrows[a] = depth_picture(arrow_art[a], ARROW_SIZE, ARROW_SIZE, foreground, background);
  static const unsigned char stipple_bits[8] = {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44};
  bar->track_stipple = XCreatePixmapFromBitmapData(
      ui.display, ui.root, reinterpret_cast<char*>(const_cast<unsigned char*>(stipple_bits)), 8, 8,
      foreground, background, ui.depth);
  bar->range.length = length;
  bar->thumb_size = SCROLL_THUMB_SIZE;
  bar->range.track_start = SCROLL_TRACK_START;
  bar->range.track_end = length - SCROLL_TRACK_END_OFFSET;
  bar->range.thumb = SCROLL_TRACK_START;
  bar->callback = callback;
  bar->callback_data = callback_data;
  // This draws the bar and calls the owner back before creation has finished, so the window, arrow
  // pixmaps, callback and its data must be set by now.
  scroll_set_range(bar, min, max, value, page_step);
  XSelectInput(ui.display, bar->window, ExposureMask | ButtonPressMask);
}

void scroll_destroy(ScrollBar* bar) {
  // The window field also marks the bar as live, so a second call does nothing. The pixmaps are
  // separate server objects that do not go away with the window.
  if (!bar->window) return;
  XDestroyWindow(ui.display, bar->window);
  for (Pixmap& p : bar->arrows) XFreePixmap(ui.display, p);
  XFreePixmap(ui.display, bar->track_stipple);
  bar->window = 0;
}

void scroll_set_range(ScrollBar* bar, int min, int max, int value, int page_step) {
  scroll_range_set(bar->range, min, max, bar->range.value, page_step);
  // The window background is chosen before the value is set, because the redraw that follows
  // clears the window and so paints the track with it.
  if (bar->range.active)
    XSetWindowBackgroundPixmap(ui.display, bar->window, bar->track_stipple);
  else
    XSetWindowBackground(ui.display, bar->window, bar->background);
  scroll_set_value(bar, value);
}

// The owner is called even when the value stays the same; list_set_entries relies on that to
// repaint a list with new contents.
void scroll_set_value(ScrollBar* bar, int value) {
  scroll_value_set(bar->range, value);
  scroll_draw(bar);
  if (bar->callback) bar->callback(bar->callback_data);
  XFlush(ui.display);
}

void scroll_draw(ScrollBar* bar) {
  const ScrollRange& r = bar->range;
  XClearWindow(ui.display, bar->window);
  XCopyArea(ui.display, bar->arrows[bar->up_pressed ? ARROW_UP_PRESSED : ARROW_UP], bar->window,
            ui.gc, 0, 0, ARROW_SIZE, ARROW_SIZE, 0, 0);
  XCopyArea(ui.display, bar->arrows[bar->down_pressed ? ARROW_DOWN_PRESSED : ARROW_DOWN],
            bar->window, ui.gc, 0, 0, ARROW_SIZE, ARROW_SIZE, 0,
            r.length - SCROLL_DOWN_ARROW_OFFSET);
  if (r.active) {
    XSetForeground(ui.display, ui.gc, bar->background);
    // The outline of size 13 covers pixels 0 to 13, which leaves 12 by 12 inside, starting one
    // pixel in.
    XFillRectangle(ui.display, bar->window, ui.gc, 1, r.thumb + 1, 12, 12);
    XSetForeground(ui.display, ui.gc, bar->foreground);
    XDrawRectangle(ui.display, bar->window, ui.gc, 0, r.thumb, 13, 13);
  }
}

void scroll_press(ScrollBar* bar, int x, int y) {
  ScrollRange& r = bar->range;
  switch (scroll_zone(r, x, y)) {
    case ZONE_UP_ARROW:
      // Set before the step, so that the redraw it causes already shows the arrow pressed.
      bar->up_pressed = 1;
      if (r.value > r.min) scroll_set_value(bar, r.value - 1);
      if (unpaced_delays) busy_wait(AUTO_REPEAT_WAIT);
      track_arrow(bar, ZONE_UP_ARROW);
      break;
    case ZONE_DOWN_ARROW:
      bar->down_pressed = 1;
      if (r.value < r.max) scroll_set_value(bar, r.value + 1);
      if (unpaced_delays) busy_wait(AUTO_REPEAT_WAIT);
      track_arrow(bar, ZONE_DOWN_ARROW);
      break;
    case ZONE_PAGE_UP:
      scroll_set_value(bar, r.value - r.page_step);
      wait_release(bar);
      break;
    case ZONE_PAGE_DOWN:
      scroll_set_value(bar, r.value + r.page_step);
      wait_release(bar);
      break;
    case ZONE_THUMB:
      drag_thumb(bar, y);
      break;
    case ZONE_NONE:
      wait_release(bar);
      break;
  }
}
