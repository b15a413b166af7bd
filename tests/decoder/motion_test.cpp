// Reconstruction kernels in both arithmetics (decoder/arithmetic.h) and
// vector reconstruction, on pictures filled directly. The tests of the
// approximate rules set that arithmetic; those of the standard one compare
// every kernel with the formulas of ISO/IEC 11172-2 2.4.4.2 written out
// below.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decoder/arithmetic.h"
#include "decoder/macroblock.h"
#include "decoder/motion.h"
#include "decoder/stream.h"
#include "cpu/vector_code.h"
#include "tests/support/scoped_value.h"

namespace {

// A 3 x 3 macroblock stream with three pictures: past, future, current.
struct Pictures {
  DecoderStream* s;
  static constexpr int W = 48, H = 48;
  Pictures() {
    s = create_stream(STREAM_BUFFER_BYTES);
    s->mb_width = 3;
    s->mb_height = 3;
    for (int i = 0; i < 3; ++i) s->ring[i] = create_picture(W, H);
    s->past = s->ring[0];
    s->future = s->ring[1];
    s->current = s->ring[2];
    // Distinct, unclipped patterns in every plane.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        s->past->luma[y * W + x] = static_cast<std::uint8_t>((3 * x + 5 * y) % 200);
        s->future->luma[y * W + x] = static_cast<std::uint8_t>((7 * x + 2 * y) % 180 + 20);
      }
    for (int y = 0; y < H / 2; ++y)
      for (int x = 0; x < W / 2; ++x) {
        s->past->cb[y * W / 2 + x] = static_cast<std::uint8_t>(11 * x + 3 * y);
        s->future->cb[y * W / 2 + x] = static_cast<std::uint8_t>(2 * x + 9 * y);
      }
    std::memset(s->slice.coefficients, 0, sizeof s->slice.coefficients);
    s->slice.mb_address = 4;  // the middle macroblock: row 1, column 1
  }
  ~Pictures() { destroy_stream(s); }
  int past(int x, int y) { return s->past->luma[y * W + x]; }
  int future(int x, int y) { return s->future->luma[y * W + x]; }
  int cur(int x, int y) { return s->current->luma[y * W + x]; }
};

TEST(Motion, ApproximateHalfPixelPredictionUsesTwoSamples) {
  ScopedValue<int> arithmetic(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
  // Vector (3, 1) half pixels on luminance: whole (1, 0), both half flags:
  // the average of (y, x + 1) and its diagonal neighbour (y + 1, x + 2).
  Pictures p;
  p.s->picture_type = B_TYPE;
  predict_forward(p.s, p.s->slice, 0, 3, 1, 1);
  for (int y = 16; y < 24; ++y)
    for (int x = 16; x < 24; ++x)
      ASSERT_EQ(p.cur(x, y), (p.past(x + 1, y) + p.past(x + 2, y + 1)) >> 1) << x << "," << y;
  // One flag: the right or the lower neighbour.
  predict_forward(p.s, p.s->slice, 1, 1, 0, 1);
  EXPECT_EQ(p.cur(24, 16), (p.past(24, 16) + p.past(25, 16)) >> 1);
  predict_forward(p.s, p.s->slice, 2, -2, -1, 1);
  EXPECT_EQ(p.cur(16, 24), (p.past(15, 23) + p.past(15, 24)) >> 1);
}

TEST(Motion, ApproximateChrominanceVectorsAreHalvedTowardZero) {
  ScopedValue<int> arithmetic(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
  // -3 half pixels: c = -1, whole part -1, half flag 1.
  Pictures p;
  p.s->picture_type = B_TYPE;
  predict_forward(p.s, p.s->slice, 4, -3, 0, 1);
  const int cw = Pictures::W / 2;
  for (int x = 8; x < 16; ++x)
    EXPECT_EQ(p.s->current->cb[8 * cw + x],
              (p.s->past->cb[8 * cw + x - 1] + p.s->past->cb[8 * cw + x]) >> 1);
  // +3: c = 1, whole 0, half 1.
  predict_forward(p.s, p.s->slice, 4, 3, 0, 1);
  EXPECT_EQ(p.s->current->cb[8 * cw + 8],
            (p.s->past->cb[8 * cw + 8] + p.s->past->cb[8 * cw + 9]) >> 1);
}

TEST(Motion, PPicturesPredictFromTheFutureReference) {
  Pictures p;
  p.s->picture_type = P_TYPE;
  predict_forward(p.s, p.s->slice, 0, 2, 4, 1);
  EXPECT_EQ(p.cur(16, 16), p.future(17, 18));
}

TEST(Motion, ApproximateBidirectionalCodedBlocksUseWholePixels) {
  ScopedValue<int> arithmetic(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
  Pictures p;
  p.s->picture_type = B_TYPE;
  predict_bidirectional(p.s, p.s->slice, 0, 3, 1, -1, 5, 1);
  for (int y = 16; y < 24; ++y)
    for (int x = 16; x < 24; ++x)
      ASSERT_EQ(p.cur(x, y), (p.past(x + 1, y) + p.future(x - 1, y + 2)) >> 1);
}

TEST(Motion, DifferencesAreSaturated) {
  Pictures p;
  p.s->picture_type = B_TYPE;
  std::memset(p.s->past->luma, 250, Pictures::W * Pictures::H);
  for (int k = 0; k < 64; ++k) p.s->slice.coefficients[k] = static_cast<std::int16_t>(k < 32 ? 20 : 4);
  predict_forward(p.s, p.s->slice, 0, 0, 0, 0);
  EXPECT_EQ(p.cur(16, 16), 255);  // 250 + 20
  EXPECT_EQ(p.cur(16, 23), 254);  // 250 + 4
  std::memset(p.s->past->luma, 3, Pictures::W * Pictures::H);
  for (int k = 0; k < 64; ++k) p.s->slice.coefficients[k] = -10;
  predict_forward(p.s, p.s->slice, 0, 0, 0, 0);
  EXPECT_EQ(p.cur(16, 16), 0);  // 3 - 10
  for (int k = 0; k < 64; ++k) p.s->slice.coefficients[k] = static_cast<std::int16_t>(k * 9 - 100);
  store_intra_block(p.s, p.s->slice, 0);
  EXPECT_EQ(p.cur(16, 16), 0);    // k 0: -100
  EXPECT_EQ(p.cur(20, 17), 8);    // k 12: 8
  EXPECT_EQ(p.cur(23, 23), 255);  // k 63: 467
}

TEST(Motion, VectorsOutsideTheReferenceAreRefused) {
  Pictures p;
  struct Case {
    int address, right, down;
    bool inside;
  } cases[] = {
      {4, 0, 0, true},       {4, 32, 32, true},      {4, -32, -32, true},
      {0, -1, 0, false},     {0, 0, -1, false},      {0, -2, 0, false},
      {8, 1, 0, false},      {8, 0, 1, false},       {2, 0, 0, true},
      {4, 33, 0, false},     // luminance half pixel past the edge
      {4, 0, 34, false},     // whole 17 rows down
      {5, 2, 0, false},      // luminance fits (column 33..48), chrominance
                             // reads one sample past (c = 1: half flag)
      {4, 2000, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vector_inside(p.s, p.s->slice, c.address, c.right, c.down), c.inside)
        << c.address << " " << c.right << "," << c.down;
}

TEST(Motion, SkippedPMacroblocksCopyAndResetThePredictors) {
  Pictures p;
  p.s->picture_type = P_TYPE;
  p.s->slice.past_mb_address = 0;
  p.s->slice.mb_address = 3;
  p.s->slice.recon_right_forward_prev = 6;
  p.s->slice.recon_down_forward_prev = -4;
  skipped_p_macroblocks(p.s, p.s->slice);
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 48; ++x) ASSERT_EQ(p.cur(x, y), p.future(x, y));
  EXPECT_NE(p.cur(0, 16), p.future(0, 16));  // macroblock 3 itself is not touched
  EXPECT_EQ(p.s->slice.recon_right_forward_prev, 0);
  EXPECT_EQ(p.s->slice.recon_down_forward_prev, 0);
}

TEST(Motion, ApproximateSkippedBMacroblocksRepeatThePredictionAtItsHalfPixels) {
  ScopedValue<int> arithmetic(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
  // Macroblock 4 skipped after 3: the previous prediction's directions and
  // vectors, each direction at its half-pixel position (unlike a coded
  // bidirectional block), on both code paths.
  struct Case {
    bool forward, backward;
    int rf, df, rb, db;
  } cases[] = {
      {true, true, 3, 1, -1, 5},  // luminance half flags in every direction
      {true, true, 2, -4, 6, 2},  // whole pixels; chrominance half flags
      {true, true, -3, -3, 1, 0},
      {true, false, 3, 5, 0, 0},
      {false, true, 0, 0, -5, 3},
  };
  // (p[y][x] + p[y + down half][x + right half]) >> 1 at (x, y) moved by the
  // vector, in a plane of width w.
  auto half = [](const std::uint8_t* p, int w, int x, int y, int right, int down) {
    const int at = (y + (down >> 1)) * w + x + (right >> 1);
    return (p[at] + p[at + (down & 1) * w + (right & 1)]) >> 1;
  };
  for (const Case& c : cases)
    for (bool vector : {true, false}) {
      ScopedValue<bool> paths(vector_code, vector);
      Pictures p;
      p.s->picture_type = B_TYPE;
      SliceState& sl = p.s->slice;
      sl.past_mb_address = 3;
      sl.mb_address = 5;
      sl.b_past_forward = c.forward;
      sl.b_past_backward = c.backward;
      sl.recon_right_forward_prev = c.rf;
      sl.recon_down_forward_prev = c.df;
      sl.recon_right_backward_prev = c.rb;
      sl.recon_down_backward_prev = c.db;
      ASSERT_TRUE(skipped_b_macroblocks(p.s, sl));
      auto expect = [&](int f, int b) {
        return c.forward && c.backward ? (f + b) >> 1 : c.forward ? f : b;
      };
      for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
          ASSERT_EQ(p.cur(x, y), expect(half(p.s->past->luma, Pictures::W, x, y, c.rf, c.df),
                                        half(p.s->future->luma, Pictures::W, x, y, c.rb, c.db)))
              << x << "," << y << (vector ? " vector" : " scalar");
      constexpr int CW = Pictures::W / 2;
      for (int y = 8; y < 16; ++y)
        for (int x = 8; x < 16; ++x)
          ASSERT_EQ(p.s->current->cb[y * CW + x],
                    expect(half(p.s->past->cb, CW, x, y, c.rf / 2, c.df / 2),
                           half(p.s->future->cb, CW, x, y, c.rb / 2, c.db / 2)))
              << "cb " << x << "," << y << (vector ? " vector" : " scalar");
    }
}

// The standard's prediction of one sample of a plane of width w: the sample
// at (x, y) moved by the vector's whole part, averaged with its right, lower
// and diagonal neighbours as the half flags ask, rounded: (a + b + c + d +
// 2) >> 2 with b = a when there is no right half, c = a and d = b without a
// lower one, which is (a + b + 1) >> 1 with one flag and a with none.
int standard_sample(const std::uint8_t* p, int w, int x, int y, int right, int down) {
  const int at = (y + (down >> 1)) * w + x + (right >> 1);
  const int hx = right & 1, hy = down & 1;
  return (p[at] + p[at + hx] + p[at + hy * w] + p[at + hy * w + hx] + 2) >> 2;
}

// Samples of a pattern that reaches 0 and 255 often (the rounding terms
// must not overflow).
struct ExtremePattern {
  unsigned x = 12345;
  std::uint8_t next() {
    x = x * 1103515245u + 12345u;
    const unsigned v = (x >> 16) & 511;
    return static_cast<std::uint8_t>(v < 64 ? 0 : v > 447 ? 255 : v - 64);
  }
};

// Every plane of the three pictures filled with that pattern.
void fill_planes(Pictures& p) {
  ExtremePattern pattern;
  for (PictureBuffer* pic : {p.s->past, p.s->future, p.s->current}) {
    for (int k = 0; k < Pictures::W * Pictures::H; ++k) pic->luma[k] = pattern.next();
    for (int k = 0; k < Pictures::W * Pictures::H / 4; ++k) {
      pic->cb[k] = pattern.next();
      pic->cr[k] = pattern.next();
    }
  }
}

// predict_part, the standard kernels on their own, against standard_sample:
// both widths, every half-pixel case, put and averaged, heights and strides
// that no MPEG-1 macroblock has (odd ones; the doubled stride of a field),
// the part read from the first sample of its reference or up to the last
// one (a read beyond either shows under the address sanitizer), on the
// vector and the scalar code; every sample outside the part stays.
TEST(Motion, StandardKernelsFollowTheFormulasAtAnySize) {
  enum Place { FIRST_SAMPLE, INSIDE, LAST_SAMPLE };
  for (bool wide : {true, false})
    for (int rows : {1, 3, 4, 8, 9, 16, 17})
      for (int more : {0, 1, 7, 48})  // stride: the width plus this (48: a field of 2 x 24)
        for (int half = 0; half < 4; ++half)
          for (bool average : {false, true})
            for (Place place : {FIRST_SAMPLE, INSIDE, LAST_SAMPLE})
              for (bool vector : {true, false}) {
                const int w = wide ? 16 : 8, stride = w + more, hx = half & 1, hy = half >> 1;
                // Whole parts toward the reference's edge at the first or
                // the last sample, of either sign inside.
                const int sign = place == FIRST_SAMPLE ? -1 : place == LAST_SAMPLE ? 1 : half - 1;
                const int right = hx + 2 * sign * ((rows + more) % 4);
                const int down = hy + 2 * sign * (rows % 3 + 1);
                SCOPED_TRACE(::testing::Message()
                             << w << " x " << rows << " stride " << stride << " vector " << right
                             << "," << down << (average ? " averaged" : "") << " place " << place
                             << (vector ? " vector" : " scalar"));
                ScopedValue<bool> paths(vector_code, vector);
                // The samples read: from `first`, rows + hy rows of w + hx.
                const int span = (rows - 1 + hy) * stride + w - 1 + hx;
                const int size = (rows + 24) * stride;
                const int first = place == FIRST_SAMPLE ? 0
                                  : place == LAST_SAMPLE ? size - 1 - span
                                                         : (size - span) / 2;
                const int at = first - (down >> 1) * stride - (right >> 1);  // the part's place
                ASSERT_GE(at, 0);
                ASSERT_LE(at + (rows - 1) * stride + w, size);
                ExtremePattern pattern;
                std::vector<std::uint8_t> ref(size), dst(size);
                for (std::uint8_t& v : ref) v = pattern.next();
                for (std::uint8_t& v : dst) v = pattern.next();
                std::vector<std::uint8_t> want = dst;
                for (int y = 0; y < rows; ++y)
                  for (int x = 0; x < w; ++x) {
                    const int p = standard_sample(ref.data() + at, stride, x, y, right, down);
                    std::uint8_t& d = want[at + y * stride + x];
                    d = static_cast<std::uint8_t>(average ? (d + p + 1) >> 1 : p);
                  }
                predict_part(dst.data() + at, ref.data() + at, stride, right, down, wide, rows,
                             average);
                for (int k = 0; k < size; ++k)
                  ASSERT_EQ(dst[k], want[k]) << "row " << (k - at) / stride << " column "
                                             << (k - at) % stride;
              }
}

// The standard arithmetic's macroblock predictions (one direction, coded and
// skipped bidirectional) and block predictions against standard_sample, on
// every combination of half flags in both directions, in the middle of the
// picture and at its edges (the neighbours of the last row and column), on
// the vector and the scalar code.
TEST(Motion, StandardPredictionsFollowTheFormulas) {
  ScopedValue<int> arithmetic(decoder_arithmetic, ARITHMETIC_STANDARD);
  struct Case {
    int address, rf, df, rb, db;
  } cases[] = {
      {4, 0, 0, 0, 0},    {4, 1, 0, 0, 1},    {4, 0, 1, 1, 1},     {4, 1, 1, 1, 0},
      {4, 3, -5, -7, 2},  {4, -3, 3, 5, -1},  {4, 6, 6, -2, -6},   {4, -9, -11, 13, 15},
      {0, 1, 1, 3, 2},    {0, 2, 3, 0, 1},    // top left: neighbours inside
      {8, -1, -1, -3, -1}, {8, -2, -1, -1, -2},  // bottom right: the last row and column
      {2, -1, 1, -16, 3}, {6, 1, -1, 2, -31},   // the other corners
  };
  const int W = Pictures::W, CW = Pictures::W / 2;
  for (const Case& c : cases)
    for (bool vector : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "address " << c.address << " forward " << c.rf << ","
                                        << c.df << " backward " << c.rb << "," << c.db
                                        << (vector ? " vector" : " scalar"));
      ScopedValue<bool> paths(vector_code, vector);
      Pictures p;
      p.s->picture_type = B_TYPE;
      fill_planes(p);
      SliceState& sl = p.s->slice;
      sl.mb_address = c.address;
      ASSERT_TRUE(vector_inside(p.s, sl, c.address, c.rf, c.df));
      ASSERT_TRUE(vector_inside(p.s, sl, c.address, c.rb, c.db));
      const int row = c.address / 3, col = c.address % 3;
      // kind 0: forward, 1: backward, 2: bidirectional; expected sample of
      // a plane at (x, y).
      auto expect = [&](int kind, int plane, int x, int y) {
        const bool chroma = plane != 0;
        const int w = chroma ? CW : W;
        auto of = [&](PictureBuffer* pic) {
          return plane == 0 ? pic->luma : plane == 1 ? pic->cb : pic->cr;
        };
        const int f = standard_sample(of(p.s->past), w, x, y, chroma ? c.rf / 2 : c.rf,
                                      chroma ? c.df / 2 : c.df);
        const int b = standard_sample(of(p.s->future), w, x, y, chroma ? c.rb / 2 : c.rb,
                                      chroma ? c.db / 2 : c.db);
        return kind == 0 ? f : kind == 1 ? b : (f + b + 1) >> 1;
      };
      auto check = [&](int kind, const char* what) {
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            const int px = col * 16 + x, py = row * 16 + y;
            ASSERT_EQ(p.s->current->luma[py * W + px], expect(kind, 0, px, py))
                << what << " luma " << px << "," << py;
          }
        for (int plane = 1; plane <= 2; ++plane)
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
              const int px = col * 8 + x, py = row * 8 + y;
              const std::uint8_t* cur = plane == 1 ? p.s->current->cb : p.s->current->cr;
              ASSERT_EQ(cur[py * CW + px], expect(kind, plane, px, py))
                  << what << " plane " << plane << " " << px << "," << py;
            }
      };
      const MacroblockPlace place = place_macroblock(p.s, sl);
      predict_macroblock(p.s, place, p.s->past, c.rf, c.df, 3);
      check(0, "macroblock forward");
      predict_macroblock(p.s, place, p.s->future, c.rb, c.db, 3);
      check(1, "macroblock backward");
      predict_macroblock_bidirectional(p.s, place, c.rf, c.df, c.rb, c.db, 3);
      check(2, "macroblock bidirectional");
      for (int i = 0; i < 6; ++i) predict_forward(p.s, sl, i, c.rf, c.df, 1);
      check(0, "blocks forward");
      for (int i = 0; i < 6; ++i) predict_backward(p.s, sl, i, c.rb, c.db, 1);
      check(1, "blocks backward");
      for (int i = 0; i < 6; ++i) predict_bidirectional(p.s, sl, i, c.rf, c.df, c.rb, c.db, 1);
      check(2, "blocks bidirectional");
      // A skipped macroblock after one of each kind repeats its prediction.
      for (int kind = 0; kind < 3; ++kind) {
        sl.past_mb_address = c.address - 1;
        sl.mb_address = c.address + 1;
        sl.b_past_forward = kind != 1;
        sl.b_past_backward = kind != 0;
        sl.recon_right_forward_prev = c.rf;
        sl.recon_down_forward_prev = c.df;
        sl.recon_right_backward_prev = c.rb;
        sl.recon_down_backward_prev = c.db;
        ASSERT_TRUE(skipped_b_macroblocks(p.s, sl));
        check(kind, "skipped");
        sl.mb_address = c.address;
      }
    }
}

// With a difference: the prediction plus the difference, saturated, in both
// directions and both arithmetics' block operations.
TEST(Motion, StandardBlocksAddTheirDifferences) {
  ScopedValue<int> arithmetic(decoder_arithmetic, ARITHMETIC_STANDARD);
  for (bool vector : {true, false}) {
    ScopedValue<bool> paths(vector_code, vector);
    Pictures p;
    p.s->picture_type = B_TYPE;
    fill_planes(p);
    for (int k = 0; k < 64; ++k)
      p.s->slice.coefficients[k] = static_cast<std::int16_t>((k * 37) % 600 - 300);
    const int W = Pictures::W;
    predict_bidirectional(p.s, p.s->slice, 3, 3, -1, -5, 7, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int px = 24 + x, py = 24 + y;
        const int pred = (standard_sample(p.s->past->luma, W, px, py, 3, -1) +
                          standard_sample(p.s->future->luma, W, px, py, -5, 7) + 1) >> 1;
        const int v = pred + p.s->slice.coefficients[y * 8 + x];
        ASSERT_EQ(p.cur(px, py), v < 0 ? 0 : v > 255 ? 255 : v) << px << "," << py;
      }
    predict_forward(p.s, p.s->slice, 5, -3, 1, 0);  // Cr: c = -1, 0: half right, whole left
    const int CW = W / 2;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int px = 8 + x, py = 8 + y;
        const int v = standard_sample(p.s->past->cr, CW, px, py, -1, 0) +
                      p.s->slice.coefficients[y * 8 + x];
        ASSERT_EQ(p.s->current->cr[py * CW + px], v < 0 ? 0 : v > 255 ? 255 : v);
      }
  }
}

TEST(Motion, VectorReconstruction) {
  DecoderStream* s = create_stream(STREAM_BUFFER_BYTES);
  struct Case {
    int r_size, full_pel, predictor, code, r, expected, stored;
  } cases[] = {
      {0, 0, 15, 1, 0, -16, -16},   // f = 1 wraps within -16..15
      {0, 0, -16, -1, 0, 15, 15},
      {0, 0, 3, 2, 0, 5, 5},
      {0, 1, 3, 2, 0, 10, 5},       // full pel: doubled, the predictor is not
      {1, 0, 0, 3, 1, 6, 6},        // f 2: little 6 - complement (2 - 1 - 1) = 6
      {1, 0, 0, 3, 0, 5, 5},        // complement 1: 5
      {1, 0, 30, 2, 0, -31, -31},   // 30 + 3 = 33 > 31: 30 + big (3 - 64)
      {2, 0, 0, -1, 3, -4, -4},     // f 4: -4 + (4 - 1 - 3) = -4
      {2, 0, 0, -1, 0, -1, -1},     // -4 + 3
  };
  for (const Case& c : cases) {
    s->forward_r_size = c.r_size;
    s->forward_f = 1 << c.r_size;
    s->full_pel_forward = c.full_pel;
    s->slice.recon_right_forward_prev = c.predictor;
    s->slice.recon_down_forward_prev = 0;
    s->slice.motion_h_forward_code = c.code;
    s->slice.motion_h_forward_r = c.r;
    s->slice.motion_v_forward_code = 0;
    s->slice.motion_v_forward_r = 0;
    MotionVector v = forward_vector(s, s->slice);
    EXPECT_EQ(v.right, c.expected) << c.predictor << " " << c.code;
    EXPECT_EQ(s->slice.recon_right_forward_prev, c.stored);
    EXPECT_EQ(v.down, 0);
  }
  destroy_stream(s);
}

}  // namespace
