// play_to_end: presses Play in a running vistrel through XTest and waits
// until the player has paused at the end of its stream (Pause and Play
// greyed), then prints the control window's id. Used by ./run on a virtual
// server; not part of the player.
//
//   play_to_end [-timeout SECONDS] [-time] [-size WxH]
//                                       (DISPLAY names the server)
//                                       -time: prints instead the seconds from
//                                       the release of Play to the end state,
//                                       watched every 2 ms (bench/show)
//                                       -size: first resizes the control
//                                       window to W x H (the picture is then
//                                       fitted to its video area) and waits
//                                       for the buttons at its new bottom
//   play_to_end -seek KEY,KEY,...       with the player paused on its first
//                                       picture, presses each key (keysym
//                                       names: Right, Up, Left, Down) in turn
//                                       and prints "KEY SECONDS" from the
//                                       press to the first change of the video
//                                       window, watched every millisecond
//                                       (bench/seek)
//     -sound                            stdin is the sound server's
//                                       recording (raw 16-bit mono at 44100
//                                       Hz, as parec writes it): each line
//                                       adds "on SECONDS" ("off SECONDS")
//                                       from the press to the first loud
//                                       sample (the first 20 ms of silence)
//                                       when the sound was silent (loud)
//                                       before it, "-" for none within 10 s;
//                                       a key pressed while the picture moves
//                                       gets "-" for its picture
//     -name TEXT                        the window titled TEXT or "... -
//                                       TEXT" is another player's, and its
//                                       video is the window itself
//   play_to_end -quit [-play]           prints "window SECONDS" from its start
//                                       to the control window drawn (-1: none
//                                       within the timeout); with -play then
//                                       presses Play; a second later clicks
//                                       Quit and prints "quit SECONDS" from
//                                       the click to the window's end (-1:
//                                       still there after the timeout)
//                                       (bench/stall)
//   play_to_end -visual                 prints "8" when the default screen has
//                                       an 8-bit PseudoColor or GrayScale
//                                       visual, else "24" for a TrueColor
//                                       visual of depth 24 or more, "16" for
//                                       one of depth 15 or 16, else "none"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/icons.h"
#include "player/layout.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The player's title is "NAME - vistrel" (or the program's word alone).
bool titled(const char* title, const char* name) {
  const std::size_t t = std::strlen(title), n = std::strlen(name);
  return std::strcmp(title, name) == 0 ||
         (t > n + 3 && std::strcmp(title + t - n, name) == 0 && std::strncmp(title + t - n - 3, " - ", 3) == 0);
}

Window find_named(Display* d, Window w, const char* name) {
  char* text = nullptr;
  if (XFetchName(d, w, &text) && text) {
    bool hit = titled(text, name);
    XFree(text);
    if (hit) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find_named(d, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

struct Layout {
  int width, height, bw;
  int x(int i) const { return control_button_x(i, bw); }
  int y() const { return height - 30; }
};

// An icon drawn whole in the window's foreground ink is a sensitive button.
bool sensitive(Display* d, Window w, const Layout& l, int i) {
  int px = l.x(i) + (l.bw - (ICON_WIDTH - 1)) / 2, py = l.y() + (24 - (ICON_HEIGHT - 1)) / 2;
  XImage* img = XGetImage(d, w, px, py, ICON_WIDTH, ICON_HEIGHT, AllPlanes, ZPixmap);
  if (!img) return false;
  // The ink is the colour of the icon's first set pixel in a sensitive
  // drawing; count pixels equal to the most common colour under set bits.
  int set = 0, same = 0;
  unsigned long ink = 0;
  bool have_ink = false;
  for (int y = 0; y < ICON_HEIGHT; ++y)
    for (int x = 0; x < ICON_WIDTH; ++x) {
      if (!icon_pixel(control_icon(i), x, y)) continue;
      unsigned long p = XGetPixel(img, x, y);
      if (!have_ink) ink = p, have_ink = true;
      ++set;
      same += (p == ink);
    }
  XDestroyImage(img);
  return set > 0 && same == set;
}

void click(Display* d, Window w, int x, int y) {
  int rx, ry;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
  // XTest motion does not change screens on Xvfb; a warp to this screen's
  // root does (the pointer may be on another screen of the server).
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, rx, ry);
  XTestFakeMotionEvent(d, -1, rx, ry, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XFlush(d);
  usleep(150000);
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
}

// The control window's largest child: the video window.
Window video_window(Display* d, Window w) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window best = 0;
  long best_area = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && long(a.width) * a.height > best_area) {
        best_area = long(a.width) * a.height;
        best = children[i];
      }
    }
    if (children) XFree(children);
  }
  return best;
}

std::string window_bytes(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return "";
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return "";
  std::string bytes(img->data, size_t(img->bytes_per_line) * img->height);
  XDestroyImage(img);
  return bytes;
}

// The seconds until `happened` holds, looked at every millisecond; -1 when
// it did not within `timeout` seconds.
template <typename Condition>
double seconds_until(Condition happened, double timeout) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (t > timeout) return -1;
    if (happened()) return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usleep(1000);
  }
}

// A window that goes while the tree is walked: not an error here.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The recording on standard input, read by a thread of its own as it
// comes. A sample's time is the time it was heard: the recording arrives in
// real time, so every sample lies 1/RATE after the one before, and the
// chunk that came with the least delay after its last sample places them
// all (the recorder's own latency stays in the figures).
struct Recording {
  static constexpr double RATE = 44100;
  static constexpr int LOUD = 1000;
  std::mutex lock;
  std::vector<int16_t> samples;
  double base = 1e300;  // seconds since `start` of sample 0
  Clock::time_point start = Clock::now();
  std::thread reader;

  void begin() {
    reader = std::thread([this] {
      int16_t chunk[512];
      for (;;) {
        const ssize_t n = read(0, chunk, sizeof chunk);
        if (n <= 0) return;
        const double now = since(start);
        std::lock_guard<std::mutex> hold(lock);
        samples.insert(samples.end(), chunk, chunk + n / 2);
        base = std::min(base, now - static_cast<double>(samples.size()) / RATE);
      }
    });
    reader.detach();
  }
  // In `seconds` the time after `t` of the first loud sample (beyond 1000,
  // a thirty-second of full scale) at or after it when `loud`, or of the
  // first of 20 ms without one otherwise (a few ms before `t` at most: the
  // server hands the recorder its blocks as it mixes them); false when the
  // recording holds none yet.
  bool change_after(Clock::time_point t, bool loud, double& seconds) {
    std::lock_guard<std::mutex> hold(lock);
    if (samples.empty()) return false;
    const double at = std::chrono::duration<double>(t - start).count();
    const long first = std::max(0L, static_cast<long>((at - base) * RATE));
    const long span = static_cast<long>(0.020 * RATE);
    long quiet = 0;
    for (long i = first; i < static_cast<long>(samples.size()); ++i) {
      const bool big = std::abs(samples[i]) > LOUD;
      if (loud && big) {
        seconds = base + static_cast<double>(i) / RATE - at;
        return true;
      }
      quiet = big ? 0 : quiet + 1;
      if (!loud && quiet == span) {
        seconds = base + static_cast<double>(i + 1 - span) / RATE - at;
        return true;
      }
    }
    return false;
  }
  // Whether the recording has come up to `t`.
  bool reached(Clock::time_point t) {
    std::lock_guard<std::mutex> hold(lock);
    return !samples.empty() && base + static_cast<double>(samples.size()) / RATE >= std::chrono::duration<double>(t - start).count();
  }
  // Whether the 20 ms that end 30 ms before `t` held a loud sample (the
  // server may hand the recorder what a press at `t` caused a little
  // before `t`).
  bool loud_before(Clock::time_point t) {
    std::lock_guard<std::mutex> hold(lock);
    const double at = std::chrono::duration<double>(t - start).count() - 0.030;
    const long end = std::min(static_cast<long>(samples.size()), static_cast<long>((at - base) * RATE));
    for (long i = std::max(0L, end - static_cast<long>(0.020 * RATE)); i < end; ++i)
      if (std::abs(samples[i]) > LOUD) return true;
    return false;
  }
};

// -seek: each key's time from its press to the video window's change (and
// with `sound`, to the change of the sound).
int time_seeks(Display* d, Window w, Window video, const std::string& keys, double timeout, Recording* sound) {
  if (!video) return 1;
  int rx, ry;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 5, 5, &rx, &ry, &child);
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, rx, ry);  // keys go under the pointer
  XSync(d, False);
  // The recorder may take a second or two to start.
  const auto asked = Clock::now();
  while (sound && !sound->reached(asked) && since(asked) < timeout) usleep(10000);
  size_t from = 0;
  while (from <= keys.size()) {
    const size_t comma = keys.find(',', from);
    const std::string name = keys.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? keys.size() + 1 : comma + 1;
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
    if (!code) {
      std::fprintf(stderr, "play_to_end: no key %s\n", name.c_str());
      return 2;
    }
    usleep(300000);  // settled on the picture before
    std::string before = window_bytes(d, video);
    usleep(200000);
    const std::string still = window_bytes(d, video);
    const bool moving = still != before;  // playing: no picture change to time
    before = still;
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
    const auto pressed = Clock::now();
    // The sound before the press, once the recording has come up to it.
    while (sound && !sound->reached(pressed) && since(pressed) < 1) usleep(1000);
    const bool was_loud = sound && sound->loud_before(pressed);
    double took = -1, heard = 0;
    bool changed = false;
    bool seen = moving;
    for (;;) {
      const double t = since(pressed);
      if (t > timeout) break;
      if (!seen && window_bytes(d, video) != before) {
        took = since(pressed);
        seen = true;
      }
      if (sound && !changed) changed = sound->change_after(pressed, !was_loud, heard);
      if (seen && (!sound || changed)) break;
      usleep(1000);
    }
    if (moving)
      std::printf("%s -", name.c_str());
    else
      std::printf("%s %.4f", name.c_str(), took);
    if (sound) {
      if (changed)
        std::printf(" %s %.4f", was_loud ? "off" : "on", heard);
      else
        std::printf(" -");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

// -quit: the window's end after a click on Quit.
int time_quit(Display* d, Window w, const Layout& l, bool play, double timeout) {
  if (play) {
    click(d, w, l.x(5) + l.bw / 2, l.y() + 12);
    XSync(d, False);
  }
  usleep(1000000);
  click(d, w, l.x(0) + l.bw / 2, l.y() + 12);
  XSync(d, False);
  XSetErrorHandler(ignore_errors);
  const double took = seconds_until([&] { return !find_named(d, DefaultRootWindow(d), "vistrel"); }, timeout);
  std::printf("quit %.4f\n", took);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double timeout = 60;
  bool timed = false, sound = false, quit = false, play = false;
  std::string seeks, name = "vistrel";
  int want_width = 0, want_height = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-size") == 0 && i + 1 < argc &&
        std::sscanf(argv[++i], "%dx%d", &want_width, &want_height) != 2) {
      std::fprintf(stderr, "play_to_end: -size WxH\n");
      return 2;
    }
    if (std::strcmp(argv[i], "-seek") == 0 && i + 1 < argc) seeks = argv[++i];
    if (std::strcmp(argv[i], "-name") == 0 && i + 1 < argc) name = argv[++i];
    if (std::strcmp(argv[i], "-sound") == 0) sound = true;
    if (std::strcmp(argv[i], "-timeout") == 0 && i + 1 < argc) timeout = std::atof(argv[++i]);
    if (std::strcmp(argv[i], "-time") == 0) timed = true;
    if (std::strcmp(argv[i], "-quit") == 0) quit = true;
    if (std::strcmp(argv[i], "-play") == 0) play = true;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "play_to_end: cannot open display\n");
    return 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "-visual") == 0) {
    XVisualInfo info;
    int screen = DefaultScreen(d);
    if (XMatchVisualInfo(d, screen, 8, PseudoColor, &info) ||
        XMatchVisualInfo(d, screen, 8, GrayScale, &info))
      std::puts("8");
    else if (XMatchVisualInfo(d, screen, 24, TrueColor, &info) ||
             XMatchVisualInfo(d, screen, 32, TrueColor, &info))
      std::puts("24");
    else if (XMatchVisualInfo(d, screen, 16, TrueColor, &info) ||
             XMatchVisualInfo(d, screen, 15, TrueColor, &info))
      std::puts("16");
    else
      std::puts("none");
    return 0;
  }
  // Never freed: its reader thread reads on until the process ends.
  Recording& recording = *new Recording;
  if (sound) recording.begin();
  const auto start = Clock::now();
  auto elapsed = [&] { return since(start); };
  Window w = 0;
  Layout l{};
  if (name != "vistrel") {
    // Another player: its window, viewable, is the video.
    while (elapsed() < timeout) {
      w = find_named(d, DefaultRootWindow(d), name.c_str());
      XWindowAttributes a;
      if (w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) break;
      w = 0;
      usleep(50000);
    }
    if (!w) {
      std::fprintf(stderr, "play_to_end: no window named %s\n", name.c_str());
      return 1;
    }
    usleep(1000000);  // its first picture drawn
    return time_seeks(d, w, w, seeks, 10, sound ? &recording : nullptr);
  }
  // Wait for the window and for its first drawing (Play sensitive).
  while (elapsed() < timeout) {
    if (!w) w = find_named(d, DefaultRootWindow(d), name.c_str());
    if (w) {
      XWindowAttributes a;
      XGetWindowAttributes(d, w, &a);
      l = {a.width, a.height, (a.width - 50) / 9};
      if (a.map_state == IsViewable && sensitive(d, w, l, 5)) break;
    }
    usleep(50000);
  }
  if (quit) {
    const bool ready = w && sensitive(d, w, l, 5);
    std::printf("window %.4f\n", ready ? elapsed() : -1.0);
    std::fflush(stdout);
    return ready ? time_quit(d, w, l, play, timeout) : 0;
  }
  if (!w || !sensitive(d, w, l, 5)) {
    std::fprintf(stderr, "play_to_end: no vistrel window ready\n");
    return 1;
  }
  if (want_width > 0 && want_height > 0) {
    XResizeWindow(d, w, static_cast<unsigned>(want_width), static_cast<unsigned>(want_height));
    XSync(d, False);
    bool resized = false;
    while (!resized && elapsed() < timeout) {
      usleep(50000);
      XWindowAttributes a;
      XGetWindowAttributes(d, w, &a);
      l = {a.width, a.height, (a.width - 50) / 9};
      resized = a.width == want_width && a.height == want_height && sensitive(d, w, l, 5);
    }
    if (!resized) {
      std::fprintf(stderr, "play_to_end: the window did not take %dx%d\n", want_width, want_height);
      return 1;
    }
  }
  if (!seeks.empty()) return time_seeks(d, w, video_window(d, w), seeks, 10, sound ? &recording : nullptr);
  click(d, w, l.x(5) + l.bw / 2, l.y() + 12);
  XSync(d, False);
  const auto released = Clock::now();
  // Playing greys Play; the end greys Pause and Play together.
  while (elapsed() < timeout) {
    if (!sensitive(d, w, l, 4) && !sensitive(d, w, l, 5) && !sensitive(d, w, l, 6)) {
      if (timed)
        std::printf("%.4f\n", since(released));
      else
        std::printf("0x%lx\n", w);
      return 0;
    }
    usleep(timed ? 2000 : 50000);
  }
  std::fprintf(stderr, "play_to_end: the player did not reach the end in time\n");
  return 1;
}
