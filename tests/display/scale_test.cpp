// The shown size of a picture and its scalers, against hand-derived sizes
// and a bilinear filter written out in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "display/dither.h"
#include "display/scale.h"
#include "tests/support/scoped_value.h"
#include "workers/worker_pool.h"

namespace {

TEST(ShownSize, PelAspectRatiosGiveTheShapeOnScreen) {
  struct Case {
    int code, width, height, shown_width;
  } cases[] = {
      {1, 352, 240, 352},   // square pels: the stream's size
      {12, 352, 240, 321},  // 525-line 4:3 (Video CD, NTSC): 352 / 1.0950
      {8, 352, 288, 384},   // 625-line 4:3 (Video CD, PAL): 352 / 0.9157
      {3, 720, 576, 1024},  // 625-line 16:9: 720 / 0.7031
      {6, 720, 480, 853},   // 525-line 16:9: 720 / 0.8437
      {0, 160, 120, 160},   // forbidden and reserved codes: square
      {15, 160, 120, 160},
  };
  for (const Case& c : cases) {
    const ShownSize s = aspect_corrected_size(c.width, c.height, c.code);
    EXPECT_EQ(s.width, c.shown_width) << "code " << c.code;
    EXPECT_EQ(s.height, c.height) << "code " << c.code;
  }
}

TEST(ShownSize, FitAndWholeZoom) {
  EXPECT_EQ(fit_size({352, 240}, 1000, 240), (ShownSize{352, 240}));
  EXPECT_EQ(fit_size({352, 240}, 704, 1000), (ShownSize{704, 480}));
  EXPECT_EQ(fit_size({1920, 1080}, 1256, 938), (ShownSize{1256, 707}));
  EXPECT_EQ(fit_size({1920, 1080}, 3000, 1000), (ShownSize{1778, 1000}));
  EXPECT_EQ(fit_size({100, 100}, 0, 0), (ShownSize{1, 1}));
  EXPECT_EQ(whole_zoom({352, 240}, 704, 480), 2);
  EXPECT_EQ(whole_zoom({352, 240}, 703, 480), 1);
  EXPECT_EQ(whole_zoom({352, 240}, 2000, 730), 3);
  EXPECT_EQ(whole_zoom({352, 240}, 100, 100), 1);
}

// Bilinear at aligned centres, samples beyond the edge repeating it.
double reference_channel(const std::vector<std::uint32_t>& src, int sw, int sh, int tw, int th,
                         int x, int y, int c) {
  auto at = [&](int sx, int sy) {
    sx = std::clamp(sx, 0, sw - 1);
    sy = std::clamp(sy, 0, sh - 1);
    return static_cast<double>((src[static_cast<std::size_t>(sy) * sw + sx] >> (8 * c)) & 0xff);
  };
  const double px = std::max(0.0, (x + 0.5) * sw / tw - 0.5);
  const double py = std::max(0.0, (y + 0.5) * sh / th - 0.5);
  const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
  const double fx = px - x0, fy = py - y0;
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

TEST(Scaling, BilinearWordsWithinOneStepOfTheFilter) {
  // Up and down, in both directions at once and one at a time, on one
  // thread and in bands on three: every byte of every word within one step
  // of the filter in double precision (8-bit weights), and the bands give
  // the bytes of one thread.
  struct Case { int sw, sh, tw, th; } cases[] = {
      {16, 16, 40, 33}, {64, 48, 32, 20}, {352, 240, 704, 480}, {50, 20, 50, 61}, {33, 17, 97, 17}};
  std::uint32_t seed = 77;
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed; };
  ScopedValue<long> split(split_min_pixels, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                 std::to_string(c.tw) + "x" + std::to_string(c.th));
    std::vector<std::uint32_t> src(static_cast<std::size_t>(c.sw) * c.sh);
    for (auto& w : src) w = next();
    std::vector<std::uint32_t> one(static_cast<std::size_t>(c.tw) * c.th);
    set_worker_count(1);
    scale_words_bilinear(src.data(), c.sw, c.sw, c.sh, one.data(), c.tw, c.tw, c.th);
    int worst = 0;
    for (int y = 0; y < c.th; ++y)
      for (int x = 0; x < c.tw; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          const double want = reference_channel(src, c.sw, c.sh, c.tw, c.th, x, y, ch);
          const int got = (one[static_cast<std::size_t>(y) * c.tw + x] >> (8 * ch)) & 0xff;
          worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(got - want) - 1e-9)));
        }
    EXPECT_LE(worst, 1);
    set_worker_count(3);
    std::vector<std::uint32_t> three(one.size(), 0xdeadbeef);
    scale_words_bilinear(src.data(), c.sw, c.sw, c.sh, three.data(), c.tw, c.tw, c.th);
    EXPECT_EQ(three, one);
  }
  set_worker_count(1);
  // The same size is the picture itself.
  std::vector<std::uint32_t> src = {1, 2, 3, 4, 5, 6}, out(6);
  scale_words_bilinear(src.data(), 3, 3, 2, out.data(), 3, 3, 2);
  EXPECT_EQ(out, src);
}

TEST(Scaling, WholePixelZoomOfBytesAndBits) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};  // 3x2
  std::vector<std::uint8_t> out(7 * 4, 0xee);
  zoom_bytes(bytes, 3, 3, 2, 2, out.data(), 7, 5, 4);  // cut to 5 wide
  const std::uint8_t want[] = {1, 1, 2, 2, 3, 0xee, 0xee, 1, 1, 2, 2, 3, 0xee, 0xee,
                               4, 4, 5, 5, 6, 0xee, 0xee, 4, 4, 5, 5, 6, 0xee, 0xee};
  EXPECT_EQ(out, std::vector<std::uint8_t>(std::begin(want), std::end(want)));
  const std::uint8_t bits[] = {0xA0, 0x40};  // 3 wide: 101 / 010
  std::vector<std::uint8_t> zoomed(2 * 6, 0);
  zoom_bits(bits, 1, 3, 2, 3, zoomed.data(), 2, 9, 6);
  // 111000111 / 000111000, each three times.
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(zoomed[2 * y], y < 3 ? 0xE3 : 0x1C) << y;
    EXPECT_EQ(zoomed[2 * y + 1], y < 3 ? 0x80 : 0x00) << y;
  }
}

}  // namespace
