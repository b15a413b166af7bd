// The scroll bar's arithmetic, without X: thumb position, the zone of a
// point, the value of a dropped thumb. scroll_bar.cpp draws and tracks.
#pragma once

constexpr int SCROLL_WIDTH = 14;
constexpr int SCROLL_THUMB_SIZE = 14;
constexpr int SCROLL_TRACK_START = 15;       // just below the up arrow
constexpr int SCROLL_TRACK_END_OFFSET = 29;  // track end = length − 29
constexpr int SCROLL_ARROW_SIZE = 16;
constexpr int SCROLL_DOWN_ARROW_OFFSET = 15; // down arrow at length − 15
constexpr int SCROLL_DRAG_SLACK = 16;        // pixels beside the bar a drag may stray

enum ScrollZone { ZONE_NONE, ZONE_UP_ARROW, ZONE_PAGE_UP, ZONE_THUMB, ZONE_PAGE_DOWN, ZONE_DOWN_ARROW };

// The geometry and value of one bar.
struct ScrollRange {
  int length;       // height in pixels
  bool active;      // min < max
  int min, max, value, page_step;
  int thumb;        // y of the thumb's top edge
  int track_start, track_end;
};

// Thumb top for the value: start + (end − start)·(value − min)/(max − min).
int scroll_thumb_position(const ScrollRange& r);
// Raises max to min, sets active, limits the value, recomputes the thumb.
void scroll_range_set(ScrollRange& r, int min, int max, int value, int page_step);
// Limits and stores the value; recomputes the thumb when active.
void scroll_value_set(ScrollRange& r, int value);
ScrollZone scroll_zone(const ScrollRange& r, int x, int y);
// The value for a thumb dropped with its top at p, rounded to the nearest and
// limited to min … max.
int scroll_drop_value(const ScrollRange& r, int p);
// Where the drag outline goes for pointer y with offset d = thumb − press y.
int scroll_drag_position(const ScrollRange& r, int pointer_y, int d);
