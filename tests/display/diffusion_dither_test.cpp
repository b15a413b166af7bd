// Error diffusion: fs2, fs4 and fs2fast on small pictures whose errors are
// worked by hand, the chrominance rows each luminance row uses, and the
// independence of successive pictures.
#include <gtest/gtest.h>

#include "display/dither.h"
#include "tests/display/dither_support.h"

namespace {

constexpr int kDiffusionModes[] = {DM_FS2, DM_FS4, DM_FS2FAST};

TEST(Diffusion, RepresentativeValuesHaveNoError) {
  // Luminance 16, Cb = Cr = 32: every pixel is colour index 0.
  const TestPicture p = TestPicture::uniform(32, 32, 16, 32, 32);
  for (int mode : kDiffusionModes) {
    init_headless(mode);
    const std::vector<unsigned char> out = dither(p);
    EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0)) << mode;
  }
}

TEST(Diffusion, Fs2HalvesAheadAndBelow) {
  // Uniform 31: pixel 0 is level 0 with error 15 (7 ahead, 8 below); pixel 1
  // sees 38, level 1, error -10 (-5 ahead); pixel 2 sees 26, level 0.
  init_headless(DM_FS2);
  const std::vector<unsigned char> out = dither(TestPicture::uniform(16, 16, 31, 32, 32));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 16);
  EXPECT_EQ(out[2], 0);
  // The 7 (not the 8) goes ahead: a probe after the 31 reaches level 1 from
  // 25 on. The 8 goes below: row 1 (right to left) ends at x = 0 with a
  // probe that sees 8 from above plus 2 from its right neighbour (whose 21
  // holds the 4 and 1 that row 0 passed down there): level 1 from 22 on.
  struct Case { int x, y, value, level; } cases[] = {
      {1, 0, 24, 0}, {1, 0, 25, 1}, {0, 1, 21, 0}, {0, 1, 22, 1}};
  for (const Case& c : cases) {
    TestPicture p = TestPicture::uniform(16, 16, 16, 32, 32);
    p.lum(0, 0) = 31;
    p.lum(c.x, c.y) = static_cast<unsigned char>(c.value);
    const std::vector<unsigned char> o = dither(p);
    EXPECT_EQ(o[c.y * 16 + c.x], c.level * 16) << c.x << "," << c.y << " value " << c.value;
  }
}

TEST(Diffusion, Fs4SplitsOfLuminanceZero) {
  // Luminance 0: level 0, error -16, split -7 ahead, -1 below-ahead, -5
  // below, -3 below-behind. A probe value after a row of zeros shows the
  // error that reached it: level 1 starts at 32.
  struct Case { const char* what; int x, y, value, level; } cases[] = {
      // pixel 1 of row 0 gets -7 from pixel 0
      {"ahead", 1, 0, 38, 0}, {"ahead", 1, 0, 39, 1},
      // the first pixel of row 1 (x = 15, right to left) gets -5 - 1
      {"below + below-ahead", 15, 1, 37, 0}, {"below + below-ahead", 15, 1, 38, 1},
  };
  init_headless(DM_FS4);
  for (const Case& c : cases) {
    TestPicture p = TestPicture::uniform(16, 16, 0, 32, 32);
    for (int x = 0; x < 16; ++x) p.lum(x, 1) = 16;  // later row-1 pixels: no error of their own
    p.lum(c.x, c.y) = static_cast<unsigned char>(c.value);
    if (c.y == 0) for (int x = 2; x < 16; ++x) p.lum(x, 0) = 16;
    const std::vector<unsigned char> out = dither(p);
    EXPECT_EQ(out[c.y * 16 + c.x], c.level * 16) << c.what << " value " << c.value;
  }
}

TEST(Diffusion, Fs2fastCarriesBetweenRows) {
  init_headless(DM_FS2FAST);
  // All 16 (no error) but for probes. Row 1 (right to left) ends at x = 0
  // with 31: error 15, half 7 below, rest 8 carried into row 2, which starts
  // at x = 0 with both: 17 + 15 = 32 is level 1, 16 + 15 = 31 level 0.
  for (int probe : {16, 17}) {
    TestPicture p = TestPicture::uniform(16, 16, 16, 32, 32);
    p.lum(0, 1) = 31;
    p.lum(0, 2) = static_cast<unsigned char>(probe);
    EXPECT_EQ(dither(p)[2 * 16 + 0], probe == 17 ? 16 : 0) << probe;
  }
  // Row 2 ends at x = 15 with 31 as well, but row 3 starts with zero carry:
  // 25 + 7 = 32 is level 1, 24 + 7 = 31 level 0.
  for (int probe : {24, 25}) {
    TestPicture p = TestPicture::uniform(16, 16, 16, 32, 32);
    p.lum(15, 2) = 31;
    p.lum(15, 3) = static_cast<unsigned char>(probe);
    EXPECT_EQ(dither(p)[3 * 16 + 15], probe == 25 ? 16 : 0) << probe;
  }
}

TEST(Diffusion, LuminanceRowPairsShareOneChrominanceRow) {
  // Cb row 0 = 32 (level 0), row 1 = 224 (level 3), both without error:
  // luminance rows 0 and 1 carry Cb part 0, rows 2 and 3 part 12.
  TestPicture p = TestPicture::uniform(16, 16, 16, 32, 32);
  for (int cx = 0; cx < 8; ++cx) p.cb_at(cx, 1) = 224;
  for (int mode : kDiffusionModes) {
    init_headless(mode);
    const std::vector<unsigned char> out = dither(p);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(out[y * 16 + x], y < 2 ? 0 : 12) << "mode " << mode << " " << x << "," << y;
  }
}

TEST(Diffusion, NoErrorFlowsBetweenComponentPasses) {
  // The last luminance pixel (x = 0 of the bottom row) leaves error 15, part
  // of it below the picture. The Cb pass starts from a cleared row: Cb 60
  // stays level 0 at pixel 0 (60 plus the leftover would be level 1).
  TestPicture p = TestPicture::uniform(16, 16, 16, 60, 32);
  p.lum(0, 15) = 31;
  for (int mode : {DM_FS2, DM_FS4}) {
    init_headless(mode);
    EXPECT_EQ(dither(p)[0], 0) << mode;
  }
}

TEST(Diffusion, NoErrorFlowsBetweenPictures) {
  const std::vector<TestPicture> pictures = decode_fixture("ipb.m1v", 352, 240, 2);
  ASSERT_EQ(pictures.size(), 2u) << "ffmpeg could not decode the fixture";
  for (int mode : {DM_FS2, DM_FS4, DM_FS2FAST, DM_HYBRID2, DM_MONO}) {
    init_headless(mode);
    const std::vector<unsigned char> first = dither(pictures[0]);
    dither(pictures[1]);
    EXPECT_EQ(dither(pictures[0]), first) << mode;
  }
}

}  // namespace
