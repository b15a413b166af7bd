// The harness's own test and the example of an end-to-end test: the three
// screens of the test server, the fonts the programs need, and a program
// driven through XTest with its window read back as RGB.
#include "x11_driver.h"

#include <X11/keysym.h>

namespace {

const char* const example_program = BIN_DIR "/x11_example_window";

TEST(TestServer, ScreensHaveTheirVisuals) {
  struct Case {
    int screen, depth, visual_class;
  } cases[] = {{0, 8, PseudoColor}, {1, 24, TrueColor}, {2, 16, TrueColor}};
  for (const Case& c : cases) {
    x11::Connection x(x11::test_display(c.screen));
    ASSERT_TRUE(x.display());
    EXPECT_EQ(DefaultDepth(x.display(), c.screen), c.depth) << "screen " << c.screen;
    EXPECT_EQ(DefaultVisual(x.display(), c.screen)->c_class, c.visual_class)
        << "screen " << c.screen;
  }
}

TEST(TestServer, HasTheInterfaceFonts) {
  x11::Connection x(x11::test_display(0));
  ASSERT_TRUE(x.display());
  for (const char* name : {"-*-helvetica-medium-r-*-*-12-*", "-*-helvetica-bold-r-*-*-12-*"}) {
    XFontStruct* font = XLoadQueryFont(x, name);
    EXPECT_TRUE(font) << name;
    if (font) XFreeFont(x, font);
  }
  EXPECT_NE(XCreateFontCursor(x, 58), 0u);  // the cursor font (XC_hand1)
}

// How a later test drives a program: start it on a screen of the test
// server, find its window, read what it shows, press into it, and check its
// exit status and standard error.
TEST(Driver, ClickIntoAProgramAndReadItsExit) {
  x11::Connection x(x11::test_display(1));
  ASSERT_TRUE(x.display());
  x11::Program program({example_program}, x11::test_display(1));
  Window w = x11::wait_for_window(x, "x11 example");
  ASSERT_NE(w, 0u);
  EXPECT_EQ(x11::geometry_of(x, w).width, 200);
  EXPECT_TRUE(x11::wait_until([&] { return x11::pixel_rgb(x, w, 50, 50) == x11::Rgb{255, 0, 0}; }))
      << x11::to_string(x11::pixel_rgb(x, w, 50, 50));
  x11::click(x, w, 20, 50);
  EXPECT_EQ(program.wait_exit(), 3);
  EXPECT_EQ(program.stderr_text(), "left\n");
}

// Resources for one program without touching the server: XENVIRONMENT.
TEST(Driver, ProgramReadsItsOwnResourceFile) {
  x11::Connection x(x11::test_display(0));
  ASSERT_TRUE(x.display());
  std::string file = x11::write_resource_file("example.colour: blue\n");
  x11::Program program({example_program}, x11::test_display(0), {{"XENVIRONMENT", file}});
  Window w = x11::wait_for_window(x, "x11 example");
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(x11::wait_until([&] { return x11::pixel_rgb(x, w, 150, 50) == x11::Rgb{0, 0, 255}; }));
  x11::move_pointer(x, w, 150, 50);
  x11::press_key(x, XK_space);
  EXPECT_EQ(program.wait_exit(), 5);
  std::remove(file.c_str());
}

// Server-wide resources through xrdb.
TEST(Driver, ServerResourcesReachAProgram) {
  x11::Connection x(x11::test_display(2));
  ASSERT_TRUE(x.display());
  x11::ServerResources resources(x11::test_display(2), "example.colour: #00ff00\n");
  x11::Program program({example_program}, x11::test_display(2));
  Window w = x11::wait_for_window(x, "x11 example");
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(x11::wait_until([&] { return x11::pixel_rgb(x, w, 150, 50) == x11::Rgb{0, 255, 0}; }))
      << x11::to_string(x11::pixel_rgb(x, w, 150, 50));
  x11::click(x, w, 150, 50);
  EXPECT_EQ(program.wait_exit(), 4);
}

TEST(Driver, ProgramThatHangsIsReportedNotWaitedFor) {
  x11::Program program({"sleep", "30"}, x11::test_display(0));
  EXPECT_EQ(program.wait_exit(std::chrono::milliseconds(100)), -1);
  EXPECT_TRUE(program.running());
  program.stop();
  EXPECT_FALSE(program.running());
}

}  // namespace
