// Support for the player's end-to-end tests: a private Xvfb per test (so
// tests that fill colour maps, load server resources or look for the window
// named "vistrel" never meet another test's windows), the picture sequence
// the player must show (decoded and dithered here with the decoder and
// dither libraries, headless), and readers of the control window's state.
#pragma once

#include "x11_driver.h"

#include <string>
#include <vector>

#include "display/dither.h"

namespace player_test {

// Debian's Xvfb with the suite's three screens (0: 8-bit PseudoColor,
// 1: 24-bit TrueColor, 2: 16-bit TrueColor) and the core fonts; killed on
// destruction.
class PrivateServer {
 public:
  PrivateServer();
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  // ":N.screen"; "" when the server did not start.
  std::string display(int screen) const;

 private:
  int pid_ = -1;
  int number_ = -1;
};

// Every picture the player shows, in order, for `path` under the dither
// word, rendered to RGB the way the display shows it (8-bit colour through
// the palette; full colour with red in bits 16..23, as on the test server's
// TrueColor screens).
std::vector<RgbImage> shown_pictures(const std::string& path, const char* dither_word);

// The stream fixture path.
std::string fixture(const char* name);
// A small stream made with ffmpeg into a temporary file (width x height,
// `pictures` pictures); "" when ffmpeg fails.
std::string make_stream(int width, int height, int pictures);

// The player's control window and its nine buttons.
struct PlayerWindow {
  Display* d = nullptr;
  Window window = 0;
  int width = 0, height = 0;
  int button_x(int i) const;
  int button_y() const { return height - 30; }
  int button_width() const { return (width - 50) / 9; }
  // A button's icon drawn whole (sensitive) rather than greyed.
  bool sensitive(int i) const;
  void click_button(int i) const;
};
PlayerWindow find_player(Display* d, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// What the video window shows over the picture's visible area equals the
// expected picture; the first differing pixel is described in `why`.
bool shows_picture(Display* d, Window video, const RgbImage& expected, int width, int height,
                   std::string* why);
// The whole video area is one colour.
bool shows_only(Display* d, Window video, const x11::Rgb& colour, int width, int height);

}  // namespace player_test
