#include "x11_driver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace x11 {

// Builds a display name from the first word of the file: ":99" and screen 1 give ":99.1". On
// failure the empty string tells Connection not to try.
std::string test_display(int screen) {
  std::ifstream in(X11_DISPLAY_FILE);
  std::string name;
  if (!(in >> name) || name.empty() || name[0] != ':') {
    ADD_FAILURE() << "no test X server: " << X11_DISPLAY_FILE
                  << " is missing (run the test through ctest, fixture xvfb)";
    return "";
  }
  return name + "." + std::to_string(screen);
}

Connection::Connection(const std::string& display_name) {
  // An empty name means that test_display has already reported the failure, so nothing is added
  // here.
  if (display_name.empty()) return;
  display_ = XOpenDisplay(display_name.c_str());
  if (!display_) ADD_FAILURE() << "cannot open " << display_name;
}

Connection::~Connection() {
  if (!display_) return;
  // A test that failed while holding button 1 must not leave it held for the next.
  Window root_return, child;
  int rx, ry, wx, wy;
  unsigned int mask = 0;
  // XQueryPointer answers True only for the screen the pointer is on, so the search stops there
  // with that screen's button state in mask.
  for (int s = 0; s < ScreenCount(display_); s++)
    if (XQueryPointer(display_, RootWindow(display_, s), &root_return, &child, &rx, &ry, &wx, &wy,
                      &mask))
      break;
  if (mask & Button1Mask) release_button1(display_);
  XCloseDisplay(display_);
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. It
// may run many times and must bear repeating; the wait can overrun by one 5 ms sleep plus the time
// of one test.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// ---- finding windows ----

std::string window_name(Display* d, Window w) {
  // In UTF-8 whatever its encoding (STRING, COMPOUND_TEXT, UTF8_STRING).
  std::string result;
  XTextProperty text{};
  if (!XGetWMName(d, w, &text) || !text.value) return result;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && count > 0 && list) {
    result = list[0];
    XFreeStringList(list);
  } else {
    result.assign(reinterpret_cast<const char*>(text.value), text.nitems);
  }
  XFree(text.value);
  return result;
}

// Children come in stacking order, bottom first. A failed query and a window without children both
// give an empty list.
std::vector<Window> children_of(Display* d, Window parent) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(d, parent, &root, &up, &children, &count)) {
    result.assign(children, children + count);
    if (children) XFree(children);
  }
  return result;
}

namespace {

// Windows can vanish between listing and asking; such errors are expected.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The window's attributes; false (and no X error for the test's handler)
// when the window is gone: a program may destroy its window, or end, at any
// moment between a test's requests. Errors of earlier requests still reach
// the handler in force.
bool attributes_of(Display* d, Window w, XWindowAttributes* a) {
  // Delivers the errors of earlier requests to the handler in force before it is swapped; the
  // second sync below collects this request's own error before the old handler returns. The
  // handler is one per process, not per connection.
  XSync(d, False);
  auto old = XSetErrorHandler(ignore_errors);
  Status got = XGetWindowAttributes(d, w, a);
  XSync(d, False);
  XSetErrorHandler(old);
  return got != 0;
}

// The programs' titles are "NAME - program": such a title also answers to
// the program's word.
bool names(const std::string& title, const std::string& name) {
  const std::string tail = " - " + name;
  return title == name ||
         (title.size() > tail.size() && title.compare(title.size() - tail.size(), tail.size(), tail) == 0);
}

Window search_by_name(Display* d, Window w, const std::string& name) {
  if (names(window_name(d, w), name)) return w;
  for (Window child : children_of(d, w))
    if (Window found = search_by_name(d, child, name)) return found;
  return 0;
}

}  // namespace

Window find_window_by_name(Display* d, const std::string& name) {
  // One swap covers the whole walk, since any window in the tree may go while it is visited. Only
  // the default screen of the connection is searched.
  auto old = XSetErrorHandler(ignore_errors);
  Window found = search_by_name(d, DefaultRootWindow(d), name);
  XSync(d, False);
  XSetErrorHandler(old);
  return found;
}

bool viewable(Display* d, Window w) {
  XWindowAttributes a;
  // IsViewable also requires every ancestor to be mapped, so a mapped child of an unmapped window
  // does not count.
  return w && attributes_of(d, w, &a) && a.map_state == IsViewable;
}

Window wait_for_window(Display* d, const std::string& name, std::chrono::milliseconds timeout) {
  Window found = 0;
  wait_until([&] { return viewable(d, found = find_window_by_name(d, name)); }, timeout);
  // After a timeout this is whatever the last look found: 0, or a window that exists but is not
  // viewable yet.
  return found;
}

Geometry geometry_of(Display* d, Window w) {
  Geometry g;
  XWindowAttributes a;
  // A window a program destroys (a dialog closing) may go between listing
  // and asking: that gives the empty geometry, not an error.
  if (attributes_of(d, w, &a)) {
    g.x = a.x;
    g.y = a.y;
    g.width = a.width;
    g.height = a.height;
    g.border = a.border_width;
  }
  return g;
}

void root_position(Display* d, Window w, int* x, int* y) {
  Window child;
  XWindowAttributes a;
  *x = *y = 0;
  if (!attributes_of(d, w, &a)) {
    ADD_FAILURE() << "no position of window 0x" << std::hex << w << std::dec << ": it is gone";
    return;
  }
  // Translates the window's inner origin, inside its border, to the root of its own screen, which
  // need not be the default one.
  XTranslateCoordinates(d, w, RootWindowOfScreen(a.screen), 0, 0, x, y, &child);
}

// The size must match exactly; a negative x or y matches any position. The position compared is
// relative to the parent, and the lowest matching child in the stacking order is returned.
Window find_child(Display* d, Window parent, int width, int height, int x, int y) {
  for (Window child : children_of(d, parent)) {
    Geometry g = geometry_of(d, child);
    if (g.width == width && g.height == height && (x < 0 || g.x == x) && (y < 0 || g.y == y))
      return child;
  }
  return 0;
}

Window wait_for_child(Display* d, Window parent, int width, int height, int x, int y,
                      std::chrono::milliseconds timeout) {
  Window found = 0;
  wait_until([&] { return viewable(d, found = find_child(d, parent, width, height, x, y)); },
             timeout);
  // Asked once more because the last child found may never have become viewable: unlike
  // wait_for_window, this returns 0 then.
  return viewable(d, found) ? found : 0;
}

// ---- input ----

bool move_pointer(Display* d, Window w, int x, int y) {
  XWindowAttributes a;
  if (!attributes_of(d, w, &a)) {
    ADD_FAILURE() << "cannot move the pointer into window 0x" << std::hex << w << std::dec
                  << ": it is gone";
    return false;
  }
  Window root = RootWindowOfScreen(a.screen), child;
  int rx = 0, ry = 0;
  XTranslateCoordinates(d, w, root, x, y, &rx, &ry, &child);
  // XTest motion does not change screens on Xvfb; a warp to the window's
  // root does, then the fake motion moves on the current screen.
  XWarpPointer(d, None, root, 0, 0, 0, 0, rx, ry);
  // Screen -1 means the one the pointer is on, which the warp has just set. CurrentTime is 0 and
  // stands for no delay here.
  XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
  XSync(d, False);
  return true;
}

// Presses wherever the pointer is, so the pointer must be moved first. The button stays down until
// release_button1 is called or the Connection is destroyed.
void press_button1(Display* d) {
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
}

void release_button1(Display* d) {
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

void click(Display* d, Window w, int x, int y) {
  if (!move_pointer(d, w, x, y)) return;  // no press where the window was
  press_button1(d);
  // Holds the button long enough for a program that polls the pointer to see it down.
  std::this_thread::sleep_for(50ms);
  release_button1(d);
  // A program that polls the pointer while a button is held must see the
  // release before the next press (no hand clicks twice within microseconds).
  std::this_thread::sleep_for(50ms);
}

void press_key(Display* d, unsigned long keysym) { press_key(d, keysym, NoSymbol); }

void press_key(Display* d, unsigned long keysym, unsigned long modifier) {
  KeyCode code = XKeysymToKeycode(d, keysym);
  KeyCode held = modifier == NoSymbol ? 0 : XKeysymToKeycode(d, modifier);
  if (code == 0 || (modifier != NoSymbol && held == 0)) {
    ADD_FAILURE() << "no key code for keysym " << (code == 0 ? keysym : modifier);
    return;
  }
  if (held) XTestFakeKeyEvent(d, held, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (held) XTestFakeKeyEvent(d, held, False, CurrentTime);
  XSync(d, False);
}

// ---- reading the screen ----

std::string to_string(const Rgb& c) {
  // Leaves room for the marker colour: each -1 prints as eight hex digits, 25 characters in all
  // with the '#'.
  char text[32];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

namespace {

Colormap colormap_of(Display* d, Window w) {
  XWindowAttributes a;
  if (attributes_of(d, w, &a) && a.colormap) return a.colormap;
  return DefaultColormap(d, DefaultScreen(d));
}

// Each distinct pixel value is asked for once: a picture of a few hundred
// colours costs one small request, not one entry per pixel.
std::vector<Rgb> pixels_to_rgb(Display* d, Colormap map, const std::vector<unsigned long>& px) {
  std::vector<unsigned long> distinct(px);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Stays parallel to the sorted distinct list, so a position found in one is valid in the other.
  std::vector<XColor> colours(distinct.size());
  for (size_t i = 0; i < distinct.size(); i++) colours[i].pixel = distinct[i];
  if (!colours.empty()) XQueryColors(d, map, colours.data(), static_cast<int>(colours.size()));
  std::vector<Rgb> result(px.size());
  size_t last = 0;  // neighbouring pixels are mostly alike
  for (size_t i = 0; i < px.size(); i++) {
    // The search always finds an exact match, since distinct was made from these very pixels. For
    // an empty picture the loop does not run and colours[0] is never touched.
    if (colours[last].pixel != px[i])
      last = std::lower_bound(distinct.begin(), distinct.end(), px[i]) - distinct.begin();
    // X colour parts have 16 bits; the upper eight are kept, so 0xCDCD becomes 0xCD, or 205.
    result[i] = {colours[last].red >> 8, colours[last].green >> 8, colours[last].blue >> 8};
  }
  return result;
}

}  // namespace

// Returns the pixels row by row, so (col, row) is at row * width + col. It works on pixmaps as
// well as windows, but a window must be viewable and the rectangle must lie inside it, or the
// server answers with an error.
std::vector<unsigned long> image_pixels(Display* d, Window w, int x, int y, int width,
                                        int height) {
  std::vector<unsigned long> result;
  XSync(d, False);
  XImage* image = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) {
    ADD_FAILURE() << "XGetImage failed";
    return result;
  }
  result.reserve(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; row++)
    for (int col = 0; col < width; col++) result.push_back(XGetPixel(image, col, row));
  XDestroyImage(image);
  return result;
}

std::vector<Rgb> image_rgb(Display* d, Window w, int x, int y, int width, int height) {
  return pixels_to_rgb(d, colormap_of(d, w), image_pixels(d, w, x, y, width, height));
}

std::vector<unsigned long> cursor_image(Display* d) {
  std::vector<unsigned long> image;
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return image;
  // Four numbers come first, then the pixels row by row: pixel (x, y) is at 4 + y * width + x.
  image = {c->width, c->height, c->xhot, c->yhot};
  image.insert(image.end(), c->pixels, c->pixels + c->width * c->height);
  XFree(c);
  return image;
}

Rgb pixel_rgb(Display* d, Window w, int x, int y) {
  auto one = image_rgb(d, w, x, y, 1, 1);
  // No real colour has negative parts, so the marker never equals an expected one.
  return one.empty() ? Rgb{-1, -1, -1} : one[0];
}

bool shows_text(Display* d, Window w, int x, int baseline, const std::string& text,
                const std::string& font_name, const Rgb& fg, const Rgb& bg) {
  return shows_text(d, w, x, baseline, {TextRun{font_name, text}}, fg, bg);
}

std::string two_byte_text(const std::u32string& characters) {
  std::string bytes;
  for (char32_t c : characters) {
    bytes += static_cast<char>((c >> 8) & 0xff);
    bytes += static_cast<char>(c & 0xff);
  }
  return bytes;
}

namespace {

int run_width(XFontStruct* font, const TextRun& run) {
  const int length = static_cast<int>(run.text.size());
  return run.wide ? XTextWidth16(font, reinterpret_cast<const XChar2b*>(run.text.data()), length / 2)
                  : XTextWidth(font, run.text.data(), length);
}

}  // namespace

int text_runs_width(Display* d, const std::vector<TextRun>& runs) {
  int width = 0;
  for (const TextRun& run : runs) {
    XFontStruct* font = XLoadQueryFont(d, run.font_name.c_str());
    if (!font) return -1;
    width += run_width(font, run);
    XFreeFont(d, font);
  }
  return width;
}

bool shows_text(Display* d, Window w, int x, int baseline, const std::vector<TextRun>& runs,
                const Rgb& fg, const Rgb& bg) {
  std::vector<XFontStruct*> fonts;
  int full_width = 0, ascent = 0, descent = 0;
  bool loaded = true;
  for (const TextRun& run : runs) {
    XFontStruct* font = XLoadQueryFont(d, run.font_name.c_str());
    if (!font) {
      ADD_FAILURE() << "no font " << run.font_name;
      loaded = false;
      break;
    }
    fonts.push_back(font);
    full_width += run_width(font, run);
    ascent = std::max(ascent, font->ascent);
    descent = std::max(descent, font->descent);
  }
  const int top = baseline - ascent;
  Geometry g = geometry_of(d, w);
  const int width = std::min(full_width, g.width - x);
  const int height = std::min(ascent + descent, g.height - top);
  bool same = loaded && width > 0 && height > 0;
  if (same) {
    // The text's mask, drawn by the test itself into a one-bit pixmap.
    Pixmap p = XCreatePixmap(d, DefaultRootWindow(d), full_width, height, 1);
    GC gc = XCreateGC(d, p, 0, nullptr);
    XSetForeground(d, gc, 0);
    XFillRectangle(d, p, gc, 0, 0, full_width, height);
    XSetForeground(d, gc, 1);
    int pen = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::string& text = runs[i].text;
      const int length = static_cast<int>(text.size());
      XSetFont(d, gc, fonts[i]->fid);
      if (runs[i].wide)
        XDrawString16(d, p, gc, pen, ascent, reinterpret_cast<const XChar2b*>(text.data()),
                      length / 2);
      else
        XDrawString(d, p, gc, pen, ascent, text.data(), length);
      pen += run_width(fonts[i], runs[i]);
    }
    std::vector<unsigned long> mask = image_pixels(d, p, 0, 0, width, height);
    XFreeGC(d, gc);
    XFreePixmap(d, p);
    std::vector<Rgb> shown = image_rgb(d, w, x, top, width, height);
    same = shown.size() == mask.size();
    for (size_t i = 0; same && i < mask.size(); i++) same = shown[i] == (mask[i] ? fg : bg);
  }
  for (XFontStruct* font : fonts) XFreeFont(d, font);
  return same;
}

Rgb rgb_of(Display* d, const std::string& colour_name) {
  XColor exact, screen;
  Colormap map = DefaultColormap(d, DefaultScreen(d));
  if (!XLookupColor(d, map, colour_name.c_str(), &exact, &screen)) {
    ADD_FAILURE() << "unknown colour " << colour_name;
    return {-1, -1, -1};
  }
  // Takes the colour the screen can really show, not the exact one from the database, since the
  // result is compared with pixels read back.
  return {screen.red >> 8, screen.green >> 8, screen.blue >> 8};
}

Rgb rgb_of_pixel(Display* d, unsigned long pixel) {
  return pixels_to_rgb(d, DefaultColormap(d, DefaultScreen(d)), {pixel})[0];
}

// ---- private servers ----

PrivateServer::PrivateServer(const std::vector<std::string>& options, Reset reset,
                             Screens screens) {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::string fontpath;
  for (const char* dir : {"misc", "75dpi", "100dpi"}) {
    std::string p = std::string("/usr/share/fonts/X11/") + dir;
    struct stat st;
    if (stat(p.c_str(), &st) == 0) fontpath += (fontpath.empty() ? "" : ",") + p;
  }
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that dies
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number itself and writes it to the pipe,
    // followed by a newline, once it is ready. Screen 0 is 8 bits deep; the two optional screens
    // are 24 and 16.
    std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp",
                                      "-fp", fontpath, "-screen", "0", "1024x768x8"};
    if (screens == Screens::three)
      words.insert(words.end(), {"-screen", "1", "1024x768x24", "-screen", "2", "1024x768x16"});
    if (reset == Reset::never) words.push_back("-noreset");
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here on.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    // _exit leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    _exit(127);
  }
  // With the parent's copy closed, a server that dies early ends the read below at once instead of
  // using up the 10-second wait.
  close(fds[1]);
  std::string text;
  pollfd p{fds[0], POLLIN, 0};
  while (text.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') number_ = std::atoi(text.c_str());
  if (number_ < 0) ADD_FAILURE() << "Xvfb did not start";
}

PrivateServer::~PrivateServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    // Up to 300 looks 10 ms apart give the server about 3 seconds to end by itself before it is
    // killed.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string PrivateServer::display(int screen) const {
  if (number_ < 0) return "";
  return ":" + std::to_string(number_) + "." + std::to_string(screen);
}

bool PrivateServer::alive() {
  // waitpid gives 0 only while the server runs. A server that has ended is reaped by this call,
  // and later calls get an error, which also reads as not alive.
  return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

bool PrivateServer::survived_reset(std::chrono::milliseconds timeout) {
  bool reset = false;
  // Each look is a client of its own that leaves at once, so the server can
  // still reset after a look that came too early.
  wait_until([&] {
    // A dead server will never reset, so waiting ends here, and the final check turns it into
    // false.
    if (!alive()) return true;
    Display* d = XOpenDisplay(display(0).c_str());
    if (!d) return false;  // refused while it resets
    // A reset forgets the atoms clients have made, so the mark's absence shows that one has taken
    // place. Passing True only looks the atom up; creating it would spoil the next look.
    reset = XInternAtom(d, generation_atom, True) == 0;
    XCloseDisplay(d);
    return reset;
  }, timeout);
  return reset && alive();
}

// ---- programs ----

Program::Program(const std::vector<std::string>& argv, const std::string& display_name,
                 const std::map<std::string, std::string>& extra_env,
                 const std::string& working_directory) {
  int fds[2];
  if (argv.empty() || pipe(fds) != 0) {
    ADD_FAILURE() << "cannot start program";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    setenv("DISPLAY", display_name.c_str(), 1);
    // Standard error is a pipe here, which the player takes for a start by
    // a desktop: its failures would wait in the Error box for Ok. Tests of
    // the box turn it on again ({"VISTREL_ERROR_BOX", "on"}).
    setenv("VISTREL_ERROR_BOX", "off", 1);
    for (const auto& [key, value] : extra_env) setenv(key.c_str(), value.c_str(), 1);
    if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  close(fds[1]);
  stderr_fd_ = fds[0];
  fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
  if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

Program::~Program() {
  if (pid_ > 0 && !reaped_) stop();
  if (stderr_fd_ >= 0) close(stderr_fd_);
}

void Program::drain(bool block) {
  if (stderr_fd_ < 0) return;
  char buffer[4096];
  for (;;) {
    if (block) {
      pollfd p{stderr_fd_, POLLIN, 0};
      // The limit matters once the program has ended: a child it left behind may still hold the
      // pipe open, and the end of the stream would then never come.
      if (poll(&p, 1, 200) <= 0) return;
    }
    ssize_t n = read(stderr_fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    stderr_.append(buffer, static_cast<size_t>(n));
  }
}

bool Program::running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    // A death by signal is reported as shells do: SIGTERM, 15, gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    drain(true);
    return false;
  }
  // Reading on every look also keeps the pipe from filling up, which would block a program that
  // writes much.
  drain(false);
  return true;
}

// Returns -1 both for a program that never started and for one still running at the timeout; the
// latter is left running.
int Program::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  wait_until([&] { return !running(); }, timeout);
  return reaped_ ? status_ : -1;
}

void Program::stop() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGTERM);
  if (wait_exit(2000ms) < 0) {
    kill(pid_, SIGKILL);
    wait_exit(2000ms);
  }
}

const std::string& Program::stderr_text() {
  drain(false);
  return stderr_;
}

bool status_ignores(const std::string& proc_status, int signal) {
  // The leading newline ties the match to the start of a line.
  const std::string field = "\nSigIgn:";
  const size_t at = proc_status.find(field);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no SigIgn line in the process status";
    return false;
  }
  const unsigned long long mask = std::strtoull(proc_status.c_str() + at + field.size(), nullptr, 16);
  // Signal n is bit n - 1 of the hexadecimal mask: for SIGINT, 2, a mask ending in 2 means
  // ignored.
  return (mask >> (signal - 1)) & 1;
}

bool process_ignores(int pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return status_ignores(text, signal);
}

// ---- resources ----

namespace {

bool run_xrdb(const std::string& display, const std::string& operation, const std::string& text) {
  // The text is fed to xrdb's standard input, and -nocpp keeps it from being run through the C
  // preprocessor.
  std::string command = "xrdb -display '" + display + "' -nocpp -global " + operation;
  FILE* p = popen(command.c_str(), "w");
  if (!p) return false;
  std::fwrite(text.data(), 1, text.size(), p);
  return pclose(p) == 0;
}

}  // namespace

ServerResources::ServerResources(const std::string& display_name, const std::string& text)
    : display_(display_name) {
  if (!run_xrdb(display_, "-load", text)) ADD_FAILURE() << "xrdb -load failed";
}

// Removes the resources altogether; whatever was loaded before the constructor's -load is not
// brought back.
ServerResources::~ServerResources() { run_xrdb(display_, "-remove", ""); }

std::string write_resource_file(const std::string& text) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array. The file stays
  // after the return, and removing it is left to the caller.
  char path[] = "/tmp/x11-resources-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp failed";
    return "";
  }
  ssize_t written = write(fd, text.data(), text.size());
  close(fd);
  if (written != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "short write to " << path;
  return path;
}

}  // namespace x11
