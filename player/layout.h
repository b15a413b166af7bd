// The control window's geometry and the play time text: pure arithmetic,
// shared by the control window and its tests.
#pragma once

// The window size for a video area: at least 300x220; wider video gives
// video width + 20, taller video gives video height + 82.
struct ControlSize {
  int width;
  int height;
};
ControlSize control_window_size(int video_width, int video_height);
// x of button i for button width bw: Quit and About together, the transport
// buttons 2..7 a group 12 pixels further on, Info 12 pixels right of them.
inline int control_button_x(int i, int bw) {
  return i * (bw + 2) + 10 + (i >= 2 ? 10 : 0) + (i == 8 ? 10 : 0);
}

// The play time text for a picture number and picture-rate code: minutes and
// seconds with hundredths, "01:05.50". False (nothing to draw) for the codes
// without a rate: 0, 14 and 15 (rates as clock/picture_rate.h reads them).
bool format_play_time(int shown_picture, int rate_code, char* out, int out_size);
