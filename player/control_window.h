// The player's control window: the top strip with the input path and the
// play time, the video window in the middle (made by the display set-up), and
// the row of nine icon buttons. Created once by the controller; redrawn on
// Expose; the play time is redrawn with every put picture.
#pragma once

#include <X11/Xlib.h>

#include "toolkit/widgets.h"

// Button indices.
enum ControlButton : int {
  BUTTON_QUIT = 0,
  BUTTON_ABOUT = 1,
  BUTTON_REWIND = 2,
  BUTTON_FAST_REVERSE = 3,
  BUTTON_PAUSE = 4,
  BUTTON_PLAY = 5,
  BUTTON_STEP = 6,
  BUTTON_FAST_FORWARD = 7,
  BUTTON_INFO = 8,
  CONTROL_BUTTONS = 9
};

extern PBUTT control_buttons[CONTROL_BUTTONS];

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
// without a rate: 0, 14 and 15. Codes 9..13 (reserved in ISO/IEC 11172-2,
// 2.4.3.2) are read as 15, 5, 10, 12 and 15 pictures per second.
bool format_play_time(int shown_picture, int rate_code, char* out, int out_size);

void create_control_window(const char* geometry, int video_width, int video_height);
void redraw_control_window();
void draw_play_time();
void handle_expose(XEvent* event);
// Hit test and press tracking for a button-1 press at (x, y); the index of
// the clicked button, or -1.
int press_control_button(int x, int y);
// A button-1 press in the video window: the dither chooser.
void change_dither();
// 3: a TrueColor visual of depth >= 24; 0: 8-bit PseudoColor; 1: 8-bit
// GrayScale; 2: none of these.
int display_class();
