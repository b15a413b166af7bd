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
// The window's parts around the video area: the top strip and the button
// row take VIDEO_FRAME_HEIGHT of the height, the video area starts
// VIDEO_AREA_TOP below the middle of what is left above them.
constexpr int VIDEO_FRAME_HEIGHT = 58;
constexpr int VIDEO_AREA_TOP = 20;

// Where the video window lies inside a control window of width w and height
// h, for a video area of vw x vh (the display creates the window there).
struct VideoPlace {
  int x;
  int y;
};
inline VideoPlace video_window_place(int w, int h, int vw, int vh) {
  return {(w - vw) / 2 - 1, (h - vh - VIDEO_FRAME_HEIGHT) / 2 + VIDEO_AREA_TOP};
}

// x of button i for button width bw: Quit and About together, the transport
// buttons 2..7 a group 12 pixels further on, Info 12 pixels right of them.
inline int control_button_x(int i, int bw) {
  return i * (bw + 2) + 10 + (i >= 2 ? 10 : 0) + (i == 8 ? 10 : 0);
}

// The play time text for a picture number and picture-rate code: minutes and
// seconds with hundredths, "01:05.50". False (nothing to draw) for the codes
// without a rate: 0, 14 and 15 (rates as clock/picture_rate.h reads them).
bool format_play_time(int shown_picture, int rate_code, char* out, int out_size);
