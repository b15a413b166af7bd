// The player's dialogs end to end: About, the dither chooser opened by a
// click into the video, Info and the Error box, on a private Xvfb.
#include "player_harness.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "probe/file_facts.h"
#include "probe/probe.h"

using player_test::fixture;
using player_test::PrivateServer;
using player_test::Session;
using player_test::vistrel;
using namespace player_test::states;

namespace {

// The columns a text's ink covers when drawn at x = 0: {first, last}.
std::pair<int, int> text_ink(Display* d, const char* font, const std::string& text) {
  XFontStruct* f = XLoadQueryFont(d, font);
  if (!f) return {0, 0};
  int direction, ascent, descent;
  XCharStruct overall;
  XTextExtents(f, text.c_str(), static_cast<int>(text.size()), &direction, &ascent, &descent,
               &overall);
  XFreeFont(d, f);
  return {overall.lbearing, overall.rbearing - 1};
}

int text_width(Display* d, const char* font, const std::string& text) {
  XFontStruct* f = XLoadQueryFont(d, font);
  if (!f) {
    ADD_FAILURE() << "no font " << font;
    return 0;
  }
  int w = XTextWidth(f, text.c_str(), static_cast<int>(text.size()));
  XFreeFont(d, f);
  return w;
}
const char* const regular = "-*-helvetica-medium-r-*-*-12-*";
const char* const bold = "-*-helvetica-bold-r-*-*-12-*";

// The dialog child of the control window with that size, centred on it
// (border width 2, the message box 4); 0 when there is none.
Window dialog(Session& s, int width, int height, int border = 2) {
  int x = (s.w.width - (width + 2 * 2)) / 2, y = (s.w.height - (height + 2 * 2)) / 2;
  for (Window c : x11::children_of(s.x, s.w.window)) {
    x11::Geometry g = x11::geometry_of(s.x, c);
    if (g.width == width && g.height == height && g.x == x && g.y == y && g.border == border)
      return c;
  }
  return 0;
}
Window wait_dialog(Session& s, int width, int height, int border = 2) {
  Window w = 0;
  x11::wait_until([&] { return x11::viewable(s.x, w = dialog(s, width, height, border)); });
  return x11::viewable(s.x, w) ? w : 0;
}
bool wait_closed(Session& s, int width, int height, int border = 2) {
  return x11::wait_until([&] { return dialog(s, width, height, border) == 0; });
}

// Leftmost and rightmost columns in [x0, x1) of rows [y0, y1) that show the
// foreground ink; {-1, -1} when none.
std::pair<int, int> ink_extent(Display* d, Window w, int x0, int x1, int y0, int y1) {
  auto px = x11::image_rgb(d, w, x0, y0, x1 - x0, y1 - y0);
  x11::Rgb ink = x11::rgb_of(d, "black");
  int lo = -1, hi = -1;
  for (int y = 0; y < y1 - y0; ++y)
    for (int x = 0; x < x1 - x0; ++x)
      if (px[size_t(y) * (x1 - x0) + x] == ink) {
        if (lo < 0 || x + x0 < lo) lo = x + x0;
        if (x + x0 > hi) hi = x + x0;
      }
  return {lo, hi};
}

// The title strip shows `title` in the bold font, centred.
void expect_title(Session& s, Window dlg, int width, const std::string& title) {
  int tw = text_width(s.x, bold, title);
  auto [lo, hi] = ink_extent(s.x, dlg, 0, width, 3, 18);
  EXPECT_NEAR(lo, (width - tw) / 2, 2) << title;
  EXPECT_NEAR(hi, (width - tw) / 2 + tw, 3) << title;
}

int count_colour(Display* d, Window w, int x, int y, int width, int height, const x11::Rgb& c) {
  int n = 0;
  for (const auto& p : x11::image_rgb(d, w, x, y, width, height)) n += (p == c);
  return n;
}

TEST(About, CentredChildWhilePlaybackStandsStill) {
  PrivateServer server;
  std::string path = player_test::fixture("ipb.m1v");
  Session s(server, 0, {path}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  s.w.click_button(1);
  Window about = wait_dialog(s, 230, 210);
  ASSERT_NE(about, 0u);
  expect_title(s, about, 230, "Vistrel About");
  // The program and its version under the picture, left of Ok.
  EXPECT_TRUE(x11::wait_until([&] {
    return x11::shows_text(s.x, about, 20, 194, "vistrel 0.2", regular, x11::rgb_of(s.x, "black"),
                           x11::rgb_of(s.x, "LemonChiffon"));
  }));
  // Play is not taken while the dialog runs; an expose of the control
  // window is answered (an override-redirect window over the path strip).
  s.w.click_button(5);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = BlackPixel(s.x.display(), 0);
  Window cover = XCreateWindow(s.x, s.x.root(), 0, 0, 200, 20, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(s.x, cover);
  XSync(s.x, False);
  usleep(100000);
  XDestroyWindow(s.x, cover);
  XSync(s.x, False);
  x11::Rgb paper = x11::rgb_of(s.x, "LemonChiffon");
  EXPECT_TRUE(x11::wait_until([&] { return x11::pixel_rgb(s.x, s.w.window, 120, 3) == paper; }));
  EXPECT_EQ(s.buttons(), AT_START);
  x11::click(s.x, about, 145 + 30, 180 + 9);
  EXPECT_TRUE(wait_closed(s, 230, 210));
  s.w.click_button(5);
  s.wait_buttons(AT_END);
  s.quit();
}

TEST(DitherChooser, OkChangesTheModeCancelDoesNot) {
  auto ordered2 = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  auto fs4 = player_test::shown_pictures(fixture("ipb.m1v"), "fs4");
  ASSERT_GE(fs4.size(), 6u);
  PrivateServer server;
  Session s(server, 0, {fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  ASSERT_TRUE(s.wait_shows(ordered2[0])) << s.program.running() << s.program.stderr_text();

  // Cancel: the mode stays.
  x11::click(s.x, s.video, 100, 100);
  Window chooser = wait_dialog(s, 280, 210);
  ASSERT_NE(chooser, 0u);
  expect_title(s, chooser, 280, "Vistrel Dithering");
  // "2 x 2" and "Color" greyed: less ink than the sensitive "Gray" between
  // them; "Ordered 2" (the mode in force) selected: its ball is drawn.
  x11::Rgb ink = x11::rgb_of(s.x, "black"), ball = x11::rgb_of(s.x, "gray30");
  int gray_ink = count_colour(s.x, chooser, 20, 58, 15, 15, ink);
  EXPECT_LT(count_colour(s.x, chooser, 20, 40, 15, 15, ink), gray_ink);
  EXPECT_LT(count_colour(s.x, chooser, 20, 76, 15, 15, ink), gray_ink);
  auto lowlight = [&](int x, int y) { return count_colour(s.x, chooser, x, y, 15, 15, ball); };
  int unselected = lowlight(130, 112);
  EXPECT_GT(lowlight(130, 58), unselected);
  x11::click(s.x, chooser, 137, 119);  // "Floyd-Steinberg 4"
  EXPECT_TRUE(x11::wait_until([&] { return lowlight(130, 112) > lowlight(130, 58); }))
      << s.program.stderr_text();
  x11::click(s.x, chooser, 195 + 30, 175 + 9);  // Cancel
  ASSERT_TRUE(wait_closed(s, 280, 210));
  s.w.click_button(6);
  s.wait_shows(ordered2[2]);
  s.w.click_button(6);
  s.wait_shows(ordered2[3]);

  // Ok on "Floyd-Steinberg 4": the picture on screen appears at once in fs4,
  // and so does every picture after it (also the reference dithered before
  // the change).
  x11::click(s.x, s.video, 100, 100);
  chooser = wait_dialog(s, 280, 210);
  ASSERT_NE(chooser, 0u);
  x11::click(s.x, chooser, 137, 119);
  x11::click(s.x, chooser, 125 + 30, 175 + 9);  // Ok
  ASSERT_TRUE(wait_closed(s, 280, 210));
  // The change makes a new video window.
  s.video = player_test::wait_for_video(s.x, s.w.window, 352, 240, s.video);
  ASSERT_NE(s.video, 0u) << s.ended();
  s.wait_shows(fs4[3]);
  s.w.click_button(6);
  s.wait_shows(fs4[4]);
  s.w.click_button(6);
  s.wait_shows(fs4[5]);
  s.quit();
}

int free_cells(Display* d, Colormap map) {
  std::vector<unsigned long> cells;
  unsigned long pixel;
  while (XAllocColorCells(d, map, False, nullptr, 0, &pixel, 1)) cells.push_back(pixel);
  if (!cells.empty()) XFreeColors(d, map, cells.data(), static_cast<int>(cells.size()), 0);
  XSync(d, False);
  return static_cast<int>(cells.size());
}

// Each change releases the colours of the set-up before it: switching
// between the 128 colours and the 128 greys again and again never fills the
// default map (which would move the player to a private one). The player
// maps the new video window before it allocates the new colours, so each
// count waits for the picture in the mode in force: once it is on screen
// the set-up is complete (and no allocation of the player's races with the
// count, which takes every free cell for a moment).
TEST(DitherChooser, RepeatedChangesReleaseTheirColours) {
  const auto gray_first = player_test::shown_pictures(fixture("ipb.m1v"), "gray").at(0);
  const auto ordered2_first = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2").at(0);
  PrivateServer server;
  Session s(server, 0, {fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  ASSERT_TRUE(s.wait_shows(ordered2_first));
  Colormap def = DefaultColormap(s.x.display(), 0);
  int at_start = free_cells(s.x, def);
  struct Choice {
    int x, y;
    const RgbImage& shown;
  } gray{27, 65, gray_first}, ordered2{137, 65, ordered2_first};
  for (int round = 0; round < 3; ++round)
    for (const Choice& c : {gray, ordered2}) {
      x11::click(s.x, s.video, 100, 100);
      Window chooser = wait_dialog(s, 280, 210);
      ASSERT_NE(chooser, 0u);
      x11::click(s.x, chooser, c.x, c.y);
      x11::click(s.x, chooser, 125 + 30, 175 + 9);
      ASSERT_TRUE(wait_closed(s, 280, 210));
      s.video = player_test::wait_for_video(s.x, s.w.window, 352, 240, s.video);
      ASSERT_NE(s.video, 0u) << s.ended();
      ASSERT_TRUE(s.wait_shows(c.shown));
    }
  s.wait_buttons(AT_START);
  EXPECT_EQ(free_cells(s.x, def), at_start);
  XWindowAttributes control;
  XGetWindowAttributes(s.x, s.w.window, &control);
  EXPECT_EQ(control.colormap, def);
  s.quit();
}

// Selects bell notifications on the test's connection.
void watch_bell(Display* d, int* event_base) {
  int opcode, error_base, major = XkbMajorVersion, minor = XkbMinorVersion;
  ASSERT_TRUE(XkbQueryExtension(d, &opcode, event_base, &error_base, &major, &minor));
  XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(d, False);
}
bool wait_bell(Display* d, int event_base) {
  return x11::wait_until([&] {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == event_base && reinterpret_cast<XkbEvent*>(&ev)->any.xkb_type == XkbBellNotify)
        return true;
    }
    return false;
  });
}

// Where no chooser may open, the click only rings the bell: 2x2 on the
// 8-bit screen (full colour, the other such mode there, needs a TrueColor
// visual that the test server's 8-bit screen lacks).
TEST(DitherChooser, BellOnlyIn2x2OnThe8BitScreen) {
  PrivateServer server;
  Session s(server, 0, {"-geometry", "+0+0", "-dither", "2x2", fixture("ipb.m1v")}, 704, 480);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  int event_base = 0;
  watch_bell(s.x, &event_base);
  x11::click(s.x, s.video, 50, 50);
  EXPECT_TRUE(wait_bell(s.x, event_base));
  usleep(100000);
  EXPECT_EQ(dialog(s, 280, 210), 0u);
  s.quit();
}

// Chooses the radio button at (x, y) in the chooser and clicks Ok.
void choose(Session& s, int x, int y) {
  x11::click(s.x, s.video, 100, 100);
  Window chooser = wait_dialog(s, 280, 210);
  ASSERT_NE(chooser, 0u);
  x11::click(s.x, chooser, x, y);
  x11::click(s.x, chooser, 125 + 30, 175 + 9);  // Ok
  ASSERT_TRUE(wait_closed(s, 280, 210));
}

// On the TrueColor screen the chooser opens from every mode, full colour
// included, and offers all but 2x2; a change keeps the video window and
// shows the picture on show in the new mode at once.
TEST(DitherChooser, TrueColorScreenSwitchesOnlyTheConversion) {
  const std::string path = fixture("ipb.m1v");
  auto ordered2 = player_test::shown_pictures(path, "ordered2");
  auto fs4 = player_test::shown_pictures(path, "fs4");
  auto color = player_test::shown_pictures(path, "color");
  auto gray = player_test::shown_pictures(path, "gray");
  ASSERT_GE(gray.size(), 5u);
  PrivateServer server;
  Session s(server, 1, {"-dither", "ordered2", path}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  const Window video = s.video;
  ASSERT_TRUE(s.wait_shows_truecolor(ordered2[0]));
  s.w.click_button(6);
  ASSERT_TRUE(s.wait_shows_truecolor(ordered2[2]));
  s.w.click_button(6);
  ASSERT_TRUE(s.wait_shows_truecolor(ordered2[3]));
  struct Step {
    const char* word;
    int x, y;
    const std::vector<RgbImage>* pictures;
  } steps[] = {{"fs4", 137, 119, &fs4},
               {"color", 27, 83, &color},
               {"gray", 27, 65, &gray},
               {"2x2 (insensitive: gray stays)", 27, 47, &gray}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.word);
    choose(s, step.x, step.y);
    EXPECT_TRUE(s.wait_shows_truecolor((*step.pictures)[3]));
    EXPECT_EQ(x11::find_child(s.x, s.w.window, 352, 240), video);
  }
  s.w.click_button(6);
  EXPECT_TRUE(s.wait_shows_truecolor(gray[4]));
  s.quit();
}

// During a blind seek the click into the (blank) video only rings the bell.
// The stream comes through a pipe that a writer keeps feeding, so the seek
// never reaches an end while the test looks.
TEST(DitherChooser, BellOnlyDuringABlindSeek) {
  PrivateServer server;
  std::string feed = "while :; do cat " + fixture("ipb.m1v") + " || exit; sleep 0.05; done | exec " +
                     vistrel;
  Session s(server, 0, {"/bin/sh", "-c", feed}, 352, 240, true);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  s.w.click_button(7);
  s.wait_buttons("100010000");  // Quit and Pause only
  int event_base = 0;
  watch_bell(s.x, &event_base);
  x11::click(s.x, s.video, 50, 50);
  EXPECT_TRUE(wait_bell(s.x, event_base));
  EXPECT_EQ(dialog(s, 280, 210), 0u);
  EXPECT_TRUE(s.blank());
  s.w.click_button(4);  // Pause ends the seek
  s.wait_buttons("110001111");
  s.quit();
}

// The message box's width for its title and two lines (regular font).
int message_width(Display* d, const std::string& l1, const std::string& l2) {
  int dw = text_width(d, regular, "Vistrel Error") + 60;
  dw = std::max(dw, text_width(d, regular, l1) + 30);
  dw = std::max(dw, text_width(d, regular, l2) + 30);
  return std::min(dw, 440);
}

// On the 16-bit screen every mode but full colour (greyed, like 2x2) can be
// chosen: Color and 2x2 do nothing, Ordered plays.
TEST(DitherChooser, SixteenBitScreenOffersAllBut2x2) {
  PrivateServer server;
  auto ordered2 = player_test::shown_pictures(fixture("ipb.m1v"), "ordered2");
  auto ordered = player_test::shown_pictures(fixture("ipb.m1v"), "ordered");
  auto color = player_test::shown_pictures(fixture("ipb.m1v"), "color");
  Session s(server, 2, {"-dither", "ordered2", fixture("ipb.m1v")}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  ASSERT_TRUE(s.wait_shows_truecolor(ordered2[0]));
  choose(s, 27, 47);  // "2 x 2"
  usleep(200000);
  std::string why;
  EXPECT_TRUE(player_test::shows_truecolor_picture(s.x, s.video, ordered2[0], 352, 240, &why))
      << why;
  choose(s, 27, 83);  // "Color": the channels' top bits
  EXPECT_TRUE(s.wait_shows_truecolor(color[0]));
  choose(s, 137, 47);  // "Ordered"
  EXPECT_TRUE(s.wait_shows_truecolor(ordered[0]));
  s.quit();
}

TEST(Info, FactsOfThePlayedFile) {
  PrivateServer server;
  std::string dir = std::filesystem::temp_directory_path() / "vistrel-info-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  std::string path = dir + "/clip.m1v";
  std::filesystem::copy_file(fixture("ipb.m1v"), path);
  chmod(path.c_str(), 0644);
  Session s(server, 0, {path}, 352, 240);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  s.wait_buttons(AT_START);
  s.w.click_button(8);
  // The file facts' rows, then four of the stream's: 60 pixels more.
  Window info = wait_dialog(s, 270, 270);
  ASSERT_NE(info, 0u);
  expect_title(s, info, 270, "Vistrel Info");
  // Every label (bold, cut to 7 characters) and value (regular) where the
  // dialog puts it: values at the width of "Name:  " + 30, the second column
  // of the Width/Height and Rate/Stream rows at that width + 160.
  int L = text_width(s.x, regular, "Name:  ");
  StreamInfo probe{};
  ASSERT_EQ(probe_stream(&probe, path.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  struct Row {
    int x, baseline;
    std::string text;
    const char* font;
  } rows[] = {{20, 40, "Path:  ", bold},           {20, 55, "Name:  ", bold},
              {20, 80, "Width: ", bold},           {150, 80, "Height:", bold},
              {20, 95, "Rate:  ", bold},           {150, 95, "Stream:", bold},
              {20, 120, "Type:  ", bold},          {20, 135, "Mode:  ", bold},
              {20, 150, "Link:  ", bold},          {20, 165, "Owner: ", bold},
              {20, 180, "Time:  ", bold},          {20, 195, "Size:  ", bold},
              {L + 30, 40, dir + "/", regular},    {L + 30, 55, "clip.m1v", regular},
              {L + 30, 80, std::to_string(probe.horizontal_size), regular},
              {L + 160, 80, std::to_string(probe.vertical_size), regular},
              {L + 30, 95, std::to_string(probe.picture_rate), regular},
              {L + 160, 95, "IPB", regular},       {L + 30, 120, "Regular", regular},
              {L + 30, 135, "RW-R--R--", regular}, {L + 30, 150, "1  ", regular},
              {L + 30, 165, file_owner_text(st.st_uid), regular},
              {L + 30, 180, file_time_text(st.st_mtime), regular},
              {L + 30, 195, "155402   ", regular},
              // The stream: 30 pictures at 25 a second.
              {20, 210, "Speed:  ", bold},         {L + 30, 210, "25/s", regular},
              {20, 225, "Length:", bold},          {L + 30, 225, "00:00:01", regular},
              {20, 240, "Format:", bold},
              {L + 30, 240, "MPEG-1 video elementary stream", regular},
              {20, 255, "Sound:  ", bold},         {L + 30, 255, "none", regular}};
  const x11::Rgb ink = x11::rgb_of(s.x, "black"), paper = x11::rgb_of(s.x, "LemonChiffon");
  for (const Row& r : rows)
    EXPECT_TRUE(x11::shows_text(s.x, info, r.x, r.baseline, r.text, r.font, ink, paper))
        << r.text << " at " << r.x << "," << r.baseline;
  x11::click(s.x, info, 185 + 30, 175 + 9);
  EXPECT_TRUE(wait_closed(s, 270, 270));

  // The file removed after start-up: the Error box names the path.
  std::filesystem::remove(path);
  s.w.click_button(8);
  int dw = message_width(s.x, "Unable to access file :", path);
  Window box = wait_dialog(s, dw, 105, 4);
  ASSERT_NE(box, 0u) << "expected a message box " << dw << " wide";
  auto line2 = ink_extent(s.x, box, 0, dw, 50, 62);
  EXPECT_EQ(line2.second, 10 + text_ink(s.x, regular, path).second);
  x11::click(s.x, box, dw - 80 + 30, 70 + 9);
  EXPECT_TRUE(wait_closed(s, dw, 105, 4));
  s.quit();
  std::filesystem::remove_all(dir);
}

TEST(Info, StandardInputHasNothingToStat) {
  PrivateServer server;
  Session s(server, 0, {"/bin/sh", "-c", "exec " + vistrel + " < " + fixture("ipb.m1v")}, 352, 240,
            true);
  ASSERT_NE(s.video, 0u) << s.program.stderr_text();
  // Standard input cannot seek: Rewind and Fast reverse never become
  // sensitive.
  s.w.click_button(6);
  s.wait_buttons("110001111");
  s.w.click_button(8);
  int dw = message_width(s.x, "Unable to stat stdin.", "");
  Window box = wait_dialog(s, dw, 105, 4);
  ASSERT_NE(box, 0u);
  auto line1 = ink_extent(s.x, box, 0, dw, 30, 42);
  EXPECT_EQ(line1.second, 10 + text_ink(s.x, regular, "Unable to stat stdin.").second);
  EXPECT_EQ(ink_extent(s.x, box, 0, dw, 50, 62).first, -1);  // empty second line
  x11::click(s.x, box, dw - 80 + 30, 70 + 9);
  EXPECT_TRUE(wait_closed(s, dw, 105, 4));
  s.quit();
}

// ---- keys ----

// Whether a bell rang within `ms` (the queue is emptied).
bool bell_within(Display* d, int event_base, int ms) {
  bool rang = false;
  x11::wait_until(
      [&] {
        while (XPending(d)) {
          XEvent ev;
          XNextEvent(d, &ev);
          rang |= ev.type == event_base &&
                  reinterpret_cast<XkbEvent*>(&ev)->any.xkb_type == XkbBellNotify;
        }
        return rang;
      },
      std::chrono::milliseconds(ms));
  return rang;
}

struct KeyCase {
  unsigned long key;
  std::string buttons;  // state afterwards
  bool bell;
  int picture;  // shown afterwards, or -1 (-2: the last)
  bool in_video;
  unsigned long modifier = NoSymbol;  // held around the key (XK_Shift_L)
};

void press_keys(Session& s, const std::vector<RgbImage>& pictures,
                const std::vector<KeyCase>& cases) {
  int event_base = 0;
  watch_bell(s.x, &event_base);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.key) + std::string(c.in_video ? " in the video" : ""));
    x11::move_pointer(s.x, c.in_video ? s.video : s.w.window, c.in_video ? 10 : 5, 5);
    x11::press_key(s.x, c.key, c.modifier);
    EXPECT_EQ(bell_within(s.x, event_base, c.bell ? 5000 : 300), c.bell);
    EXPECT_TRUE(s.wait_buttons(c.buttons));
    if (c.picture != -1) {
      EXPECT_TRUE(s.wait_shows(c.picture == -2 ? pictures.back() : pictures[c.picture]));
    }
  }
}

// Each key acts as a click on the button it names, through the video window
// as through the control window: an insensitive button's key rings the bell
// and changes nothing; space and "p" are Pause when Pause is sensitive, else
// Play; "[", "]" and Shift with the arrows are fast motion; "d" is the click
// into the video; in dialogs Return is Ok and Escape Cancel (or Ok).
TEST(Keys, EachKeyActsAsItsButton) {
  const std::string path = player_test::make_stream(96, 64, 40);
  ASSERT_FALSE(path.empty());
  auto pictures = player_test::shown_pictures(path, "ordered2");
  ASSERT_GE(pictures.size(), 4u);
  PrivateServer server;
  {
    Session s(server, 0, {path}, 96, 64);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    ASSERT_TRUE(s.wait_shows(pictures[0]));
    s.wait_buttons(AT_START);
    press_keys(s, pictures,
               {
                   {XK_bracketleft, AT_START, true, 0, true},  // Fast reverse insensitive
                   {XK_Left, AT_START, true, 0, false, XK_Shift_L},
                   {XK_r, AT_START, true, 0, false},    // Rewind insensitive
                   {XK_period, PAUSED, false, 2, true},  // Step
                   {XK_s, PAUSED, false, 3, false},
                   {XK_Home, AT_START, false, 0, true},  // Rewind
                   {XK_p, AT_END, false, -2, true},      // Play, to the end
                   {XK_space, AT_END, true, -2, false},  // Play and Pause greyed
                   {XK_bracketright, AT_END, true, -2, false},  // Fast forward greyed at the end
                   {XK_Right, AT_END, true, -2, false, XK_Shift_L},
               });
    // "d": the chooser, closed by Escape (Cancel); "i": Info, closed by Return.
    x11::press_key(s.x, XK_d);
    ASSERT_NE(wait_dialog(s, 280, 210), 0u);
    x11::press_key(s.x, XK_Escape);
    EXPECT_TRUE(wait_closed(s, 280, 210));
    EXPECT_TRUE(s.program.running());
    x11::press_key(s.x, XK_i);
    ASSERT_NE(wait_dialog(s, 270, 270), 0u);
    x11::press_key(s.x, XK_Return);
    EXPECT_TRUE(wait_closed(s, 270, 270));
    x11::press_key(s.x, XK_q);
    EXPECT_EQ(s.program.wait_exit(), player_test::QUIT_STATUS);
  }
  {
    // From a pipe that never ends: a blind fast forward, and space as Pause.
    std::string feed = "while :; do cat " + path + " || exit; sleep 0.05; done | exec " + vistrel;
    Session s(server, 0, {"/bin/sh", "-c", feed}, 96, 64, true);
    ASSERT_NE(s.video, 0u) << s.program.stderr_text();
    s.wait_buttons("110001111");
    press_keys(s, pictures,
               {
                   {XK_bracketright, "100010000", false, -1, true},  // blind: Quit and Pause only
                   {XK_Right, "100010000", true, -1, false, XK_Shift_L},
                   {XK_space, "110001111", false, -1, true},  // Pause
                   {XK_Left, "110001111", true, -1, false},  // no seeking back in a pipe
               });
    x11::press_key(s.x, XK_Escape);
    EXPECT_EQ(s.program.wait_exit(), player_test::QUIT_STATUS);
  }
}

}  // namespace
