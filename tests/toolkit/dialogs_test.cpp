// The shared dialogs run as a program runs them: the test is the program
// (main window, expose handler, run_dialog in this thread) and a second
// connection plays the user, finding the dialog, reading it and clicking.
#include "toolkit_screen.h"
#include "text_runs.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "display/dither_mode.h"
#include "toolkit/about_picture.h"
#include "browser/browser_dialogs.h"
#include "player/dialogs.h"
#include "toolkit/dialogs.h"

namespace {

using namespace std::chrono_literals;

// Counted on the program's side and polled by the user's script while the test sits in run_dialog,
// hence atomic.
std::atomic<int> main_exposes{0};
// Exposes of the dialog itself pass through uncounted, so a count above zero means that the main
// window was the one answered.
void count_main_exposes(XEvent* e) {
  if (e->xexpose.window == ui.main_window) main_exposes++;
}

// The program: by default a 372x322 main window (the player's for a
// 352x240 stream).
struct Program : ToolkitScreen {
  // Without a display the constructor does nothing, so each test that makes a Program checks
  // ui.display before going on.
  explicit Program(int width = 372, int height = 322) {
    if (!ui.display) return;
    XResizeWindow(ui.display, window, width, height);
    // Exposure events are needed here because the About test clears part of this window from the
    // other connection and expects the program to hear of it.
    XSelectInput(ui.display, window, ExposureMask);
    XSync(ui.display, False);
    // The toolkit's own idea of the main window's size must match the resized window: the tests
    // expect dialogs centred by these numbers.
    ui.main_width = width;
    ui.main_height = height;
    ui.border_width = 2;
    // This sets the player's style for every Program, so a browser test must put its own style in
    // after the object is made.
    dialog_style = player_dialog_style(count_main_exposes);
    // The counter outlives the tests and starts from zero for each one.
    main_exposes = 0;
  }
};

// The user's side: waits for the dialog, checks it, ends it with a click.
class User {
 public:
  // A window id is valid on every connection to the same server, so the user can look for children
  // of a window the program made.
  explicit User(Window main) : main_(main) {}
  Display* d() const { return hand_.display(); }
  // The dialog: the child of the main window of that size.
  Window wait_for_dialog(int width, int height) {
    return x11::wait_for_child(d(), main_, width, height);
  }
  // Runs `script` as the user. Should it fail to end the dialog, run_dialog
  // would wait for ever: the test process ends instead of hanging.
  template <class F>
  void act(F script) {
    // The script is copied, but the tests' lambdas hold references to their local variables. A
    // test must therefore join before it reads what the script found, and those variables must
    // outlive the script.
    hand_.then([this, script](Display*) {
      script(*this);
      // Any child left in the main window counts as an open dialog. A failed ASSERT in a script
      // returns from the lambda only, before the click, and so ends up here after three seconds.
      if (!x11::wait_until([&] { return x11::children_of(d(), main_).empty(); }, 3000ms)) {
        // The test's normal report is lost with the process, so the number of failures so far is
        // printed by hand.
        std::fprintf(stderr, "the dialog was not ended by the user's script (%d failures)\n", testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count());
        // Leaves at once without running destructors or exit handlers, since the other thread
        // still waits in run_dialog; status 1 marks the run as failed.
        std::_Exit(1);
      }
    });
  }
  void click(Window w, int x, int y) { x11::click(d(), w, x, y); }
  void join() { hand_.join(); }

  // Whether `text` in `font_name` is drawn in the foreground at (x, baseline)
  // of `w` on the background: the dialog's pixels against our own rendering.
  bool shows_text(Window w, int x, int baseline, const char* text, const char* font_name,
                  unsigned long background = ui.background_pixel) {
    // A missing font gives false, which the tests report as text not drawn.
    XFontStruct* font = XLoadQueryFont(d(), font_name);
    if (!font) return false;
    const int length = static_cast<int>(std::strlen(text));
    // The window clips what runs over its right edge; compare what it shows.
    const int width = std::min(XTextWidth(font, text, length), x11::geometry_of(d(), w).width - x);
    const int height = font->ascent + font->descent;
    // The window's pixels and the pixmap's can be compared value by value because both use the
    // screen's default depth.
    Pixmap p = XCreatePixmap(d(), w, width, height, DefaultDepth(d(), DefaultScreen(d())));
    GC gc = XCreateGC(d(), p, 0, nullptr);
    // A new pixmap has undefined contents, so it is filled with the background before the text
    // goes in.
    XSetForeground(d(), gc, background);
    XFillRectangle(d(), p, gc, 0, 0, width, height);
    XSetForeground(d(), gc, ui.foreground_pixel);
    XSetFont(d(), gc, font->fid);
    // The baseline sits `ascent` rows down in the pixmap. With an ascent of 11 and a baseline of
    // 40, pixmap row 0 is compared with window row 29.
    XDrawString(d(), p, gc, 0, font->ascent, text, length);
    auto expected = x11::image_pixels(d(), p, 0, 0, width, height);
    auto shown = x11::image_pixels(d(), w, x, baseline - font->ascent, width, height);
    XFreeGC(d(), gc);
    XFreePixmap(d(), p);
    XFreeFont(d(), font);
    // Two failed reads would both be empty and equal, so an empty rendering never passes as a
    // match.
    return !expected.empty() && expected == shown;
  }

 private:
  Window main_;
  Hand hand_;
};

// The style supplies the first word, so it has to be set before make_dialog_title. No dialog is
// run here, which is why a null expose handler will do.
TEST(Dialogs, TitleIsTheProgramWordAndTheName) {
  dialog_style = player_dialog_style(nullptr);
  make_dialog_title("About");
  EXPECT_STREQ(dialog_title, "Vistrel About");
  dialog_style = browser_dialog_style(nullptr);
  make_dialog_title("Question");
  EXPECT_STREQ(dialog_title, "Reelbox Question");
}

// The script is started before run_dialog because run_dialog keeps this thread until the click on
// Ok; the checks on what the script saw come after both have ended.
TEST(Dialogs, AboutIsCentredShowsThePictureAndAnswersExposes) {
  Program p;
  ASSERT_TRUE(ui.display);
  Window dialog = create_about_dialog();
  draw_about_dialog();
  EXPECT_STREQ(dialog_title, "Vistrel About");
  User user(p.window);
  x11::Geometry g;
  int exposes_while_open = -1;
  bool picture_ok = false, title_ok = false;
  user.act([&](User& u) {
    Window w = u.wait_for_dialog(230, 210);
    // A wrong window ends the script here without a click, and act then ends the process.
    ASSERT_EQ(w, dialog);
    g = x11::geometry_of(u.d(), w);
    // Row 0 of the picture lies under the title strip's line (y = 20).
    auto shown = x11::image_pixels(u.d(), w, 20, 20, ABOUT_PICTURE_WIDTH, ABOUT_PICTURE_HEIGHT);
    // An empty read makes this false, and the loop conditions then stop before `shown` is indexed.
    picture_ok = !shown.empty();
    // Starts at row 1 because row 0 is hidden by the line under the title strip.
    for (int y = 1; y < ABOUT_PICTURE_HEIGHT && picture_ok; y++)
      for (int x = 0; x < ABOUT_PICTURE_WIDTH && picture_ok; x++)
        picture_ok = shown[y * ABOUT_PICTURE_WIDTH + x] ==
                     (about_picture_pixel(x, y) ? ui.foreground_pixel : ui.background_pixel);
    // The picture overlaps the strip from y = 20: the title is drawn over it.
    title_ok = u.shows_text(w, (230 - XTextWidth(ui.bold_font, "Vistrel About", 13)) / 2, 15,
                            "Vistrel About", bold_font_name, ui.plane_pixel);
    // An expose of the main window while the dialog is open is answered.
    XClearArea(u.d(), p.window, 0, 0, 30, 30, True);
    // Pushes the clear request to the server now; its last argument, True, asks for an Expose
    // event, which goes to the program's connection.
    XSync(u.d(), False);
    // The wait has a limit, so an unanswered expose shows up as a count of 0 in the check below
    // instead of a hang.
    x11::wait_until([] { return main_exposes > 0; }, 2000ms);
    // Taken before the click, so only exposes handled while the dialog was open are counted.
    exposes_while_open = main_exposes;
    u.click(w, 145 + 30, 180 + 9);
  });
  EXPECT_EQ(run_dialog(dialog), 0);
  user.join();
  // The 4 is the border of 2 on both sides: (372 - 234) / 2 = 69 across and (322 - 214) / 2 = 54
  // down.
  EXPECT_EQ(g.x, (372 - (230 + 4)) / 2);
  EXPECT_EQ(g.y, (322 - (210 + 4)) / 2);
  EXPECT_EQ(g.border, 2);
  EXPECT_TRUE(picture_ok);
  EXPECT_TRUE(title_ok);
  EXPECT_GE(exposes_while_open, 1);
  // run_dialog must have destroyed the window by the time it returns, or the next dialog would not
  // be the only child.
  EXPECT_EQ(x11::find_child(ui.display, p.window, 230, 210), 0u) << "dialog not destroyed";
}

TEST(Dialogs, BrowserAboutIsTallerWithItsPictureLower) {
  Program p;
  ASSERT_TRUE(ui.display);
  // Replaces the player's style that Program has just set; it must precede the creation, which
  // takes title, height and button place from it.
  dialog_style = browser_dialog_style(count_main_exposes);
  Window dialog = create_about_dialog();
  draw_about_dialog();
  EXPECT_STREQ(dialog_title, "Reelbox About");
  // The browser's box is 240 high instead of 210, and its Ok button sits at 205 instead of 180.
  EXPECT_EQ(ok_button.y, 205);
  User user(p.window);
  bool lower = false;
  user.act([&](User& u) {
    Window w = u.wait_for_dialog(230, 240);
    ASSERT_EQ(w, dialog);
    // Row 0 of the picture (perforated band, set at x = 0) lands at y = 35.
    lower = about_picture_pixel(0, 0) &&
            x11::image_pixels(u.d(), w, 20, 35, 1, 1)[0] == ui.foreground_pixel;
    u.click(w, 145 + 30, 205 + 9);
  });
  EXPECT_EQ(run_dialog(dialog), 0);
  user.join();
  EXPECT_TRUE(lower);
}

// One run of the dither chooser: how it is opened, what the user clicks and what is left
// afterwards. Positions count along dither_words from 0.
struct ChooserCase {
  const char* name;
  int mode;
  const char* word;
  int click_radio;  // position clicked before the button, -1 none
  bool cancel;
  // `result` is what run_dialog returns, 0 for Ok and 1 for Cancel. `selected` is the radio
  // position after the dialog has ended.
  int result, selected;
};

class DitherChooser : public testing::TestWithParam<ChooserCase> {};

// Where position n of the word list stands in the chooser.
void radio_position(int n, int* x, int* y) {
  *x = n < 7 ? 20 : 130;
  *y = 40 + 18 * (n < 7 ? n : n - 7);
}

TEST_P(DitherChooser, GreysSelectsAndReturns) {
  const ChooserCase& c = GetParam();
  Program p;
  ASSERT_TRUE(ui.display);
  Window dialog = create_player_dither_dialog(c.mode, c.word);
  draw_dither_dialog();
  EXPECT_STREQ(dialog_title, "Vistrel Dithering");
  RBUTT* group = dither_dialog_group();
  // Greying: all in 2x2 and full colour, else "2 x 2" and "Color"; the
  // current word is always selected and sensitive.
  int n = 0;
  for (RBUTT* b = group; b; b = b->next, n++) {
    int x, y;
    radio_position(n, &x, &y);
    EXPECT_EQ(b->x, x);
    EXPECT_EQ(b->y, y);
    EXPECT_STREQ(b->label, dither_words[n].label);
    bool current = std::strcmp(dither_words[n].word, c.word) == 0;
    bool greyed = !current && (c.mode == DM_2X2 || c.mode == DM_FULL_COLOUR || n == 0 || n == 2);
    EXPECT_EQ(b->sensitive, greyed ? 0 : 1) << dither_words[n].word;
    EXPECT_EQ(b->selected, current ? 1 : 0) << dither_words[n].word;
  }
  EXPECT_EQ(n, DITHER_WORD_COUNT);

  User user(p.window);
  unsigned long greyed_corner = 0;
  user.act([&](User& u) {
    Window w = u.wait_for_dialog(280, 210);
    ASSERT_EQ(w, dialog);
    // (20, 40) has the grey-out stipple bit: "2 x 2" shows the face there.
    greyed_corner = x11::image_pixels(u.d(), w, 20, 40, 1, 1)[0];
    if (c.click_radio >= 0) {
      int x, y;
      radio_position(c.click_radio, &x, &y);
      u.click(w, x + 7, y + 7);
    }
    if (c.cancel)
      u.click(w, 195 + 30, 175 + 9);
    else
      u.click(w, 125 + 30, 175 + 9);
  });
  EXPECT_EQ(run_dialog(dialog), c.result);
  user.join();
  EXPECT_EQ(greyed_corner, ui.background_pixel);
  EXPECT_EQ(selected_radio(dither_dialog_group()), c.selected);
}

// Clicks on greyed entries must change nothing: position 2 in an ordered mode leaves 8 selected,
// and position 11 in 2x2 mode leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Player, DitherChooser,
    testing::Values(ChooserCase{"OkKeepsTheCurrentMode", DM_ORDERED2, "ordered2", -1, false, 0, 8},
                    ChooserCase{"ChooseFs4ThenOk", DM_ORDERED2, "ordered2", 11, false, 0, 11},
                    ChooserCase{"CancelAfterChoosing", DM_ORDERED2, "ordered2", 11, true, 1, 11},
                    ChooserCase{"GreyedColorIgnored", DM_ORDERED2, "ordered2", 2, false, 0, 8},
                    ChooserCase{"AllGreyedIn2x2", DM_2X2, "2x2", 11, false, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(Dialogs, BrowserChooserGreysNothing) {
  Program p;
  ASSERT_TRUE(ui.display);
  dialog_style = browser_dialog_style(nullptr);
  Window dialog = create_browser_dither_dialog("fs2");
  for (RBUTT* b = dither_dialog_group(); b; b = b->next) EXPECT_EQ(b->sensitive, 1) << b->label;
  EXPECT_EQ(selected_radio(dither_dialog_group()), 10);
  XDestroyWindow(ui.display, dialog);
}

// One file to show in the info dialog. The stream facts are strings because they are compared as
// drawn text.
struct InfoCase {
  const char* name;
  // 1 leaves out the size row, label and value alike.
  int special;
  const char* probe;  // path probed, relative to the fixtures
  const char* width;
  const char* height;
  const char* rate;
  const char* stream;
};

class InfoDialog : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoDialog, ShowsLabelsValuesAndProbe) {
  const InfoCase& c = GetParam();
  Program p;
  ASSERT_TRUE(ui.display);
  std::string probe = std::string(TEST_DATA_DIR) + "/" + c.probe;
  Window dialog = create_info_dialog(c.special, "/data/video/", "clip.m1v", "Regular",
                                     "RW-R--R--", "1  ", "someone", "Jun  5 09:07",
                                     "1234     ", probed_stream_values(probe.c_str()));
  draw_info_dialog();
  EXPECT_STREQ(dialog_title, "Vistrel Info");
  User user(p.window);
  const int L = XTextWidth(ui.regular_font, "Name:  ", 7);
  struct Row {
    int x, y;
    const char* text;
    bool bold;
  };
  std::vector<Row> rows = {
      {20, 40, "Path:  ", true},      {20, 80, "Width: ", true},   // cut to 7 characters
      {150, 80, "Height:", true},    {150, 95, "Stream:", true},
      {L + 30, 40, "/data/video/", false}, {L + 30, 55, "clip.m1v", false},
      {L + 30, 80, c.width, false},  {L + 160, 80, c.height, false},
      {L + 30, 95, c.rate, false},   {L + 160, 95, c.stream, false},
      {L + 30, 120, "Regular", false}, {L + 30, 135, "RW-R--R--", false},
      {L + 30, 165, "someone", false}, {L + 30, 180, "Jun  5 09:07", false}};
  if (!c.special) {
    rows.push_back({20, 195, "Size:  ", true});
    rows.push_back({L + 30, 195, "1234     ", false});
  }
  std::vector<std::string> missing;
  bool size_row_empty = false;
  user.act([&](User& u) {
    Window w = u.wait_for_dialog(270, 210);
    ASSERT_EQ(w, dialog);
    for (const Row& r : rows)
      if (!u.shows_text(w, r.x, r.y, r.text, r.bold ? bold_font_name : regular_font_name))
        missing.push_back(r.text);
    auto size_row = x11::image_pixels(u.d(), w, 20, 184, 150, 14);
    size_row_empty = std::count(size_row.begin(), size_row.end(), ui.foreground_pixel) == 0;
    u.click(w, 185 + 30, 175 + 9);
  });
  EXPECT_EQ(run_dialog(dialog), 0);
  user.join();
  EXPECT_TRUE(missing.empty()) << "not drawn: " << testing::PrintToString(missing);
  EXPECT_EQ(size_row_empty, c.special == 1);
}

// A failed probe replaces just the four stream facts with "?"; the other rows are still expected,
// and the dialog ends normally.
INSTANTIATE_TEST_SUITE_P(
    Facts, InfoDialog,
    testing::Values(InfoCase{"RegularStream", 0, "ipb.m1v", "352", "240", "3", "IPB"},
                    InfoCase{"SpecialFileHasNoSize", 1, "oddsize.m1v", "178", "122", "3", "IPB"},
                    InfoCase{"ProbeFailsShowsQuestionMarks", 0, "no-such-file", "?", "?", "?", "?"}),
    [](const auto& info) { return info.param.name; });

TEST(Dialogs, MessageBoxWidthRules) {
  Program p(600, 322);  // wide enough to show the widest box whole
  ASSERT_TRUE(ui.display);
  const std::string long_path =
      "/a/very/long/directory/path/that/goes/on/and/on/far/beyond/any/dialog/width/clip.m1v";
  // The least width is reckoned with the title in the regular font, although the strip draws it in
  // bold.
  const int title_width = XTextWidth(ui.regular_font, "Vistrel Error", 13);
  // 410 is the widest box, 440, less the 30 pixels that the width rule adds to a text.
  const std::string shortened = shorten_text_right(long_path.c_str(), 410);
  // `line2` is what the caller passes and `shown2` what the box shows after shortening. An empty
  // `shown2` skips the check of the second line.
  struct Case {
    const char* line1;
    std::string line2;
    int width;
    std::string shown2;
  } cases[] = {
      {"Short.", "", title_width + 60, ""},
      {"Unable to detect color-display.", "",
       std::max(title_width + 60, text_width("Unable to detect color-display.") + 30), ""},
      {"Unable to access file :", long_path, 440, shortened},
  };
  for (const Case& c : cases) {
    // Comes before the creation, since the title sets the least width of the box.
    make_dialog_title("Error");
    Window dialog = create_message_dialog(c.line1, c.line2.c_str());
    draw_message_dialog();
    User user(p.window);
    x11::Geometry g;
    bool line1 = false, line2 = false;
    user.act([&](User& u) {
      Window w = u.wait_for_dialog(c.width, 105);
      ASSERT_EQ(w, dialog) << c.line1;
      g = x11::geometry_of(u.d(), w);
      line1 = u.shows_text(w, 10, 40, c.line1, regular_font_name);
      line2 = c.shown2.empty() || u.shows_text(w, 10, 60, c.shown2.c_str(), regular_font_name);
      // Ok stands 80 pixels from the right edge at y = 70; in the 440 box that puts the click at
      // (390, 79).
      u.click(w, c.width - 80 + 30, 70 + 9);
    });
    EXPECT_EQ(run_dialog(dialog), 0);
    user.join();
    EXPECT_EQ(g.border, 4);                          // the setting + 2
    EXPECT_EQ(g.x, (600 - (c.width + 4)) / 2);       // centred with the setting's border
    EXPECT_EQ(g.y, (322 - (105 + 4)) / 2);
    EXPECT_TRUE(line1) << c.line1;
    EXPECT_TRUE(line2) << c.shown2;
  }
  // Makes sure that the long path really was cut, or the third case would prove nothing about
  // shortening.
  EXPECT_LT(shortened.size(), long_path.size());
  EXPECT_EQ(shortened.substr(shortened.size() - 3), "...");
}

TEST(Dialogs, ShowErrorRingsTheBellAndWaitsForOk) {
  Program p;
  ASSERT_TRUE(ui.display);
  User user(p.window);
  // The version numbers go in as the ones compiled against and come back as the server's.
  // `xkb_event` receives the one event type that all keyboard extension events share.
  int xkb_event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0;
  ASSERT_TRUE(XkbQueryExtension(user.d(), &opcode, &xkb_event, &error, &major, &minor));
  // Bell events are asked for, and the request synced, before show_error runs, so a bell rung as
  // the dialog opens is not missed.
  XkbSelectEvents(user.d(), XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  XSync(user.d(), False);
  bool rang = false, lines = false;
  const std::string title = "Vistrel Error";
  // Holds because this text plus 30 is wider than the title plus 60; a shorter message would give
  // the title's width.
  const int width = XTextWidth(ui.regular_font, "Unable to stat stdin.", 21) + 30;
  user.act([&](User& u) {
    Window w = u.wait_for_dialog(width, 105);
    // show_error makes the window itself, so there is no id to compare with, only the size.
    ASSERT_NE(w, 0u);
    rang = x11::wait_until([&] {
      // XPending does not block, unlike XNextEvent on an empty queue, so the wait can run into its
      // time limit.
      while (XPending(u.d())) {
        XEvent e;
        XNextEvent(u.d(), &e);
        if (e.type == xkb_event &&
            reinterpret_cast<XkbAnyEvent*>(&e)->xkb_type == XkbBellNotify)
          return true;
      }
      return false;
    }, 2000ms);
    lines = u.shows_text(w, 10, 40, "Unable to stat stdin.", regular_font_name) &&
            u.shows_text(w, (width - XTextWidth(ui.bold_font, title.c_str(), 13)) / 2, 15,
                         title.c_str(), bold_font_name, ui.plane_pixel);
    u.click(w, width - 80 + 30, 70 + 9);
  });
  // Returns only after Ok, so the script has to be running already.
  show_error("Unable to stat stdin.", "");
  user.join();
  EXPECT_TRUE(rang);
  EXPECT_TRUE(lines);
}

TEST(Dialogs, BrowserQuestionHasOkAndCancel) {
  Program p;
  ASSERT_TRUE(ui.display);
  dialog_style = browser_dialog_style(count_main_exposes);
  // Both buttons are tried with the same box: Ok must give 0 and Cancel 1.
  for (bool ok : {true, false}) {
    make_dialog_title("Question");
    Window dialog = create_message_dialog("Delete file", "clip.m1v ?", true);
    draw_message_dialog();
    EXPECT_STREQ(dialog_title, "Reelbox Question");
    // The width depends on the texts, so it is read from the window and the buttons are checked
    // against its right edge.
    const int dw = x11::geometry_of(ui.display, dialog).width;
    EXPECT_EQ(ok_button.x, dw - 155);
    EXPECT_EQ(cancel_button.x, dw - 85);
    User user(p.window);
    user.act([&](User& u) {
      Window w = u.wait_for_dialog(dw, 105);
      ASSERT_EQ(w, dialog);
      u.click(w, (ok ? dw - 155 : dw - 85) + 30, 70 + 9);
    });
    EXPECT_EQ(run_dialog(dialog), ok ? 0 : 1);
    user.join();
  }
  // Without the question: Ok alone, further right than the player's.
  make_dialog_title("Error");
  Window dialog = create_message_dialog("Unable to open current directory !", "");
  EXPECT_EQ(ok_button.x, x11::geometry_of(ui.display, dialog).width - 85);
  // Only created to look at the button, so it is destroyed here and not by run_dialog.
  XDestroyWindow(ui.display, dialog);
}

// ---- shortening with the regular Helvetica ----

TEST(Shortening, PathLeftKeepsWholeTrailingComponents) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  const char* path = "/usr/local/share/video/clip.mpg";
  struct Case {
    const char* text;
    int limit;
    const char* expected;
  } cases[] = {
      {path, text_width(path), path},  // fits exactly
      // The rest that fits is "l/share/video/clip.mpg"; three more go, and the
      // component the cut falls into ("hare") is dropped up to its "/".
      {path, text_width("l/share/video/clip.mpg"), ".../video/clip.mpg"},
      {"averyveryverylongfilename.mpg", text_width("filename.mpg"), "...ename.mpg"},
      // Whole characters of UTF-8: the cut falls at "м/видео/клип.mpg", three
      // more go and "идео" is dropped up to its "/".
      {"/дом/видео/клип.mpg", text_width("м/видео/клип.mpg"), ".../клип.mpg"},
      {path, 1, "..."},  // narrower than "..." and three characters
      {"abc", 0, "..."},
      {"", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shorten_path_left(c.text, c.limit), c.expected) << c.text << " @" << c.limit;
}

TEST(Shortening, AtTheEndThreeAtATimeOrWhatFitsTheEllipsis) {
  // shorten_text_right cuts three characters at a time; end_with_ellipsis
  // keeps what fits beside its "...".
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  struct Case {
    bool ellipsis;  // end_with_ellipsis, else shorten_text_right
    const char* text;
    int limit;
    const char* expected;
  } cases[] = {
      {false, "abcdefghij", text_width("abcdefghij"), "abcdefghij"},
      {false, "abcdefghij", text_width("abcdefg"), "abcdefg..."},
      {false, "abcdefghij", text_width("abcdefg") - 1, "abcd..."},
      {false, "abcdefghij", 0, "..."},  // the cuts use up the text
      {false, "ab", 1, "..."},
      {false, "абвгдежзий", text_width("абвгдеж"), "абвгдеж..."},  // characters, not bytes
      {true, "abcdefghij", text_width("abcdefghij"), "abcdefghij"},
      {true, "abcdefghij", text_width("abcd..."), "abcd..."},
      {true, "abcdefghij", text_width("abcd...") - 1, "abc..."},
      {true, "абвгд", text_width("аб..."), "аб..."},
      {true, "ab\xFF" "cd", text_width("ab\xFF..."), "ab\xFF..."},  // the mark is a character
      {true, "abc", 0, "..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ellipsis ? end_with_ellipsis(c.text, c.limit) : shorten_text_right(c.text, c.limit),
              c.expected)
        << c.text << " @" << c.limit;
}

// ---- text other than ASCII ----

TEST(Text, OtherThanAsciiThroughTheFontSet) {
  // Each text against the test's own drawing of its characters in the fonts
  // the set takes (tests/x11/text_runs.h), never the bytes as Latin-1; the
  // width is the pieces' width and the GC keeps the current font.
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  using namespace text_runs;
  struct Case {
    std::string text;
    bool bold;
    std::vector<x11::TextRun> runs;
  } cases[] = {
      {"caf\xC3\xA9", false, {latin1("caf\xE9")}},
      {"Жук", false, {fixed_10646(U"Жук")}},
      {"a\xFF" "b", false, {latin1("a"), helvetica_10646(U"\uFFFD"), latin1("b")}},
      {"x\xC3\xA9 Ж.m1v", true, {latin1("x\xE9 ", true), fixed_10646(U"Ж", true), latin1(".m1v", true)}},
  };
  ASSERT_TRUE(font_set_in_use());
  const x11::Rgb ink = x11::rgb_of_pixel(ui.display, ui.foreground_pixel);
  const x11::Rgb paper = x11::rgb_of_pixel(ui.display, ui.background_pixel);
  for (const Case& c : cases) {
    s.clear();
    if (c.bold) use_bold_font(); else use_regular_font();
    XSetForeground(ui.display, ui.gc, ui.foreground_pixel);
    draw_string(s.window, 5, 20, c.text);
    XSync(ui.display, False);
    EXPECT_TRUE(x11::shows_text(ui.display, s.window, 5, 20, c.runs, ink, paper)) << c.text;
    EXPECT_EQ(text_width(c.text.c_str()), x11::text_runs_width(ui.display, c.runs)) << c.text;
    XGCValues values;
    ASSERT_TRUE(XGetGCValues(ui.display, ui.gc, GCFont, &values));
    EXPECT_EQ(values.font, ui.current_font->fid) << c.text;
  }
  use_regular_font();
}

TEST(Text, WithoutACompleteFontSetLatin1AndQuestionMarks) {
  // A server with Helvetica alone (no font for ISO 8859-5 and the others):
  // the set is not used; what ISO 8859-1 has is drawn, the rest is '?'.
  x11::PrivateServer server({"-fp", "built-ins,/usr/share/fonts/X11/75dpi"});
  Display* own = XOpenDisplay(server.display(1).c_str());
  ASSERT_TRUE(own);
  ui.display = own;
  take_screen_facts();
  allocate_interface_colours("black", "white", "gray70", "gray90", "gray30");
  load_interface_fonts();
  EXPECT_FALSE(font_set_in_use());
  Window w = XCreateSimpleWindow(own, ui.root, 0, 0, 200, 40, 0, ui.foreground_pixel,
                                 ui.background_pixel);
  XMapRaised(own, w);
  XSync(own, False);
  ASSERT_TRUE(x11::wait_until([&] { return x11::viewable(own, w); }));
  XSetForeground(own, ui.gc, ui.foreground_pixel);
  const std::string text = "caf\xC3\xA9 Жу\xFF";
  draw_string(w, 5, 20, text);
  XSync(own, False);
  const std::vector<x11::TextRun> runs = {text_runs::latin1("caf\xE9 ???")};
  EXPECT_TRUE(x11::shows_text(own, w, 5, 20, runs, x11::rgb_of(own, "black"), x11::rgb_of(own, "white")));
  EXPECT_EQ(text_width(text.c_str()), x11::text_runs_width(own, runs));
  XCloseDisplay(own);
  ui.display = nullptr;
}

}  // namespace
