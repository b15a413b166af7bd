// Colour levels, the palette of the colour index layout, the initialisation
// sequence per mode and the dispatch.
#include <gtest/gtest.h>

#include <string>

#include "display/dither.h"
#include "tests/display/dither_support.h"

namespace {

TEST(ColourLevels, RepresentativeValuesAndPalette) {
  use_headless_display();
  dither_mode = DM_ORDERED;
  init_dither();
  const DisplayState& s = display_state;
  const int lum[] = {16, 48, 80, 112, 144, 176, 208, 240};
  const int chroma[] = {32, 96, 160, 224};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s.lum_levels[k], lum[k]) << k;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s.cb_levels[k], chroma[k]) << k;
    EXPECT_EQ(s.cr_levels[k], chroma[k]) << k;
  }
  ASSERT_EQ(s.colour_count, 128);
  // Index = luminance level * 16 + Cb level * 4 + Cr level; RGB by the
  // CCIR 601 factors, limited and truncated (worked by hand).
  struct Case { int index, red, green, blue; } cases[] = {
      {0, 0, 117, 0},        // Y 16, Cb 32, Cr 32
      {74, 188, 110, 200},   // Y 144, Cb 160, Cr 160
      {127, 255, 138, 255},  // Y 240, Cb 224, Cr 224
      {1, 0, 71, 0},         // Cr level 1 (96): 16 + 22.85 + 33.04
      {4, 0, 95, 0},         // Cb level 1: 16 + 68.56 + 11.01
      {16, 0, 149, 0},       // luminance level 1 (48)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.colour_palette[c.index].red, c.red) << c.index;
    EXPECT_EQ(s.colour_palette[c.index].green, c.green) << c.index;
    EXPECT_EQ(s.colour_palette[c.index].blue, c.blue) << c.index;
  }
}

// Records which set-up ran and fills pixel_table with a permutation, so that
// tables which copy pixel values show whether they were built after it.
std::string setup_calls;
int colours_seen_by_setup = -1;
void record_colour() {
  setup_calls += "colour ";
  colours_seen_by_setup = display_state.colour_count;
  for (int i = 0; i < 256; ++i) display_state.pixel_table[i] = static_cast<unsigned char>(255 - i);
}
void record_grey() {
  setup_calls += "grey ";
  for (int v = 0; v < 256; ++v) display_state.pixel_table[v] = static_cast<unsigned char>(200 - v / 2);
}
void record_truecolor() { setup_calls += "truecolor "; }
void record_bitmap() { setup_calls += "bitmap "; }

TEST(InitDither, EachModeCallsItsSetupOnce) {
  struct Case { int mode; const char* calls; } cases[] = {
      {DM_HYBRID, "colour "}, {DM_HYBRID2, "colour "}, {DM_FS4, "colour "},
      {DM_FS2, "colour "}, {DM_FS2FAST, "colour "}, {DM_2X2, "colour "},
      {DM_GRAY, "grey "}, {DM_FULL_COLOUR, "truecolor "}, {DM_NONE, ""},
      {DM_ORDERED, "colour "}, {DM_MONO, "bitmap "}, {DM_THRESHOLD, "bitmap "},
      {DM_ORDERED2, "colour "}, {DM_MBORDERED, "colour "}};
  for (const Case& c : cases) {
    display_hooks = {record_colour, record_grey, record_truecolor, record_bitmap};
    setup_calls.clear();
    colours_seen_by_setup = -1;
    dither_mode = c.mode;
    init_dither();
    EXPECT_EQ(setup_calls, c.calls) << "mode " << c.mode;
    if (std::string(c.calls) == "colour ") {
      EXPECT_EQ(colours_seen_by_setup, 128) << c.mode;
    }
  }
  use_headless_display();
}

TEST(InitDither, PixelValueTablesAreBuiltAfterTheColours) {
  // Uniform 128/128/128 is colour index 74 where d <= 7 and 53 elsewhere;
  // the permuted pixel_table turns them into 181 and 202.
  const TestPicture p = TestPicture::uniform(16, 16, 128, 128, 128);
  for (int mode : {DM_ORDERED, DM_ORDERED2, DM_MBORDERED}) {
    display_hooks = {record_colour, record_grey, record_truecolor, record_bitmap};
    dither_mode = mode;
    init_dither();
    const std::vector<unsigned char> out = dither(p);
    EXPECT_EQ(out[0], 255 - 74) << mode;  // d = 0
    EXPECT_EQ(out[1], 255 - 53) << mode;  // d = 8
  }
  // 2x2: uniform 128 is sub-level (125 * 29) / 256 = 14 of luminance
  // (level 3, f = 2), Cb/Cr (125 * 13) / 256 = 6 (level 1, f = 2): the
  // upper-left block pixel is index 4*16 + 2*4 + 2 = 74.
  dither_mode = DM_2X2;
  init_dither();
  EXPECT_EQ(dither(p)[0], 255 - 74);
  // Grey goes through the grey pixel_table.
  dither_mode = DM_GRAY;
  init_dither();
  EXPECT_EQ(dither(p)[0], 200 - 64);

  // A later initialisation replaces the earlier tables: back on the headless
  // display the same mode yields plain colour indices again.
  use_headless_display();
  dither_mode = DM_ORDERED2;
  init_dither();
  EXPECT_EQ(dither(p)[0], 74);
  dither_mode = DM_2X2;
  init_dither();
  EXPECT_EQ(dither(p)[0], 74);
}

TEST(DitherPicture, NoDisplayAndUnknownModesWriteNothing) {
  const TestPicture p = TestPicture::uniform(16, 32, 128, 128, 128);
  init_headless(DM_ORDERED2);
  for (int mode : {static_cast<int>(DM_NONE), -1, 14, 99}) {
    dither_mode = mode;
    const std::vector<unsigned char> out = dither(p, 0xA5);
    EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0xA5)) << mode;
  }
  // Mode 8 in between, even initialised, does not disturb the mode it
  // interrupted: its tables (built from the colours of its set-up) stay.
  display_hooks.setup_colour_display = record_colour;
  dither_mode = DM_ORDERED2;
  init_dither();
  use_headless_display();
  headless_setup_colour_display();  // pixel_table changes behind its back
  dither_mode = DM_NONE;
  init_dither();
  dither_mode = DM_ORDERED2;
  EXPECT_EQ(dither(p)[0], 255 - 74);
}

TEST(RenderDisplay, SizesAndPaletteLookup) {
  const TestPicture p = TestPicture::uniform(16, 32, 128, 128, 128);
  struct Case { int mode, width, height; } cases[] = {
      {DM_ORDERED2, 32, 16}, {DM_2X2, 64, 32}, {DM_FULL_COLOUR, 32, 16},
      {DM_MONO, 32, 16}, {DM_GRAY, 32, 16}, {DM_NONE, 0, 0}};
  for (const Case& c : cases) {
    init_headless(c.mode);
    const std::vector<unsigned char> out = dither(p);
    const RgbImage img = render_display_rgb(c.mode, out.data(), p.rows, p.cols);
    EXPECT_EQ(img.width, c.width) << c.mode;
    EXPECT_EQ(img.height, c.height) << c.mode;
    EXPECT_EQ(img.rgb.size(), static_cast<std::size_t>(c.width) * c.height * 3) << c.mode;
  }
  // Ordered2 pixel (0,0) is colour 74: (188, 110, 200); grey of 128 is 128.
  init_headless(DM_ORDERED2);
  std::vector<unsigned char> out = dither(p);
  RgbImage img = render_display_rgb(DM_ORDERED2, out.data(), p.rows, p.cols);
  EXPECT_EQ(img.rgb[0], 188);
  EXPECT_EQ(img.rgb[1], 110);
  EXPECT_EQ(img.rgb[2], 200);
  init_headless(DM_GRAY);
  out = dither(p);
  img = render_display_rgb(DM_GRAY, out.data(), p.rows, p.cols);
  EXPECT_EQ(img.rgb[0], 128);
  // A pixel_table that is not the identity is inverted for the rendering.
  display_hooks.setup_colour_display = record_colour;
  dither_mode = DM_ORDERED2;
  init_dither();
  out = dither(p);
  img = render_display_rgb(DM_ORDERED2, out.data(), p.rows, p.cols);
  EXPECT_EQ(img.rgb[0], 188);
  use_headless_display();
}

}  // namespace
