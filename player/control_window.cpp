#include "player/control_window.h"

#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "decoder/picture_driver.h"
#include "decoder/stream.h"
#include "display/dither.h"
#include "display/dither_mode.h"
#include "display/scale.h"
#include "display/x_display.h"
#include "player/dialogs.h"
#include "player/icons.h"
#include "player/settings.h"
#include "toolkit/desktop.h"
#include "toolkit/top_window.h"
#include "toolkit/ui_context.h"

PBUTT control_buttons[CONTROL_BUTTONS];

namespace {

// Never drawn: its width reserves the room for the play time at the right of the top strip.
constexpr const char* TIME_TEMPLATE = "00:00.00";
constexpr int STRIP_HEIGHT = 23;         // top strip, line at y 23
constexpr int BUTTON_STRIP_LINE = 38;    // line at H - 38
constexpr int BUTTON_ROW_OFFSET = 30;    // buttons at y H - 30
constexpr int BUTTON_HEIGHT = 24;

Pixmap icon_pixmaps[CONTROL_BUTTONS];
// Per run: the stream whose pictures and play time the window shows.
DecoderStream* shown_stream = nullptr;
// Per picture put: its display position, for the play time.
int shown_position = 0;

// Per run: what the video view is made from -- the stream's size and pel
// shape, the zoom in force (ZOOM_FIT or a whole factor), and the window size
// the player last asked for (0: none outstanding), to tell its own resizes
// from the user's.
struct ViewState {
  int horizontal_size = 0, vertical_size = 0, aspect_code = 1;
  int zoom = 1;
  int asked_width = 0, asked_height = 0;
};
ViewState view;

// Per run: full screen -- on or not, whether the player covers the screen
// itself (no window manager) and the place, size and border it had before,
// and until when (monotonic milliseconds) pointer motion shows the strips.
struct FullscreenState {
  bool on = false;
  bool covering = false;
  int x = 0, y = 0, width = 0, height = 0, border = 0;
  long long strips_until = 0;  // 0: hidden
};
FullscreenState fullscreen;

long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool strips_hidden() { return fullscreen.on && fullscreen.strips_until == 0; }

// The window manager's full-screen state of the window (_NET_WM_STATE).
bool wm_fullscreen_state() {
  Display* d = ui.display;
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool on = false;
  if (XGetWindowProperty(d, ui.main_window, state, 0, 32, False, XA_ATOM, &type, &format, &items,
                         &after, &data) == Success &&
      data && format == 32)
    for (unsigned long i = 0; i < items; ++i)
      on = on || reinterpret_cast<const Atom*>(reinterpret_cast<const long*>(data))[i] == full;
  if (data) XFree(data);
  return on;
}

// The title bar a window manager adds above the window (not in its size).
constexpr int TITLE_BAR_ALLOWANCE = 32;

// The mode the view is for: the one chosen (a blind seek's DM_NONE keeps the
// view of the mode it returns to).
bool smooth_view() { return dither_mode_table[player_settings.dither].output == DO_PIXEL_WORD; }

ShownSize view_picture() {
  if (smooth_view())
    return aspect_corrected_size(view.horizontal_size, view.vertical_size, view.aspect_code);
  const int scale = dither_scale(player_settings.dither);
  return {view.horizontal_size * scale, view.vertical_size * scale};
}

// What the work area leaves for the control window itself.
void window_room(int* width, int* height) {
  const WorkArea area = work_area();
  *width = area.width - 2 * ui.border_width;
  *height = area.height - 2 * ui.border_width - (window_manager_running() ? TITLE_BAR_ALLOWANCE : 0);
}

void layout_buttons() {
  const int bw = (ui.main_width - 50) / 9;
  for (int i = 0; i < CONTROL_BUTTONS; ++i) {
    control_buttons[i].x = control_button_x(i, bw);
    control_buttons[i].y = ui.main_height - BUTTON_ROW_OFFSET;
    control_buttons[i].width = bw;
  }
}

// The divider stands 3 pixels left of the reserved time text: with a window 400 wide and a text of
// 56, at x 341.
int time_separator_x() { return ui.main_width - text_width(TIME_TEMPLATE) - 3; }

}  // namespace

void create_control_window(const char* geometry, DecoderStream* stream, ControlSize size) {
  shown_stream = stream;
  ui.main_width = size.width;
  ui.main_height = size.height;
  int bw = (size.width - 50) / 9;

  TopWindowHints hints;
  hints.icon_geometry = player_settings.icon_geometry;
  hints.fit_on_screen = !player_settings.geometry_given;
  hints.cascade_class = PLAYER_WORD;
  hints.iconic = player_settings.iconic;
  hints.resizable = true;
  hints.min_width = MIN_CONTROL_WIDTH;
  hints.min_height = MIN_CONTROL_HEIGHT;
  Window w = create_top_window(PLAYER_WORD, geometry, size.width, size.height,
                               ui.foreground_pixel, ui.background_pixel, hints);
  if (!w) fatal_error("couldn't create window!");
  ui.main_window = w;
  set_window_title(w, player_title(player_settings.input_path));
  create_grey_stipple(w);

  for (int i = 0; i < CONTROL_BUTTONS; ++i)
    icon_pixmaps[i] = XCreatePixmapFromBitmapData(
        ui.display, w, reinterpret_cast<char*>(const_cast<unsigned char*>(control_icon(i))),
        ICON_WIDTH, ICON_HEIGHT, 1, 0, 1);
  for (int i = 0; i < CONTROL_BUTTONS; ++i)
    init_button(&control_buttons[i], w, control_button_x(i, bw), size.height - BUTTON_ROW_OFFSET,
                bw, BUTTON_HEIGHT, "", ui.foreground_pixel, ui.plane_pixel, ui.highlight_pixel,
                ui.lowlight_pixel);
  // Nothing to rewind to yet, and the player starts paused.
  control_buttons[BUTTON_REWIND].sensitive = 0;
  control_buttons[BUTTON_FAST_REVERSE].sensitive = 0;
  control_buttons[BUTTON_PAUSE].sensitive = 0;
  for (int i = 0; i < CONTROL_BUTTONS; ++i) {
    control_buttons[i].icon = icon_pixmaps[i];
    control_buttons[i].icon_width = ICON_WIDTH;
    control_buttons[i].icon_height = ICON_HEIGHT;
  }

  XMapSubwindows(ui.display, w);
  XSelectInput(ui.display, w,
               ExposureMask | LeaveWindowMask | ButtonPressMask | KeyPressMask | StructureNotifyMask |
                   PointerMotionMask);
  XMapRaised(ui.display, w);
  define_window_cursor(w, ui.arrow_cursor);
}

std::string player_title(const char* input_path) {
  const char* slash = std::strrchr(input_path, '/');
  const char* name = slash && slash[1] ? slash + 1 : input_path;
  return std::string(name) + " - " + PLAYER_WORD;
}

void open_control_window(const char* geometry, DecoderStream* stream) {
  view.horizontal_size = static_cast<int>(stream->horizontal_size);
  view.vertical_size = static_cast<int>(stream->vertical_size);
  view.aspect_code = stream->aspect_ratio;
  int room_width = 0, room_height = 0;
  window_room(&room_width, &room_height);
  const StartWindow start = start_window(view_picture(), smooth_view(), player_settings.zoom,
                                         room_width, room_height);
  view.zoom = start.fitted ? ZOOM_FIT : player_settings.zoom;
  if (!ui.main_window) {
    create_control_window(geometry, stream, start.size);
  } else {
    // Made before the stream was known: it takes the start size (laid out
    // at its ConfigureNotify, as a zoom's resize is).
    shown_stream = stream;
    if (start.size.width != ui.main_width || start.size.height != ui.main_height) {
      view.asked_width = start.size.width;
      view.asked_height = start.size.height;
      XResizeWindow(ui.display, ui.main_window, static_cast<unsigned>(start.size.width),
                    static_cast<unsigned>(start.size.height));
    }
  }
  set_video_geometry(view.horizontal_size, view.vertical_size, stream->mb_width, stream->mb_height,
                     player_settings.double_size, 0, 0);
  apply_video_view();
}

void apply_video_view() {
  const VideoView v =
      strips_hidden()
          ? fullscreen_view(ui.main_width, ui.main_height, view_picture(), smooth_view())
          : video_view(ui.main_width, ui.main_height, view_picture(), smooth_view(),
                       fullscreen.on ? ZOOM_FIT : view.zoom);
  set_video_view(v.x, v.y, v.width, v.height, v.zoom);
}

void handle_configure(const XConfigureEvent& event) {
  if (event.window != ui.main_window) return;
  if (event.width == ui.main_width && event.height == ui.main_height) return;
  const bool asked = event.width == view.asked_width && event.height == view.asked_height;
  view.asked_width = view.asked_height = 0;
  if (!asked && !fullscreen.covering) view.zoom = ZOOM_FIT;
  ui.main_width = event.width;
  ui.main_height = event.height;
  // The window manager may change the full-screen state itself.
  if (!fullscreen.covering && window_manager_running()) {
    const bool on = wm_fullscreen_state();
    if (on != fullscreen.on) fullscreen.strips_until = 0;
    fullscreen.on = on;
  }
  layout_buttons();
  apply_video_view();
  XClearWindow(ui.display, ui.main_window);
  redraw_control_window();
}

void set_view_zoom(int zoom) {
  view.zoom = zoom;
  if (fullscreen.on) return;  // the window keeps the screen; the zoom waits
  if (zoom != ZOOM_FIT) {
    int room_width = 0, room_height = 0;
    window_room(&room_width, &room_height);
    const StartWindow want = start_window(view_picture(), smooth_view(), zoom, room_width,
                                          room_height);
    if (want.size.width != ui.main_width || want.size.height != ui.main_height) {
      view.asked_width = want.size.width;
      view.asked_height = want.size.height;
      XResizeWindow(ui.display, ui.main_window, static_cast<unsigned>(want.size.width),
                    static_cast<unsigned>(want.size.height));
      return;  // laid out at its ConfigureNotify
    }
  }
  apply_video_view();
  redraw_control_window();
}

void toggle_fullscreen() {
  Display* d = ui.display;
  const bool on = !fullscreen.on;
  if (window_manager_running() && !fullscreen.covering) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = ui.main_window;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD, _REMOVE
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
    XFlush(d);
    return;  // the state and size come with the ConfigureNotify
  }
  fullscreen.on = on;
  fullscreen.strips_until = 0;
  if (on) {  // no window manager: cover the screen, border off
    XWindowAttributes a;
    XGetWindowAttributes(d, ui.main_window, &a);
    fullscreen = {true, true, a.x, a.y, a.width, a.height, a.border_width, 0};
    XSetWindowBorderWidth(d, ui.main_window, 0);
    XMoveResizeWindow(d, ui.main_window, 0, 0, static_cast<unsigned>(ui.screen_width),
                      static_cast<unsigned>(ui.screen_height));
    XRaiseWindow(d, ui.main_window);
  } else {
    fullscreen.covering = false;
    view.asked_width = fullscreen.width;  // the zoom in force stays
    view.asked_height = fullscreen.height;
    XSetWindowBorderWidth(d, ui.main_window, static_cast<unsigned>(fullscreen.border));
    XMoveResizeWindow(d, ui.main_window, fullscreen.x, fullscreen.y,
                      static_cast<unsigned>(fullscreen.width),
                      static_cast<unsigned>(fullscreen.height));
  }
  XFlush(d);
}

void handle_motion() {
  if (!fullscreen.on) return;
  const bool was_hidden = strips_hidden();
  fullscreen.strips_until = now_ms() + STRIP_SHOWN_MS;
  if (!was_hidden) return;
  apply_video_view();
  XClearWindow(ui.display, ui.main_window);
  redraw_control_window();
}

int strip_timeout_ms() {
  if (!fullscreen.on || fullscreen.strips_until == 0) return -1;
  const long long left = fullscreen.strips_until - now_ms();
  return left > 0 ? static_cast<int>(left) : 0;
}

void strip_tick() {
  if (strip_timeout_ms() != 0) return;
  fullscreen.strips_until = 0;
  apply_video_view();
  XClearWindow(ui.display, ui.main_window);
  redraw_control_window();
}

void redraw_control_window() {
  Display* d = ui.display;
  Window w = ui.main_window;
  int W = ui.main_width, H = ui.main_height;
  int xb = time_separator_x();
  put_picture(shown_stream);
  if (strips_hidden()) {  // full screen: the picture alone
    XFlush(d);
    return;
  }

  XSetBackground(d, ui.gc, ui.background_pixel);
  XSetForeground(d, ui.gc, ui.foreground_pixel);
  use_bold_font();
  int ascent = ui.bold_font->ascent;
  int label_width = text_width("Path:");
  XDrawString(d, w, ui.gc, 10, ascent + 4, "Path:", 5);
  int limit = W - (label_width + 25) - text_width(TIME_TEMPLATE);
  std::string path = shorten_path(player_settings.input_path, limit);
  draw_string(w, label_width + 15, ascent + 4, path);

  XDrawLine(d, w, ui.gc, 0, STRIP_HEIGHT, W, STRIP_HEIGHT);
  use_regular_font();
  XDrawLine(d, w, ui.gc, 0, H - BUTTON_STRIP_LINE, W, H - BUTTON_STRIP_LINE);
  XDrawLine(d, w, ui.gc, xb, 0, xb, STRIP_HEIGHT);
  draw_play_time(shown_stream);
  for (PBUTT& b : control_buttons) draw_button(&b);
  XFlush(d);
}

void put_picture(DecoderStream* stream) {
  draw_play_time(stream);
  // The time is drawn before this test, so it keeps running under DM_NONE or before a first
  // picture is shown. A null stream is allowed, as draw_play_time returns on it too.
  if (dither_mode == DM_NONE || !stream || !stream->shown) return;
  x_put_picture(stream->shown->display);
}

// Only stores the position; the window shows it at the next draw_play_time.
void set_shown_position(int position) { shown_position = position; }

void draw_play_time(const DecoderStream* stream) {
  if (!stream || !ui.main_window || strips_hidden()) return;
  int xb = time_separator_x();
  char text[32];
  if (!format_play_time(shown_position, stream->picture_rate, text, sizeof text))
    return;
  Display* d = ui.display;
  use_regular_font();
  XSetForeground(d, ui.gc, ui.background_pixel);
  XFillRectangle(d, ui.main_window, ui.gc, xb + 1, 0, ui.main_width - xb + 2, 22);
  XSetForeground(d, ui.gc, ui.foreground_pixel);
  XDrawString(d, ui.main_window, ui.gc, xb + 2, ui.regular_font->ascent + 4, text,
              static_cast<int>(std::strlen(text)));
}

void handle_expose(XEvent* event) {
  if (event->type != Expose) return;
  if (event->xexpose.window == ui.main_window)
    redraw_control_window();
  else if (event->xexpose.window == x_display.video_window && event->xexpose.count == 0)
    put_picture(shown_stream);
}

int press_control_button(int x, int y) {
  if (strips_hidden()) return -1;
  for (int i = 0; i < CONTROL_BUTTONS; ++i) {
    PBUTT& b = control_buttons[i];
    if (b.x <= x && x <= b.x + b.width && b.y <= y && y <= b.y + b.height)
      return track_button_press(&b) ? i : -1;
  }
  return -1;
}

namespace {

// The key table. Shift with an arrow is fast motion: its row comes first.
constexpr int SEEK_SHORT = 5, SEEK_LONG = 60;  // seconds, as other players seek
constexpr int PAUSE_OR_PLAY = -3;              // space, "p": decided by the buttons
struct KeyBinding {
  KeySym key;
  bool shift;  // only with Shift held
  KeyKind kind;
  int value;   // the button, or the seconds of a seek, or the zoom
  bool alt = false;  // only with Alt (Mod1) held
};
constexpr KeyBinding control_keys[] = {
    {XK_Right, true, KEY_BUTTON, BUTTON_FAST_FORWARD},
    {XK_Left, true, KEY_BUTTON, BUTTON_FAST_REVERSE},
    {XK_Right, false, KEY_SEEK, SEEK_SHORT},
    {XK_Left, false, KEY_SEEK, -SEEK_SHORT},
    {XK_Up, false, KEY_SEEK, SEEK_LONG},
    {XK_Down, false, KEY_SEEK, -SEEK_LONG},
    {XK_bracketright, false, KEY_BUTTON, BUTTON_FAST_FORWARD},
    {XK_bracketleft, false, KEY_BUTTON, BUTTON_FAST_REVERSE},
    {XK_b, false, KEY_BUTTON, BUTTON_FAST_REVERSE},
    {XK_space, false, KEY_BUTTON, PAUSE_OR_PLAY},
    {XK_p, false, KEY_BUTTON, PAUSE_OR_PLAY},
    {XK_period, false, KEY_BUTTON, BUTTON_STEP},
    {XK_s, false, KEY_BUTTON, BUTTON_STEP},
    {XK_Home, false, KEY_BUTTON, BUTTON_REWIND},
    {XK_r, false, KEY_BUTTON, BUTTON_REWIND},
    {XK_i, false, KEY_BUTTON, BUTTON_INFO},
    {XK_d, false, KEY_CHOOSER, 0},
    {XK_q, false, KEY_BUTTON, BUTTON_QUIT},
    {XK_Escape, false, KEY_BUTTON, BUTTON_QUIT},
    {XK_m, false, KEY_MUTE, 0},
    {XK_9, false, KEY_VOLUME_DOWN, 0},
    {XK_0, false, KEY_ZOOM, ZOOM_FIT, true},  // Alt+0 before 0
    {XK_0, false, KEY_VOLUME_UP, 0},
    {XK_f, false, KEY_FULLSCREEN, 0},
    {XK_1, false, KEY_ZOOM, 1},
    {XK_2, false, KEY_ZOOM, 2},
};

}  // namespace

KeyCommand control_command_for_key(XKeyEvent* event) {
  char text[8];
  KeySym key = NoSymbol;
  XLookupString(event, text, sizeof text, &key, nullptr);
  const bool shift = (event->state & ShiftMask) != 0;
  for (const KeyBinding& b : control_keys) {
    if (b.key != key || (b.shift && !shift) || (b.alt && !(event->state & Mod1Mask))) continue;
    KeyCommand c;
    c.kind = b.kind;
    if (b.kind == KEY_SEEK) {
      c.seconds = b.value;
    } else if (b.kind == KEY_ZOOM) {
      c.zoom = b.value;
    } else if (b.kind == KEY_BUTTON) {
      c.button = b.value != PAUSE_OR_PLAY                       ? b.value
                 : control_buttons[BUTTON_PAUSE].sensitive ? BUTTON_PAUSE
                                                               : BUTTON_PLAY;
    }
    return c;
  }
  return KeyCommand{};
}

void change_dither() {
  // On an 8-bit screen the chooser is not offered from 2x2 (whose window is
  // doubled) and full colour; on a TrueColor screen it is offered from every
  // mode, and one window serves them all.
  const bool keeps_window = !video_window_changes_with_mode();
  if (dither_mode == DM_NONE ||
      (!keeps_window && dither_needs_own_window(dither_mode))) {
    XBell(ui.display, 0);
    return;
  }
  int position = run_dither_chooser();
  if (position < 0) return;  // Cancel
  int mode = dither_mode_for_word(dither_words[position].word);
  if (dither_mode_table[mode].family == DF_FULL_COLOUR && !screen_shows_full_colour()) {
    report_error("Unable to detect full-color-display.", "");
    return;
  }
  if (!dither_is_bitmap(mode) && !screen_shows_palette_modes()) {
    report_error("Unable to detect color-display.", "");
    return;
  }
  dither_mode = mode;
  player_settings.dither = mode;
  player_settings.dither_name = dither_words[position].word;
  if (!keeps_window) {
    XDestroyWindow(ui.display, x_display.video_window);
    x_display.video_window = 0;
  }
  apply_video_view();  // another mode may scale otherwise
  init_dither();
  // The picture on screen and the references, dithered in the new mode,
  // before the redraw shows the picture: no picture of the old form is shown
  // through the new conversion, and the mbordered dither copies from
  // references of its own.
  if (shown_stream) redither_pictures(shown_stream);
  // A kept window may be larger than the new mode's picture (2x2 to full
  // colour): the whole of it is painted again.
  if (keeps_window) clear_video_window();
  redraw_control_window();
}
