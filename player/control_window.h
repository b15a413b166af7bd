// The player's control window: the top strip with the input path and the
// play time, the video window in the middle (made by the display set-up), and
// the row of nine icon buttons. Created once by the controller; redrawn on
// Expose; the play time is redrawn with every put picture.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "decoder/stream.h"
#include "toolkit/visuals.h"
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

#include "player/layout.h"

// `stream`: whose pictures the video window shows and whose picture rate the
// play time is counted in (kept for the redraws on Expose).
void create_control_window(const char* geometry, DecoderStream* stream, ControlSize size);
// The window's title: the input's file name (behind its last "/"; "<stdin>"
// for standard input) and " - vistrel".
std::string player_title(const char* input_path);
// The control window for the stream at its start size: the stream's size in
// its pel shape (full colour) or the mode's own size (the palette modes) at
// the start zoom, made smaller to fit the work area (with the window
// manager's title bar) when it is larger; then the display's video geometry
// and view. Called once by the controller before init_dither. A window made
// before the stream was known (create_control_window with no stream at
// MIN_CONTROL_WIDTH x MIN_CONTROL_HEIGHT, while the input gave nothing)
// takes the start size instead.
void open_control_window(const char* geometry, DecoderStream* stream);
// A ConfigureNotify of the control window: a new size lays the window out
// again (buttons, video view) and redraws it. A size that the player did
// not ask for (the user's) fits the picture to the window from then on.
void handle_configure(const XConfigureEvent& event);
// Zoom keys: 1 and 2 (ZOOM_FIT: Alt+0). A whole zoom asks for the window
// size that shows the picture at that zoom (within the work area); fit
// shows it as large as the window allows.
void set_view_zoom(int zoom);
// The video view again for the window's size and the mode (after a change
// of mode).
void apply_video_view();

// "f": full screen on or off. With a window manager (EWMH) through
// _NET_WM_STATE_FULLSCREEN; without one the window covers the screen itself
// (and goes back to its place and size). In full screen the strips (path,
// time, buttons) are hidden and the picture fills the screen; pointer motion
// shows them for STRIP_SHOWN_MS.
void toggle_fullscreen();
constexpr int STRIP_SHOWN_MS = 2500;
// A MotionNotify in the control or video window.
void handle_motion();
// Milliseconds until the shown strips hide again (-1: nothing due): the
// controller waits no longer than this; strip_tick() hides them once due.
int strip_timeout_ms();
void strip_tick();
void redraw_control_window();
// Shows the stream's current picture in the video window and redraws the
// play time (the picture sink's show operation).
void put_picture(DecoderStream* stream);
void draw_play_time(const DecoderStream* stream);
// The display position (0 = the first picture) of the picture put next,
// whose time the play time shows; the controller sets it before each put.
void set_shown_position(int position);
void handle_expose(XEvent* event);
// Hit test and press tracking for a button-1 press at (x, y); the index of
// the clicked button, or -1.
int press_control_button(int x, int y);
// A button-1 press in the video window: the dither chooser.
void change_dither();

// The keys of the control and video windows, as in other players: most name
// a button (or the video, for the chooser) and act exactly as a click on it;
// the arrows seek by seconds (Shift with them: fast motion).
enum KeyKind : int {
  KEY_NONE,
  KEY_BUTTON,   // a click on `button`
  KEY_SEEK,     // a seek by `seconds` (negative: back)
  KEY_CHOOSER,  // "d": a click into the video
  // The sound's keys: "m" mute, "9" and "0" volume down and up.
  KEY_MUTE,
  KEY_VOLUME_DOWN,
  KEY_VOLUME_UP,
  // The view: "1" and "2" zoom, Alt+0 fit, "f" full screen.
  KEY_ZOOM,
  KEY_FULLSCREEN,
};
struct KeyCommand {
  KeyKind kind = KEY_NONE;
  int button = -1;
  int seconds = 0;
  int zoom = 0;  // KEY_ZOOM: 1, 2 or ZOOM_FIT
};
// What a key press asks for: space and "p" name Pause when it is sensitive
// (playing, fast motion), else Play.
KeyCommand control_command_for_key(XKeyEvent* event);
