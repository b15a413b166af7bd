// What today's desktops expect of both X programs: the requests answered
// before any display is opened (--version, the help words), the window
// manager's protocols and properties on the top-level window, and the end of
// the program when that window or the connection goes away.
//
// Start-up calls start_request() first; create_top_window() sets the
// properties; each event loop (the player's, the browser's, the dialogs')
// asks closing_event() about every event it reads.
#pragma once

#include <X11/Xlib.h>

#include <string>

enum StartRequest : int {
  START_NORMAL,
  START_VERSION,  // "--version"
  START_HELP      // "-h", "-help" or "--help"
};
// The first of those words among argv[1..argc-1], or START_NORMAL.
StartRequest start_request(int argc, char** argv);

// "<program_word> <version>\n" on standard output.
void print_version(const char* program_word);
// The suite's version ("0.2").
const char* suite_version();

// WM_CLASS (res_name, res_class), WM_PROTOCOLS with WM_DELETE_WINDOW,
// _NET_WM_PID and WM_CLIENT_MACHINE on `window`; and StructureNotify
// selected on it is the caller's part (its event mask).
void set_desktop_properties(Window window, const char* res_name, const char* res_class);

enum ClosingEvent : int {
  CLOSING_NONE,
  CLOSING_DELETE_REQUEST,  // the window manager's close button
  CLOSING_DESTROYED        // the main window destroyed from outside
};
// What `event` means for the main window `main_window`.
ClosingEvent closing_event(const XEvent& event, Window main_window);

// Ends the program at once (status 1, through its exit path) when `event`
// tells that the main window was destroyed from outside.
void end_if_destroyed(const XEvent& event);

// From here on a broken connection ends the program at once with status 1
// and the message "<program>: X connection broken", also when it breaks
// under a write (SIGPIPE is ignored from here on; the player that the
// browser starts gets the default back).
void end_when_connection_breaks();

// The part of the screen the window manager leaves to windows: the first
// rectangle of the root's _NET_WORKAREA, or the whole (virtual) root without
// one.
struct WorkArea {
  int x, y, width, height;
};
WorkArea work_area();
// Whether a window manager that follows the EWMH runs
// (_NET_SUPPORTING_WM_CHECK on the root names a window).
bool window_manager_running();

// The window's title (UTF-8, made valid first: toolkit/utf8.h) as WM_NAME
// and WM_ICON_NAME (STRING where it is Latin-1, else COMPOUND_TEXT) and as
// _NET_WM_NAME and _NET_WM_ICON_NAME (UTF8_STRING).
void set_window_title(Window window, const std::string& title);
