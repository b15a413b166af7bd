// Every mode on real pictures: the rendered display buffer, blurred over a
// 7x7 window, stays close to the picture's true colours blurred alike.
// Measure: mean absolute difference per channel (0..255) over all pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/dither.h"
#include "display/full_colour.h"
#include "tests/display/dither_support.h"
#include "tests/support/scoped_value.h"

namespace {

constexpr int kRadius = 3;

struct Image {
  int width = 0, height = 0;
  std::vector<double> rgb;  // width * height * 3
};

// True colours by the YCbCr-to-RGB factors of the palette (grey: luminance).
Image true_colour(const TestPicture& p, bool grey) {
  Image img{p.cols, p.rows, std::vector<double>(static_cast<std::size_t>(p.cols) * p.rows * 3)};
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < p.cols; ++x) {
      const double l = p.luma[y * p.cols + x];
      const double u = p.cb[(y / 2) * (p.cols / 2) + x / 2] - 128.0;
      const double w = p.cr[(y / 2) * (p.cols / 2) + x / 2] - 128.0;
      double* o = &img.rgb[(static_cast<std::size_t>(y) * p.cols + x) * 3];
      if (grey) {
        o[0] = o[1] = o[2] = l;
      } else {
        o[0] = std::clamp(l + 1.402 * w, 0.0, 255.0);
        o[1] = std::clamp(l - 0.71414 * w - 0.34414 * u, 0.0, 255.0);
        o[2] = std::clamp(l + 1.772 * u, 0.0, 255.0);
      }
    }
  return img;
}

// The rendering at picture size (2x2 blocks averaged).
Image rendered(const RgbImage& r, int cols, int rows) {
  Image img{cols, rows, std::vector<double>(static_cast<std::size_t>(cols) * rows * 3)};
  const int f = r.width / cols;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int dy = 0; dy < f; ++dy)
          for (int dx = 0; dx < f; ++dx)
            sum += r.rgb[((static_cast<std::size_t>(y) * f + dy) * r.width + x * f + dx) * 3 + c];
        img.rgb[(static_cast<std::size_t>(y) * cols + x) * 3 + c] = sum / (f * f);
      }
  return img;
}

Image blurred(const Image& in) {
  Image out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        int n = 0;
        for (int yy = std::max(0, y - kRadius); yy <= std::min(in.height - 1, y + kRadius); ++yy)
          for (int xx = std::max(0, x - kRadius); xx <= std::min(in.width - 1, x + kRadius); ++xx) {
            sum += in.rgb[(static_cast<std::size_t>(yy) * in.width + xx) * 3 + c];
            ++n;
          }
        out.rgb[(static_cast<std::size_t>(y) * in.width + x) * 3 + c] = sum / n;
      }
  return out;
}

double mean_abs_difference(const Image& a, const Image& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::fabs(a.rgb[i] - b.rgb[i]);
  return sum / a.rgb.size();
}

struct ModeLimit { int mode; double limit; };

TEST(DitherSanity, BlurredRenderingStaysCloseToTheTrueColours) {
  const std::vector<TestPicture> pictures = decode_fixture("ipb.m1v", 352, 240, 3);
  ASSERT_EQ(pictures.size(), 3u) << "ffmpeg could not decode the fixture";
  // The true colours are those of the palette (full range); full colour is
  // measured here by the -approximate arithmetic that shares them (its video
  // levels against BT.601: full_colour_test.cpp).
  ScopedValue<bool> approximate(full_colour_approximate, true);
  // Limits, about 1.25 times the values measured when the dithers were
  // written: the 128-colour palette has steps of 32 in luminance and 64 in
  // chrominance and its colours are limited in RGB, so even a perfect
  // average of palette colours misses saturated dark and bright parts (about
  // 10 here). The 2x2 sub-levels read each value three below itself and
  // compress the range (about 17). Full colour differs only by its 8-bit
  // fixed point; threshold keeps no average at all and gets a loose bound.
  const ModeLimit limits[] = {
      {DM_HYBRID, 14.5}, {DM_HYBRID2, 13}, {DM_FS4, 13},   {DM_FS2, 13},
      {DM_FS2FAST, 13},  {DM_2X2, 21.5},   {DM_GRAY, 1},   {DM_FULL_COLOUR, 1},
      {DM_ORDERED, 14},  {DM_MONO, 5},     {DM_THRESHOLD, 90}, {DM_ORDERED2, 14},
      {DM_MBORDERED, 14}};
  for (const ModeLimit& m : limits) {
    init_headless(m.mode);
    allocate_mbordered_flags(0, 0);
    const bool grey = m.mode == DM_GRAY || m.mode == DM_MONO || m.mode == DM_THRESHOLD;
    double worst = 0;
    for (const TestPicture& p : pictures) {
      const std::vector<unsigned char> out = dither(p);
      const Image shown = blurred(rendered(render_display_rgb(m.mode, out.data(), p.rows, p.cols),
                                           p.cols, p.rows));
      worst = std::max(worst, mean_abs_difference(shown, blurred(true_colour(p, grey))));
    }
    std::printf("%-10s mean |difference| %.2f (limit %.1f)\n", dither_mode_table[m.mode].word,
                worst, m.limit);
    EXPECT_LT(worst, m.limit) << dither_mode_table[m.mode].word;
  }
  // The measure tells pictures apart: the colours of another picture of the
  // fixture (29 pictures later) are far from these.
  const std::vector<TestPicture> later = decode_fixture("ipb.m1v", 352, 240, 30);
  ASSERT_EQ(later.size(), 30u);
  init_headless(DM_ORDERED2);
  const std::vector<unsigned char> out = dither(pictures[0]);
  const Image shown = blurred(rendered(render_display_rgb(DM_ORDERED2, out.data(), 240, 352), 352, 240));
  const double other = mean_abs_difference(shown, blurred(true_colour(later[29], false)));
  std::printf("ordered2 against another picture: %.2f\n", other);
  EXPECT_GT(other, 14.0);
}

}  // namespace
