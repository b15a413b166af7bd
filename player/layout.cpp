#include "player/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "clock/picture_rate.h"

ControlSize control_window_size(int video_width, int video_height) {
  ControlSize s{300, 220};
  if (video_width > s.width - 20) s.width = video_width + 20;
  if (video_height > s.height - VIDEO_FRAME_HEIGHT) s.height = video_height + 82;
  return s;
}

bool format_play_time(int shown_picture, int rate_code, char* out, int out_size) {
  const double rate = picture_rate(rate_code);
  if (rate == 0) return false;
  double t = shown_picture / rate;
  // Minutes and seconds from the time rounded to the hundredths that are
  // shown, so 9.996 s reads 00:10.00 and 59.996 s reads 01:00.00.
  long hundredths = std::lround(t * 100.0);
  int minutes = static_cast<int>(hundredths / 6000);
  double seconds = (hundredths % 6000) / 100.0;
  std::snprintf(out, out_size, seconds < 10 ? "%02d:0%2.2f" : "%02d:%2.2f", minutes, seconds);
  return true;
}

VideoView video_view(int w, int h, ShownSize picture, bool smooth, int zoom) {
  // A picture fits where the window's own size rule would have put it
  // (up to the height of the strips, VIDEO_FRAME_HEIGHT); a fitted one keeps
  // clear of the strips' lines.
  const int aw = std::max(1, w - VIDEO_AREA_MARGIN_WIDTH);
  const int ah = std::max(1, h - VIDEO_FRAME_HEIGHT);
  const int fit_height = std::max(1, h - VIDEO_AREA_MARGIN_HEIGHT);
  ShownSize shown = picture;
  int whole = 1;
  if (smooth) {
    const ShownSize zoomed{picture.width * std::max(1, zoom), picture.height * std::max(1, zoom)};
    shown = (zoom != ZOOM_FIT && zoomed.width <= aw && zoomed.height <= ah)
                ? zoomed
                : fit_size(picture, aw, fit_height);
  } else {
    whole = zoom == ZOOM_FIT ? whole_zoom(picture, aw, ah) : zoom;
    if (picture.width * whole > aw || picture.height * whole > ah)
      whole = whole_zoom(picture, aw, ah);
    shown = {std::min(aw, picture.width * whole), std::min(ah, picture.height * whole)};
  }
  const VideoPlace place = video_window_place(w, h, shown.width, shown.height);
  return {place.x, place.y, shown.width, shown.height, whole};
}

StartWindow start_window(ShownSize picture, bool smooth, int zoom, int area_width,
                         int area_height) {
  zoom = std::max(1, zoom);
  const ShownSize zoomed{picture.width * zoom, picture.height * zoom};
  ControlSize size = control_window_size(zoomed.width, zoomed.height);
  if (size.width <= area_width && size.height <= area_height) return {size, false};
  if (smooth) {
    const ShownSize fitted = fit_size(picture, area_width - VIDEO_AREA_MARGIN_WIDTH,
                                      area_height - VIDEO_AREA_MARGIN_HEIGHT);
    size = control_window_size(fitted.width, fitted.height);
  }
  size.width = std::max(MIN_CONTROL_WIDTH, std::min(size.width, area_width));
  size.height = std::max(MIN_CONTROL_HEIGHT, std::min(size.height, area_height));
  return {size, true};
}

VideoView fullscreen_view(int w, int h, ShownSize picture, bool smooth) {
  ShownSize shown;
  int whole = 1;
  if (smooth) {
    shown = fit_size(picture, w, h);
  } else {
    whole = whole_zoom(picture, w, h);
    shown = {std::min(w, picture.width * whole), std::min(h, picture.height * whole)};
  }
  // The video window's border (1 pixel) lies outside its size.
  return {(w - shown.width) / 2 - 1, (h - shown.height) / 2 - 1, shown.width, shown.height, whole};
}
