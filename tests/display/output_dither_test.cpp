// The modes with their own output forms: 2x2 blocks, grey, the two one-bit
// modes and the full-colour pixel word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>

#include "display/dither.h"
#include "tests/display/dither_support.h"

namespace {

// The four colour indices of the 2x2 block of picture pixel (x, y), in the
// order upper-left, upper-right, lower-left, lower-right.
std::vector<int> block_at(const std::vector<unsigned char>& out, int cols, int x, int y) {
  const std::size_t stride = 2 * static_cast<std::size_t>(cols);
  const std::size_t i = 2 * y * stride + 2 * x;
  return {out[i], out[i + 1], out[i + stride], out[i + stride + 1]};
}

TEST(TwoByTwo, SubLevelBlocks) {
  // Each component table entry stands for the value three below it.
  struct Case { int y, u, w; std::vector<int> block; } cases[] = {
      {0, 0, 0, {0, 0, 0, 0}},
      {3, 0, 0, {0, 0, 0, 0}},
      {11, 0, 0, {0, 0, 0, 0}},     // entry for 8: (8 * 29) / 256 = 0
      {12, 0, 0, {16, 0, 0, 0}},    // entry for 9: sub-level 1, upper-left up
      {25, 0, 0, {16, 0, 0, 16}},   // sub-level 2: and lower-right
      {33, 0, 0, {16, 16, 0, 16}},  // sub-level 3: and upper-right
      {38, 0, 0, {16, 16, 0, 16}},
      {39, 0, 0, {16, 16, 16, 16}}, // sub-level 4: level 1 everywhere
      {255, 0, 0, {112, 112, 112, 112}},  // entry for 252: sub-level 28
      {0, 22, 0, {0, 0, 0, 0}},     // Cb (19 * 13) / 256 = 0
      {0, 23, 0, {4, 0, 0, 0}},     // Cb (20 * 13) / 256 = 1
      {0, 0, 23, {1, 0, 0, 0}},     // Cr likewise
      {0, 255, 255, {15, 15, 15, 15}}};
  init_headless(DM_2X2);
  for (const Case& c : cases) {
    const std::vector<unsigned char> out = dither(TestPicture::uniform(16, 16, c.y, c.u, c.w));
    EXPECT_EQ(block_at(out, 16, 0, 0), c.block) << c.y << "/" << c.u << "/" << c.w;
    EXPECT_EQ(block_at(out, 16, 7, 9), c.block) << c.y << "/" << c.u << "/" << c.w;
  }
}

TEST(TwoByTwo, FillsTwiceTheSizeExactly) {
  const std::vector<TestPicture> pictures = decode_fixture("ipb.m1v", 352, 240, 1);
  ASSERT_EQ(pictures.size(), 1u);
  init_headless(DM_2X2);
  const std::size_t size = 704 * 480;
  std::vector<unsigned char> out(size + 64, 0xFF);
  const TestPicture& p = pictures[0];
  dither_picture(p.luma.data(), p.cb.data(), p.cr.data(), out.data(), p.rows, p.cols);
  for (std::size_t i = 0; i < size; ++i) ASSERT_LT(out[i], 128) << i;  // all written
  for (std::size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xFF) << i;
}

TEST(Grey, PairsOfLuminanceShareAPixelAndChromaIsNotRead) {
  init_headless(DM_GRAY);
  TestPicture p = TestPicture::uniform(16, 16, 0, 0, 0);
  for (int i = 0; i < 256; ++i) p.luma[i] = static_cast<unsigned char>(i);
  std::vector<unsigned char> out(256);
  dither_picture(p.luma.data(), nullptr, nullptr, out.data(), 16, 16);
  for (int k = 0; k < 128; ++k) {
    EXPECT_EQ(out[2 * k], out[2 * k + 1]) << k;
    EXPECT_EQ(out[2 * k], k) << k;  // headless: grey number
  }
}

// Bit x of a one-bit row.
bool bit(const std::vector<unsigned char>& out, int cols, int x, int y) {
  return (out[y * (cols / 8) + x / 8] >> (7 - x % 8)) & 1;
}

TEST(Threshold, SetAbove128MostSignificantBitLeftmost) {
  init_headless(DM_THRESHOLD);
  TestPicture p = TestPicture::uniform(16, 16, 0, 0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) p.lum(x, y) = x % 2 ? 129 : 128;
  p.lum(0, 3) = 255;
  std::vector<unsigned char> out(16 * 16 / 8);
  dither_picture(p.luma.data(), nullptr, nullptr, out.data(), 16, 16);
  EXPECT_EQ(out[0], 0x55);
  EXPECT_EQ(out[1], 0x55);
  EXPECT_EQ(out[3 * 2], 0xD5);
}

TEST(Mono, UniformAndColumnPictures) {
  init_headless(DM_MONO);
  struct Case { int y; unsigned char all; } cases[] = {{0, 0x00}, {255, 0xFF}};
  for (const Case& c : cases) {
    const std::vector<unsigned char> out = dither(TestPicture::uniform(32, 32, c.y, 0, 0), 0x5A);
    for (std::size_t i = 0; i < out.size(); ++i)  // one bit per pixel, no more
      ASSERT_EQ(out[i], i < 32 * 32 / 8 ? c.all : 0x5A) << c.y << " byte " << i;
  }
  // Mid grey: about half the bits set.
  std::vector<unsigned char> out(64 * 64 / 8);
  const TestPicture grey = TestPicture::uniform(64, 64, 128, 0, 0);
  dither_picture(grey.luma.data(), nullptr, nullptr, out.data(), 64, 64);
  int set = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) set += bit(out, 64, x, y);
  EXPECT_NEAR(set, 64 * 64 / 2, 64 * 64 / 50);
  // Black and white columns carry no error: right-to-left rows put their
  // bits where left-to-right rows do.
  TestPicture cols = TestPicture::uniform(16, 32, 0, 0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) cols.lum(x, y) = (x % 3 == 0 || x == 31) ? 255 : 0;
  out.assign(32 * 16 / 8, 0);
  dither_picture(cols.luma.data(), nullptr, nullptr, out.data(), 16, 32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(bit(out, 32, x, y), x % 3 == 0 || x == 31) << x << "," << y;
}

TEST(FullColour, ClampsAndWordLayout) {
  struct Case { int y, u, w; unsigned red, green, blue; } cases[] = {
      {128, 128, 128, 128, 128, 128},
      {255, 128, 255, 255, 164, 255},  // R above 65280; B exactly 65280
      {0, 128, 0, 0, 91, 0},           // R negative
      {128, 255, 128, 128, 84, 255},   // B limited, G = (32768 - 88 * 127) >> 8
  };
  struct Layout { int r, g, b; } layouts[] = {{16, 8, 0}, {0, 8, 16}};
  init_headless(DM_FULL_COLOUR);
  for (const Layout& l : layouts) {
    display_state.red_shift = l.r;
    display_state.green_shift = l.g;
    display_state.blue_shift = l.b;
    for (const Case& c : cases) {
      const std::vector<unsigned char> out = dither(TestPicture::uniform(16, 16, c.y, c.u, c.w));
      std::uint32_t word;
      std::memcpy(&word, out.data() + 4 * 37, 4);
      EXPECT_EQ(word, c.red << l.r | c.green << l.g | c.blue << l.b)
          << c.y << "/" << c.u << "/" << c.w << " red at " << l.r;
      const RgbImage img = render_display_rgb(DM_FULL_COLOUR, out.data(), 16, 16);
      EXPECT_EQ(img.rgb[0], c.red);
      EXPECT_EQ(img.rgb[1], c.green);
      EXPECT_EQ(img.rgb[2], c.blue);
    }
  }
  use_headless_display();
}

TEST(FullColour, MatchesTheFixedPointFormulaEverywhere) {
  // The fixed-point conversion with 8-bit fractions as written: L = Y * 256,
  // R = L + 359 (Cr - 128), G = L - 88 (Cb - 128) - 183 (Cr - 128),
  // B = L + 454 (Cb - 128); 0 when negative, 255 above 65280, else >> 8.
  // Word layouts with whole-byte channels and one without.
  auto limit = [](int c) { return c < 0 ? 0u : (c > 65280 ? 255u : static_cast<unsigned>(c) >> 8); };
  struct Layout { int r, g, b; } layouts[] = {{16, 8, 0}, {0, 8, 16}, {24, 16, 8}, {20, 10, 0}};
  init_headless(DM_FULL_COLOUR);
  TestPicture p = TestPicture::uniform(16, 512, 0, 0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 512; ++x) p.lum(x, y) = static_cast<unsigned char>(x / 2 + 128 * (x % 2) + y);
  for (const Layout& lay : layouts) {
    display_state.red_shift = lay.r;
    display_state.green_shift = lay.g;
    display_state.blue_shift = lay.b;
    for (int u = 0; u < 256; u += 7)
      for (int w = 0; w < 256; w += 5) {
        std::fill(p.cb.begin(), p.cb.end(), static_cast<unsigned char>(u));
        std::fill(p.cr.begin(), p.cr.end(), static_cast<unsigned char>(w));
        const std::vector<unsigned char> out = dither(p);
        for (std::size_t i = 0; i < p.luma.size(); ++i) {
          const int l = p.luma[i] * 256;
          const std::uint32_t expected = limit(l + 359 * (w - 128)) << lay.r |
                                         limit(l - 88 * (u - 128) - 183 * (w - 128)) << lay.g |
                                         limit(l + 454 * (u - 128)) << lay.b;
          std::uint32_t word;
          std::memcpy(&word, out.data() + 4 * i, 4);
          ASSERT_EQ(word, expected) << "Y " << int(p.luma[i]) << " Cb " << u << " Cr " << w
                                    << " red at " << lay.r;
        }
      }
  }
  use_headless_display();
}

}  // namespace
