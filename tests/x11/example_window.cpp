// A tiny X client for the driver's own test and as the example of driving a
// program: a 200x100 top-level window named "x11 example", filled with the
// colour of its "colour" resource (program word "example"; default "red").
// A button-1 press at x < 100 writes "left\n" to stderr and ends with 3; at
// x >= 100 it ends with 4; a key press ends with 5.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "example: Can't open display\n");
    return 1;
  }
  const char* name = XGetDefault(d, "example", "colour");
  int screen = DefaultScreen(d);
  XColor colour, exact;
  unsigned long pixel = BlackPixel(d, screen);
  if (XAllocNamedColor(d, DefaultColormap(d, screen), name ? name : "red", &colour, &exact))
    pixel = colour.pixel;
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 10, 10, 200, 100, 1,
                                 BlackPixel(d, screen), pixel);
  XStoreName(d, w, "x11 example");
  XSelectInput(d, w, ButtonPressMask | KeyPressMask);
  XMapRaised(d, w);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ButtonPress && e.xbutton.button == Button1) {
      const int status = e.xbutton.x < 100 ? 3 : 4;
      if (status == 3) std::fprintf(stderr, "left\n");
      XCloseDisplay(d);
      return status;
    }
    if (e.type == KeyPress) {
      XCloseDisplay(d);
      return 5;
    }
  }
}
