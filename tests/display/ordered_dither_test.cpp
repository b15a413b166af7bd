// Ordered, ordered2 and mbordered: the Bayer threshold quantiser, the
// uniform-grey checkerboard, and the three routines against each other on
// real pictures.
#include <gtest/gtest.h>

#include "display/dither.h"
#include "display/dither_internal.h"
#include "tests/display/dither_support.h"
#include "tests/support/scoped_value.h"

namespace {

TEST(OrderedQuantiser, LuminanceLevelsAtTheEnds) {
  init_headless(DM_ORDERED);
  const DisplayState& s = display_state;
  struct Case { int v, d, level; } cases[] = {
      {0, 0, 0}, {16, 0, 0}, {16, 15, 0},  // at or below a[0]: level 0
      {17, 0, 1}, {17, 1, 0}, {17, 15, 0}, // just above 16 moves only at d = 0
      {46, 15, 0}, {47, 15, 1}, {45, 14, 1},  // t = 16 + 2d
      {240, 0, 7}, {240, 15, 7}, {255, 8, 7},
      {128, 7, 4}, {128, 8, 3}};           // t = 112 + 2d
  for (const Case& c : cases)
    EXPECT_EQ(ordered_level(c.v, s.lum_level_count, s.lum_levels, c.d), c.level)
        << "v " << c.v << " d " << c.d;
}

TEST(OrderedDither, UniformGreyIsACheckerboardOf74And53) {
  const TestPicture p = TestPicture::uniform(16, 32, 128, 128, 128);
  for (int mode : {DM_ORDERED, DM_ORDERED2, DM_MBORDERED}) {
    init_headless(mode);
    allocate_mbordered_flags(0, 0);
    const std::vector<unsigned char> out = dither(p);
    for (int y = 0; y < p.rows; ++y)
      for (int x = 0; x < p.cols; ++x) {
        const int expected = dither_matrix[y & 3][x & 3] <= 7 ? 74 : 53;
        ASSERT_EQ(out[y * p.cols + x], expected) << "mode " << mode << " at " << x << "," << y;
      }
    // The low corner of each 4x4 cell: (0,0), (1,1) low; (1,0), (0,1) high.
    EXPECT_EQ(out[0], 74);
    EXPECT_EQ(out[p.cols + 1], 74);
    EXPECT_EQ(out[1], 53);
  }
}

TEST(OrderedDither, LuminanceRampLevelsInEveryMode) {
  // Luminance 0..16 is level 0 for every d, 17 level 1 only where d = 0,
  // 240..255 level 7 everywhere; chrominance at level 0 (32).
  struct Case { int y; int level_d0, level_other; } cases[] = {
      {0, 0, 0}, {16, 0, 0}, {17, 1, 0}, {240, 7, 7}, {255, 7, 7}};
  for (int mode : {DM_ORDERED, DM_ORDERED2}) {
    init_headless(mode);
    for (const Case& c : cases) {
      const std::vector<unsigned char> out = dither(TestPicture::uniform(16, 16, c.y, 32, 32));
      for (int i = 0; i < 256; ++i) {
        const int d = dither_matrix[(i / 16) & 3][(i % 16) & 3];
        ASSERT_EQ(out[i], (d == 0 ? c.level_d0 : c.level_other) * 16)
            << "mode " << mode << " y " << c.y << " pixel " << i;
      }
    }
  }
}

class OrderedOnRealPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pictures = decode_fixture("ipb.m1v", 352, 240, 4); }
  static std::vector<TestPicture> pictures;
};
std::vector<TestPicture> OrderedOnRealPictures::pictures;

// Pixel values that are not the colour indices, as an X colour map gives.
void scattered_colours() {
  for (int i = 0; i < 256; ++i) display_state.pixel_table[i] = static_cast<unsigned char>(i * 37 + 11);
}

TEST_F(OrderedOnRealPictures, OrderedEqualsOrdered2PixelForPixel) {
  ASSERT_EQ(pictures.size(), 4u) << "ffmpeg could not decode the fixture";
  // Every code path of the pre-combined dithers, with the identity and with
  // scattered pixel values, and with luminance level counts whose
  // thresholds are evenly spaced by a power of two (8: 32 apart, 4: 64, 2:
  // one threshold) or not (5), so the vector code quantises both by spacing
  // and by compares; 16 levels leave the palette to the per-pixel lookup.
  ScopedValue<PrecombinedPath> path_guard(precombined_code_path);
  struct Levels { int count; bool spaced; } level_cases[] = {
      {8, true}, {5, false}, {4, true}, {2, true}, {16, true}};
  for (const Levels& lc : level_cases)
    for (PrecombinedPath path :
         {PRECOMBINED_SCALAR, PRECOMBINED_SSE2, PRECOMBINED_SSSE3, PRECOMBINED_AVX2})
      for (bool scattered : {false, true}) {
        SCOPED_TRACE("levels " + std::to_string(lc.count) + " path " + std::to_string(path) +
                     " scattered " + std::to_string(scattered));
        precombined_code_path = path;
        use_headless_display();
        display_state.lum_level_count = lc.count;
        if (scattered) display_hooks.setup_colour_display = scattered_colours;
        for (const TestPicture& p : pictures) {
          dither_mode = DM_ORDERED;
          init_dither();
          const std::vector<unsigned char> ordered = dither(p);
          dither_mode = DM_ORDERED2;
          init_dither();
          ASSERT_EQ(precombined_levels_spaced(), lc.spaced);
          ASSERT_EQ(dither(p), ordered);
          dither_mode = DM_MBORDERED;
          init_dither();
          allocate_mbordered_flags((p.cols / 16) * (p.rows / 16), 1);
          for (int a = 0; a < mbordered_flag_count; a += 4) mbordered_flags[a] = 0;
          const std::vector<unsigned char> mb = dither(p);
          for (std::size_t i = 0; i < mb.size(); ++i) {
            const int x = static_cast<int>(i % p.cols), y = static_cast<int>(i / p.cols);
            const bool flagged = mbordered_flags[(y / 16) * (p.cols / 16) + x / 16] != 0;
            ASSERT_EQ(mb[i], flagged ? ordered[i] : 0xFF) << "at " << i;
          }
          allocate_mbordered_flags(0, 0);
        }
      }
  display_state.lum_level_count = 8;
  use_headless_display();
}

TEST_F(OrderedOnRealPictures, MborderedFollowsTheFlags) {
  ASSERT_FALSE(pictures.empty());
  const TestPicture& p = pictures[1];
  const int mb_count = (p.cols / 16) * (p.rows / 16);
  init_headless(DM_ORDERED2);
  const std::vector<unsigned char> ordered2 = dither(p);
  init_headless(DM_MBORDERED);

  allocate_mbordered_flags(mb_count, 1);
  EXPECT_EQ(dither(p), ordered2);

  allocate_mbordered_flags(mb_count, 0);
  const std::vector<unsigned char> none = dither(p, 0x5A);
  EXPECT_EQ(none, std::vector<unsigned char>(none.size(), 0x5A));

  // Alternate macroblocks: flagged ones equal ordered2, the rest untouched.
  allocate_mbordered_flags(mb_count, 0);
  for (int a = 0; a < mb_count; a += 3) mbordered_flags[a] = 1;
  const std::vector<unsigned char> some = dither(p, 0x5A);
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < p.cols; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * p.cols + x;
      const bool flagged = mbordered_flags[(y / 16) * (p.cols / 16) + x / 16] != 0;
      ASSERT_EQ(some[i], flagged ? ordered2[i] : 0x5A) << x << "," << y;
    }

  // Chosen before any sequence header: no flags yet, the picture is dithered
  // whole and the flags now exist with every byte 1.
  allocate_mbordered_flags(0, 0);
  EXPECT_EQ(dither(p), ordered2);
  ASSERT_EQ(mbordered_flag_count, mb_count);
  for (int a = 0; a < mb_count; ++a) ASSERT_EQ(mbordered_flags[a], 1);
  allocate_mbordered_flags(0, 0);
}

}  // namespace
