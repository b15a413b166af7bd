/*
 * Converts between a bar's value and the pixel position of its thumb, using integers alone. A new
 * range is stored before its value, because the value setter clamps against min and max and moves
 * the thumb only when active is set. The track ends are read but never set here, so the caller
 * fills them in first.
 */
#include "browser/scroll_math.h"

int scroll_thumb_position(const ScrollRange& r) {
  if (r.max <= r.min) return r.track_start;
  return r.track_start + (r.track_end - r.track_start) * (r.value - r.min) / (r.max - r.min);
}

void scroll_range_set(ScrollRange& r, int min, int max, int value, int page_step) {
  if (max < min) max = min;
  r.min = min;
  r.max = max;
  r.page_step = page_step;
  r.active = min < max;
  scroll_value_set(r, value);
}

void scroll_value_set(ScrollRange& r, int value) {
  if (value < r.min) value = r.min;
  if (value > r.max) value = r.max;
  r.value = value;
  if (r.active) r.thumb = scroll_thumb_position(r);
}

ScrollZone scroll_zone(const ScrollRange& r, int x, int y) {
  if (x < 0 || x > SCROLL_WIDTH || y < 0 || y > r.length) return ZONE_NONE;
  if (y < SCROLL_TRACK_START) return ZONE_UP_ARROW;
  if (r.active) {
    if (y < r.thumb) return ZONE_PAGE_UP;
    if (y < r.thumb + SCROLL_THUMB_SIZE) return ZONE_THUMB;
    if (y <= r.track_end + SCROLL_THUMB_SIZE) return ZONE_PAGE_DOWN;
  }
  if (y > r.track_end + SCROLL_THUMB_SIZE) return ZONE_DOWN_ARROW;
  return ZONE_NONE;
}

int scroll_drop_value(const ScrollRange& r, int p) {
  int span = r.track_end - r.track_start;
  if (span <= 0) return r.min;
  // Adding half the span rounds to the nearest value. With min 0, max 10 and a track from 15 to
  // 115, p = 52 gives (370 + 50) / 100 = 4.
  int v = r.min + ((r.max - r.min) * (p - r.track_start) + span / 2) / span;
  if (v < r.min) v = r.min;
  if (v > r.max) v = r.max;
  return v;
}

int scroll_drag_position(const ScrollRange& r, int pointer_y, int d) {
  int p = pointer_y + d;
  if (p < r.track_start) p = r.track_start;
  if (p > r.track_end) p = r.track_end;
  return p;
}
