// The interface's X state, shared by both X programs, the toolkit, the dialogs
// and the display: one process-wide record, `ui`, filled by the program's
// start-up (the player's or the browser's) and read everywhere afterwards.
//
// This module also holds the start-up steps both programs take in the same
// way: the screen facts, the virtual-root search (`__SWM_VROOT`), the cursors,
// the interface colours with the relief decision (the fonts are loaded by
// toolkit/widgets.h).
// Each program calls them in its own order; they never run twice.
#pragma once

#include <X11/Xlib.h>

struct UiContext {
  // The connection and the screen (filled once by start-up).
  Display* display = nullptr;
  int screen = 0;
  Colormap colormap = 0;  // the screen's default colour map; all allocation uses it
  Window root = 0;        // the root, or the virtual root when a window manager names one
  GC gc = nullptr;        // the screen's default GC: all interface drawing uses it
  int depth = 0;          // of root (or the virtual root)
  int screen_width = 0;
  int screen_height = 0;

  // Cursors: arrow normally, hand while a dialog runs, busy (browser only).
  Cursor arrow_cursor = 0;
  Cursor dialog_cursor = 0;
  Cursor busy_cursor = 0;

  // Interface colours and the relief decision.
  unsigned long foreground_pixel = 0;
  unsigned long background_pixel = 0;
  unsigned long plane_pixel = 0;
  unsigned long highlight_pixel = 0;
  unsigned long lowlight_pixel = 0;
  bool relief = false;  // 3-D relief drawn; false gives the flat look

  // Fonts: the current font is the one text measurement uses.
  XFontStruct* regular_font = nullptr;
  XFontStruct* bold_font = nullptr;
  XFontStruct* current_font = nullptr;

  // The two 8x8 stipples of the drawing helpers (made once, never freed).
  Pixmap cboard50 = 0;      // 0x55/0xAA: shadow of flat-look buttons
  Pixmap grey_stipple = 0;  // 0x33/0xCC: greying of insensitive widgets

  // The program's main window (the player's control window) and its size.
  Window main_window = 0;
  int main_width = 0;
  int main_height = 0;

  // Settings the toolkit needs from the program.
  int border_width = 2;              // top window border; dialogs derive theirs
  const char* program_name = "";     // base name of argv[0], for messages
};

// The one instance.
extern UiContext ui;

// Screen facts of the default screen: screen number, default colour map,
// root window, default GC, root depth, screen width and height.
void take_screen_facts();

// Looks for a child of the root carrying the `__SWM_VROOT` property (type
// WINDOW); the first one found names the window that becomes `ui.root`, and
// its attributes replace screen width, height and depth. Returns true when a
// virtual root was found.
bool find_virtual_root();

// XC_top_left_arrow and XC_hand1; with `with_busy` also XC_leftbutton. On a
// display of more than one screen none is made (the cursors stay 0) and the
// windows show the root's cursor: such a server, once any client has defined
// a window cursor, aborts in its reset when its last client leaves while the
// pointer is on a screen other than 0 (Xorg's and Xvfb's cursor code; freeing
// the cursor first does not help).
void create_interface_cursors(bool with_busy);

// XDefineCursor of `cursor` on `w`; nothing when the cursor was not made.
// Every window cursor of the programs goes through here.
void define_window_cursor(Window w, Cursor cursor);

// Parses and allocates one colour in the default colour map; false (and the
// pixel untouched) when either step fails.
bool allocate_named_colour(const char* name, unsigned long* pixel);

// Foreground starts as the screen's black pixel, background and plane as its
// white pixel; each name that parses and allocates replaces its default,
// silently otherwise. Highlight and lowlight are tried only at depth > 1, and
// relief is on only when both succeed. Finally the default GC gets the
// foreground and background pixels.
void allocate_interface_colours(const char* foreground, const char* background,
                                const char* plane, const char* highlight,
                                const char* lowlight);

