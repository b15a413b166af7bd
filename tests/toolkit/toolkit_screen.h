// A toolkit set up as a program sets it up, on a screen of the test server,
// with one mapped 320x240 window to draw into.
//
// The toolkit's stipples live for the process, as in the programs, so the
// connection is opened once per process and kept. The radio images are
// released at each set-up: the first radio button of each case paints them
// with that case's colours and look, whichever cases ran before it in the
// same process.
#pragma once

#include "x11_driver.h"

#include <thread>

#include "toolkit/ui_context.h"
#include "toolkit/widgets.h"

struct ToolkitScreen {
  Window window = 0;

  // The interface colours of both programs' defaults.
  explicit ToolkitScreen(int screen = 0, const char* highlight = "gray90") {
    ui.program_name = "toolkit_test";
    static Display* connection = XOpenDisplay(x11::test_display(screen).c_str());
    ui.display = connection;
    if (!ui.display) return;
    release_radio_images();
    take_screen_facts();
    create_interface_cursors(false);
    allocate_interface_colours("black", "LemonChiffon", "gray70", highlight, "gray30");
    load_interface_fonts();
    window = XCreateSimpleWindow(ui.display, ui.root, 0, 0, 320, 240, 0, ui.foreground_pixel,
                                 ui.background_pixel);
    XSelectInput(ui.display, window, StructureNotifyMask);
    XMapRaised(ui.display, window);
    XEvent e;
    do XNextEvent(ui.display, &e);
    while (e.type != MapNotify);
    XSelectInput(ui.display, window, 0);
    create_grey_stipple(window);
    ui.main_window = window;
    ui.main_width = 320;
    ui.main_height = 240;
  }
  ~ToolkitScreen() {
    if (!ui.display) return;
    XDestroyWindow(ui.display, window);
    XSync(ui.display, False);
  }

  unsigned long pixel(int x, int y) const { return grab(x, y, 1, 1)[0]; }
  std::vector<unsigned long> grab(int x, int y, int w, int h) const {
    XSync(ui.display, False);
    return x11::image_pixels(ui.display, window, x, y, w, h);
  }
  void clear() const {
    XSetForeground(ui.display, ui.gc, ui.background_pixel);
    XFillRectangle(ui.display, window, ui.gc, 0, 0, 320, 240);
  }
};

// Whether the 0x33/0xCC grey-out stipple is set at window pixel (x, y).
inline bool grey_bit(int x, int y) { return ((y % 2 == 0 ? 0x33 : 0xCC) >> (x % 8)) & 1; }
// Whether the 0x55/0xAA checkerboard is set there.
inline bool cboard_bit(int x, int y) { return ((y % 2 == 0 ? 0x55 : 0xAA) >> (x % 8)) & 1; }

// Runs `script` on its own connection in a second thread while the caller
// tracks a press, as a user's hand would act while the program polls.
class Hand {
 public:
  Hand() : x_(x11::test_display(DefaultScreen(ui.display))) {}
  ~Hand() {
    if (thread_.joinable()) thread_.join();
  }
  Display* display() const { return x_.display(); }
  // Pointer to (x, y) of `w` and button 1 down: the press that starts tracking.
  void press_at(Window w, int x, int y) {
    x11::move_pointer(x_, w, x, y);
    x11::press_button1(x_);
  }
  template <class F>
  void then(F script) {
    thread_ = std::thread([this, script] { script(x_.display()); });
  }
  void join() { thread_.join(); }

 private:
  x11::Connection x_;
  std::thread thread_;
};
