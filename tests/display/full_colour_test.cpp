// Full colour by ITU-R BT.601 for video levels with the chrominance
// interpolated between its samples, against the formula in double
// precision; -approximate's arithmetic is output_dither_test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "display/dither.h"
#include "display/full_colour.h"
#include "tests/display/dither_support.h"
#include "tests/support/scoped_value.h"
#include "workers/worker_pool.h"

namespace {

struct Channels {
  double red, green, blue;
};

// The conversion as ITU-R BT.601 writes it, for chrominance already at the
// pixel.
Channels reference_rgb(double y, double cb, double cr) {
  const double l = (y - 16) * 255.0 / 219.0;
  const double u = (cb - 128) * 255.0 / 224.0, w = (cr - 128) * 255.0 / 224.0;
  return {l + 1.402 * w, l - 0.344136 * u - 0.714136 * w, l + 1.772 * u};
}

int limited(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); }

// The chrominance at luminance pixel (x, y): the samples sit between the
// luminance pixels, so pixel 2c lies a quarter of a sample before sample c
// and 2c + 1 a quarter after; outside the picture the edge sample repeats.
double chroma_at(const std::vector<unsigned char>& plane, int cols, int rows, int x, int y) {
  const int half = cols / 2, chroma_rows = rows / 2;
  auto sample = [&](int cx, int cy) {
    cx = std::clamp(cx, 0, half - 1);
    cy = std::clamp(cy, 0, chroma_rows - 1);
    return static_cast<double>(plane[static_cast<std::size_t>(cy) * half + cx]);
  };
  const int cx = x / 2, cy = y / 2;
  const int nx = (x & 1) ? cx + 1 : cx - 1, ny = (y & 1) ? cy + 1 : cy - 1;
  return (9 * sample(cx, cy) + 3 * sample(nx, cy) + 3 * sample(cx, ny) + sample(nx, ny)) / 16;
}

std::uint32_t word_at(const std::vector<unsigned char>& out, std::size_t i) {
  std::uint32_t w;
  std::memcpy(&w, out.data() + 4 * i, 4);
  return w;
}

TEST(FullColourLevels, BlackWhiteAndTheColourBars) {
  // 100 % colour bars at video levels (ITU-R BT.801 values of Y, Cb, Cr).
  struct Case {
    const char* name;
    int y, cb, cr;
  } cases[] = {{"black", 16, 128, 128},   {"white", 235, 128, 128},  {"yellow", 210, 16, 146},
               {"cyan", 170, 166, 16},    {"green", 145, 54, 34},    {"magenta", 106, 202, 222},
               {"red", 81, 90, 240},      {"blue", 41, 240, 110},    {"below black", 0, 128, 128},
               {"above white", 255, 128, 128}, {"mid grey", 126, 128, 128}};
  init_headless(DM_FULL_COLOUR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> out = dither(TestPicture::uniform(16, 32, c.y, c.cb, c.cr));
    const Channels want = reference_rgb(c.y, c.cb, c.cr);
    const std::uint32_t w = word_at(out, 5 * 32 + 7);
    EXPECT_NEAR(static_cast<int>(w >> 16 & 0xff), limited(want.red), 1);
    EXPECT_NEAR(static_cast<int>(w >> 8 & 0xff), limited(want.green), 1);
    EXPECT_NEAR(static_cast<int>(w & 0xff), limited(want.blue), 1);
    EXPECT_EQ(w >> 24, 0u);
  }
  // The ends of the range exactly: the bars' black and white.
  const std::vector<unsigned char> black = dither(TestPicture::uniform(16, 16, 16, 128, 128));
  const std::vector<unsigned char> white = dither(TestPicture::uniform(16, 16, 235, 128, 128));
  EXPECT_EQ(word_at(black, 0), 0x000000u);
  EXPECT_EQ(word_at(white, 0), 0xffffffu);
  use_headless_display();
}

TEST(FullColourLevels, ChromaInterpolatedBetweenSamplesEverywhere) {
  // Random planes at several sizes and word layouts, whole and in stripes on
  // the workers: every channel within one step of the double-precision
  // formula with the interpolated chrominance (the fixed point rounds
  // differently only at exact halves).
  struct Layout { int r, g, b; } layouts[] = {{16, 8, 0}, {0, 8, 16}};
  struct Size { int rows, cols; } sizes[] = {{16, 16}, {48, 64}, {96, 352}};
  ScopedValue<long> split(split_min_pixels, 0);
  std::uint32_t seed = 2024;
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return static_cast<unsigned char>(seed >> 23); };
  for (int workers : {1, 3})
    for (const Size& size : sizes)
      for (const Layout& lay : layouts) {
        set_worker_count(workers);
        init_headless(DM_FULL_COLOUR);
        display_state.red_shift = lay.r;
        display_state.green_shift = lay.g;
        display_state.blue_shift = lay.b;
        TestPicture p = TestPicture::uniform(size.rows, size.cols, 0, 0, 0);
        for (auto& v : p.luma) v = next();
        for (auto& v : p.cb) v = next();
        for (auto& v : p.cr) v = next();
        const std::vector<unsigned char> out = dither(p);
        int worst = 0;
        for (int y = 0; y < p.rows; ++y)
          for (int x = 0; x < p.cols; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * p.cols + x;
            const Channels want = reference_rgb(p.luma[i], chroma_at(p.cb, p.cols, p.rows, x, y),
                                                chroma_at(p.cr, p.cols, p.rows, x, y));
            const std::uint32_t w = word_at(out, i);
            const int got[3] = {static_cast<int>(w >> lay.r & 0xff),
                                static_cast<int>(w >> lay.g & 0xff),
                                static_cast<int>(w >> lay.b & 0xff)};
            const int expect[3] = {limited(want.red), limited(want.green), limited(want.blue)};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - expect[c]));
            ASSERT_LE(worst, 1) << "pixel " << x << "," << y << " channel difference, "
                                << size.cols << "x" << size.rows << ", " << workers << " workers";
          }
      }
  set_worker_count(1);
  use_headless_display();
}

TEST(FullColourLevels, ApproximateKeepsTheFullRangeArithmetic) {
  // Y 16 and 235 stay 16 and 235 under -approximate; a chroma edge between
  // two samples stays a step (repeated chrominance), while the default
  // blends the two columns either side of it.
  init_headless(DM_FULL_COLOUR);
  TestPicture p = TestPicture::uniform(16, 32, 16, 128, 128);
  for (int cy = 0; cy < 8; ++cy)
    for (int cx = 8; cx < 16; ++cx) p.cb_at(cx, cy) = 228;  // blue from column 16 on
  {
    ScopedValue<bool> approximate(full_colour_approximate, true);
    const std::vector<unsigned char> out = dither(p);
    EXPECT_EQ(word_at(out, 0), 0x101010u);
    EXPECT_EQ(word_at(out, 15) & 0xff, 16u);  // the last column before the edge unchanged
    EXPECT_EQ(word_at(out, 16), word_at(out, 17));
  }
  const std::vector<unsigned char> out = dither(p);
  EXPECT_EQ(word_at(out, 0), 0x000000u);
  EXPECT_EQ(word_at(out, 14) & 0xff, 0u);
  EXPECT_GT(word_at(out, 15) & 0xff, 0u);   // a quarter of the blue sample
  EXPECT_LT(word_at(out, 16) & 0xff, word_at(out, 17) & 0xff);
  use_headless_display();
}

}  // namespace
