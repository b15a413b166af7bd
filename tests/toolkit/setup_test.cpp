// The start-up pieces both programs share: resource readers, interface
// colours, the virtual root, the top-level window, the fatal exit.
#include "toolkit_screen.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include "toolkit/resources.h"
#include "toolkit/top_window.h"

namespace {

// A resource database of our own for the display, so that the readers see
// exactly `text` (XGetDefault reads the display's database).
void use_resources(const char* text) {
  // Xlib's resource manager has to be initialised before a database is built from a string.
  XrmInitialize();
  // Replaces the display's whole database, so the desktop's own settings cannot reach the readers.
  // The display must be open already.
  XrmSetDatabase(ui.display, XrmGetStringDatabase(text));
}

// The same name is set for both programs with different values, so a reader that ignored the
// program word would fail. A name that is not set gives null.
TEST(Resources, StringsUnderTheProgramWord) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  use_resources("vistrel.geometry: +10+20\nreelbox.geometry: 500x500-0-0\n");
  ASSERT_TRUE(get_resource_string("vistrel", "geometry"));
  EXPECT_STREQ(get_resource_string("vistrel", "geometry"), "+10+20");
  EXPECT_STREQ(get_resource_string("reelbox", "geometry"), "500x500-0-0");
  EXPECT_EQ(get_resource_string("vistrel", "icongeom"), nullptr);
}

TEST(Resources, IntegerConvertsWithLongFormatOrWarns) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  use_resources("vistrel.borderWidth: 7\nvistrel.negative: -3\nvistrel.trailing: 5px\n"
                "vistrel.wide: wide\n");
  // `value` is the number expected afterwards; for the two failing cases it is the 2 put in
  // beforehand.
  struct Case {
    const char* name;
    bool ok;
    long value;
  } cases[] = {{"borderWidth", true, 7}, {"negative", true, -3},
               {"trailing", true, 5},    {"wide", false, 2},
               {"absent", false, 2}};
  for (const Case& c : cases) {
    // Starts at 2 each time, a value no resource here has, so an untouched variable can be told
    // from a converted one.
    long value = 2;
    // Captured afresh for each case, so a message is matched to the name that caused it.
    testing::internal::CaptureStderr();
    bool ok = get_resource_integer("vistrel", c.name, &value);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    // Both "wide" and "absent" return false, but only the unreadable value warns. "5px" is read as
    // 5 without a word.
    if (std::string(c.name) == "wide")
      EXPECT_EQ(err, "toolkit_test: couldn't read integer value for wide resource\n");
    else
      EXPECT_EQ(err, "") << c.name;
  }
}

TEST(Resources, BooleanTrueWordsAsWritten) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  use_resources("reelbox.a: on\nreelbox.b: 1\nreelbox.c: true\nreelbox.d: yes\n"
                "reelbox.e: True\nreelbox.f: off\nreelbox.g: yess\nreelbox.h: 0\n"
                "vistrel.a: no\n");
  // `exists` is the return value and `value` what the variable holds afterwards; the two are
  // independent.
  struct Case {
    const char* word;
    const char* name;
    bool exists, value;
  } cases[] = {{"reelbox", "a", true, true},  {"reelbox", "b", true, true},
               {"reelbox", "c", true, true},  {"reelbox", "d", true, true},
               {"reelbox", "e", true, false}, {"reelbox", "f", true, false},
               {"reelbox", "g", true, false}, {"reelbox", "h", true, false},
               {"vistrel", "a", true, false}, {"reelbox", "absent", false, true}};
  for (const Case& c : cases) {
    // Starts true so that a stored false can be seen. "True" and "yess" turn it false because only
    // the exact words count, while an absent name leaves it true.
    bool value = true;
    EXPECT_EQ(get_resource_boolean(c.word, c.name, &value), c.exists) << c.word << "." << c.name;
    EXPECT_EQ(value, c.value) << c.word << "." << c.name;
  }
}

TEST(InterfaceColours, UnknownNamesKeepDefaultsAndTurnReliefOff) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  EXPECT_TRUE(ui.relief);
  // The plane is gray70 before the failing call, so the white found afterwards is the fallback and
  // not a leftover.
  EXPECT_EQ(x11::rgb_of_pixel(ui.display, ui.plane_pixel), x11::rgb_of(ui.display, "gray70"));
  allocate_interface_colours("no-such-colour", "LemonChiffon", "nor-this", "gray90", "gray30");
  EXPECT_EQ(ui.foreground_pixel, BlackPixel(ui.display, ui.screen));
  EXPECT_EQ(ui.plane_pixel, WhitePixel(ui.display, ui.screen));
  // Unknown foreground and plane names alone do not cost the relief; a bad lowlight in the next
  // call does.
  EXPECT_TRUE(ui.relief);
  allocate_interface_colours("black", "LemonChiffon", "gray70", "gray90", "bad-lowlight");
  EXPECT_FALSE(ui.relief);
  // The shared graphics context has to follow the new pixels, or later drawing would use the old
  // colours.
  XGCValues gc;
  XGetGCValues(ui.display, ui.gc, GCForeground | GCBackground, &gc);
  EXPECT_EQ(gc.foreground, ui.foreground_pixel);
  EXPECT_EQ(gc.background, ui.background_pixel);
}

// ---- top-level window ----

struct Placement {
  // May be null, which stands for no geometry given.
  const char* geometry;
  int x, y;  // -1: from the right / bottom edge
  // True when the geometry names a position, false when the default of (1, 1) is used.
  bool user_position;
};

class TopWindow : public testing::TestWithParam<Placement> {};

// The size comes from the arguments alone: "500x500+10+20" still gives a 372x322 window, placed at
// (10, 20).
TEST_P(TopWindow, PlacedByXAndYOnly) {
  const Placement& p = GetParam();
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  ui.border_width = 2;
  Window w = create_top_window("vistrel", p.geometry, 372, 322, ui.foreground_pixel,
                               ui.background_pixel, TopWindowHints{});
  ASSERT_NE(w, 0u);
  x11::Geometry g = x11::geometry_of(ui.display, w);
  EXPECT_EQ(g.width, 372);
  EXPECT_EQ(g.height, 322);
  EXPECT_EQ(g.border, 2);
  // The border is not taken off, so with a border of 2 the outer edge lies 4 pixels past the
  // screen: at 1024 wide, x is 652 and the window ends at 1028.
  EXPECT_EQ(g.x, p.x < 0 ? ui.screen_width - 372 : p.x);
  EXPECT_EQ(g.y, p.y < 0 ? ui.screen_height - 322 : p.y);
  EXPECT_EQ(x11::window_name(ui.display, w), "vistrel");

  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(ui.display, w, &hints, &supplied));
  // Exactly one of the two flags is set. It tells the window manager whether the user or the
  // program chose the place.
  EXPECT_EQ((hints.flags & USPosition) != 0, p.user_position);
  EXPECT_EQ((hints.flags & PPosition) != 0, !p.user_position);
  EXPECT_TRUE(hints.flags & USSize);
  // With default hints, least and greatest size both equal the window's own, which asks the window
  // manager not to let it be resized.
  EXPECT_EQ(hints.min_width, 372);
  EXPECT_EQ(hints.max_width, 372);
  EXPECT_EQ(hints.min_height, 322);
  EXPECT_EQ(hints.max_height, 322);
  XDestroyWindow(ui.display, w);
}

// The cases are named by index because "+", "-" and a null pointer cannot stand in a test name.
INSTANTIATE_TEST_SUITE_P(Geometry, TopWindow,
                         testing::Values(Placement{"+400+150", 400, 150, true},
                                         Placement{"-0-0", -1, -1, true},
                                         Placement{"500x500+10+20", 10, 20, true},
                                         Placement{"100x100", 1, 1, false},
                                         Placement{nullptr, 1, 1, false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(TopWindowHints, BrowserBoundsIconAndIconicState) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  // In order: icon position, start as an icon, least width and height, greatest width and height.
  TopWindowHints browser{"+5+6", true, 300, 275, 700, 700};
  Window w = create_top_window("reelbox", "+50+400", 300, 275, ui.foreground_pixel,
                               ui.background_pixel, browser);
  ASSERT_NE(w, 0u);
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(ui.display, w, &hints, &supplied));
  EXPECT_EQ(hints.min_width, 300);
  EXPECT_EQ(hints.min_height, 275);
  EXPECT_EQ(hints.max_width, 700);
  EXPECT_EQ(hints.max_height, 700);
  XWMHints* wm = XGetWMHints(ui.display, w);
  // XGetWMHints returns null when the property is missing, so this stops before the reads below.
  ASSERT_TRUE(wm);
  EXPECT_TRUE(wm->flags & InputHint);
  EXPECT_TRUE(wm->input);
  EXPECT_TRUE(wm->flags & IconPositionHint);
  EXPECT_EQ(wm->icon_x, 5);
  EXPECT_EQ(wm->icon_y, 6);
  EXPECT_TRUE(wm->flags & StateHint);
  EXPECT_EQ(wm->initial_state, IconicState);
  // Xlib allocated the structure and leaves it to the caller to free.
  XFree(wm);
}

TEST(TopWindowHints, NegativeIconPositionIsFatal) {
  // This style runs the test program again for the child instead of going on from a fork, so the
  // child opens its own display connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ToolkitScreen s;
        TopWindowHints hints;
        hints.icon_geometry = "-10+10";
        create_top_window("vistrel", "+1+1", 300, 220, ui.foreground_pixel, ui.background_pixel,
                          hints);
      },
      testing::ExitedWithCode(255), "toolkit_test: can't parse negativ icon position\n");
}

// The exit path belongs to the program: fatal_error leaves through its hook.
void recording_exit(int status) {
  // Goes to stderr because that is the text EXPECT_EXIT matches.
  std::fprintf(stderr, "program exit %d\n", status);
  std::exit(status);
}

TEST(FatalError, LeavesThroughTheProgramsExitWithMinusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ui.program_name = "reelbox";
  // Set outside the death statement; the child runs the test from its start and so installs the
  // hook as well.
  program_exit = recording_exit;
  // The anchored pattern fixes the order: message first, then the hook, and nothing else. Status
  // -1 is seen by the parent as 255, its low eight bits.
  EXPECT_EXIT(fatal_error("couldn't create window!"), testing::ExitedWithCode(255),
              "^reelbox: couldn't create window!\nprogram exit -1\n$");
  // The hook is global and would otherwise stay in place for later tests.
  program_exit = nullptr;
}

TEST(VirtualRoot, ChildNamedByTheWindowManagerBecomesTheRoot) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  Window real_root = ui.root;
  // A plain child first, then the one a window manager marks.
  Window plain = XCreateSimpleWindow(ui.display, real_root, 0, 0, 50, 50, 0, 0, 0);
  // The search has to pass over the plain child, which lacks the property, to reach this one.
  Window vroot = XCreateSimpleWindow(ui.display, real_root, 0, 0, 800, 600, 0, 0, 0);
  Atom atom = XInternAtom(ui.display, "__SWM_VROOT", False);
  // The property holds the window's own id. Format 32 data is handed to Xlib as longs, which is
  // what a Window is.
  XChangeProperty(ui.display, vroot, atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&vroot), 1);
  XSync(ui.display, False);
  ASSERT_TRUE(find_virtual_root());
  EXPECT_EQ(ui.root, vroot);
  EXPECT_EQ(ui.screen_width, 800);
  EXPECT_EQ(ui.screen_height, 600);
  // The top window is made in it, and -0-0 counts from its edges.
  Window w = create_top_window("reelbox", "-0-0", 300, 275, ui.foreground_pixel,
                               ui.background_pixel, TopWindowHints{});
  x11::Geometry g = x11::geometry_of(ui.display, w);
  // 800 - 300 = 500 across and 600 - 275 = 325 down, counted from the virtual root and not from
  // the screen.
  EXPECT_EQ(g.x, 500);
  EXPECT_EQ(g.y, 325);
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  XQueryTree(ui.display, w, &root_return, &parent, &children, &n);
  // Only the parent is wanted, but Xlib allocates the list of children whenever there are some.
  if (children) XFree(children);
  EXPECT_EQ(parent, vroot);
  // Takes the top window inside it along.
  XDestroyWindow(ui.display, vroot);
  XDestroyWindow(ui.display, plain);
  XSync(ui.display, False);
  // Puts the real screen back into `ui` first, so the second search starts from the true root and,
  // finding no marked child, leaves it there.
  take_screen_facts();
  EXPECT_FALSE(find_virtual_root());
  EXPECT_EQ(ui.root, real_root);
}

}  // namespace
