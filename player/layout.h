// The control window's geometry and the play time text: pure arithmetic,
// shared by the control window and its tests.
#pragma once

#include "display/scale.h"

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

// The smallest control window (the size of a window for a small picture).
constexpr int MIN_CONTROL_WIDTH = 300;
constexpr int MIN_CONTROL_HEIGHT = 220;
// Around the video area: 20 pixels of width, 82 of height (the strips).
constexpr int VIDEO_AREA_MARGIN_WIDTH = 20;
constexpr int VIDEO_AREA_MARGIN_HEIGHT = 82;

// The zoom the video is shown at: a whole factor of the stream's size (its
// pel shape in full colour), or fitted to the window.
constexpr int ZOOM_FIT = 0;

// Where and how large the video window is in a control window of w x h:
// `picture` is the size at zoom 1 (the pel shape corrected where the mode
// scales smoothly, the mode's own size otherwise). Smooth: the zoomed
// picture when it fits the video area, else the largest of its shape that
// does (and always under ZOOM_FIT). Otherwise a whole zoom: the given one,
// or the largest that fits (at least 1), the window cut to the area.
struct VideoView {
  int x, y, width, height;
  int zoom;  // the whole zoom of the palette modes
};
VideoView video_view(int w, int h, ShownSize picture, bool smooth, int zoom);

// The control window for a picture shown at `zoom` (at least 1), within a
// work area of area_width x area_height (what is left for the window
// itself): the size, and whether the picture had to be fitted (then the
// zoom to use is ZOOM_FIT).
struct StartWindow {
  ControlSize size;
  bool fitted;
};
StartWindow start_window(ShownSize picture, bool smooth, int zoom, int area_width,
                         int area_height);

// Full screen with the strips hidden: the picture as large as the window
// allows (its shape kept, whole pixels in the palette modes, cut to the
// window when even one does not fit), centred.
VideoView fullscreen_view(int w, int h, ShownSize picture, bool smooth);
