// Support for the player's end-to-end tests: a private Xvfb per test (so
// tests that fill colour maps, load server resources or look for the window
// named "vistrel" never meet another test's windows), the picture sequence
// the player must show (decoded and dithered here with the decoder and
// dither libraries, headless), and readers of the control window's state.
#pragma once

#include "x11_driver.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/dither.h"

namespace player_test {

// The driver's private server (x11::PrivateServer); an X error in the test's
// own requests fails the test instead of ending the process.
class PrivateServer : public x11::PrivateServer {
 public:
  explicit PrivateServer(const std::vector<std::string>& options = {});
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
  int icon_x(int i) const;
  int icon_y() const;
  // A button's icon drawn whole (sensitive) rather than greyed.
  bool sensitive(int i) const;
  // Which buttons are sensitive, as a string of nine 0/1 characters, Quit
  // first, from one read of the button row.
  std::string sensitivity() const;
  void click_button(int i) const;
};
PlayerWindow find_player(Display* d, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// The video window of the control window `control` (its child of the video
// size), waiting until it is viewable: the player maps the control window
// before it makes the video window, and a change of dither mode destroys the
// video window and makes another (with `replaced`, the one shown before,
// the wait is for that one to go first). 0 when none came.
Window wait_for_video(Display* d, Window control, int width, int height, Window replaced = 0);

// What the video window shows over the picture's visible area equals the
// expected picture; the first differing pixel is described in `why`.
bool shows_picture(Display* d, Window video, const RgbImage& expected, int width, int height,
                   std::string* why);
// The same on a TrueColor video window, read as raw pixels: each channel
// shows the top bits of the expected 8-bit value that its mask holds (all
// eight on 24/32-bit screens, 5 or 6 on 16-bit ones).
bool shows_truecolor_picture(Display* d, Window video, const RgbImage& expected, int width,
                             int height, std::string* why);
// The whole video area is one colour.
bool shows_only(Display* d, Window video, const x11::Rgb& colour, int width, int height);

inline const std::string vistrel = BIN_DIR "/vistrel";
// The player's exit status after Quit (and after the close button).
inline constexpr int QUIT_STATUS = 0;

// Button sensitivity strings, Quit first:
namespace states {
//                                     Q A R F P P S F I
inline constexpr const char* AT_START = "110001111";
inline constexpr const char* PLAYING = "111110111";
inline constexpr const char* AT_END = "111100001";
inline constexpr const char* PAUSED = "111101111";
inline constexpr const char* ALL = "111111111";

}  // namespace states

// A running player on `screen` with its control and video windows.
struct Session {
  x11::Connection x;
  x11::Program program;
  PlayerWindow w;
  Window video = 0;
  int vw, vh;
  // `args` follow the program's name; with `whole_command` they are the
  // whole command line (e.g. a shell that redirects standard input).
  Session(const x11::PrivateServer& server, int screen, std::vector<std::string> args, int video_width,
          int video_height, bool whole_command = false)
      : x(server.display(screen)),
        program([&] {
          if (!whole_command) args.insert(args.begin(), vistrel);
          return args;
        }(), server.display(screen)),
        vw(video_width),
        vh(video_height) {
    if (!x.display()) return;  // the connection failed the test already
    w = find_player(x);
    if (w.window) video = wait_for_video(x, w.window, vw, vh);
  }
  // A failed test tells how the player ended, if it has.
  ~Session() {
    if (::testing::Test::HasFailure() && !quitting && !program.running())
      std::fprintf(stderr, "%s\n", ended().c_str() + 1);
  }
  // " (the player has ended with status N)" and what it wrote to standard
  // error, once it has ended; "" while it runs.
  std::string ended() {
    if (program.running()) return "";
    return " (the player has ended with status " + std::to_string(program.wait_exit(std::chrono::milliseconds(0))) +
           ")\n" + program.stderr_text();
  }
  bool shows(const RgbImage& picture, std::string* why = nullptr) {
    return player_test::shows_picture(x, video, picture, vw, vh, why);
  }
  bool wait_shows(const RgbImage& picture) {
    std::string why;
    bool ok = x11::wait_until([&] { return shows(picture, &why); });
    if (!ok) ADD_FAILURE() << why << ended();
    return ok;
  }
  bool wait_shows_truecolor(const RgbImage& picture) {
    std::string why;
    bool ok = x11::wait_until(
        [&] { return player_test::shows_truecolor_picture(x, video, picture, vw, vh, &why); });
    if (!ok) ADD_FAILURE() << why << ended();
    return ok;
  }
  // Which buttons are sensitive (PlayerWindow::sensitivity).
  std::string buttons() { return w.sensitivity(); }
  bool wait_buttons(const std::string& want) {
    bool ok = x11::wait_until([&] { return buttons() == want; });
    if (!ok) ADD_FAILURE() << "buttons " << buttons() << ", expected " << want << ended();
    return ok;
  }
  // Presses Pause until the player is paused and stays so, for a player
  // that keeps changing its state: during a -loop replay's end and restart
  // Pause is greyed, and a press that lands there is ignored, as any press
  // on an insensitive button. False when it never stayed paused.
  bool pause_playback(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    bool ok = x11::wait_until(
        [&] {
          w.click_button(4);
          if (!x11::wait_until([&] { return buttons() == states::PAUSED; },
                               std::chrono::milliseconds(1000)))
            return false;
          for (int look = 0; look < 5; ++look) {
            usleep(40000);
            if (buttons() != states::PAUSED) return false;
          }
          return true;
        },
        timeout);
    if (!ok) ADD_FAILURE() << "not paused: buttons " << buttons() << ended();
    return ok;
  }
  bool blank() {
    return player_test::shows_only(x, video, x11::rgb_of(x, "gray70"), vw, vh);
  }
  bool quitting = false;  // quit() asked the player to end
  void quit() {
    quitting = true;
    w.click_button(0);
    EXPECT_EQ(program.wait_exit(), QUIT_STATUS) << program.stderr_text();
  }
};

}  // namespace player_test
