#include "player/layout.h"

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
