// The modes with their own output forms: 2x2 blocks, grey, the two one-bit
// modes and the full-colour pixel word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>

#include "display/dither.h"
#include "display/dither_internal.h"
#include "display/full_colour.h"
#include "tests/display/dither_support.h"
#include "tests/support/scoped_value.h"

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
  // The -approximate arithmetic (full range, repeated chrominance).
  ScopedValue<bool> approximate(full_colour_approximate, true);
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
  // The -approximate arithmetic (full range, repeated chrominance).
  ScopedValue<bool> approximate(full_colour_approximate, true);
  // The fixed-point conversion with 8-bit fractions as written: L = Y * 256,
  // R = L + 359 (Cr - 128), G = L - 88 (Cb - 128) - 183 (Cr - 128),
  // B = L + 454 (Cb - 128); 0 when negative, 255 above 65280, else >> 8.
  // Word layouts with whole-byte channels and one without, by every code
  // path; 528 columns leave the 32-pixel steps a last 16.
  auto limit = [](int c) { return c < 0 ? 0u : (c > 65280 ? 255u : static_cast<unsigned>(c) >> 8); };
  struct Layout { int r, g, b; } layouts[] = {{16, 8, 0}, {0, 8, 16}, {24, 16, 8}, {20, 10, 0}};
  init_headless(DM_FULL_COLOUR);
  const int cols = 528;
  TestPicture p = TestPicture::uniform(16, cols, 0, 0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < cols; ++x) p.lum(x, y) = static_cast<unsigned char>(x / 2 + 128 * (x % 2) + y);
  ScopedValue<FullColourPath> path_guard(full_colour_code_path);
  for (FullColourPath path : {FULL_COLOUR_SCALAR, FULL_COLOUR_SSE2, FULL_COLOUR_AVX2})
    for (const Layout& lay : layouts) {
      full_colour_code_path = path;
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
                                      << " red at " << lay.r << " path " << path;
          }
        }
    }
  use_headless_display();
}

TEST(FullColour, LargePicturesAndUnalignedBuffersAsTheScalarPath) {
  // The -approximate arithmetic (full range, repeated chrominance).
  ScopedValue<bool> approximate(full_colour_approximate, true);
  // A picture beyond the cache-sized limit (the vector paths stream their
  // stores there) with varied samples, 1936 columns (60 steps of 32 and a
  // last 16), into a buffer at a 16-byte boundary and into one 4 bytes off
  // (plain stores): every path writes the scalar path's words.
  init_headless(DM_FULL_COLOUR);
  TestPicture p = TestPicture::uniform(1088, 1936, 0, 0, 0);
  std::uint32_t seed = 12345;
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return static_cast<unsigned char>(seed >> 23); };
  for (auto& v : p.luma) v = next();
  for (auto& v : p.cb) v = next();
  for (auto& v : p.cr) v = next();
  const std::size_t bytes = 4 * p.luma.size();
  ScopedValue<FullColourPath> path_guard(full_colour_code_path, FULL_COLOUR_SCALAR);
  const std::vector<unsigned char> scalar = dither(p);
  std::vector<unsigned char> buffer(bytes + 64);
  unsigned char* aligned = buffer.data() + (16 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 16) % 16;
  for (FullColourPath path : {FULL_COLOUR_SSE2, FULL_COLOUR_AVX2})
    for (unsigned char* out : {aligned, aligned + 4}) {
      full_colour_code_path = path;
      std::fill(buffer.begin(), buffer.end(), 0xEE);
      dither_picture(p.luma.data(), p.cb.data(), p.cr.data(), out, p.rows, p.cols);
      EXPECT_EQ(std::memcmp(out, scalar.data(), bytes), 0)
          << "path " << path << " offset " << (out - aligned);
      EXPECT_EQ(out[bytes], 0xEE) << "wrote past the picture";
    }
  use_headless_display();
}

}  // namespace
