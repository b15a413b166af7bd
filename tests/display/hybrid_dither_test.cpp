// Hybrid dithers: the block records of DM_HYBRID, the state tables of
// DM_HYBRID2, and where the block positions land in the picture.
#include <gtest/gtest.h>

#include "display/dither.h"
#include "display/dither_internal.h"
#include "tests/display/dither_support.h"

namespace {

TEST(Hybrid, BlockRecords) {
  init_headless(DM_HYBRID);
  struct Case { int value; int levels[4]; } cases[] = {
      {0, {0, 0, 0, 0}},   {31, {0, 0, 0, 0}},  {32, {0, 0, 0, 0}},
      {64, {1, 0, 0, 1}},  {100, {1, 1, 1, 1}}, {128, {2, 1, 1, 2}},
      {200, {3, 2, 2, 3}}, {255, {3, 3, 3, 3}}};
  for (const Case& c : cases) {
    unsigned char cb[4], cr[4];
    hybrid_block_parts(0, c.value, cb);
    hybrid_block_parts(1, c.value, cr);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(cb[k], c.levels[k] * 4) << "value " << c.value << " position " << k;
      EXPECT_EQ(cr[k], c.levels[k]) << "value " << c.value << " position " << k;
    }
  }
}

TEST(Hybrid, BlockPositionsMirrorInRowsTwoAndThree) {
  // Cb = Cr = 128: levels (2, 1, 1, 2) by position; the chrominance part of
  // the colour index (low four bits) is 5 x level.
  init_headless(DM_HYBRID);
  const std::vector<unsigned char> out = dither(TestPicture::uniform(16, 16, 128, 128, 128));
  const int expected[4][4] = {{2, 1, 2, 1}, {1, 2, 1, 2}, {1, 2, 1, 2}, {2, 1, 2, 1}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y * 16 + x] % 16, 5 * expected[y][x]) << x << "," << y;
}

TEST(Hybrid2, StateTables) {
  init_headless(DM_HYBRID2);
  struct Case { int state; int value; int levels[4]; unsigned down, across; } cases[] = {
      {0x00, 128, {1, 1, 1, 2}, 0xD000, 0x0D00},  // all paths -12
      {0xAA, 128, {2, 1, 1, 2}, 0xD000, 0x0D00},  // all paths +4
      {0x0D, 128, {2, 1, 1, 2}, 0x8000, 0x0800},  // a = +12, d = -4, c = b = -12
  };
  for (const Case& c : cases) {
    unsigned char cb[4], cr[4];
    unsigned down, across;
    hybrid2_block_parts(0, c.state << 8 | c.value, cb, &down, &across);
    EXPECT_EQ(down, c.down) << std::hex << c.state;
    EXPECT_EQ(across, c.across) << std::hex << c.state;
    hybrid2_block_parts(1, c.state << 8 | c.value, cr, &down, &across);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(cb[k], c.levels[k] * 4) << std::hex << c.state << " position " << k;
      EXPECT_EQ(cr[k], c.levels[k]) << std::hex << c.state << " position " << k;
    }
  }
}

TEST(Hybrid2, FirstBlocksSeeMinusTwelveThenTheCarry) {
  // Block 0 of the first band has state 0: levels (1, 1, 1, 2). Block 1
  // gets the across codes 0x0D (a = +12, d = -4): levels (2, 1, 1, 2).
  init_headless(DM_HYBRID2);
  const std::vector<unsigned char> out = dither(TestPicture::uniform(16, 16, 128, 128, 128));
  const int expected[2][4] = {{1, 1, 2, 1}, {1, 2, 1, 2}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y * 16 + x] % 16, 5 * expected[y][x]) << x << "," << y;
}

TEST(Hybrid2, OddBandsRunRightToLeft) {
  // Chrominance 0 in band 0 sends code 0 (-12) down everywhere. Band 1 has
  // 192: its first block is the rightmost one, entered with zero carry, so
  // all four paths are -12: levels (2, 2, 2, 3) at scan positions 0..3,
  // position 0 being the upper-right pixel.
  init_headless(DM_HYBRID2);
  TestPicture p = TestPicture::uniform(16, 16, 128, 0, 0);
  for (int cx = 0; cx < 8; ++cx) {
    p.cb_at(cx, 1) = 192;
    p.cr[8 + cx] = 192;
  }
  const std::vector<unsigned char> out = dither(p);
  EXPECT_EQ(out[2 * 16 + 15] % 16, 10);
  EXPECT_EQ(out[2 * 16 + 14] % 16, 10);
  EXPECT_EQ(out[3 * 16 + 15] % 16, 10);
  EXPECT_EQ(out[3 * 16 + 14] % 16, 15);
}

}  // namespace
