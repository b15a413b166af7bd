// The picture on TrueColor screens: full colour by default, the video levels
// expanded to the screen's full range.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/scale.h"
#include "player/layout.h"
#include "player_harness.h"
#include "text_runs.h"

#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

using player_test::fixture;
using player_test::PrivateServer;
using player_test::Session;

namespace {

// Eight vertical bars of 44 pixels: black, white and the six colours of
// 100 % colour bars at video levels, as exact YCbCr values (ffmpeg's geq),
// coded at the finest quantiser so that the middle of each bar decodes to
// its values exactly.
struct Bar {
  const char* name;
  int y, cb, cr;
};
constexpr Bar bars[] = {{"black", 16, 128, 128},   {"white", 235, 128, 128},
                        {"yellow", 210, 16, 146},  {"cyan", 170, 166, 16},
                        {"green", 145, 54, 34},    {"magenta", 106, 202, 222},
                        {"red", 81, 90, 240},      {"blue", 41, 240, 110}};
constexpr int BAR_WIDTH = 44;

std::string bar_expression(int Bar::*value, int width) {
  std::string e = std::to_string(bars[7].*value);
  for (int i = 6; i >= 0; --i)
    e = "if(lt(X," + std::to_string((i + 1) * width) + ")," + std::to_string(bars[i].*value) +
        "," + e + ")";
  return e;
}

std::string make_bars_stream() {
  char dir[] = "/tmp/vistrel-bars-XXXXXX";
  if (!mkdtemp(dir)) return "";
  const std::string out = std::string(dir) + "/bars.m1v";
  const std::string cmd =
      "ffmpeg -loglevel error -y -f lavfi -i \"nullsrc=s=352x240:r=25,format=yuv420p,geq=lum='" +
      bar_expression(&Bar::y, BAR_WIDTH) + "':cb='" + bar_expression(&Bar::cb, BAR_WIDTH / 2) +
      "':cr='" + bar_expression(&Bar::cr, BAR_WIDTH / 2) +
      "'\" -frames:v 3 -c:v mpeg1video -q:v 1 -f mpeg1video " + out + " </dev/null";
  return std::system(cmd.c_str()) == 0 ? out : "";
}

// ITU-R BT.601 for video levels, in double precision, limited to 0..255.
std::vector<int> bt601_rgb(const Bar& b) {
  const double l = (b.y - 16) * 255.0 / 219.0;
  const double u = (b.cb - 128) * 255.0 / 224.0, w = (b.cr - 128) * 255.0 / 224.0;
  const double c[3] = {l + 1.402 * w, l - 0.344136 * u - 0.714136 * w, l + 1.772 * u};
  std::vector<int> out;
  for (double v : c) out.push_back(static_cast<int>(std::lround(std::fmin(255, std::fmax(0, v)))));
  return out;
}

int mask_shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}
int mask_bits(unsigned long mask) {
  mask >>= mask_shift(mask);
  int n = 0;
  while (mask & 1) mask >>= 1, ++n;
  return n;
}

// The channels of a raw pixel of `w`'s visual, each as the top bits its
// mask holds.
std::vector<int> pixel_channels(Display* d, Window w, unsigned long pixel, std::vector<int>* bits) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  const unsigned long masks[3] = {a.visual->red_mask, a.visual->green_mask, a.visual->blue_mask};
  std::vector<int> out;
  bits->clear();
  for (unsigned long m : masks) {
    out.push_back(static_cast<int>((pixel & m) >> mask_shift(m)));
    bits->push_back(mask_bits(m));
  }
  return out;
}

TEST(TrueColorDefault, FullColourWithTheVideoLevelsExpanded) {
  const std::string bars_path = make_bars_stream();
  ASSERT_FALSE(bars_path.empty()) << "ffmpeg could not make the bars";
  PrivateServer server;
  // The default on both TrueColor screens is full colour: the first picture
  // of ipb.m1v as the conversion renders it, then the bars against BT.601.
  auto color = player_test::shown_pictures(fixture("ipb.m1v"), "color");
  ASSERT_FALSE(color.empty());
  for (int screen : {1, 2}) {
    SCOPED_TRACE("screen " + std::to_string(screen));
    {
      Session s(server, screen, {"-geometry", "+0+0", fixture("ipb.m1v")}, 352, 240);
      ASSERT_NE(s.video, 0u) << s.program.stderr_text();
      ASSERT_TRUE(s.wait_shows_truecolor(color[0]));
      s.quit();
    }
    Session s(server, screen, {"-geometry", "+0+0", bars_path}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    std::string why;
    const bool shown = x11::wait_until([&] {
      for (int i = 0; i < 8; ++i) {
        const int x = i * BAR_WIDTH + BAR_WIDTH / 2, y = 120;
        const std::vector<unsigned long> px = x11::image_pixels(s.x, s.video, x, y, 1, 1);
        std::vector<int> bits;
        const std::vector<int> got = pixel_channels(s.x, s.video, px[0], &bits);
        const std::vector<int> want = bt601_rgb(bars[i]);
        for (int c = 0; c < 3; ++c)
          if (got[c] != want[c] >> (8 - bits[c])) {
            why = std::string(bars[i].name) + " channel " + std::to_string(c) + ": " +
                  std::to_string(got[c]) + " of " + std::to_string(bits[c]) + " bits, expected " +
                  std::to_string(want[c]) + " (8 bits)";
            return false;
          }
      }
      return true;
    });
    EXPECT_TRUE(shown) << why;
    s.quit();
  }
  std::filesystem::remove_all(std::filesystem::path(bars_path).parent_path());
}

TEST(TrueColorDefault, ApproximateKeepsTheFullRangeArithmetic) {
  // Y 16 shows as 16 and Y 235 as 235 under -approximate (the black and
  // white bars); the default shows 0 and 255.
  const std::string bars_path = make_bars_stream();
  ASSERT_FALSE(bars_path.empty());
  PrivateServer server;
  struct Case {
    std::vector<std::string> args;
    int black, white;
  } cases[] = {{{"-approximate"}, 16, 235}, {{}, 0, 255}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-geometry", "+0+0", bars_path});
    Session s(server, 1, args, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    const x11::Rgb black{c.black, c.black, c.black}, white{c.white, c.white, c.white};
    EXPECT_TRUE(x11::wait_until([&] {
      return x11::pixel_rgb(s.x, s.video, 22, 120) == black &&
             x11::pixel_rgb(s.x, s.video, 66, 120) == white;
    })) << x11::to_string(x11::pixel_rgb(s.x, s.video, 22, 120)) << " "
        << x11::to_string(x11::pixel_rgb(s.x, s.video, 66, 120));
    s.quit();
  }
  std::filesystem::remove_all(std::filesystem::path(bars_path).parent_path());
}

TEST(TrueColorDefault, EightBitScreenKeepsOrdered2) {
  auto ordered2 = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  ASSERT_FALSE(ordered2.empty());
  PrivateServer server;
  Session s(server, 0, {"-geometry", "+0+0", fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  EXPECT_TRUE(s.wait_shows(ordered2[0]));
  s.quit();
}

// ---- the shown size ----

// `full` (a picture as shown_pictures renders it) cut to its visible
// width x height and scaled as the display scales full colour.
RgbImage scaled_reference(const RgbImage& full, int width, int height, int to_width,
                          int to_height) {
  std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &full.rgb[(static_cast<std::size_t>(y) * full.width + x) * 3];
      words[static_cast<std::size_t>(y) * width + x] = p[0] | p[1] << 8 | p[2] << 16;
    }
  std::vector<std::uint32_t> out(static_cast<std::size_t>(to_width) * to_height);
  scale_words_bilinear(words.data(), width, width, height, out.data(), to_width, to_width,
                       to_height);
  RgbImage r{to_width, to_height, std::vector<std::uint8_t>(out.size() * 3)};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) r.rgb[3 * i + c] = static_cast<std::uint8_t>(out[i] >> (8 * c));
  return r;
}

// Each pixel of `full` as an n x n block.
RgbImage zoomed_reference(const RgbImage& full, int n) {
  RgbImage r{full.width * n, full.height * n,
             std::vector<std::uint8_t>(full.rgb.size() * static_cast<std::size_t>(n) * n)};
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      for (int c = 0; c < 3; ++c)
        r.rgb[(static_cast<std::size_t>(y) * r.width + x) * 3 + c] =
            full.rgb[(static_cast<std::size_t>(y / n) * full.width + x / n) * 3 + c];
  return r;
}

// A copy of `path` whose sequence headers carry pel aspect ratio `code`.
std::string with_aspect_code(const std::string& path, int code) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 &&
        static_cast<unsigned char>(bytes[i + 3]) == 0xB3)
      bytes[i + 7] = static_cast<char>((code << 4) | (bytes[i + 7] & 0x0f));
  char dir[] = "/tmp/vistrel-aspect-XXXXXX";
  if (!mkdtemp(dir)) return "";
  const std::string out = std::string(dir) + "/aspect" + std::to_string(code) + ".m1v";
  std::ofstream(out, std::ios::binary) << bytes;
  return out;
}

void remove_stream(const std::string& path) {
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(VideoView, PelAspectCodesGiveTheShape) {
  // ipb.m1v (352x240) under the codes of square pels, 625- and 525-line 4:3
  // and both 16:9: the window and the video for that shape, the picture
  // scaled to it.
  PrivateServer server;
  for (int code : {1, 8, 12, 3, 6}) {
    SCOPED_TRACE("aspect code " + std::to_string(code));
    const std::string path = with_aspect_code(fixture("ipb.m1v"), code);
    ASSERT_FALSE(path.empty());
    const ShownSize shown = aspect_corrected_size(352, 240, code);
    auto pictures = player_test::shown_pictures(path, "color");
    ASSERT_FALSE(pictures.empty());
    Session s(server, 1, {"-geometry", "+0+0", path}, shown.width, shown.height);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    const ControlSize window = control_window_size(shown.width, shown.height);
    EXPECT_EQ(s.w.width, window.width);
    EXPECT_EQ(s.w.height, window.height);
    const RgbImage want = code == 1 ? pictures[0]
                                    : scaled_reference(pictures[0], 352, 240, shown.width, 240);
    EXPECT_TRUE(s.wait_shows_truecolor(want));
    s.quit();
    remove_stream(path);
  }
}

TEST(VideoView, ResizedWindowScalesFullColourAndZoomsThePalette) {
  PrivateServer server;
  auto color = player_test::shown_pictures(fixture("ipb.m1v"), "color");
  auto ordered2 = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  ASSERT_FALSE(color.empty());
  ASSERT_FALSE(ordered2.empty());
  struct Case {
    int screen;
    int width, height;   // the control window the test asks for
    int vw, vh;          // the video window that shows the picture
    int zoom;            // 0: bilinear to vw x vh
  } cases[] = {
      {1, 600, 400, 466, 318, 0},   // fitted to 580 x 318 (the strips' 82 off)
      {1, 900, 700, 880, 600, 0},   // width-limited
      {1, 320, 230, 217, 148, 0},   // smaller than the picture
      {2, 500, 500, 480, 327, 0},   // 16 bits: the channels' top bits of the same
      {0, 740, 600, 704, 480, 2},   // 8 bits: two whole pixels per pixel
      {0, 1000, 760, 704, 480, 2},  // three would not fit the height
      {0, 320, 250, 300, 192, 1},   // cut to the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("screen " + std::to_string(c.screen) + " window " + std::to_string(c.width) +
                 "x" + std::to_string(c.height));
    Session s(server, c.screen, {"-geometry", "+0+0", fixture("ipb.m1v")}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    XResizeWindow(s.x, s.w.window, c.width, c.height);
    XFlush(s.x);
    const VideoPlace place = video_window_place(c.width, c.height, c.vw, c.vh);
    s.video = x11::wait_for_child(s.x, s.w.window, c.vw, c.vh, place.x, place.y);
    ASSERT_NE(s.video, 0u) << "no video window of " << c.vw << "x" << c.vh << " at " << place.x
                           << "," << place.y;
    s.vw = c.vw;
    s.vh = c.vh;
    s.w.width = c.width;
    s.w.height = c.height;
    if (c.screen == 0)
      EXPECT_TRUE(s.wait_shows(zoomed_reference(ordered2[0], c.zoom)));
    else
      EXPECT_TRUE(s.wait_shows_truecolor(scaled_reference(color[0], 352, 240, c.vw, c.vh)));
    // The buttons follow the window's bottom edge.
    EXPECT_TRUE(x11::wait_until([&] { return s.w.sensitive(5); }));
    s.quit();
  }
}

TEST(VideoView, KeysOneAndTwoAskForTheWindowOfThatZoom) {
  PrivateServer server;
  auto color = player_test::shown_pictures(fixture("ipb.m1v"), "color");
  ASSERT_FALSE(color.empty());
  Session s(server, 1, {"-geometry", "+0+0", fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  struct Step {
    KeySym key;
    int vw, vh;
  } steps[] = {{XK_2, 704, 480}, {XK_1, 352, 240}};
  for (const Step& step : steps) {
    XSetInputFocus(s.x, s.w.window, RevertToParent, CurrentTime);
    x11::press_key(s.x, step.key);
    const ControlSize window = control_window_size(step.vw, step.vh);
    ASSERT_TRUE(x11::wait_until([&] {
      const x11::Geometry g = x11::geometry_of(s.x, s.w.window);
      return g.width == window.width && g.height == window.height;
    })) << "window for " << step.vw << "x" << step.vh;
    s.video = x11::wait_for_child(s.x, s.w.window, step.vw, step.vh);
    ASSERT_NE(s.video, 0u);
    s.vw = step.vw;
    s.vh = step.vh;
    EXPECT_TRUE(s.wait_shows_truecolor(step.vw == 352 ? color[0]
                                                      : scaled_reference(color[0], 352, 240,
                                                                         704, 480)));
  }
  s.w.width = 372;
  s.w.height = 322;
  s.quit();
}

TEST(VideoView, LargeClipFitsTheScreenWithItsButtons) {
  // 1920x1080 on a 1280x1024 screen without a window manager: the whole
  // window on the screen (border included), the picture scaled to fit.
  const std::string clip = player_test::make_stream(1920, 1080, 2);
  ASSERT_FALSE(clip.empty());
  x11::PrivateServer server({"-screen", "0", "1280x1024x24"}, x11::PrivateServer::Reset::never,
                            x11::PrivateServer::Screens::one);
  const ShownSize fitted = fit_size({1920, 1080}, 1276 - 20, 1020 - 82);
  ASSERT_EQ(fitted, (ShownSize{1256, 707}));
  Session s(server, 0, {clip}, fitted.width, fitted.height);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  const x11::Geometry g = x11::geometry_of(s.x, s.w.window);
  EXPECT_EQ(g.width, 1276);
  EXPECT_EQ(g.height, 789);
  EXPECT_GE(g.x, 0);
  EXPECT_GE(g.y, 0);
  EXPECT_LE(g.x + g.width + 2 * g.border, 1280);
  EXPECT_LE(g.y + g.height + 2 * g.border, 1024);
  auto pictures = player_test::shown_pictures(clip, "color");
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(s.wait_shows_truecolor(
      scaled_reference(pictures[0], 1920, 1080, fitted.width, fitted.height)));
  s.quit();
  remove_stream(clip);
}

// ---- full screen and the title ----

bool has_fullscreen_state(Display* d, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool on = false;
  const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM,
                         &type, &format, &items, &after, &data) == Success && data)
    for (unsigned long i = 0; i < items; ++i) on = on || reinterpret_cast<Atom*>(data)[i] == full;
  if (data) XFree(data);
  return on;
}

void press_in(Session& s, KeySym key) {
  XSetInputFocus(s.x, s.w.window, RevertToParent, CurrentTime);
  XSync(s.x, False);
  x11::press_key(s.x, key);
}

// "f" on a 1024x768 screen: the window covers it, the strips hidden and the
// picture as large as its shape allows; pointer motion shows the strips
// (the picture fitted between them) until they hide again; "f" again gives
// the window back its place and size.
void fullscreen_round(Session& s, bool window_manager) {
  auto color = player_test::shown_pictures(fixture("ipb.m1v"), "color");
  ASSERT_FALSE(color.empty());
  const x11::Geometry before = x11::geometry_of(s.x, s.w.window);
  press_in(s, XK_f);
  ASSERT_TRUE(x11::wait_until([&] {
    const x11::Geometry g = x11::geometry_of(s.x, s.w.window);
    return g.width == 1024 && g.height == 768;
  })) << "the window does not cover the screen";
  if (window_manager) EXPECT_TRUE(x11::wait_until([&] { return has_fullscreen_state(s.x, s.w.window); }));
  else EXPECT_EQ(x11::geometry_of(s.x, s.w.window).border, 0);
  const ShownSize whole = fit_size({352, 240}, 1024, 768);
  ASSERT_EQ(whole, (ShownSize{1024, 698}));
  s.video = x11::wait_for_child(s.x, s.w.window, whole.width, whole.height, -1, (768 - 698) / 2 - 1);
  ASSERT_NE(s.video, 0u) << "no full-screen video window";
  s.vw = whole.width;
  s.vh = whole.height;
  EXPECT_TRUE(s.wait_shows_truecolor(scaled_reference(color[0], 352, 240, 1024, 698)));
  // Motion: the strips and the picture between them.
  XTestFakeMotionEvent(s.x, -1, 500, 400, CurrentTime);
  XTestFakeMotionEvent(s.x, -1, 510, 410, CurrentTime);
  XFlush(s.x);
  const ShownSize between = fit_size({352, 240}, 1024 - 20, 768 - 82);
  EXPECT_NE(x11::wait_for_child(s.x, s.w.window, between.width, between.height), 0u)
      << "the strips did not show";
  EXPECT_NE(x11::wait_for_child(s.x, s.w.window, whole.width, whole.height, -1, -1,
                                std::chrono::milliseconds(8000)),
            0u)
      << "the strips did not hide again";
  press_in(s, XK_f);
  EXPECT_TRUE(x11::wait_until([&] {
    const x11::Geometry g = x11::geometry_of(s.x, s.w.window);
    return g.width == before.width && g.height == before.height;
  })) << "the window did not come back";
  s.video = x11::wait_for_child(s.x, s.w.window, 352, 240);
  EXPECT_NE(s.video, 0u);
  s.vw = 352;
  s.vh = 240;
  if (!window_manager) {
    EXPECT_EQ(x11::geometry_of(s.x, s.w.window).x, before.x);
    EXPECT_EQ(x11::geometry_of(s.x, s.w.window).border, before.border);
  }
}

TEST(Fullscreen, WithoutAWindowManagerTheWindowCoversTheScreen) {
  x11::PrivateServer server({"-screen", "0", "1024x768x24"}, x11::PrivateServer::Reset::never,
                            x11::PrivateServer::Screens::one);
  Session s(server, 0, {"-geometry", "+30+40", fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  fullscreen_round(s, false);
  s.quit();
}

TEST(Fullscreen, UnderOpenboxThroughNetWmState) {
  x11::PrivateServer server({"-screen", "0", "1024x768x24"}, x11::PrivateServer::Reset::never,
                            x11::PrivateServer::Screens::one);
  x11::Program wm({"openbox", "--sm-disable"}, server.display(0));
  x11::Connection x(server.display(0));
  ASSERT_TRUE(x11::wait_until([&] {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The work area is among the last things openbox sets up.
    const bool running =
        XGetWindowProperty(x, DefaultRootWindow(x.display()),
                           XInternAtom(x, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        items == 4;
    if (data) XFree(data);
    return running;
  })) << "openbox did not start: " << wm.stderr_text();
  usleep(300000);
  Session s(server, 0, {fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  fullscreen_round(s, true);
  s.quit();
  wm.stop();
}

TEST(Title, FileNameAndProgramInEveryNameProperty) {
  // A name in UTF-8 and one with a byte that is no UTF-8: WM_NAME and the
  // icon name through the X library's conversion, _NET_WM_NAME and
  // _NET_WM_ICON_NAME as UTF8_STRING; the invalid byte shows as U+FFFD.
  PrivateServer server;
  char dir[] = "/tmp/vistrel-title-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  struct Case {
    std::string file, title;
  } cases[] = {{"Ol\xc3\xa1 \xe5\x8b\x95\xe7\x94\xbb.m1v", "Ol\xc3\xa1 \xe5\x8b\x95\xe7\x94\xbb.m1v - vistrel"},
               {"bad\xff.m1v", "bad\xef\xbf\xbd.m1v - vistrel"}};
  for (const Case& c : cases) {
    const std::string path = std::string(dir) + "/" + c.file;
    std::filesystem::copy_file(fixture("ipb.m1v"), path);
    Session s(server, 1, {path}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    for (const char* property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      ASSERT_EQ(XGetWindowProperty(s.x, s.w.window, XInternAtom(s.x, property, False), 0, 1024,
                                   False, AnyPropertyType, &type, &format, &items, &after, &data),
                Success);
      EXPECT_EQ(type, XInternAtom(s.x, "UTF8_STRING", False)) << property;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), c.title) << property;
      if (data) XFree(data);
    }
    for (bool icon : {false, true}) {
      XTextProperty text{};
      ASSERT_TRUE(icon ? XGetWMIconName(s.x, s.w.window, &text) : XGetWMName(s.x, s.w.window, &text));
      char** list = nullptr;
      int count = 0;
      ASSERT_GE(Xutf8TextPropertyToTextList(s.x, &text, &list, &count), Success);
      ASSERT_EQ(count, 1);
      EXPECT_EQ(std::string(list[0]), c.title) << (icon ? "WM_ICON_NAME" : "WM_NAME");
      XFreeStringList(list);
      XFree(text.value);
    }
    s.quit();
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
}

TEST(Title, PathStripDrawsTheNameAsUtf8) {
  // The bold Path strip: each character in the fonts the font set takes
  // (tests/x11/text_runs.h), the invalid byte as U+FFFD.
  using namespace text_runs;
  PrivateServer server;
  char dir[] = "/tmp/vpXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string d = std::string(dir) + "/";
  struct Case {
    std::string file;
    std::vector<x11::TextRun> runs;
  } cases[] = {
      {"caf\xc3\xa9-Жук.m1v", {latin1(d + "caf\xE9-", true), fixed_10646(U"Жук", true), latin1(".m1v", true)}},
      {"bad\xff.m1v", {latin1(d + "bad", true), helvetica_10646(U"\uFFFD", true), latin1(".m1v", true)}},
  };
  for (const Case& c : cases) {
    const std::string path = d + c.file;
    std::filesystem::copy_file(fixture("ipb.m1v"), path);
    Session s(server, 1, {path}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    XFontStruct* bold = XLoadQueryFont(s.x, "-*-helvetica-bold-r-*-*-12-*");
    ASSERT_TRUE(bold);
    const int x = XTextWidth(bold, "Path:", 5) + 15, baseline = bold->ascent + 4;
    XFreeFont(s.x, bold);
    EXPECT_TRUE(x11::wait_until([&] {
      return x11::shows_text(s.x, s.w.window, x, baseline, c.runs, x11::rgb_of(s.x, "black"),
                             x11::rgb_of(s.x, "LemonChiffon"));
    })) << path;
    s.quit();
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
}

TEST(Title, PlayToEndFindsThePlayerByItsTitle) {
  // The benchmarks' driver (tools/play_to_end) finds "FILE - vistrel",
  // presses Play and names the window once the player pauses at the end;
  // with -size it first resizes the window, and the picture fits it.
  PrivateServer server;
  struct Case {
    std::string options;
    int vw, vh;
  } cases[] = {{"", 352, 240}, {"-size 600x400", 466, 318}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Session s(server, 1, {fixture("ipb.m1v")}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    const std::string command =
        "DISPLAY=" + server.display(1) + " " BIN_DIR "/play_to_end -timeout 20 " + c.options;
    FILE* out = popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    char line[64] = "";
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    EXPECT_EQ(pclose(out), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::strtoul(line, nullptr, 16), s.w.window);
    EXPECT_NE(x11::find_child(s.x, s.w.window, c.vw, c.vh), 0u);
    const x11::Geometry g = x11::geometry_of(s.x, s.w.window);
    s.w.width = g.width;
    s.w.height = g.height;
    s.quit();
  }
}

TEST(Title, SecondPlayerCascades) {
  PrivateServer server;
  Session first(server, 1, {fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(first.video, 0u) << first.program.stderr_text();
  const x11::Geometry a = x11::geometry_of(first.x, first.w.window);
  x11::Program second({player_test::vistrel, fixture("ipb.m1v")}, server.display(1));
  Window other = 0;
  ASSERT_TRUE(x11::wait_until([&] {
    for (Window w : x11::children_of(first.x, DefaultRootWindow(first.x.display())))
      if (w != first.w.window && x11::window_name(first.x, w) == "ipb.m1v - vistrel") other = w;
    return other != 0;
  }));
  const x11::Geometry b = x11::geometry_of(first.x, other);
  EXPECT_EQ(b.x, a.x + 24);
  EXPECT_EQ(b.y, a.y + 24);
  second.stop();
  first.quit();
}

}  // namespace
