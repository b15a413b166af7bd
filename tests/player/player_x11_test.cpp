// vistrel end to end on a private Xvfb: start-up messages and statuses,
// resources and options, the control window, playback driven by clicks, the
// visual checks of the display set-up and the private colour map.
#include "player_harness.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "decoder/arithmetic.h"
#include "player/layout.h"
#include "tests/support/failing_terminal.h"
#include "tests/support/scoped_value.h"

using player_test::PlayerWindow;
using player_test::PrivateServer;
using player_test::Session;
using player_test::vistrel;
using namespace player_test::states;
using player_test::find_player;
using player_test::fixture;
using namespace std::chrono_literals;

namespace {


const char* const usage_text =
    "usage: vistrel\n"
    "   [-bg background] [-bw width] [-display disp] [-fg foreground]\n"
    "   [-geometry geom] [-hi highlight] [-icongeom geom] [-iconic]\n"
    "   [-lo lowlight] [-loop] [-pl plane]\n"
    "   [-dither {ordered|ordered2|mbordered|fs2|fs4|fs2fast|hybrid|hybrid2|\n"
    "             2x2|gray|color|mono|threshold}]\n"
    "   [-nopace] [-noaudio] [-audio n] [-approximate] [-zoom n] [-deinterlace mode]\n";

std::string temp_dir() {
  char dir[] = "/tmp/vistrel-test-XXXXXX";
  if (!mkdtemp(dir)) {
    ADD_FAILURE() << "cannot make a temporary directory";
    std::abort();  // never hand out a shared directory that the test removes
  }
  return dir;
}

// A path that stat accepts and fopen refuses even for root: a socket.
std::string make_socket(const std::string& dir) {
  std::string path = dir + "/sock";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return path;
}

// A copy of a fixture with the sequence end code appended: the fixtures,
// made by ffmpeg, end without one.
std::string with_end_code(const std::string& dir, const char* name) {
  std::string path = dir + "/" + name;
  std::filesystem::copy_file(fixture(name), path);
  std::ofstream(path, std::ios::binary | std::ios::app).write("\x00\x00\x01\xb7", 4);
  return path;
}

// The number of picture start codes (00 00 01 00) in a file.
int picture_count(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int n = 0;
  for (size_t i = 0; i + 3 < data.size(); ++i)
    n += data.compare(i, 4, std::string("\x00\x00\x01\x00", 4)) == 0;
  return n;
}

const char* const regular_font = "-*-helvetica-medium-r-*-*-12-*";
const char* const bold_font = "-*-helvetica-bold-r-*-*-12-*";

// Every failure of the start: its message on standard error (the lines
// that name neither the file nor the reason followed by one that does) and
// its status; no window is made.
TEST(StartUp, FailuresPrintTheirMessageAndStatus) {
  PrivateServer server;
  std::string dir = temp_dir();
  std::string text_file = dir + "/notes.txt";
  std::ofstream(text_file) << "this is not a video stream at all\n";
  std::string empty = dir + "/empty.m1v";
  std::ofstream{empty};
  std::string sock = make_socket(dir);
  const std::string missing = dir + "/missing.m1v";
  // Sound without video: a transport stream with AC-3, a program stream
  // with MPEG audio.
  std::vector<std::string> sound_only;
  for (const char* format : {"mpegts", "vob"}) {
    const std::string path = dir + "/sound-only." + format;
    const std::string codec = std::string(format) == "vob" ? "mp2" : "ac3";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                           "sine=frequency=440:duration=0.3 -c:a " +
                           codec + " -f " + format + " '" + path + "'")
                              .c_str()),
              0);
    sound_only.push_back(path);
  }
  // A transport stream whose video packets are all scrambled
  // (transport_scrambling_control '10' on ffmpeg's video PID 0x100).
  const std::string scrambled = dir + "/scrambled.ts";
  {
    std::ifstream in(fixture("clip-ffmpeg.ts"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t at = 0; at + 188 <= bytes.size(); at += 188)
      if ((bytes[at + 1] & 0x1F) == 0x01 && bytes[at + 2] == 0x00) bytes[at + 3] = static_cast<char>(bytes[at + 3] | 0x80);
    std::ofstream(scrambled, std::ios::binary) << bytes;
  }
  struct Case {
    std::vector<std::string> args;
    std::string stderr_text;
    int status;
  } cases[] = {
      {{text_file},
       "This is not a valid MPEG stream.\nvistrel: " + text_file +
           ": no MPEG video sequence header at its start\n",
       255},
      {{empty}, "This is not a valid MPEG stream.\nvistrel: " + empty + ": the file is empty\n", 255},
      {{missing},
       "Cannot stat file\nvistrel: " + missing + ": " + std::strerror(ENOENT) + "\n", 255},
      {{sock},
       "Could not open file " + sock + "\nvistrel: " + sock + ": " + std::strerror(ENXIO) + "\n" +
           usage_text,
       255},
      {{"-display", ":97", fixture("ipb.m1v")}, vistrel + ": Can't open display\n", 255},
      {{"-h"}, usage_text, 255},
      {{"-help"}, usage_text, 255},
      {{"-x", fixture("ipb.m1v")}, usage_text, 255},
      {{"-dither", "FS4", fixture("ipb.m1v")}, usage_text, 255},
      {{"-deinterlace", "weave", fixture("ipb.m1v")}, usage_text, 255},
      // An endless input without a start code is given up on.
      {{"/dev/zero"}, "vistrel: /dev/zero: no MPEG video found\n", 255},
      {{fixture("mpeg2-422.m2v")},
       "vistrel: " + fixture("mpeg2-422.m2v") + ": 4:2:2 video is not supported\n", 255},
      {{fixture("mpeg2-422-dvd.mpg")},
       "vistrel: " + fixture("mpeg2-422-dvd.mpg") + ": 4:2:2 video is not supported\n", 255},
      // A file that opens but cannot be read (a directory) is a read
      // failure: status 1, the reason in the system's words.
      {{dir}, "vistrel: " + dir + ": " + std::strerror(EISDIR) + "\n", 1},
      // A file with sound and no video: one line naming it, status 1.
      {{sound_only[0]}, "vistrel: " + sound_only[0] + ": no video stream\n", 1},
      {{sound_only[1]}, "vistrel: " + sound_only[1] + ": no video stream\n", 1},
      {{scrambled}, "vistrel: " + scrambled + ": scrambled transport stream\n", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{vistrel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    x11::Program p(argv, server.display(0));
    EXPECT_EQ(p.wait_exit(), c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(p.stderr_text(), c.stderr_text) << ::testing::PrintToString(c.args);
  }
  std::filesystem::remove_all(dir);
}

// A read error of standard input says why in the system's words, with the
// errno of the failing read, for an elementary stream and for containers
// alike: "vistrel: <stdin>: Input/output error", status 1. The input is a
// terminal whose other side closes after some bytes of the file.
TEST(StartUp, ReadErrorOfStandardInputNamesTheReason) {
  PrivateServer server;
  for (const auto& [name, bytes] : {std::pair<const char*, std::size_t>{"ipb.m1v", 3000},
                                    {"system-ffmpeg.mpg", 6000},
                                    {"vcd-mplex.mpg", 9000}}) {
    SCOPED_TRACE(name);
    std::ifstream in(fixture(name), std::ios::binary);
    std::vector<std::uint8_t> head((std::istreambuf_iterator<char>(in)), {});
    head.resize(bytes);
    FailingTerminal terminal(head);
    ASSERT_TRUE(terminal.ok());
    x11::Program p({"/bin/sh", "-c", terminal.as_standard_input(vistrel + " -noaudio")},
                   server.display(0));
    EXPECT_EQ(p.wait_exit(), 1);
    EXPECT_EQ(p.stderr_text(), "vistrel: <stdin>: Input/output error\n");
  }
}

// Started with standard error that is not a terminal (as by a desktop), a
// failure is also shown in the Error box, in a window of its own centred on
// the screen, until Ok; the status is that of the failure.
TEST(StartUp, FailureShownInTheErrorBoxUntilOk) {
  PrivateServer server;
  x11::Connection x(server.display(0));
  XFontStruct* regular = XLoadQueryFont(x, regular_font);
  ASSERT_TRUE(regular);
  const std::string missing = "/nonexistent/clip.m1v";
  struct Case {
    std::string path, line1, line2;
  } cases[] = {
      {missing, "Cannot stat file", "vistrel: " + missing + ": " + std::strerror(ENOENT)},
      {fixture("mpeg2-422.m2v"), "vistrel: " + fixture("mpeg2-422.m2v") + ": 4:2:2 video is not supported", ""},
  };
  const x11::Rgb ink = x11::rgb_of(x, "black"), paper = x11::rgb_of(x, "LemonChiffon");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    x11::Program p({vistrel, c.path}, server.display(0), {{"VISTREL_ERROR_BOX", "on"}});
    Window top = x11::wait_for_window(x, "Vistrel Error");
    ASSERT_NE(top, 0u) << p.stderr_text();
    EXPECT_EQ(x11::find_window_by_name(x, "vistrel"), 0u);
    std::vector<Window> boxes;
    ASSERT_TRUE(x11::wait_until([&] {
      boxes = x11::children_of(x, top);
      return boxes.size() == 1 && x11::viewable(x, boxes[0]);
    }));
    const Window box = boxes[0];
    const int dw = x11::geometry_of(x, box).width;
    EXPECT_TRUE(x11::wait_until([&] {
      return x11::shows_text(x, box, 10, 40, c.line1, regular_font, ink, paper) &&
             (c.line2.empty() || x11::shows_text(x, box, 10, 60, c.line2, regular_font, ink, paper));
    }));
    EXPECT_TRUE(p.running());
    EXPECT_EQ(p.stderr_text().substr(0, c.line1.size() + 1), c.line1 + "\n");
    x11::click(x, box, dw - 80 + 30, 70 + 9);
    EXPECT_EQ(p.wait_exit(), 255);
  }
  XFreeFont(x, regular);
}

// "-lo" without a value is ignored; of two paths the last one plays.
TEST(StartUp, MissingValueIgnoredAndLastPathPlays) {
  PrivateServer server;
  x11::Connection x(server.display(0));
  x11::Program p({vistrel, fixture("opengop.m1v"), fixture("ipb.m1v"), "-lo"}, server.display(0));
  PlayerWindow w = find_player(x);
  ASSERT_NE(w.window, 0u) << p.stderr_text();
  EXPECT_EQ(w.width, 372);  // ipb is 352x240
  EXPECT_EQ(w.height, 322);
  w.click_button(0);
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.stderr_text(), "");
}

// Resources replace defaults; options replace resources.
TEST(StartUp, ResourcesAndOptions) {
  PrivateServer server;
  x11::Connection x(server.display(0));
  x11::ServerResources res(server.display(0),
                           "vistrel.geometry: +31+41\n"
                           "vistrel.background: red\n"
                           "vistrel.plane: blue\n"
                           "vistrel.borderWidth: wide\n");
  {
    x11::Program p({vistrel, fixture("ipb.m1v")}, server.display(0));
    PlayerWindow w = find_player(x);
    ASSERT_NE(w.window, 0u) << p.stderr_text();
    XWindowAttributes a;
    XGetWindowAttributes(x, w.window, &a);
    EXPECT_EQ(a.x, 31);
    EXPECT_EQ(a.y, 41);
    EXPECT_EQ(a.border_width, 2);  // the unreadable integer keeps the default
    EXPECT_EQ(x11::pixel_rgb(x, w.window, 3, 12), x11::rgb_of(x, "red"));
    // The button face shows the plane colour once the window is drawn.
    EXPECT_TRUE(x11::wait_until([&] {
      return x11::pixel_rgb(x, w.window, w.button_x(0) + 5, w.button_y() + 12) ==
             x11::rgb_of(x, "blue");
    }));
    w.click_button(0);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.stderr_text(), "vistrel: couldn't read integer value for borderWidth resource\n");
  }
  {
    x11::Program p({vistrel, "-bg", "green", "-geometry", "+5+6", "-bw", "4", fixture("ipb.m1v")},
                   server.display(0));
    PlayerWindow w = find_player(x);
    ASSERT_NE(w.window, 0u) << p.stderr_text();
    XWindowAttributes a;
    XGetWindowAttributes(x, w.window, &a);
    EXPECT_EQ(a.x, 5);
    EXPECT_EQ(a.y, 6);
    EXPECT_EQ(a.border_width, 4);
    EXPECT_EQ(x11::pixel_rgb(x, w.window, 3, 12), x11::rgb_of(x, "green"));
    w.click_button(0);
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

// Window-manager hints and the dither resource, from resources and options.
TEST(StartUp, IconHintsAndDitherResource) {
  PrivateServer server;
  x11::Connection x(server.display(0));
  struct Case {
    const char* resources;
    std::vector<std::string> args;
    bool iconic;
    bool icon_position;
    int icon_x, icon_y;
    int width, height;
  } cases[] = {
      {"", {"-iconic", "-icongeom", "+50"}, true, true, 50, 0, 372, 322},
      {"vistrel.iconic: yes\nvistrel.icongeom: +7+9\n", {}, true, true, 7, 9, 372, 322},
      {"vistrel.iconic: false\n", {}, false, false, 0, 0, 372, 322},
      {"vistrel.loop: on\nvistrel.dither: 2x2\n", {"-geometry", "+0+0"}, false, false, 0, 0,
       724, 562},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    x11::ServerResources res(server.display(0), c.resources);
    std::vector<std::string> argv{vistrel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(fixture("ipb.m1v"));
    x11::Program p(argv, server.display(0));
    PlayerWindow w = find_player(x);
    ASSERT_NE(w.window, 0u) << p.stderr_text();
    EXPECT_EQ(w.width, c.width);
    EXPECT_EQ(w.height, c.height);
    XWMHints* hints = XGetWMHints(x, w.window);
    ASSERT_TRUE(hints);
    EXPECT_EQ((hints->flags & StateHint) && hints->initial_state == IconicState, c.iconic);
    EXPECT_EQ((hints->flags & IconPositionHint) != 0, c.icon_position);
    if (c.icon_position) {
      EXPECT_EQ(hints->icon_x, c.icon_x);
      EXPECT_EQ(hints->icon_y, c.icon_y);
    }
    XFree(hints);
    w.click_button(0);
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

TEST(ControlWindow, NameSizeHintsVideoAndButtons) {
  PrivateServer server;
  x11::Connection x(server.display(0));
  x11::Program p({vistrel, fixture("ipb.m1v")}, server.display(0));
  PlayerWindow w = find_player(x);
  ASSERT_NE(w.window, 0u) << p.stderr_text();
  EXPECT_EQ(x11::window_name(x, w.window), "ipb.m1v - vistrel");
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(x, w.window, &hints, &supplied));
  // Resizable from 300x220 up, with no largest size; it starts at 372x322.
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_FALSE(hints.flags & PMaxSize);
  EXPECT_EQ(hints.min_width, 300);
  EXPECT_EQ(hints.min_height, 220);
  EXPECT_EQ(x11::geometry_of(x, w.window).width, 372);
  EXPECT_EQ(x11::geometry_of(x, w.window).height, 322);
  Window video = player_test::wait_for_video(x, w.window, 352, 240);
  ASSERT_NE(video, 0u) << p.stderr_text();
  EXPECT_EQ(x11::geometry_of(x, video).x, 9);
  EXPECT_EQ(x11::geometry_of(x, video).y, 32);

  // Button outlines in the foreground colour at their x positions, the
  // background just left of each.
  ASSERT_TRUE(x11::wait_until([&] { return w.sensitive(5); }));
  x11::Rgb black = x11::rgb_of(x, "black"), paper = x11::rgb_of(x, "LemonChiffon");
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(x11::pixel_rgb(x, w.window, w.button_x(i), w.button_y() + 12), black) << i;
    EXPECT_EQ(x11::pixel_rgb(x, w.window, w.button_x(i) - 1, w.button_y() + 12), paper) << i;
  }
  // Rewind, Fast reverse and Pause start insensitive.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(w.sensitive(i), i < 2 || i > 4) << "button " << i;
  w.click_button(0);
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST(ControlWindow, SizeFollowsTheVideo) {
  PrivateServer server;
  x11::Connection x(server.display(0));
  std::string small = player_test::make_stream(160, 120, 3);
  ASSERT_FALSE(small.empty());
  struct Case {
    std::vector<std::string> args;
    int width, height, video_width, video_height;
  } cases[] = {
      {{small}, 300, 220, 160, 120},
      {{"-dither", "2x2", fixture("opengop.m1v")}, 372, 370, 352, 288},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{vistrel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    x11::Program p(argv, server.display(0));
    PlayerWindow w = find_player(x);
    ASSERT_NE(w.window, 0u) << p.stderr_text();
    EXPECT_EQ(w.width, c.width);
    EXPECT_EQ(w.height, c.height);
    EXPECT_NE(player_test::wait_for_video(x, w.window, c.video_width, c.video_height), 0u);
    w.click_button(0);
    EXPECT_EQ(p.wait_exit(), 0);
  }
  std::filesystem::remove_all(std::filesystem::path(small).parent_path());
}

// The top strip: "Path:" and the path in bold, the path shortened on the
// left to whole components so that it ends before the time; the play time
// right of its separator, 00:00.00 on the first picture and, at the end, the
// time of the last picture, which is on screen (its display position is
// the picture count less one, at 25 pictures a second).
TEST(ControlWindow, PathLineAndPlayTime) {
  std::string dir = temp_dir();
  std::string deep = dir + "/a-directory-with-a-rather-long-name/and-another-one-below-it";
  std::filesystem::create_directories(deep);
  std::string path = deep + "/clip.m1v";
  std::filesystem::copy_file(fixture("ipb.m1v"), path);
  PrivateServer server;
  x11::Connection x(server.display(0));
  XFontStruct* regular = XLoadQueryFont(x, regular_font);
  XFontStruct* bold = XLoadQueryFont(x, bold_font);
  ASSERT_TRUE(regular && bold);
  auto width = [](XFontStruct* f, const std::string& t) {
    return XTextWidth(f, t.c_str(), static_cast<int>(t.size()));
  };
  Session s(server, 0, {path}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  const int W = s.w.width;
  const x11::Rgb ink = x11::rgb_of(x, "black"), paper = x11::rgb_of(x, "LemonChiffon");
  const int label = width(bold, "Path:");
  const int limit = W - (label + 25) - width(bold, "00:00.00");
  // Leading characters dropped until the rest fits, three more, then the
  // rest from its next "/".
  size_t cut = 0;
  while (width(bold, path.substr(cut)) > limit) ++cut;
  std::string rest = path.substr(cut + 3);
  std::string shown = "..." + rest.substr(rest.find('/'));
  EXPECT_EQ(shown, ".../and-another-one-below-it/clip.m1v");
  const int baseline = bold->ascent + 4;
  EXPECT_TRUE(x11::shows_text(x, s.w.window, 10, baseline, "Path:", bold_font, ink, paper));
  EXPECT_TRUE(x11::shows_text(x, s.w.window, label + 15, baseline, shown, bold_font, ink, paper));
  const int xb = W - width(regular, "00:00.00") - 3;
  for (int y : {0, 12, 23}) EXPECT_EQ(x11::pixel_rgb(x, s.w.window, xb, y), ink) << y;
  EXPECT_EQ(x11::pixel_rgb(x, s.w.window, W / 2, 23), ink);
  EXPECT_EQ(x11::pixel_rgb(x, s.w.window, W / 2, s.w.height - 38), ink);
  const int time_baseline = regular->ascent + 4;
  EXPECT_TRUE(x11::wait_until([&] {
    return x11::shows_text(x, s.w.window, xb + 2, time_baseline, "00:00.00", regular_font, ink,
                           paper);
  }));
  s.w.click_button(5);
  s.wait_buttons(AT_END);
  char end_time[16];
  ASSERT_TRUE(format_play_time(picture_count(path) - 1, 3, end_time, sizeof end_time));
  EXPECT_STRNE(end_time, "00:00.00");
  EXPECT_TRUE(x11::wait_until([&] {
    return x11::shows_text(x, s.w.window, xb + 2, time_baseline, end_time, regular_font, ink,
                           paper);
  })) << end_time;
  s.quit();
  XFreeFont(x, regular);
  XFreeFont(x, bold);
  std::filesystem::remove_all(dir);
}

TEST(Playback, FirstPicturePausedThenPlayToTheEndAndRewind) {
  auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  ASSERT_GE(pictures.size(), 30u);
  PrivateServer server;
  Session s(server, 0, {fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_shows(pictures.front());
  s.wait_buttons(AT_START);
  s.w.click_button(5);
  s.wait_buttons(AT_END);
  s.wait_shows(pictures.back());
  s.w.click_button(2);
  s.wait_buttons(AT_START);
  s.wait_shows(pictures.front());
  s.quit();
}

// A system stream, a program stream, the two Video CD forms and transport
// streams (188- and 192-byte packets) play like the video stream ffmpeg
// extracts from them: first picture, Play to the end, last picture, Rewind;
// from standard input to the last picture.
// The video stream ffmpeg extracts from a container fixture, written to `es`.
bool extract_video_stream(const char* name, const std::string& es) {
  return std::system(("ffmpeg -hide_banner -loglevel quiet -y -i '" + fixture(name) +
                      "' -map 0:v -c copy -f mpeg1video '" + es + "'")
                         .c_str()) == 0;
}

TEST(Playback, ContainersPlayTheirVideoStream) {
  std::string dir = temp_dir();
  PrivateServer server;
  for (const char* name :
       {"system-ffmpeg.mpg", "dvd-mplex.mpg", "avseq-form2.dat", "sectors-form1.bin", "clip-ffmpeg.ts",
        "clip-ffmpeg.m2ts"}) {
    SCOPED_TRACE(name);
    const std::string es = dir + "/video.m1v";
    ASSERT_TRUE(extract_video_stream(name, es));
    auto pictures = player_test::shown_pictures(es, "ordered2");
    ASSERT_GE(pictures.size(), 20u);
    Session s(server, 0, {"-nopace", fixture(name)}, 176, 120);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_shows(pictures.front());
    s.w.click_button(5);
    s.wait_buttons(AT_END);
    s.wait_shows(pictures.back());
    s.w.click_button(2);
    s.wait_buttons(AT_START);
    s.wait_shows(pictures.front());
    s.quit();
  }
  // From standard input (no seeking): played to its last picture.
  for (const char* name : {"vcd-mplex.mpg", "clip-ac3.ts"}) {
    SCOPED_TRACE(std::string("standard input: ") + name);
    const std::string es = dir + "/video.m1v";
    ASSERT_TRUE(extract_video_stream(name, es));
    auto pictures = player_test::shown_pictures(es, "ordered2");
    Session s(server, 0, {"/bin/sh", "-c", "exec " + vistrel + " -nopace < " + fixture(name)}, 176, 120, true);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_shows(pictures.front());
    s.w.click_button(5);
    s.wait_shows(pictures.back());
    s.quit();
  }
  std::filesystem::remove_all(dir);
}

TEST(Playback, FullColourOnTheTrueColorScreen) {
  auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), "color");
  ASSERT_GE(pictures.size(), 30u);
  PrivateServer server;
  Session s(server, 1, {"-dither", "color", fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_shows(pictures.front());
  s.w.click_button(5);
  s.wait_buttons(AT_END);
  s.wait_shows(pictures.back());
  s.quit();
}

// How many System V shared memory segments the process has attached (the
// player's display buffers when the server shares memory with it).
int shared_segments(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  int n = 0;
  while (std::getline(maps, line)) n += line.find("/SYSV") != std::string::npos;
  return n;
}

// Shown through MIT-SHM (the display buffers shared with the server), or
// through XPutImage where the server lacks the extension or the attach
// fails (VISTREL_SHM=fail attaches a segment the server does not have):
// every stepped picture and the last one are the decoded pictures.
TEST(Playback, SharedMemoryAndItsFallbackShowTheSamePictures) {
  struct Case {
    std::vector<std::string> server_options;
    const char* env;
    int screen;
    const char* dither;
    bool shared;
  } cases[] = {
      {{}, "VISTREL_SHM=1", 0, "ordered2", true},
      {{}, "VISTREL_SHM=1", 0, "mbordered", true},
      {{}, "VISTREL_SHM=1", 1, "color", true},
      {{"-extension", "MIT-SHM"}, "VISTREL_SHM=1", 0, "ordered2", false},
      {{}, "VISTREL_SHM=fail", 1, "color", false},
      {{}, "VISTREL_SHM=1", 2, "ordered2", true},
      {{}, "VISTREL_SHM=fail", 1, "ordered2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dither) + " " + c.env + (c.server_options.empty() ? "" : " no MIT-SHM"));
    auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), c.dither);
    ASSERT_GE(pictures.size(), 8u);
    PrivateServer server(c.server_options);
    Session s(server, c.screen,
              {"/usr/bin/env", c.env, vistrel, "-nopace", "-dither", c.dither, fixture("ipb.m1v")},
              352, 240, true);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    // The 8-bit screen's colours read through its map; the TrueColor
    // screens' pixels as their channels.
    auto shows = [&](const RgbImage& p) {
      return c.screen == 0 || std::string(c.dither) == "color" ? s.wait_shows(p)
                                                               : s.wait_shows_truecolor(p);
    };
    ASSERT_TRUE(shows(pictures[0]));
    if (c.shared)
      EXPECT_GE(shared_segments(s.program.pid()), 5);
    else
      EXPECT_EQ(shared_segments(s.program.pid()), 0);
    for (std::size_t i = 2; i < 7; ++i) {
      s.w.click_button(6);
      ASSERT_TRUE(shows(pictures[i])) << "step to picture " << i;
    }
    s.w.click_button(5);
    s.wait_buttons(AT_END);
    shows(pictures.back());
    s.quit();
  }
}

// The first Step after a start passes the second showing of the first intra
// picture; every later Step shows the next picture.
TEST(Playback, StepShowsTheNextPictures) {
  auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  ASSERT_GE(pictures.size(), 4u);
  PrivateServer server;
  Session s(server, 0, {fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_shows(pictures[0]);
  s.w.click_button(6);
  s.wait_shows(pictures[2]);
  s.wait_buttons(PAUSED);
  s.w.click_button(6);
  s.wait_shows(pictures[3]);
  s.quit();
}

// A long stream: the sample repeated (each copy starts with its own sequence
// header and there is no end code between them), so that playing lasts long
// enough to press buttons while it runs.
struct LongStream {
  std::string dir = temp_dir();
  std::string path = dir + "/long.m1v";
  explicit LongStream(int copies) {
    std::ifstream in(SOURCE_DIR "/samples/sample.m1v", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < copies; ++i) out << data;
  }
  ~LongStream() { std::filesystem::remove_all(dir); }
};

// Step while playing gives slow motion (every button sensitive); Step again
// pauses on a picture.
TEST(Playback, StepDuringPlayIsSlowMotion) {
  PrivateServer server;
  LongStream stream(40);  // seconds of play
  Session s(server, 0, {stream.path}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  s.w.click_button(5);
  s.wait_buttons(PLAYING);
  s.w.click_button(6);
  s.wait_buttons(ALL);
  s.w.click_button(6);
  s.wait_buttons(PAUSED);
  EXPECT_FALSE(s.blank());
  s.quit();
}

// A stream that ends with its sequence end code pauses on its last picture
// like one whose data just runs out.
TEST(Playback, EndCodeEndsLikeTheEndOfTheData) {
  std::string dir = temp_dir();
  std::string ended = with_end_code(dir, "ipb.m1v");
  auto pictures = player_test::shown_pictures(ended, "ordered2");
  ASSERT_EQ(pictures.size(), player_test::shown_pictures(fixture("ipb.m1v"), "ordered2").size());
  PrivateServer server;
  Session s(server, 0, {ended}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_shows(pictures.front());
  s.wait_buttons(AT_START);
  s.w.click_button(5);
  s.wait_buttons(AT_END);
  s.wait_shows(pictures.back());
  s.w.click_button(2);
  s.wait_buttons(AT_START);
  s.wait_shows(pictures.front());
  s.quit();
  EXPECT_EQ(s.program.stderr_text(), "");
  std::filesystem::remove_all(dir);
}

// -nopace -loop: the end leads back to the first picture and play goes on,
// with the end code and without. Each picture is on screen for a moment of
// every pass, so the replay is looked for as the last picture shown and
// then the first; a player that stays at the end, or at the restart's first
// picture, or plays on without restarting, shows no such pair.
TEST(Playback, LoopReplays) {
  const auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  ASSERT_GT(pictures.size(), 2u);
  std::string dir = temp_dir();
  PrivateServer server;
  for (const std::string& path : {fixture("ipb.m1v"), with_end_code(dir, "ipb.m1v")}) {
    SCOPED_TRACE(path);
    Session s(server, 0, {"-nopace", "-loop", path}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_buttons(AT_START);
    s.w.click_button(5);
    ASSERT_TRUE(x11::wait_until([&] { return s.shows(pictures.back()); }, 20000ms))
        << "the last picture never shown" << s.ended();
    ASSERT_TRUE(x11::wait_until([&] { return s.shows(pictures.front()); }, 20000ms))
        << "the first picture not shown again" << s.ended();
    ASSERT_TRUE(s.wait_buttons(PLAYING));
    s.pause_playback();
    EXPECT_FALSE(s.blank());
    s.quit();
  }
  std::filesystem::remove_all(dir);
}

// Fast reverse asked for while paused switches the display off: the video
// area shows the plane colour until a picture is shown again.
TEST(Playback, BlindSeeksFromPauseBlankTheVideo) {
  auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  PrivateServer server;
  Session s(server, 0, {fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_shows(pictures.front());
  s.w.click_button(5);
  s.wait_buttons(AT_END);
  s.w.click_button(3);  // blind back to the start
  EXPECT_TRUE(x11::wait_until([&] { return s.blank(); }));
  s.wait_buttons("111101111");
  EXPECT_TRUE(s.blank());
  s.w.click_button(5);
  s.wait_buttons(AT_END);
  s.wait_shows(pictures.back());
  s.quit();
}

// Fast forward from Pause runs blind to the end (the index complete after a
// play and a rewind, nothing indexed yet, or standard input, which scans)
// and ends as any end does: the buttons of the end, and the last picture it
// landed on shown, dithered in the mode in force (not the blank area, nor a
// buffer that was never dithered). That is the fixture's last intra
// picture, the 26th picture shown (the first is shown twice).
TEST(Playback, BlindFastForwardToTheEndShowsTheLastPictureLandedOn) {
  struct Case {
    const char* name;
    bool standard_input, play_and_rewind_first;
    const char* dither;
    const char* end_buttons;
  } cases[] = {
      {"index complete", false, true, "ordered2", AT_END},
      {"nothing indexed", false, false, "fs4", AT_END},
      {"standard input", true, false, "ordered2", "110000001"},
  };
  PrivateServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), c.dither);
    ASSERT_EQ(pictures.size(), 31u);
    const std::string command = vistrel + " -dither " + c.dither + " " +
                                (c.standard_input ? "< " : "") + fixture("ipb.m1v");
    Session s(server, 0, {"/bin/sh", "-c", "exec " + command}, 352, 240, true);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_shows(pictures.front());
    if (c.play_and_rewind_first) {
      s.w.click_button(5);
      s.wait_buttons(AT_END);
      s.w.click_button(2);
      s.wait_buttons(AT_START);
      s.wait_shows(pictures.front());
    }
    s.w.click_button(7);
    s.wait_buttons(c.end_buttons);
    s.wait_shows(pictures[25]);
    s.quit();
  }
}

// The first Fast reverse after a fast forward to the end goes back as from
// anywhere else (paused at the end it is blind: entry by entry to the start,
// where it pauses with the video blank until Play or Step), after a blind
// fast forward and after one while playing, in an elementary and in a
// system stream.
TEST(Playback, FastReverseAfterFastForwardToTheEnd) {
  PrivateServer server;
  const std::string dir = temp_dir();
  for (const char* name : {"ipb.m1v", "system-ffmpeg.mpg"}) {
    std::string es = fixture(name);
    if (std::string(name) != "ipb.m1v") {
      es = dir + "/video.m1v";
      ASSERT_TRUE(extract_video_stream(name, es));
    }
    const auto pictures = player_test::shown_pictures(es, "ordered2");
    ASSERT_GT(pictures.size(), 20u);
    const x11::Geometry size = {0, 0, std::string(name) == "ipb.m1v" ? 352 : 176,
                                std::string(name) == "ipb.m1v" ? 240 : 120, 0};
    for (bool playing : {false, true}) {
      SCOPED_TRACE(std::string(name) + (playing ? ", while playing" : ", blind"));
      Session s(server, 0, {fixture(name)}, size.width, size.height);
      ASSERT_NE(s.video, 0u) << s.program.stderr_text();
      s.wait_buttons(AT_START);
      if (playing) {
        s.w.click_button(5);
        s.wait_buttons(PLAYING);
      }
      s.w.click_button(7);
      ASSERT_TRUE(s.wait_buttons(AT_END));
      s.w.click_button(3);
      EXPECT_TRUE(s.wait_buttons(PAUSED));
      EXPECT_TRUE(s.blank());
      s.w.click_button(6);  // Step: the first picture
      EXPECT_TRUE(s.wait_shows(pictures.front()));
      s.quit();
    }
  }
  std::filesystem::remove_all(dir);
}

// A file cut short while it plays: the seek that lands beyond its new end
// ends the player with status 1 and says so.
TEST(Playback, FileCutShortWhilePlaying) {
  const std::string dir = temp_dir();
  for (const char* name : {"ipb.m1v", "system-ffmpeg.mpg"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    std::filesystem::copy_file(fixture(name), path, std::filesystem::copy_options::overwrite_existing);
    PrivateServer server;
    Session s(server, 0, {"-nopace", path}, std::string(name) == "ipb.m1v" ? 352 : 176,
              std::string(name) == "ipb.m1v" ? 240 : 120);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_buttons(AT_START);
    s.w.click_button(5);
    ASSERT_TRUE(s.wait_buttons(AT_END));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 4);
    s.quitting = true;
    s.w.click_button(3);  // back from the end: the last intra picture lies beyond the cut
    EXPECT_EQ(s.program.wait_exit(), 1);
    EXPECT_EQ(s.program.stderr_text(), "vistrel: " + path + ": the file became shorter while playing\n");
  }
  std::filesystem::remove_all(dir);
}

// Fast forward from Pause, Pause in the middle of the stream, then Step:
// each Step shows the next picture, the first one the intra picture the
// seek landed on. A blind seek runs through the whole stream in a moment, so
// the stream comes through standard input with a pause in the middle: the
// seek waits there for data, and Pause is taken as soon as it goes on.
TEST(Playback, StepsAfterABlindSeekShowTheNextPictures) {
  auto pictures = player_test::shown_pictures(SOURCE_DIR "/samples/sample.m1v", "ordered2");
  ASSERT_GT(pictures.size(), 100u);
  PrivateServer server;
  LongStream stream(20);
  const auto half = std::filesystem::file_size(stream.path) / 2;
  const std::string feed = "{ head -c " + std::to_string(half) + " " + stream.path +
                           "; sleep 3; tail -c +" + std::to_string(half + 1) + " " + stream.path +
                           "; } | " + vistrel;
  Session s(server, 0, {"/bin/sh", "-c", feed}, 352, 240, true);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons("110001111");  // at the start, standard input
  s.w.click_button(7);
  s.wait_buttons("100010000");  // blind: Pause (and Quit) alone
  s.w.click_button(4);
  s.wait_buttons("110001111");  // paused, standard input
  ASSERT_TRUE(s.blank());
  // Which picture of the sample a Step shows (-1: none of them).
  auto which = [&] {
    for (std::size_t i = 0; i < pictures.size(); ++i)
      if (s.shows(pictures[i])) return static_cast<int>(i);
    return -1;
  };
  s.w.click_button(6);
  int first = -1;
  EXPECT_TRUE(x11::wait_until([&] { return (first = which()) >= 0; })) << "no picture of the stream";
  ASSERT_GE(first, 0);
  // The stream is the sample again and again: after its last picture (or
  // the same picture repeated up to it) comes the first of the next copy.
  std::size_t next = (static_cast<std::size_t>(first) + 1) % pictures.size();
  while (next != static_cast<std::size_t>(first) && pictures[next].rgb == pictures[first].rgb)
    next = (next + 1) % pictures.size();
  ASSERT_NE(next, static_cast<std::size_t>(first));
  s.wait_buttons("110001111");
  s.w.click_button(6);
  s.wait_shows(pictures[next]);
  s.quit();
}

// Fast motion while playing keeps showing pictures: fast reverse goes back
// to the start and pauses there; fast forward runs to the end.
TEST(Playback, FastMotionWhilePlaying) {
  auto pictures = player_test::shown_pictures(SOURCE_DIR "/samples/sample.m1v", "ordered2");
  ASSERT_FALSE(pictures.empty());
  PrivateServer server;
  LongStream stream(40);  // seconds of play
  Session s(server, 0, {"-nopace", stream.path}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  s.w.click_button(5);
  s.wait_buttons(PLAYING);
  usleep(100000);
  s.w.click_button(3);
  s.wait_buttons(AT_START);
  s.wait_shows(pictures.front());
  s.w.click_button(5);
  s.wait_buttons(PLAYING);
  s.w.click_button(7);
  s.wait_buttons(AT_END);
  EXPECT_FALSE(s.blank());
  s.quit();
}

TEST(DisplaySetUp, VisualChecksPerScreen) {
  auto mono = player_test::shown_pictures(fixture("ipb.m1v"), "mono");
  auto threshold = player_test::shown_pictures(fixture("ipb.m1v"), "threshold");
  PrivateServer server;
  struct Case {
    int screen;
    const char* dither;
    const char* message;  // nullptr: plays
    const std::vector<RgbImage>* pictures;
  } cases[] = {
      {0, "color", "-color option only valid on full color display\n", nullptr},
      {2, "mono", nullptr, &mono},
      {1, "mono", nullptr, &mono},
      {2, "threshold", nullptr, &threshold},
      {1, "threshold", nullptr, &threshold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dither) + " on screen " + std::to_string(c.screen));
    if (c.message) {
      x11::Program p({vistrel, "-dither", c.dither, fixture("ipb.m1v")}, server.display(c.screen));
      EXPECT_EQ(p.wait_exit(), 255);
      EXPECT_EQ(p.stderr_text(), c.message);
      continue;
    }
    Session s(server, c.screen, {"-dither", c.dither, fixture("ipb.m1v")}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_shows(c.pictures->front());
    s.quit();
  }
}

// The palette modes on the TrueColor screens: ordered2 plays, and every
// family shows its pictures as the palette colours, exactly on the
// 24-bit screen and truncated to the channels' widths on the 16-bit one.
TEST(TrueColorScreen, PaletteModesShowThePaletteColours) {
  PrivateServer server;
  struct Case {
    int screen;
    const char* dither;  // nullptr: the default mode
    int vw, vh;
    bool to_the_end;
  } cases[] = {{1, "ordered2", 352, 240, true}, {2, "ordered2", 352, 240, true},
               {1, "gray", 352, 240, false}, {2, "gray", 352, 240, false},
               {1, "2x2", 704, 480, false},  {2, "fs4", 352, 240, false},
               {1, "hybrid", 352, 240, false}, {2, "mbordered", 352, 240, true}};
  for (const Case& c : cases) {
    const char* word = c.dither ? c.dither : "ordered2";
    SCOPED_TRACE(std::string(word) + " on screen " + std::to_string(c.screen));
    auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), word);
    ASSERT_GE(pictures.size(), 8u);
    std::vector<std::string> args = {"-geometry", "+0+0"};
    if (c.dither) args.insert(args.end(), {"-dither", c.dither});
    args.push_back(fixture("ipb.m1v"));
    Session s(server, c.screen, args, c.vw, c.vh);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    ASSERT_TRUE(s.wait_shows_truecolor(pictures[0]));
    if (c.to_the_end) {
      s.w.click_button(6);
      ASSERT_TRUE(s.wait_shows_truecolor(pictures[2]));
      s.w.click_button(5);
      s.wait_buttons(AT_END);
      s.wait_shows_truecolor(pictures.back());
    }
    s.quit();
  }
}

// Every family on the 8-bit screen shows the first picture exactly as the
// dither renders it: colours, greys, bits and the doubled 2x2 output.
TEST(DisplaySetUp, ModesShowTheirFirstPicture) {
  PrivateServer server;
  struct Case {
    const char* dither;
    int vw, vh;
  } cases[] = {{"2x2", 704, 480},     {"gray", 352, 240},   {"mono", 352, 240},
               {"hybrid", 352, 240},  {"fs2fast", 352, 240}, {"ordered", 352, 240},
               {"mbordered", 352, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dither);
    auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), c.dither);
    ASSERT_FALSE(pictures.empty());
    Session s(server, 0, {"-geometry", "+0+0", "-dither", c.dither, fixture("ipb.m1v")}, c.vw,
              c.vh);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_shows(pictures.front());
    s.quit();
  }
}

// The arithmetic reaches the player's decoder: with -approximate, or the
// resource "approximate" on, the pictures are the approximate arithmetic's,
// byte for byte as the decoder gives them in-process; without either (or
// with the resource off) the standard one's. The stream's first and last
// pictures are looked at (the last one differs between the two).
TEST(DisplaySetUp, ApproximateOptionAndResourceChooseTheArithmetic) {
  PrivateServer server;
  const auto standard = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  std::vector<RgbImage> approximate;
  {
    ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
    approximate = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  }
  ASSERT_FALSE(standard.empty());
  ASSERT_EQ(standard.size(), approximate.size());
  ASSERT_NE(standard.back().rgb, approximate.back().rgb);
  struct Case {
    const char* resources;
    std::vector<std::string> args;
    const std::vector<RgbImage>* pictures;
  } cases[] = {
      {"", {}, &standard},
      {"", {"-approximate"}, &approximate},
      {"vistrel.approximate: on\n", {}, &approximate},
      {"vistrel.approximate: off\n", {}, &standard},
      {"vistrel.approximate: off\n", {"-ap"}, &approximate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.resources) + ::testing::PrintToString(c.args));
    x11::ServerResources res(server.display(0), c.resources);
    std::vector<std::string> args = {"-geometry", "+0+0", "-nopace"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(fixture("ipb.m1v"));
    Session s(server, 0, args, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_shows(c.pictures->front());
    s.w.click_button(5);
    s.wait_buttons(AT_END);
    s.wait_shows(c.pictures->back());
    s.quit();
  }
}

// A server of several screens that resets while the pointer is on a screen
// other than 0 aborts ("double free or corruption") when a client had
// defined a window cursor, even one freed since. Quit by a click on screen 1,
// the last client gone: the server resets and runs on.
TEST(DisplaySetUp, MultiScreenServerSurvivesQuitOnScreen1) {
  x11::PrivateServer server({}, x11::PrivateServer::Reset::when_last_client_leaves);
  {
    Session s(server, 1, {"-dither", "color", fixture("ipb.m1v")}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    XInternAtom(s.x, x11::PrivateServer::generation_atom, False);
    s.quit();
  }
  EXPECT_TRUE(server.survived_reset());
}

// The control window's arrow cursor shows on a display of one screen; on one
// of several screens (see above) the window keeps the root's cursor.
TEST(DisplaySetUp, ArrowCursorOnlyOnADisplayOfOneScreen) {
  using Screens = x11::PrivateServer::Screens;
  for (Screens screens : {Screens::one, Screens::three}) {
    SCOPED_TRACE(screens == Screens::one ? "one screen" : "three screens");
    x11::PrivateServer server({}, x11::PrivateServer::Reset::never, screens);
    Session s(server, 0, {fixture("ipb.m1v")}, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    x11::move_pointer(s.x, s.x.root(), 1020, 760);  // no window there
    const std::vector<unsigned long> root_cursor = x11::cursor_image(s.x);
    ASSERT_FALSE(root_cursor.empty());
    x11::move_pointer(s.x, s.w.window, 5, 5);
    bool own_cursor = x11::wait_until([&] { return x11::cursor_image(s.x) != root_cursor; },
                                       std::chrono::milliseconds(1000));
    EXPECT_EQ(own_cursor, screens == Screens::one);
    s.quit();
  }
}

// With no free cell left in the default map, the colours move to a private
// map that both windows use, and the picture still shows its colours.
TEST(DisplaySetUp, PrivateColourMapWhenTheDefaultMapIsFull) {
  auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  PrivateServer server;
  x11::Connection filler(server.display(0));
  Colormap def = DefaultColormap(filler.display(), 0);
  unsigned long pixel;
  int taken = 0;
  while (XAllocColorCells(filler, def, False, nullptr, 0, &pixel, 1)) ++taken;
  ASSERT_GT(taken, 100);
  XSync(filler, False);
  Session s(server, 0, {fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_shows(pictures.front());
  XWindowAttributes control, video;
  XGetWindowAttributes(s.x, s.w.window, &control);
  XGetWindowAttributes(s.x, s.video, &video);
  EXPECT_NE(control.colormap, def);
  EXPECT_EQ(video.colormap, control.colormap);
  s.quit();
}

// ---- today's desktops ----

// Output (standard output and error together) and exit status of a shell
// command run without any display.
std::pair<std::string, int> run_without_display(const std::string& command) {
  FILE* f = popen(("env -u DISPLAY " + command + " 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int status = f ? pclose(f) : -1;
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Desktop, VersionAndHelpWithoutADisplay) {
  const std::string reelbox = BIN_DIR "/reelbox";
  struct Case {
    std::string command;
    std::string output;  // the whole output, or its first line for the usage text
    int status;
  } cases[] = {
      {vistrel + " --version", "vistrel 0.2\n", 0},
      {reelbox + " --version", "reelbox 0.2\n", 0},
      {vistrel + " -h", "usage: vistrel\n", 255},
      {vistrel + " -help", "usage: vistrel\n", 255},
      {vistrel + " --help clip.m1v", "usage: vistrel\n", 255},
      {reelbox + " --help", "usage: reelbox\n", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto [out, status] = run_without_display(c.command);
    EXPECT_EQ(status, c.status);
    if (c.output.rfind("usage:", 0) == 0)
      EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.output) << out;
    else
      EXPECT_EQ(out, c.output);
  }
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The properties a window manager reads, the close button's message (the
// Quit path) and the end when the window is destroyed from outside.
TEST(Desktop, WindowManagerManners) {
  PrivateServer server;
  {
    Session s(server, 1, {fixture("ipb.m1v")}, 352, 240);
    ASSERT_NE(s.w.window, 0u) << s.program.stderr_text();
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(s.x, s.w.window, &hint));
    EXPECT_STREQ(hint.res_name, "vistrel");
    EXPECT_STREQ(hint.res_class, "Vistrel");
    XFree(hint.res_name);
    XFree(hint.res_class);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(s.x, s.w.window, atom(s.x, "_NET_WM_PID"), 0, 1, False,
                                 XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<long*>(data), s.program.pid());
    XFree(data);
    XTextProperty machine;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    ASSERT_TRUE(XGetWMClientMachine(s.x, s.w.window, &machine));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(machine.value), machine.nitems), host);
    XFree(machine.value);
    Atom* protocols = nullptr;
    int n = 0;
    ASSERT_TRUE(XGetWMProtocols(s.x, s.w.window, &protocols, &n));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(protocols[0], atom(s.x, "WM_DELETE_WINDOW"));
    XFree(protocols);
    EXPECT_EQ(x11::window_name(s.x, s.w.window), "ipb.m1v - vistrel");

    s.wait_buttons(AT_START);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = s.w.window;
    ev.xclient.message_type = atom(s.x, "WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(atom(s.x, "WM_DELETE_WINDOW"));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(s.x, s.w.window, False, NoEventMask, &ev);
    XFlush(s.x);
    EXPECT_EQ(s.program.wait_exit(), player_test::QUIT_STATUS) << s.program.stderr_text();
  }
  {
    // Destroyed by another client while playing: the player ends at once.
    Session s(server, 1, {"-loop", fixture("ipb.m1v")}, 352, 240);
    ASSERT_NE(s.w.window, 0u) << s.program.stderr_text();
    s.wait_buttons(AT_START);
    s.w.click_button(5);
    XDestroyWindow(s.x, s.w.window);
    XFlush(s.x);
    EXPECT_EQ(s.program.wait_exit(), 1) << s.program.stderr_text();
  }
}

// A connection that breaks (the server goes away) ends the player at once.
// A request written just as the server goes would end it by SIGPIPE
// (status 141, no message; seen once in a loaded run): the player ignores
// that signal, so the failed write reaches the same end.
TEST(Desktop, BrokenConnectionEndsWithStatus1) {
  auto server = std::make_unique<PrivateServer>();
  x11::Program p({vistrel, fixture("ipb.m1v")}, server->display(1));
  {
    x11::Connection x(server->display(1));
    ASSERT_NE(find_player(x).window, 0u) << p.stderr_text();
  }
  EXPECT_TRUE(x11::process_ignores(p.pid(), SIGPIPE));
  server.reset();
  EXPECT_EQ(p.wait_exit(), 1);
  EXPECT_NE(p.stderr_text().find("vistrel: X connection broken"), std::string::npos)
      << p.stderr_text();
}

// Without a geometry given, a window that the default position would put
// partly off the 1024x768 screen moves left (and up) just enough; a given
// geometry, even the default's, is used as given.
TEST(Desktop, DefaultPlacementFitsTheScreen) {
  const std::string big = player_test::make_stream(640, 480, 2);
  const std::string tall = player_test::make_stream(160, 600, 2);
  ASSERT_FALSE(big.empty());
  ASSERT_FALSE(tall.empty());
  PrivateServer server;
  struct Case {
    std::vector<std::string> args;
    bool fitted_x, fitted_y;
  } cases[] = {{{big}, true, false},
               {{"-geometry", "+400+150", big}, false, false},
               {{tall}, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    x11::Connection x(server.display(1));
    std::vector<std::string> argv = {vistrel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    x11::Program p(argv, server.display(1));
    PlayerWindow w = find_player(x);
    ASSERT_NE(w.window, 0u) << p.stderr_text();
    x11::Geometry g = x11::geometry_of(x, w.window);
    const int outer_w = g.width + 2 * g.border, outer_h = g.height + 2 * g.border;
    EXPECT_EQ(g.x, c.fitted_x ? 1024 - outer_w : 400);
    EXPECT_EQ(g.y, c.fitted_y ? std::max(0, 768 - outer_h) : 150);
    p.stop();
  }
}

}  // namespace

// ---- time by the clock ----

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Seconds from now until the player shows its end state (-1 after 10 s).
double seconds_to_end(Session& s) {
  auto start = std::chrono::steady_clock::now();
  if (!x11::wait_until([&] { return s.buttons() == AT_END; }, 10000ms)) return -1;
  return seconds_since(start);
}

// CPU seconds (user and system) the process has used.
double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

// CPU seconds the player uses over `seconds` of waiting.
double cpu_over(int pid, double seconds) {
  double before = cpu_seconds(pid);
  usleep(static_cast<useconds_t>(seconds * 1e6));
  return cpu_seconds(pid) - before;
}

// The display position whose play time the control window shows, or -1.
int shown_position(Session& s, int pictures, XFontStruct* regular) {
  const int xb = s.w.width - XTextWidth(regular, "00:00.00", 8) - 3;
  const x11::Rgb ink = x11::rgb_of(s.x, "black"), paper = x11::rgb_of(s.x, "LemonChiffon");
  for (int n = 0; n < pictures; ++n) {
    char text[16];
    format_play_time(n, 3, text, sizeof text);
    if (x11::shows_text(s.x, s.w.window, xb + 2, regular->ascent + 4, text, regular_font, ink,
                        paper))
      return n;
  }
  return -1;
}

// A three-second clip (75 pictures at 25 a second) plays to its end in about
// three seconds, and with -nopace as fast as it decodes; Step during Play
// gives a quarter of the rate. The bounds are wide: a loaded machine makes
// a paced play late (never early), an unpaced one slower.
TEST(Pacing, PlayTakesTheClipsTimeSlowMotionAQuarterNopaceNone) {
  const std::string clip = player_test::make_stream(176, 120, 75);
  ASSERT_FALSE(clip.empty());
  PrivateServer server;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    double at_least, at_most;
  } cases[] = {
      {"paced", {clip}, 2.8, 3.6},
      {"unpaced", {"-nopace", clip}, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(server, 0, c.args, 176, 120);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_buttons(AT_START);
    s.w.click_button(5);
    double took = seconds_to_end(s);
    std::printf("%s play of 3 s: %.3f s\n", c.name, took);
    EXPECT_GE(took, c.at_least);
    EXPECT_LE(took, c.at_most);
    s.quit();
  }
  {
    x11::Connection x(server.display(0));
    XFontStruct* regular = XLoadQueryFont(x, regular_font);
    ASSERT_TRUE(regular);
    Session s(server, 0, {clip}, 176, 120);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_buttons(AT_START);
    s.w.click_button(5);
    s.wait_buttons(PLAYING);
    s.w.click_button(6);
    s.wait_buttons(ALL);
    usleep(200000);
    auto t1 = std::chrono::steady_clock::now();
    int n1 = shown_position(s, 75, regular);
    usleep(2000000);
    int n2 = shown_position(s, 75, regular);
    double rate = (n2 - n1) / seconds_since(t1);
    std::printf("slow motion: %.2f pictures a second\n", rate);
    ASSERT_GE(n1, 0);
    ASSERT_GE(n2, 0);
    EXPECT_GE(rate, 25.0 / 4 * 0.6) << n1 << " to " << n2;
    EXPECT_LE(rate, 25.0 / 4 * 1.5) << n1 << " to " << n2;
    s.quit();
    XFreeFont(x, regular);
  }
  std::filesystem::remove_all(std::filesystem::path(clip).parent_path());
}

// Fast forward while playing shows the intra pictures it lands on no faster
// than the picture rate: the 21 intra pictures of a ten-second clip (groups
// of 12) take at least 21/25 s, and about a twelfth of the clip's time.
TEST(Pacing, FastForwardWhilePlayingAtThePictureRate) {
  const std::string clip = player_test::make_stream(176, 120, 250);
  ASSERT_FALSE(clip.empty());
  PrivateServer server;
  Session s(server, 0, {clip}, 176, 120);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  s.w.click_button(5);
  s.wait_buttons(PLAYING);
  s.w.click_button(7);
  double took = seconds_to_end(s);
  std::printf("fast forward over 10 s while playing: %.3f s\n", took);
  EXPECT_GE(took, 0.6);
  EXPECT_LE(took, 4.0);
  EXPECT_FALSE(s.blank());
  s.quit();
  std::filesystem::remove_all(std::filesystem::path(clip).parent_path());
}

// Paused at the start, at the end of the stream and while a dialog is open,
// the player blocks on its connection: its CPU time stays flat (a spinning
// player would use all of the time).
TEST(Pacing, IdlePlayerUsesNoProcessor) {
  PrivateServer server;
  for (bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced" : "-nopace");
    std::vector<std::string> args{fixture("ipb.m1v")};
    if (!paced) args.insert(args.begin(), "-nopace");
    Session s(server, 0, args, 352, 240);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_buttons(AT_START);
    usleep(200000);
    EXPECT_LT(cpu_over(s.program.pid(), 1.0), 0.1) << "paused at the start";
    s.w.click_button(5);
    s.wait_buttons(AT_END);
    usleep(200000);
    EXPECT_LT(cpu_over(s.program.pid(), 1.0), 0.1) << "paused at the end";
    const size_t children = x11::children_of(s.x, s.w.window).size();
    s.w.click_button(1);  // About: a child window of the control window
    ASSERT_TRUE(x11::wait_until([&] { return x11::children_of(s.x, s.w.window).size() > children; }));
    usleep(200000);
    EXPECT_LT(cpu_over(s.program.pid(), 1.0), 0.1) << "with the About dialog open";
    s.program.stop();
  }
}

// ---- seeking by time ----

// Whether the play time reads display position n's time (25 a second).
bool shows_time(Session& s, int n, XFontStruct* regular) {
  const int xb = s.w.width - XTextWidth(regular, "00:00.00", 8) - 3;
  char text[16];
  format_play_time(n, 3, text, sizeof text);
  return x11::shows_text(s.x, s.w.window, xb + 2, regular->ascent + 4, text, regular_font,
                         x11::rgb_of(s.x, "black"), x11::rgb_of(s.x, "LemonChiffon"));
}

// Left/Right seek 5 s and Up/Down 60 s from the picture on screen, to the
// exact picture at that time (the list of shown pictures holds the first
// intra picture twice, so display position n is entry n + 1); the time is
// that of the target; a seek beyond the end lands on the last picture and
// ends there; paused stays paused and playing plays on. 80-second streams
// with B pictures: open groups in an elementary stream (only every ninth
// intra picture indexed), closed groups in a system stream.
TEST(Seek, ArrowsSeekToThePictureAtThatTime) {
  const std::string dir = temp_dir();
  const std::string open_es = dir + "/open.m1v", closed_es = dir + "/closed.m1v",
                    system = dir + "/closed.mpg";
  const std::string source =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=96x64:rate=25 -frames:v 2000 "
      "-c:v mpeg1video -bf 2 -g 12 ";
  ASSERT_EQ(std::system((source + "-f mpeg1video " + open_es + " </dev/null").c_str()), 0);
  ASSERT_EQ(std::system((source + "-flags +cgop -sc_threshold 1000000000 -f mpeg1video " + closed_es + " </dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -i " + closed_es + " -c copy -f mpeg " + system +
                         " </dev/null").c_str()),
            0);
  PrivateServer server;
  x11::Connection x(server.display(0));
  XFontStruct* regular = XLoadQueryFont(x, regular_font);
  ASSERT_TRUE(regular);
  for (const auto& [path, es] : {std::pair{open_es, open_es}, std::pair{system, closed_es}}) {
    SCOPED_TRACE(path);
    const auto pictures = player_test::shown_pictures(es, "ordered2");
    ASSERT_EQ(pictures.size(), 2001u);
    Session s(server, 0, {path}, 96, 64);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_buttons(AT_START);
    x11::move_pointer(s.x, s.w.window, 5, 5);  // the keys go to the window under the pointer
    struct Case {
      unsigned long key;
      int position;  // display position afterwards
      const char* buttons;
    } cases[] = {
        {XK_Right, 125, PAUSED},  {XK_Up, 1625, PAUSED},   {XK_Down, 125, PAUSED},
        {XK_Right, 250, PAUSED},  {XK_Left, 125, PAUSED},  {XK_Left, 0, PAUSED},
        {XK_Left, 0, PAUSED},     {XK_Up, 1500, PAUSED},   {XK_Up, 1999, AT_END},
        {XK_Left, 1874, PAUSED},  {XK_Down, 374, PAUSED},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(XKeysymToString(c.key)) + " to " + std::to_string(c.position));
      x11::press_key(s.x, c.key);
      EXPECT_TRUE(s.wait_buttons(c.buttons));
      EXPECT_TRUE(s.wait_shows(pictures[c.position + 1]));
      EXPECT_TRUE(x11::wait_until([&] { return shows_time(s, c.position, regular); }));
    }
    // While playing: the seek plays on from its target.
    s.w.click_button(5);
    ASSERT_TRUE(s.wait_buttons(PLAYING));
    x11::press_key(s.x, XK_Up);
    EXPECT_TRUE(s.wait_buttons(PLAYING));
    s.w.click_button(4);
    ASSERT_TRUE(s.wait_buttons(PAUSED));
    int position = -1;
    for (int n = 374 + 1500; n < 2000 && position < 0; ++n)
      if (shows_time(s, n, regular)) position = n;
    EXPECT_GE(position, 374 + 1500) << "not beyond the target of the seek while playing";
    if (position >= 0) {
      EXPECT_TRUE(s.wait_shows(pictures[position + 1]));
    }
    s.quit();
  }
  // From standard input: forward only (read on to the target; back rings
  // the bell and changes nothing), and beyond the end the last picture.
  const auto pictures = player_test::shown_pictures(open_es, "ordered2");
  Session s(server, 0, {"/bin/sh", "-c", "exec " + vistrel + " < " + open_es}, 96, 64, true);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons("110001111");
  x11::move_pointer(s.x, s.w.window, 5, 5);
  struct Case {
    unsigned long key;
    int position;
    const char* buttons;
  } cases[] = {{XK_Right, 125, "110001111"}, {XK_Up, 1625, "110001111"},
               {XK_Left, 1625, "110001111"}, {XK_Up, 1999, "110000001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("standard input, ") + XKeysymToString(c.key));
    x11::press_key(s.x, c.key);
    EXPECT_TRUE(s.wait_buttons(c.buttons));
    EXPECT_TRUE(s.wait_shows(pictures[c.position + 1]));
    EXPECT_TRUE(x11::wait_until([&] { return shows_time(s, c.position, regular); }));
  }
  s.quit();
  XFreeFont(x, regular);
  std::filesystem::remove_all(dir);
}

// ---- an input that stalls ----

namespace {

// A FIFO the test holds open for writing (O_RDWR: no open of it waits for a
// writer, and while the test holds it its reader never meets the end).
// Not inherited by the programs the test starts.
struct HeldFifo {
  std::string dir = temp_dir();
  std::string path = dir + "/fifo";
  int fd = -1;
  HeldFifo() {
    if (mkfifo(path.c_str(), 0600) == 0) fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~HeldFifo() {
    end();
    std::filesystem::remove_all(dir);
  }
  // Writes `bytes` from a thread of its own (a FIFO holds 64 KiB).
  void write_later(std::string bytes) {
    writer = std::thread([this, bytes = std::move(bytes)] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    });
  }
  void wait_written() {
    if (writer.joinable()) writer.join();
  }
  void end() {
    wait_written();
    if (fd >= 0) close(fd);
    fd = -1;
  }
  std::thread writer;
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The buttons of a player reading a pipe (nothing to rewind to), Quit first.
//                                Q A R F P P S F I
constexpr const char* PIPE_AT_START = "110001111";
constexpr const char* PIPE_PLAYING = "110010111";
constexpr const char* PIPE_PAUSED = "110001111";
constexpr const char* PIPE_AT_END = "110000001";

void send_close_request(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

}  // namespace

// An input that gives nothing (a pipe whose writer stalls): the window
// appears at once at the size of no video (300x220), redraws when exposed,
// and Quit, its key and the close button end the player with status 0
// within 2 s of the press (a loaded machine's bound; it takes milliseconds).
// Named as the path and as standard input; and stalled before its start,
// or after the first pictures while playing.
TEST(StalledInput, WindowAnswersWhileTheInputGivesNothing) {
  PrivateServer server;
  enum How { QUIT_BUTTON, QUIT_KEY, CLOSE_BUTTON };
  const struct Case {
    const char* what;
    bool as_standard_input;
    std::size_t bytes_first;  // of ipb.m1v, before the stall
    How how;
  } cases[] = {
      {"path, nothing, Quit", false, 0, QUIT_BUTTON},
      {"standard input, nothing, Quit", true, 0, QUIT_BUTTON},
      {"standard input, nothing, q", true, 0, QUIT_KEY},
      {"path, nothing, close button", false, 0, CLOSE_BUTTON},
      {"standard input, playing, Quit", true, 100000, QUIT_BUTTON},
      {"path, playing, close button", false, 100000, CLOSE_BUTTON},
  };
  const std::string ipb = file_bytes(fixture("ipb.m1v"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldFifo fifo;
    ASSERT_GE(fifo.fd, 0);
    if (c.bytes_first > 0) fifo.write_later(ipb.substr(0, c.bytes_first));
    x11::Program p(c.as_standard_input
                       ? std::vector<std::string>{"/bin/sh", "-c", "exec " + vistrel + " -noaudio < " + fifo.path}
                       : std::vector<std::string>{vistrel, "-noaudio", fifo.path},
                   server.display(0));
    x11::Connection x(server.display(0));
    PlayerWindow w = find_player(x);
    ASSERT_NE(w.window, 0u) << p.stderr_text();
    if (c.bytes_first == 0) {
      EXPECT_EQ(w.width, 300);
      EXPECT_EQ(w.height, 220);
    } else {
      ASSERT_NE(player_test::wait_for_video(x, w.window, 352, 240), 0u) << p.stderr_text();
      // The window made before the headers came has taken the stream's size.
      EXPECT_TRUE(x11::wait_until([&] { return x11::geometry_of(x, w.window).width == 372; }));
      w.width = x11::geometry_of(x, w.window).width;
      w.height = x11::geometry_of(x, w.window).height;
      EXPECT_TRUE(x11::wait_until([&] { return w.sensitivity() == PIPE_AT_START; })) << w.sensitivity();
      w.click_button(5);  // Play: the pictures of the first bytes, then the stall
      EXPECT_TRUE(x11::wait_until([&] { return w.sensitivity() == PIPE_PLAYING; })) << w.sensitivity();
    }
    usleep(300000);
    ASSERT_TRUE(p.running()) << p.stderr_text();
    // Exposed (the test paints the window's background over it), the
    // window draws its buttons again.
    XClearArea(x, w.window, 0, 0, 0, 0, True);
    XFlush(x);
    EXPECT_TRUE(x11::wait_until([&] { return w.sensitive(0); })) << "no redraw";
    const auto pressed = std::chrono::steady_clock::now();
    switch (c.how) {
      case QUIT_BUTTON: w.click_button(0); break;
      case QUIT_KEY:
        x11::move_pointer(x, w.window, w.width / 2, w.height / 2);
        x11::press_key(x, XK_q);
        break;
      case CLOSE_BUTTON: send_close_request(x, w.window); break;
    }
    EXPECT_EQ(p.wait_exit(10000ms), 0) << p.stderr_text();
    const auto took = std::chrono::steady_clock::now() - pressed;
    EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    fifo.end();
  }
}

// Data that comes late: the window waits at the size of no video, takes the
// stream's once its headers come, and the pictures play (from the first,
// paused; or at once, when Play was clicked while the window waited); a
// stall in the middle holds the pictures while Pause answers, and once the
// rest comes Play goes on to the last picture.
TEST(StalledInput, PicturesPlayOnceTheDataComes) {
  auto pictures = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  ASSERT_GE(pictures.size(), 30u);
  const std::string ipb = file_bytes(fixture("ipb.m1v"));
  PrivateServer server;
  for (const bool play_first : {false, true}) {
    SCOPED_TRACE(play_first ? "Play clicked before the data" : "paused on the first picture");
    HeldFifo fifo;
    ASSERT_GE(fifo.fd, 0);
    x11::Program p({"/bin/sh", "-c", "exec " + vistrel + " -noaudio < " + fifo.path}, server.display(0));
    x11::Connection x(server.display(0));
    PlayerWindow w = find_player(x);
    ASSERT_NE(w.window, 0u) << p.stderr_text();
    EXPECT_EQ(w.width, 300);
    if (play_first) w.click_button(5);
    usleep(1000000);
    ASSERT_TRUE(p.running()) << p.stderr_text();
    fifo.write_later(ipb.substr(0, 100000));
    const Window video = player_test::wait_for_video(x, w.window, 352, 240);
    ASSERT_NE(video, 0u) << p.stderr_text();
    EXPECT_TRUE(x11::wait_until([&] { return x11::geometry_of(x, w.window).width == 372; }));
    const x11::Geometry g = x11::geometry_of(x, w.window);
    EXPECT_EQ(g.width, 372);
    EXPECT_EQ(g.height, 322);
    w.width = g.width;
    w.height = g.height;
    std::string why;
    if (!play_first) {
      EXPECT_TRUE(x11::wait_until(
          [&] { return player_test::shows_picture(x, video, pictures.front(), 352, 240, &why); }))
          << why;
      EXPECT_TRUE(x11::wait_until([&] { return w.sensitivity() == PIPE_AT_START; })) << w.sensitivity();
      w.click_button(5);
    }
    EXPECT_TRUE(x11::wait_until([&] { return w.sensitivity() == PIPE_PLAYING; })) << w.sensitivity();
    w.click_button(4);  // Pause, during the stall
    EXPECT_TRUE(x11::wait_until([&] { return w.sensitivity() == PIPE_PAUSED; })) << w.sensitivity();
    fifo.wait_written();
    fifo.write_later(ipb.substr(100000));
    fifo.end();
    w.click_button(5);
    EXPECT_TRUE(x11::wait_until([&] { return w.sensitivity() == PIPE_AT_END; })) << w.sensitivity();
    EXPECT_TRUE(x11::wait_until(
        [&] { return player_test::shows_picture(x, video, pictures.back(), 352, 240, &why); }))
        << why;
    w.click_button(0);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
}
