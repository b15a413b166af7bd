#include "toolkit/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "toolkit/ui_context.h"
#include "toolkit/utf8.h"
#include "toolkit/widgets.h"

#ifndef SUITE_VERSION
#error "SUITE_VERSION comes from the project's version (CMakeLists.txt)"
#endif

namespace {

// Both stay None until set_desktop_properties runs; closing_event tests for that, so an early
// ClientMessage is never taken for a close request.
Atom wm_protocols = None;
Atom wm_delete_window = None;

int connection_broken(Display*) {
  std::fprintf(stderr, "%s: X connection broken\n", ui.program_name);
  // _exit skips atexit handlers and static destructors, so no cleanup can issue requests on the
  // dead connection.
  _exit(1);
}

}  // namespace

StartRequest start_request(int argc, char** argv) {
  // The first match wins: "--version -h" gives START_VERSION, and "-h --version" gives START_HELP.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--version") == 0) return START_VERSION;
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "-help") == 0 ||
        std::strcmp(a, "--help") == 0)
      return START_HELP;
  }
  return START_NORMAL;
}

const char* suite_version() { return SUITE_VERSION; }

void print_version(const char* program_word) {
  std::printf("%s %s\n", program_word, SUITE_VERSION);
  std::fflush(stdout);
}

void set_desktop_properties(Window window, const char* res_name, const char* res_class) {
  Display* d = ui.display;
  XClassHint class_hint;
  class_hint.res_name = const_cast<char*>(res_name);
  class_hint.res_class = const_cast<char*>(res_class);
  XSetClassHint(d, window, &class_hint);

  wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, window, &wm_delete_window, 1);

  // Xlib reads format 32 property data as an array of long, even where long has 64 bits, so an int
  // would not do here.
  const long pid = static_cast<long>(getpid());
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  // Zero-filled and passed one byte short, so the name stays terminated even if gethostname
  // truncates it.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XTextProperty text;
    char* list[] = {host};
    if (XStringListToTextProperty(list, 1, &text)) {
      XSetWMClientMachine(d, window, &text);
      XFree(text.value);
    }
  }
}

ClosingEvent closing_event(const XEvent& event, Window main_window) {
  if (event.type == ClientMessage && event.xclient.window == main_window &&
      wm_protocols != None && event.xclient.message_type == wm_protocols &&
      event.xclient.format == 32 &&
      static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_window)
    return CLOSING_DELETE_REQUEST;
  if (event.type == DestroyNotify && event.xdestroywindow.window == main_window)
    return CLOSING_DESTROYED;
  return CLOSING_NONE;
}

void end_if_destroyed(const XEvent& event) {
  if (closing_event(event, ui.main_window) != CLOSING_DESTROYED) return;
  ui.main_window = 0;  // nothing left to destroy
  program_exit(1);
}

void end_when_connection_breaks() {
  XSetIOErrorHandler(connection_broken);
  // A request written after the server has gone must fail as a write and
  // reach the handler above, not end the program with SIGPIPE (status 141,
  // no message): which of the two comes first, the read that sees the end
  // of the connection or the next write, is chance.
  std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// The CARDINAL or WINDOW values of a property of the root (at most `count`).
int root_longs(const char* name, Atom type, long* out, int count) {
  Atom atom = XInternAtom(ui.display, name, True);
  if (atom == None) return 0;
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  int n = 0;
  if (XGetWindowProperty(ui.display, DefaultRootWindow(ui.display), atom, 0, count, False, type,
                         &actual, &format, &items, &after, &data) == Success &&
      data && format == 32 && actual == type) {
    const long* values = reinterpret_cast<const long*>(data);
    for (; n < count && n < static_cast<int>(items); ++n) out[n] = values[n];
  }
  if (data) XFree(data);
  return n;
}

}  // namespace

WorkArea work_area() {
  long v[4];
  if (root_longs("_NET_WORKAREA", XA_CARDINAL, v, 4) == 4 && v[2] > 0 && v[3] > 0)
    return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
            static_cast<int>(v[3])};
  return {0, 0, ui.screen_width, ui.screen_height};
}

bool window_manager_running() {
  long w = 0;
  return root_longs("_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &w, 1) == 1 && w != 0;
}

void set_window_title(Window window, const std::string& title) {
  Display* d = ui.display;
  const std::string text = valid_utf8(title);
  char* list[] = {const_cast<char*>(text.c_str())};
  XTextProperty property{};
  if (Xutf8TextListToTextProperty(d, list, 1, XStdICCTextStyle, &property) >= Success) {
    XSetWMName(d, window, &property);
    XSetWMIconName(d, window, &property);
    XFree(property.value);
  }
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    XChangeProperty(d, window, XInternAtom(d, name, False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
}
