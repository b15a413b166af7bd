// The picture on TrueColor screens: full colour by default, the video levels
// expanded to the screen's full range.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "player_harness.h"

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

}  // namespace
