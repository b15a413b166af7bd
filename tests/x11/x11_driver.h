// Test driver for end-to-end tests on the suite's Xvfb server.
//
// The server is started by the CTest fixture `xvfb` (see X11Test.cmake) with
// three screens: 0 is 8-bit PseudoColor, 1 is 24-bit TrueColor, 2 is 16-bit
// TrueColor. Tests reach it only through test_display(); nothing here looks
// at the developer's own DISPLAY.
//
// A typical end-to-end test (x11_example_test.cpp is a complete one):
//
//   x11::Connection x(x11::test_display(0));          // driver's own connection
//   x11::Program p({BIN_DIR "/vistrel", "clip.m1v"},  // runs under DISPLAY=:N.0
//                  x11::test_display(0));
//   Window w = x11::wait_for_window(x, "vistrel");     // by WM_NAME, bounded wait
//   x11::click(x, w, 20, 200);                         // XTest: move, press, release
//   EXPECT_EQ(x11::pixel_rgb(x, w, 5, 5), x11::rgb_of(x, "LemonChiffon"));
//   p.stop();  or  int status = p.wait_exit(); p.stderr_text();
//
// Include this header first in a test (before Xlib or toolkit headers).
// Everything is bounded in time: waits take a timeout and report failure
// rather than hang.
#pragma once

// GoogleTest before Xlib: Xlib's macros (None, Bool, Status) break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace x11 {

using namespace std::chrono_literals;

// ":N.screen" of the suite's test server; fails the test (and returns "")
// when the fixture did not run.
std::string test_display(int screen = 0);

// A connection of the test itself; closed on destruction.
class Connection {
 public:
  explicit Connection(const std::string& display_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* display() const { return display_; }
  operator Display*() const { return display_; }
  int screen() const { return DefaultScreen(display_); }
  Window root() const { return RootWindow(display_, screen()); }

 private:
  Display* display_ = nullptr;
};

// Polls `condition` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = 5000ms);

// A server of the test's own (so that tests which fill colour maps, load
// server resources or look for a window by name never meet another test's
// windows): Debian's Xvfb with the suite's three screens (0: 8-bit
// PseudoColor, 1: 24-bit TrueColor, 2: 16-bit TrueColor) and the core fonts,
// with any further options (e.g. {"-extension", "MIT-SHM"} turns that one
// off). By default it never resets; with Reset::when_last_client_leaves it
// resets as a server normally does once its last client has gone. With
// Screens::one it has screen 0 alone. Killed on destruction.
class PrivateServer {
 public:
  enum class Reset { never, when_last_client_leaves };
  enum class Screens { three, one };
  explicit PrivateServer(const std::vector<std::string>& options = {},
                         Reset reset = Reset::never, Screens screens = Screens::three);
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  // ":N.screen"; "" when the server did not start.
  std::string display(int screen) const;
  // The server process has not ended (a crash or an abort ends it).
  bool alive();
  // For a server that resets: waits up to `timeout` until it has reset (its
  // last client gone, so the atom `generation_atom` that the test interned
  // while its programs ran is forgotten) or has ended. True when it reset and
  // still accepts connections.
  static constexpr const char* generation_atom = "X11_TEST_GENERATION";
  bool survived_reset(std::chrono::milliseconds timeout = 5000ms);

 private:
  int pid_ = -1;
  int number_ = -1;
};

// ---- finding windows ----

// The first window (depth-first from the root) whose WM_NAME is `name`, or
// ends in " - name" (the programs' titles, "clip.m1v - vistrel"); 0 if none.
Window find_window_by_name(Display* d, const std::string& name);
// The same, waiting up to `timeout` for the window to exist and be viewable.
Window wait_for_window(Display* d, const std::string& name,
                       std::chrono::milliseconds timeout = 5000ms);
// The window exists and is viewable (mapped, and its ancestors too); false
// for a window that is gone, without an X error.
bool viewable(Display* d, Window w);
struct Geometry {
  int x = 0, y = 0;           // relative to the parent
  int width = 0, height = 0;  // inside the border
  int border = 0;
};
Geometry geometry_of(Display* d, Window w);
// Position of the window's origin in root coordinates.
void root_position(Display* d, Window w, int* x, int* y);
std::vector<Window> children_of(Display* d, Window parent);
// The child of `parent` with that size (and, when x/y >= 0, that position); 0 if none.
Window find_child(Display* d, Window parent, int width, int height, int x = -1, int y = -1);
// The same, waiting up to `timeout` for such a child to exist and be
// viewable: a program maps a window after it creates it, and may create the
// children of a window it has mapped already. 0 when none came.
Window wait_for_child(Display* d, Window parent, int width, int height, int x = -1, int y = -1,
                      std::chrono::milliseconds timeout = 5000ms);
std::string window_name(Display* d, Window w);

// ---- input through XTest ----

// Pointer to (x, y) in window coordinates. A window that is gone fails the
// test and moves nothing (false).
bool move_pointer(Display* d, Window w, int x, int y);
void press_button1(Display* d);
void release_button1(Display* d);
// Move, press, hold 50 ms, release, pause 50 ms; nothing but the failure
// for a window that is gone.
void click(Display* d, Window w, int x, int y);
// Press and release of the key for `keysym` (e.g. XK_Return, 'a').
void press_key(Display* d, unsigned long keysym);
// The same with the key for `modifier` (e.g. XK_Shift_L) held around it.
void press_key(Display* d, unsigned long keysym, unsigned long modifier);

// ---- reading the screen ----

// The pointer's cursor as the server shows it now (XFixes): its size, hot
// spot and ARGB pixels, to compare one cursor with another.
std::vector<unsigned long> cursor_image(Display* d);

struct Rgb {
  int r = 0, g = 0, b = 0;  // 8 bits each
  bool operator==(const Rgb&) const = default;
};
std::string to_string(const Rgb& c);
// What the window shows at (x, y), through its colour map.
Rgb pixel_rgb(Display* d, Window w, int x, int y);
// A rectangle of the window, row by row.
std::vector<Rgb> image_rgb(Display* d, Window w, int x, int y, int width, int height);
// The raw pixel values of a rectangle (for tests that compare pixels with
// values they allocated themselves).
std::vector<unsigned long> image_pixels(Display* d, Window w, int x, int y, int width, int height);
// Whether `w` shows `text` in the core font `font_name` with its baseline at
// (x, baseline): every pixel of the text's box (as far as the window shows
// it) is `fg` where the font sets one and `bg` elsewhere.
bool shows_text(Display* d, Window w, int x, int baseline, const std::string& text,
                const std::string& font_name, const Rgb& fg, const Rgb& bg);
// One piece of a text in one core font: its bytes, or with `wide` its
// characters as two bytes each, high first (XDrawString16).
struct TextRun {
  std::string font_name;
  std::string text;
  bool wide = false;
};
// A UTF-8 text as code points two bytes each (below U+10000) for a wide run.
std::string two_byte_text(const std::u32string& characters);
// The width of the runs one after the other; -1 when a font is missing.
int text_runs_width(Display* d, const std::vector<TextRun>& runs);
// The same for runs drawn one after the other from (x, baseline); the box is
// as high as the highest font.
bool shows_text(Display* d, Window w, int x, int baseline, const std::vector<TextRun>& runs,
                const Rgb& fg, const Rgb& bg);
// The colour a colour name gives on the default colour map of the connection.
Rgb rgb_of(Display* d, const std::string& colour_name);
// The colour of a pixel value in the default colour map.
Rgb rgb_of_pixel(Display* d, unsigned long pixel);

// ---- programs under test ----

// A child process with DISPLAY set to `display_name`, standard error
// captured (standard output passes through to the test's output). Extra
// environment entries are added (e.g. {"XENVIRONMENT", path} gives this one
// process its own X resources). VISTREL_ERROR_BOX is "off" unless an extra
// entry says otherwise: a player whose standard error is not a terminal
// shows its failures in a box that waits for Ok. The destructor kills a
// child still running.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& display_name,
          const std::map<std::string, std::string>& extra_env = {},
          const std::string& working_directory = "");
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Waits for the end; the exit status (0..255), 128+signal when killed by
  // one, or -1 when it did not end within `timeout`.
  int wait_exit(std::chrono::milliseconds timeout = 10000ms);
  bool running();
  // Sends SIGTERM (then SIGKILL) and reaps the child.
  void stop();
  // Everything the child wrote to standard error so far.
  const std::string& stderr_text();
  int pid() const { return pid_; }

 private:
  void drain(bool block);
  int pid_ = -1;
  int stderr_fd_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::string stderr_;
};

// Whether a process ignores `signal`, from the text of its /proc/PID/status
// (the SigIgn mask).
bool status_ignores(const std::string& proc_status, int signal);
// The same for a running process.
bool process_ignores(int pid, int signal);

// ---- resources ----

// Loads `text` with xrdb into the server's RESOURCE_MANAGER (all screens) and
// removes it again on destruction. The property is server-wide (x11_test
// cases run one at a time, so this is safe); a program reads it when it opens
// the display. For one program's own resources, Program's XENVIRONMENT (see
// write_resource_file) works as well.
class ServerResources {
 public:
  ServerResources(const std::string& display_name, const std::string& text);
  ~ServerResources();
  ServerResources(const ServerResources&) = delete;
  ServerResources& operator=(const ServerResources&) = delete;

 private:
  std::string display_;
};
// Writes resource text into a fresh temporary file and returns its path
// (for {"XENVIRONMENT", path}).
std::string write_resource_file(const std::string& text);

}  // namespace x11
