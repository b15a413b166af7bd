// Block decoding on synthetic bits: DC prediction, escapes, dequantisation,
// the sparse shortcut, and damaged blocks that must not run past the
// coefficient array.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder/arithmetic.h"
#include "decoder/bit_buffer.h"
#include "decoder/block.h"
#include "decoder/idct.h"
#include "decoder/vlc_tables.h"
#include "tests/decoder/stream_harness.h"
#include "tests/support/bit_writer.h"
#include "tests/support/scoped_value.h"

namespace {

constexpr std::uint8_t MARK = 0xA5;  // written after a block: the next byte to read

// A stream holding one block's bits, then MARK, positioned for decode_block.
struct BlockFixture {
  StreamHarness h;
  explicit BlockFixture(BitWriter& w, bool intra, int picture_type = 1, int quant = 1)
      : h(finish(w)) {
    DecoderStream* s = h.stream;
    s->slice.mb_intra = intra;
    s->picture_type = picture_type;
    s->slice.quant_scale = quant;
    s->slice.mb_address = 0;
    s->slice.past_intra_address = -2;
    s->slice.dc_pred_y = s->slice.dc_pred_cb = s->slice.dc_pred_cr = 1024;
  }
  static std::vector<std::uint8_t> finish(BitWriter& w) {
    w.bits(MARK, 8);
    std::vector<std::uint8_t> b = w.finish();
    b.resize(b.size() + 16, 0);
    return b;
  }
  DecoderStream* s() { return h.stream; }
  // The block was consumed exactly: MARK comes next.
  bool at_mark() { return peek_bits(8) == MARK; }
};

BitWriter& escape(BitWriter& w, int run, int level) {
  w.code("0000 01").bits(run, 6);
  if (level >= 128) w.bits(0, 8).bits(level, 8);
  else if (level <= -128) w.bits(128, 8).bits(level + 256, 8);
  else w.bits(static_cast<std::uint8_t>(level), 8);
  return w;
}

TEST(Block, EscapeLevelsBeyond127) {
  struct Case {
    int level, standard, approximate;
  } cases[] = {
      // Non-intra DC, q 1, matrix 16: ((2l +- 1) * 16) / 16, odd already in
      // the standard arithmetic; the approximate one shifts and makes it
      // even. The constant fill is then (v + 4) >> 3 (approximate: (v - 3)
      // >> 3 for a negative v).
      // 200 -> 401 -> 50 (approximate 400 -> 50); -200 -> -401 -> -50
      // (approximate -400 -> -403 >> 3 = -51).
      {200, 50, 50}, {-200, -50, -51}, {127, 32, 32}, {-127, -32, -33},
      {255, 64, 64}, {-256, -64, -65},
  };
  for (int arithmetic : {ARITHMETIC_STANDARD, ARITHMETIC_APPROXIMATE}) {
    ScopedValue<int> chosen(decoder_arithmetic, arithmetic);
    for (const Case& c : cases) {
      BitWriter w;
      escape(w, 0, c.level).code("10");
      BlockFixture f(w, false, 2);
      ASSERT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_OK) << c.level;
      const int dc = arithmetic == ARITHMETIC_STANDARD ? c.standard : c.approximate;
      for (int k = 0; k < 64; ++k)
        ASSERT_EQ(f.s()->slice.coefficients[k], dc) << c.level << " arithmetic " << arithmetic;
      EXPECT_TRUE(f.at_mark()) << c.level;
    }
  }
}

TEST(Block, EscapedRunsOf61And62AreCoefficientsNotMarkers) {
  // Run 61 and 62 are the table's escape and end-of-block markers; escaped
  // runs with those values are ordinary coefficients (found decoding a real
  // stream).
  for (int run : {61, 62}) {
    BitWriter w;
    w.code("1 0");        // first: run 0, level +1 -> coefficient 0
    escape(w, run, -1);   // position 62 or 63
    w.code("10");
    BlockFixture f(w, false, 2);
    ASSERT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_OK);
    EXPECT_TRUE(f.at_mark()) << run;
  }
  BitWriter w;
  w.code("1 0");
  escape(w, 63, 1);  // position 64: damaged
  w.code("10");
  BlockFixture f(w, false, 2);
  EXPECT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_DAMAGED);
}

TEST(Block, DamagedBlocks) {
  {
    BitWriter w;  // runs adding up past 63
    w.code("1 0");
    for (int i = 0; i < 3; ++i) escape(w, 30, 1);
    w.code("10");
    BlockFixture f(w, false, 2);
    EXPECT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_DAMAGED);
  }
  {
    BitWriter w;  // luminance DC size code 1111111 does not exist
    w.code("1111111").code("10");
    BlockFixture f(w, true);
    EXPECT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_DAMAGED);
    BitWriter w2;
    w2.code("1111 1111").code("10");
    BlockFixture f2(w2, true);
    EXPECT_EQ(decode_block(f2.s(), f2.s()->slice, 4), BLOCK_DAMAGED);
    EXPECT_EQ(skip_block(f2.s(), f2.s()->slice, 4), BLOCK_DAMAGED);
  }
  {
    BitWriter w;  // twelve zero bits begin no coefficient code
    w.code("1 0").code("0000 0000 0000 1");
    BlockFixture f(w, false, 2);
    EXPECT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_DAMAGED);
  }
}

TEST(Block, IntraDcPrediction) {
  // Block 0: size 0 after a macroblock that was not intra -> predictor reset
  // to 1024: level 128 everywhere.
  {
    BitWriter w;
    w.code("100").code("10");
    BlockFixture f(w, true);
    f.s()->slice.dc_pred_y = 300;
    f.s()->slice.mb_address = 5;
    f.s()->slice.past_intra_address = 3;
    ASSERT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_OK);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(f.s()->slice.coefficients[k], 128);
    EXPECT_EQ(f.s()->slice.dc_pred_y, 1024);
  }
  // After an intra neighbour the predictor continues; blocks 1..3 always do.
  // Differential +3 (size 2 "01", bits 11) then -2 (size 2, bits 01).
  {
    BitWriter w;
    w.code("01").bits(3, 2).code("10");
    w.code("01").bits(1, 2).code("10");
    BlockFixture f(w, true);
    f.s()->slice.dc_pred_y = 800;
    f.s()->slice.mb_address = 5;
    f.s()->slice.past_intra_address = 4;
    ASSERT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_OK);
    EXPECT_EQ(f.s()->slice.dc_pred_y, 800 + 24);
    EXPECT_EQ(f.s()->slice.coefficients[0], (824 + 4) >> 3);
    f.s()->slice.past_intra_address = -2;  // no reset test for block 1
    ASSERT_EQ(decode_block(f.s(), f.s()->slice, 1), BLOCK_OK);
    EXPECT_EQ(f.s()->slice.dc_pred_y, 824 - 16);
    EXPECT_TRUE(f.at_mark());
  }
  // Chrominance blocks use their own predictors and the 8-bit size table.
  {
    BitWriter w;
    w.code("10").bits(0, 2).code("10");  // size 2, bits 00 -> -3
    BlockFixture f(w, true);
    f.s()->slice.dc_pred_cr = 500;
    f.s()->slice.mb_address = 1;
    f.s()->slice.past_intra_address = 0;
    ASSERT_EQ(decode_block(f.s(), f.s()->slice, 5), BLOCK_OK);
    EXPECT_EQ(f.s()->slice.dc_pred_cr, 500 - 24);
    EXPECT_EQ(f.s()->slice.dc_pred_y, 1024);
    EXPECT_EQ(f.s()->slice.dc_pred_cb, 1024);
  }
}

TEST(Block, ApproximateOddDequantisedValuesMoveTowardZero) {
  ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
  // Intra AC level 1 with q 1 and matrix 8: 8 >> 3 = 1, odd -> 0; the block
  // is then DC only and takes the constant fill (DC 1024 -> 128).
  BitWriter w;
  w.code("100");              // DC size 0
  w.code("11 0");             // run 0 level +1 at scan 1
  w.code("10");
  BlockFixture f(w, true);
  f.s()->intra_matrix[1] = 8;
  ASSERT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_OK);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(f.s()->slice.coefficients[k], 128);
}

TEST(Block, DequantisationRounding) {
  // One non-intra coefficient at position 0 fills the block with its DC-only
  // value, so the dequantised value v shows through: the standard
  // arithmetic truncates toward zero and makes even values odd (ISO/IEC
  // 11172-2 2.4.4.2), the approximate one shifts and makes odd values even.
  struct Case {
    int level, quant, matrix, standard, approximate;
  } cases[] = {
      {1, 3, 16, 9, 8},      // 3 * 3 * 16 / 16 = 9; approximate: odd -> 8
      {-1, 3, 16, -9, -8},   // -9; approximate -9 -> -8
      {2, 1, 16, 5, 4},      // 5
      {-2, 1, 16, -5, -4},
      {3, 2, 16, 13, 14},    // 7 * 2 = 14: even -> 13; approximate keeps it
      {-3, 2, 16, -13, -14},
      {1, 1, 5, 0, 0},       // 15 / 16 = 0
      {-1, 1, 5, 0, 0},      // -15 / 16 = 0; approximate -15 >> 4 = -1 -> 0
      {-2, 1, 7, -1, -2},    // -35 / 16 = -2 -> -1; approximate -35 >> 4 = -3 -> -2
      {100, 31, 255, 2047, 2047},   // saturated
      {-100, 31, 255, -2048, -2048},
  };
  for (int arithmetic : {ARITHMETIC_STANDARD, ARITHMETIC_APPROXIMATE}) {
    ScopedValue<int> chosen(decoder_arithmetic, arithmetic);
    for (const Case& c : cases) {
      BitWriter w;
      escape(w, 0, c.level).code("10");
      BlockFixture f(w, false, 2, c.quant);
      f.s()->non_intra_matrix[0] = static_cast<std::uint8_t>(c.matrix);
      ASSERT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_OK);
      const int v = arithmetic == ARITHMETIC_STANDARD ? c.standard : c.approximate;
      const int expected = arithmetic == ARITHMETIC_STANDARD ? dc_only_value<ARITHMETIC_STANDARD>(v)
                                                             : dc_only_value<ARITHMETIC_APPROXIMATE>(v);
      EXPECT_EQ(f.s()->slice.coefficients[17], expected)
          << c.level << " q" << c.quant << " arithmetic " << arithmetic;
    }
  }
}

TEST(Block, SparseShortcutAtTheOnlyNonZeroCoefficient) {
  // Non-intra: level 1 at scan 1 (position 1), then level 1 at scan 4
  // (position 9) whose matrix entry 1 dequantises it to 0. The block has one
  // non-zero coefficient and is its transform at position 1 (not at the last
  // coded position): the approximate arithmetic's sparse row of position 1
  // for the value 2 (((2 * 1 + 1) * 16) >> 4 = 3, made even), the standard
  // one's full transform of the value 3.
  for (int arithmetic : {ARITHMETIC_STANDARD, ARITHMETIC_APPROXIMATE}) {
    ScopedValue<int> chosen(decoder_arithmetic, arithmetic);
    BitWriter v;
    v.code("011 0");   // run 1 level 1 -> scan 1
    v.code("0101 0");  // run 2 level 1 -> scan 4 (position 9)
    v.code("10");
    BlockFixture f(v, false, 2);
    f.s()->non_intra_matrix[9] = 1;  // 3 * 1 / 16 = 0
    ASSERT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_OK);
    alignas(16) std::int16_t expected[64] = {};
    if (arithmetic == ARITHMETIC_STANDARD) {
      expected[1] = 3;
      inverse_dct(expected);
    } else {
      for (int k = 0; k < 64; ++k)
        expected[k] = static_cast<std::int16_t>((sparse_idct_table.row[1][k] * 2) >> SPARSE_SHIFT);
    }
    for (int k = 0; k < 64; ++k)
      ASSERT_EQ(f.s()->slice.coefficients[k], expected[k]) << k << " arithmetic " << arithmetic;
    EXPECT_TRUE(f.at_mark());
  }
}

TEST(Block, DPicturesHaveDcOnly) {
  BitWriter w;
  w.code("00").bits(1, 1);  // luminance size 1, bit 1 -> +1
  BlockFixture f(w, true, 4);
  ASSERT_EQ(decode_block(f.s(), f.s()->slice, 0), BLOCK_OK);
  EXPECT_EQ(f.s()->slice.dc_pred_y, 1032);
  EXPECT_TRUE(f.at_mark());
}

TEST(Block, SkipBlockConsumesWithoutTouchingState) {
  BitWriter w;
  w.code("01").bits(2, 2).code("0100 1").code("0000 0011 10 0");
  escape(w, 3, -200).code("10");
  BlockFixture f(w, true);
  std::int16_t before[64];
  std::memcpy(before, f.s()->slice.coefficients, sizeof before);
  ASSERT_EQ(skip_block(f.s(), f.s()->slice, 0), BLOCK_OK);
  EXPECT_TRUE(f.at_mark());
  EXPECT_EQ(f.s()->slice.dc_pred_y, 1024);
  EXPECT_EQ(std::memcmp(before, f.s()->slice.coefficients, sizeof before), 0);
}

}  // namespace
