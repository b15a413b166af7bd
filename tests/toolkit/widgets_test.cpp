// Push buttons and radio groups drawn on the test server and pressed through
// XTest, checked by the pixels they leave in the window.
#include "toolkit_screen.h"

#include <X11/Xutil.h>

#include <chrono>
#include <cstring>

namespace {

using namespace std::chrono_literals;

// The far outline lies at BX + BW and BY + BH, not one pixel before: the button covers columns 40
// to 100 and rows 40 to 64, which is 61x25 pixels.
constexpr int BX = 40, BY = 40, BW = 60, BH = 24;  // the button under test
constexpr int MID = BY + 10;                        // a row through the button's sides

// Colours are named by role because the pixel values exist only after a screen is set up, while
// the probe table below is built before its fixture.
enum Role { TEXT, FACE, HIGH, LOW };

// Looks the colour up in the global ui at the moment of the call, so a ToolkitScreen must have
// been set up first.
unsigned long role_pixel(Role r) {
  switch (r) {
    case TEXT: return ui.foreground_pixel;
    case FACE: return ui.plane_pixel;
    case HIGH: return ui.highlight_pixel;
    case LOW: return ui.lowlight_pixel;
  }
  return 0;
}

// The base constructor runs first, so the window and the interface colours exist by the time
// init_button takes them. The button is set up but not drawn: each test calls draw_button or a
// function that redraws.
struct ButtonFixture : ToolkitScreen {
  PBUTT button{};
  ButtonFixture() {
    init_button(&button, window, BX, BY, BW, BH, "", ui.foreground_pixel, ui.plane_pixel,
                ui.highlight_pixel, ui.lowlight_pixel);
  }
};

// The frame of a button, one row across its left and right sides.
TEST(PushButton, FrameInReliefAndFlatLooks) {
  struct Probe {
    bool relief, pressed;
    int dx;  // from BX, on row MID
    Role expected;
  } probes[] = {
      // relief, raised: outline, 3-pixel light left edge, face, 3-pixel dark right edge
      {true, false, 0, TEXT}, {true, false, 1, HIGH}, {true, false, 3, HIGH},
      {true, false, 4, FACE}, {true, false, BW - 4, FACE}, {true, false, BW - 3, LOW},
      {true, false, BW - 1, LOW}, {true, false, BW, TEXT},
      // relief, pressed: the same bevel plus an inner outline
      {true, true, 1, TEXT}, {true, true, 2, HIGH}, {true, true, BW - 1, TEXT},
      {true, true, BW - 2, LOW},
      // flat, raised: outline, face, the face outline at the bevel (3)
      {false, false, 0, TEXT}, {false, false, 1, FACE}, {false, false, 3, TEXT},
      {false, false, 4, FACE}, {false, false, BW - 3, TEXT}, {false, false, BW - 4, FACE},
      // flat, pressed: bevel 2, two inner rectangles
      {false, true, 1, TEXT}, {false, true, 2, TEXT}, {false, true, 3, FACE},
      {false, true, BW - 1, TEXT}, {false, true, BW - 2, TEXT}, {false, true, BW - 3, FACE},
  };
  // One button is redrawn for all probes without clearing in between, so each look must also cover
  // what the look before it left on the probed pixel.
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  // The relief probes need the highlight and lowlight colours, so the set-up must have ended in
  // the relief look before the loop starts to switch it.
  ASSERT_TRUE(ui.relief);
  for (const Probe& p : probes) {
    ui.relief = p.relief;
    f.button.pressed = p.pressed;
    draw_button(&f.button);
    EXPECT_EQ(f.pixel(BX + p.dx, MID), role_pixel(p.expected))
        << (p.relief ? "relief" : "flat") << (p.pressed ? " pressed" : " raised") << " dx "
        << p.dx;
  }
}

// With BY 40 and BH 24 the bottom bevel ends on row 63 and the outline is row 64. At (41, 63) and
// (99, 41) the light and dark edges meet, and the face colour shows there instead of either.
TEST(PushButton, ReliefBottomEdgeAndCorners) {
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  draw_button(&f.button);
  EXPECT_EQ(f.pixel(BX + 20, BY + 1), ui.highlight_pixel);       // top edge
  EXPECT_EQ(f.pixel(BX + 20, BY + BH - 1), ui.lowlight_pixel);   // bottom edge
  EXPECT_EQ(f.pixel(BX + 20, BY + BH), ui.foreground_pixel);     // outline
  EXPECT_EQ(f.pixel(BX + 1, BY + BH - 1), ui.plane_pixel);       // corner where the colours meet
  EXPECT_EQ(f.pixel(BX + BW - 1, BY + 1), ui.plane_pixel);
}

TEST(PushButton, FlatShadowIsTheCheckerboard) {
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  ui.relief = false;
  draw_button(&f.button);
  // Inside the right-hand shadow band (between x + w - 3 and x + w).
  int text = 0;
  // Columns 98 and 99 lie between the face outline at 97 and the button's outline at 100; six rows
  // are left out at the top and bottom to stay clear of the corners. The pattern is anchored to
  // the window, not to the button: on even rows 98 % 8 = 2 picks a set bit of 0x55 and 99 % 8 = 3
  // a clear one, and odd rows swap them.
  for (int y = BY + 6; y < BY + BH - 6; y++)
    for (int x = BX + BW - 2; x < BX + BW; x++) {
      unsigned long expected = cboard_bit(x, y) ? ui.foreground_pixel : ui.plane_pixel;
      EXPECT_EQ(f.pixel(x, y), expected) << x << "," << y;
      text += expected == ui.foreground_pixel;
    }
  // Guards the loop itself: a band expected to be all face colour would prove no checkerboard.
  // Here 12 of the 24 pixels are expected in the text colour.
  EXPECT_GT(text, 0);
  // The left side has no shadow.
  EXPECT_EQ(f.pixel(BX + 1, MID), ui.plane_pixel);
  EXPECT_EQ(f.pixel(BX + 2, MID), ui.plane_pixel);
}

// A greyed label keeps exactly the pixels the 0x33/0xCC stipple leaves.
TEST(PushButton, InsensitiveLabelIsStippled) {
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  for (bool relief : {true, false}) {
    ui.relief = relief;
    f.button.label = "Quit";
    // The second pass starts with the button left insensitive by the first, so it is made
    // sensitive again before the reference picture is taken.
    f.button.sensitive = 1;
    draw_button(&f.button);
    // Columns 45 to 95 and rows 45 to 59 lie inside the bevel of both looks and inside the flat
    // look's face outline at 43 and 97, so a text-coloured pixel found here belongs to the label.
    const int ix = BX + 5, iy = BY + 5, iw = BW - 9, ih = BH - 9;
    auto sensitive = f.grab(ix, iy, iw, ih);
    f.button.pressed = 1;  // never drawn pressed when insensitive
    // This call has to clear the pressed flag and redraw by itself, as no draw_button comes before
    // the next grab.
    set_button_sensitive(&f.button, 0);
    EXPECT_EQ(f.button.pressed, 0);
    auto greyed = f.grab(ix, iy, iw, ih);
    int kept = 0, ink = 0;
    for (int y = 0; y < ih; y++)
      for (int x = 0; x < iw; x++) {
        bool was_text = sensitive[y * iw + x] == ui.foreground_pixel;
        bool is_text = greyed[y * iw + x] == ui.foreground_pixel;
        ink += was_text;
        kept += is_text;
        // A pixel stays inked only where the label had ink and the stipple bit is set. At (45, 46)
        // the row is even and 45 % 8 = 5, a set bit of 0x33, so ink there stays; at (47, 46) bit 7
        // is clear and ink goes.
        EXPECT_EQ(is_text, was_text && grey_bit(ix + x, iy + y))
            << (relief ? "relief " : "flat ") << x << "," << y;
      }
    // A missing label would pass every comparison above, so there must be real ink, some of it
    // kept and some of it removed.
    EXPECT_GT(ink, 20);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, ink);
  }
}

TEST(PushButton, IconCentredAndGreyedWithTheFace) {
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  ui.relief = false;
  // Bitmap rows are padded to whole bytes: 20 pixels take 3 bytes, and 16 rows make 48.
  unsigned char solid[16 * 3];
  std::memset(solid, 0xFF, sizeof solid);
  // The result is one bit deep, with 1 for set bits and 0 for clear ones, so this icon is a solid
  // 20x16 block and each of its pixels should come out in the text colour.
  f.button.icon = XCreatePixmapFromBitmapData(ui.display, f.window, reinterpret_cast<char*>(solid),
                                              20, 16, 1, 0, 1);
  f.button.icon_width = 20;
  f.button.icon_height = 16;
  draw_button(&f.button);
  // Integer division rounds down: 41 / 2 gives 20 and 9 / 2 gives 4. The icon thus fills columns
  // 60 to 79 and rows 44 to 59, and the columns 59 and 80 checked below must show the face.
  const int px = BX + (BW - 19) / 2, py = BY + (BH - 15) / 2;  // 60x24: (60, 44)
  EXPECT_EQ(f.pixel(px, py), ui.foreground_pixel);
  EXPECT_EQ(f.pixel(px + 19, py + 15), ui.foreground_pixel);
  EXPECT_EQ(f.pixel(px - 1, py + 8), ui.plane_pixel);
  EXPECT_EQ(f.pixel(px + 20, py + 8), ui.plane_pixel);
  set_button_sensitive(&f.button, 0);
  auto greyed = f.grab(px, py, 20, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 20; x++)
      EXPECT_EQ(greyed[y * 20 + x], grey_bit(px + x, py + y) ? ui.plane_pixel : ui.foreground_pixel)
          << x << "," << y;
}

TEST(PushButton, WideLabelIsCentredAndRunsOverBothSides) {
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  const char* label = "A label far wider than its button";
  // Sets the fixture's button up anew near the middle of the window, which leaves room for the
  // label to run out on both sides. Its outlines now stand at columns 140 and 170.
  init_button(&f.button, f.window, 140, 100, 30, 19, label, ui.foreground_pixel, ui.plane_pixel,
              ui.highlight_pixel, ui.lowlight_pixel);
  f.clear();
  draw_button(&f.button);
  auto row = f.grab(0, 100, 320, 20);
  int left = 320, right = -1;
  // The strip begins at window row 100, so y counts from the button's top. Only columns strictly
  // outside 140 to 170 count, which keeps the button's own outline from passing as text.
  for (int y = 3; y < 17; y++)
    for (int x = 0; x < 320; x++)
      if (row[y * 320 + x] == ui.foreground_pixel && (x < 140 || x > 170)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(right, 0) << "no text outside the button";
  EXPECT_LT(left, 140);
  EXPECT_GT(right, 170);
  // The middle of the outermost ink must lie near column 155, the button's centre. Ink from 60 to
  // 251, say, gives 155.5; the tolerance allows for rounding and for blank space at the ends of
  // the first and last letters.
  EXPECT_NEAR((left + right) / 2.0, 140 + 15, 2.0);
}

TEST(PushButton, BoldLabelDrawsBoldAndLeavesTheRegularFontCurrent) {
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  f.button.label = "Ok";
  draw_button(&f.button);
  // Columns 44 to 96 and rows 44 to 60 are the face within the 3-pixel bevel, so only the label
  // contributes text-coloured pixels to the counts compared below.
  auto regular = f.grab(BX + 4, BY + 4, BW - 7, BH - 7);
  set_button_bold(&f.button, 1);
  draw_button(&f.button);
  auto bold = f.grab(BX + 4, BY + 4, BW - 7, BH - 7);
  auto ink = [](const std::vector<unsigned long>& v) {
    return std::count(v.begin(), v.end(), ui.foreground_pixel);
  };
  EXPECT_GT(ink(bold), ink(regular));
  EXPECT_EQ(ui.current_font, ui.regular_font);
}

// ---- press tracking ----

// The hand's wait, on its own connection, until the tracker has drawn the
// look it answers with (one pixel of it): a hand acts on what it sees, and
// the tracker may take its time on a loaded machine.
bool hand_sees(Display* d, Window w, int x, int y, unsigned long pixel) {
  // When the look never appears this gives up and returns false, so the script goes on to release
  // the button and the tracker can end; the test then fails on the recorded flag instead of
  // hanging.
  return x11::wait_until([&] { return x11::image_pixels(d, w, x, y, 1, 1)[0] == pixel; });
}

struct TrackCase {
  // Becomes the last part of the test's name, so it must be unique in its list and made of letters
  // and digits.
  const char* name;
  // back_in only makes sense together with drag_out: the way back starts from outside.
  bool drag_out, back_in;
  int expected;
};

class Tracking : public testing::TestWithParam<TrackCase> {};

TEST_P(Tracking, ResultAndLookAfterRelease) {
  const TrackCase& c = GetParam();
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  Hand hand;
  // Drawn pressed while held inside, the released look outside, pressed
  // again back inside.
  bool held_look = false, outside_look = false, back_look = false;
  // The button is already down when tracking begins, as it would be when a program calls the
  // tracker in answer to a press event.
  hand.press_at(f.window, BX + 30, MID);
  hand.then([&](Display* d) {
    // Column BX + 1 tells the two relief looks apart: the inner outline when pressed, the light
    // bevel when raised.
    held_look = hand_sees(d, f.window, BX + 1, MID, ui.foreground_pixel);
    if (c.drag_out) {
      x11::move_pointer(d, f.window, BX + BW + 20, MID);
      outside_look = hand_sees(d, f.window, BX + 1, MID, ui.highlight_pixel);
    }
    if (c.back_in) {
      x11::move_pointer(d, f.window, BX + BW, BY + BH);  // edges count as inside
      back_look = hand_sees(d, f.window, BX + 1, MID, ui.foreground_pixel);
    }
    x11::release_button1(d);
  });
  // Blocks until the script releases the button, so the script must already be running in the
  // other thread.
  int result = track_button_press(&f.button);
  // The flags are written by the hand's thread; they may be read only after this join.
  hand.join();
  EXPECT_EQ(result, c.expected);
  EXPECT_TRUE(held_look);
  if (c.drag_out) {
    EXPECT_TRUE(outside_look);
  }
  if (c.back_in) {
    EXPECT_TRUE(back_look);
  }
  EXPECT_EQ(f.button.pressed, 0);
  EXPECT_EQ(f.pixel(BX + 1, MID), ui.highlight_pixel);
}

INSTANTIATE_TEST_SUITE_P(Button, Tracking,
                         testing::Values(TrackCase{"ReleaseInside", false, false, 1},
                                         TrackCase{"DragOut", true, false, 0},
                                         TrackCase{"DragOutAndBackIn", true, true, 1}),
                         [](const auto& info) { return info.param.name; });

TEST(PushButton, LatchedButtonStaysPressedAfterAClick) {
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  f.button.latched = 1;
  Hand hand;
  hand.press_at(f.window, BX + 30, MID);
  hand.then([](Display* d) {
    // Keeps the button down for a moment so that the tracker, started meanwhile on the main
    // thread, can find it held.
    std::this_thread::sleep_for(50ms);
    x11::release_button1(d);
  });
  EXPECT_EQ(track_button_press(&f.button), 1);
  hand.join();
  EXPECT_EQ(f.button.pressed, 1);
  EXPECT_EQ(f.pixel(BX + 1, MID), ui.foreground_pixel);
}

TEST(PushButton, InsensitiveButtonReturnsAtOnceAndDrawsNothing) {
  ButtonFixture f;
  ASSERT_TRUE(ui.display);
  f.button.sensitive = 0;
  f.clear();
  Hand hand;
  hand.press_at(f.window, BX + 30, MID);  // held: tracking must not wait for the release
  // No second thread runs here: the release comes further down on this same thread, so a tracker
  // that waited for it would hang the test.
  EXPECT_EQ(track_button_press(&f.button), 0);
  auto after = f.grab(BX, BY, BW + 1, BH + 1);
  x11::release_button1(hand.display());
  // The grab takes in the outline on all four sides, and every pixel must still have the colour
  // that clear() left.
  EXPECT_EQ(std::count(after.begin(), after.end(), ui.background_pixel),
            static_cast<long>(after.size()));
}

// ---- radio groups ----

TEST(RadioGroup, FirstButtonSelectedAndSelectionMoves) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  // A null group starts a new one, and the button returned is the group's head: it is what the
  // later calls, the index lookups and free_radio_group take.
  RBUTT* group = add_radio_button(nullptr, s.window, 20, 100, "One", ui.foreground_pixel,
                                  ui.background_pixel, ui.highlight_pixel, ui.lowlight_pixel);
  add_radio_button(group, s.window, 20, 118, "Two", ui.foreground_pixel, ui.background_pixel,
                   ui.highlight_pixel, ui.lowlight_pixel);
  RBUTT* third = add_radio_button(group, s.window, 20, 136, "Three", ui.foreground_pixel,
                                  ui.background_pixel, ui.highlight_pixel, ui.lowlight_pixel);
  EXPECT_EQ(group->next->next, third);
  EXPECT_EQ(third->selected, 0);
  EXPECT_EQ(selected_radio(group), 0);
  draw_radio_group(group, -1);
  // The image is 15x15 at (20, 100 + 18n), so its centre is (27, 107 + 18n): row 107 for the first
  // button and 143 for the third.
  auto centre = [&](int n) { return s.pixel(27, 100 + 18 * n + 7); };
  EXPECT_EQ(centre(0), ui.lowlight_pixel);  // the sunken ball of the selected button
  EXPECT_EQ(centre(2), ui.background_pixel);
  // No draw call follows before the pixels are read, so select_radio must itself redraw both the
  // button losing the selection and the one gaining it.
  select_radio(group, 2);
  EXPECT_EQ(selected_radio(group), 2);
  EXPECT_EQ(centre(0), ui.background_pixel);
  EXPECT_EQ(centre(2), ui.lowlight_pixel);
  select_radio(group, 7);  // no such button: nothing changes
  EXPECT_EQ(selected_radio(group), 2);

  // The far edges count as hits: a button at (20, 118) reaches to (35, 133), so x = 36 misses.
  // Rows 116 and 117 between the first two buttons belong to neither, and a point over the label,
  // such as (50, 122), is a miss too.
  struct Hit {
    int x, y, expected;
  } hits[] = {{20, 118, 1}, {35, 133, 1}, {36, 118, -1}, {20, 115, 0}, {20, 117, -1},
              {27, 151, 2}, {50, 122, -1}, {19, 140, -1}};
  for (const Hit& h : hits) EXPECT_EQ(radio_at(group, h.x, h.y), h.expected) << h.x << "," << h.y;
  free_radio_group(group);
}

TEST(RadioGroup, LabelStandsRightOfTheImage) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  RBUTT* b = add_radio_button(nullptr, s.window, 20, 100, "Wide", ui.foreground_pixel,
                              ui.background_pixel, ui.highlight_pixel, ui.lowlight_pixel);
  draw_radio(b, false);
  // The text is centred on the image's middle row, 107: a font with ascent 11 and descent 3 would
  // start at row 100.
  const int top = 100 + 7 - (ui.regular_font->ascent + ui.regular_font->descent) / 2;
  auto label = s.grab(20 + 19, top, text_width("Wide"), ui.regular_font->ascent);
  EXPECT_GT(std::count(label.begin(), label.end(), ui.foreground_pixel), 10);
  // Columns 36 to 38, between the image and the label starting at 39, must hold no ink.
  auto gap = s.grab(20 + 16, 100, 3, 15);
  EXPECT_EQ(std::count(gap.begin(), gap.end(), ui.foreground_pixel), 0);
  free_radio_group(b);
}

struct RadioCase {
  const char* name;
  int target;          // button pressed
  bool release_inside;
  // What track_radio_press returns: 1 only when the selection moved, so releasing over the button
  // already selected gives 0.
  int expected;
  int selected_after;
};

class RadioTracking : public testing::TestWithParam<RadioCase> {};

TEST_P(RadioTracking, SelectsOnlyOnReleaseOverAnotherButton) {
  const RadioCase& c = GetParam();
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  RBUTT* group = nullptr;
  for (int i = 0; i < 3; i++) {
    RBUTT* b = add_radio_button(group, s.window, 20, 100 + 18 * i, "Choice", ui.foreground_pixel,
                                ui.background_pixel, ui.highlight_pixel, ui.lowlight_pixel);
    // Only the first button becomes the handle; the later ones are appended through it.
    if (!group) group = b;
  }
  draw_radio_group(group, -1);
  const int by = 100 + 18 * c.target;
  Hand hand;
  // (3, 11) of the image lies on the thick ring only, between the two arcs:
  // armed while held inside, disarmed outside.
  bool armed_ring = false, disarmed_outside = false;
  hand.press_at(s.window, 27, by + 7);
  hand.then([&](Display* d) {
    armed_ring = hand_sees(d, s.window, 23, by + 11, ui.foreground_pixel);
    if (!c.release_inside) {
      x11::move_pointer(d, s.window, 100, 60);
      disarmed_outside = hand_sees(d, s.window, 23, by + 11, ui.background_pixel);
    }
    x11::release_button1(d);
  });
  // The case's index does double duty: the hand presses the centre of that button's image, and the
  // tracker is told which button the press fell on.
  EXPECT_EQ(track_radio_press(group, c.target), c.expected);
  hand.join();
  EXPECT_TRUE(armed_ring);
  if (!c.release_inside) {
    EXPECT_TRUE(disarmed_outside);
  }
  EXPECT_EQ(selected_radio(group), c.selected_after);
  EXPECT_EQ(s.pixel(23, by + 11), ui.background_pixel);  // disarmed again
  // The sunken ball must stand on the button that ends up selected, whether or not the selection
  // moved.
  EXPECT_EQ(s.pixel(27, 100 + 18 * c.selected_after + 7), ui.lowlight_pixel);
  free_radio_group(group);
}

INSTANTIATE_TEST_SUITE_P(Radio, RadioTracking,
                         testing::Values(RadioCase{"OtherButton", 1, true, 1, 1},
                                         RadioCase{"AlreadySelected", 0, true, 0, 0},
                                         RadioCase{"ReleasedOutside", 2, false, 0, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(RadioGroup, InsensitiveButtonIsGreyedAndIgnoresPresses) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  RBUTT* group = add_radio_button(nullptr, s.window, 20, 100, "One", ui.foreground_pixel,
                                  ui.background_pixel, ui.highlight_pixel, ui.lowlight_pixel);
  add_radio_button(group, s.window, 20, 118, "Two", ui.foreground_pixel, ui.background_pixel,
                   ui.highlight_pixel, ui.lowlight_pixel);
  draw_radio_group(group, -1);
  auto before = s.grab(20, 118, 15, 15);
  // Greying redraws at once; where the stipple bit is set the face colour covers the image, and
  // the other pixels stay as they were before.
  set_radio_sensitive(group, 1, 0);
  auto after = s.grab(20, 118, 15, 15);
  for (int y = 0; y < 15; y++)
    for (int x = 0; x < 15; x++)
      EXPECT_EQ(after[y * 15 + x], grey_bit(20 + x, 118 + y) ? ui.background_pixel
                                                              : before[y * 15 + x]);
  Hand hand;
  hand.press_at(s.window, 27, 125);
  // The button is still held and is released later on this thread, so the tracker must refuse
  // without waiting.
  EXPECT_EQ(track_radio_press(group, 1), 0);
  x11::release_button1(hand.display());
  EXPECT_EQ(selected_radio(group), 0);
  EXPECT_EQ(track_radio_press(group, 5), 0);  // no such button
  free_radio_group(group);
}

TEST(RadioGroup, LaterGroupsShowTheFirstButtonsColours) {
  ToolkitScreen s;
  ASSERT_TRUE(ui.display);
  RBUTT* first = add_radio_button(nullptr, s.window, 20, 100, "First", ui.foreground_pixel,
                                  ui.background_pixel, ui.highlight_pixel, ui.lowlight_pixel);
  // This group asks for a different face colour, yet its buttons are drawn with the images the
  // first group painted; only its greying uses the new colour.
  RBUTT* other = add_radio_button(nullptr, s.window, 150, 100, "Other", ui.foreground_pixel,
                                  ui.plane_pixel, ui.highlight_pixel, ui.lowlight_pixel);
  add_radio_button(other, s.window, 150, 118, "Unselected", ui.foreground_pixel, ui.plane_pixel,
                   ui.highlight_pixel, ui.lowlight_pixel);
  draw_radio_group(first, -1);
  draw_radio_group(other, -1);
  EXPECT_EQ(s.pixel(157, 118 + 7), ui.background_pixel);  // the first group's face
  // Greying uses the later group's own face colour.
  set_radio_sensitive(other, 1, 0);
  // 152 % 8 = 0 and row 118 is even, so bit 0 of 0x33 decides: it is set, and the covering colour
  // shows.
  EXPECT_EQ(s.pixel(152, 118), ui.plane_pixel);  // (152, 118): stipple bit set
  free_radio_group(first);
  free_radio_group(other);
}

TEST(RadioGroup, FlatLookShowsADot) {
  // A highlight colour the server does not know makes the set-up fall back to the flat look, which
  // the assertion below confirms.
  ToolkitScreen s(0, "no-such-colour");  // relief off
  ASSERT_TRUE(ui.display);
  ASSERT_FALSE(ui.relief);
  RBUTT* group = add_radio_button(nullptr, s.window, 20, 100, "On", ui.foreground_pixel,
                                  ui.background_pixel, 0, 0);
  add_radio_button(group, s.window, 20, 118, "Off", ui.foreground_pixel, ui.background_pixel, 0, 0);
  draw_radio_group(group, -1);
  EXPECT_EQ(s.pixel(27, 107), ui.foreground_pixel);
  // The dot spans columns 24 to 30 around the centre at 27, so column 23 is already face.
  EXPECT_EQ(s.pixel(24, 107), ui.foreground_pixel);   // the dot is 7 across
  EXPECT_EQ(s.pixel(23, 107), ui.background_pixel);
  EXPECT_EQ(s.pixel(27, 125), ui.background_pixel);   // unselected: empty
  EXPECT_EQ(s.pixel(27, 118), ui.foreground_pixel);   // the ring
  free_radio_group(group);
}

}  // namespace
