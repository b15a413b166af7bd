// The integer inverse transform and its sparse shortcuts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "decoder/idct.h"
#include "decoder/vlc_tables.h"

namespace {

// The 2-D inverse DCT of ISO/IEC 11172-2 Annex A with this decoder's
// coefficient scaling (a DC of 1024 is level 128), in doubles.
void reference_idct(const std::int16_t* in, double* out) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          double cu = u == 0 ? std::sqrt(0.5) : 1.0;
          double cv = v == 0 ? std::sqrt(0.5) : 1.0;
          s += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
               std::cos((2 * y + 1) * v * M_PI / 16);
        }
      out[y * 8 + x] = s / 4;
    }
}

class Idct : public ::testing::Test {};

TEST_F(Idct, FullTransformStaysWithinOneOfTheExactTransform) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 2000; ++trial) {
    std::int16_t b[64] = {};
    int density = trial % 4 == 0 ? 64 : 1 + trial % 12;
    std::uniform_int_distribution<int> pos(0, 63), val(-600, 600);
    for (int k = 0; k < density; ++k) b[pos(rng)] = static_cast<std::int16_t>(val(rng));
    double ref[64];
    reference_idct(b, ref);
    inverse_dct(b);
    for (int k = 0; k < 64; ++k) ASSERT_LE(std::fabs(b[k] - ref[k]), 1.0) << trial << " " << k;
  }
}

TEST_F(Idct, SaturatedExtremesDoNotOverflow) {
  // The largest inputs the block decoder lets through, in sign patterns that
  // drive the intermediates to their extremes (signed overflow would show
  // under UBSan and as results far from the exact transform).
  std::mt19937 rng(11);
  for (int trial = 0; trial < 3000; ++trial) {
    std::int16_t b[64];
    for (int k = 0; k < 64; ++k) {
      bool plus = trial == 0 ? true : trial == 1 ? false : trial == 2 ? ((k ^ (k >> 3)) & 1) : rng() & 1;
      b[k] = static_cast<std::int16_t>(plus ? 2047 : -2048);
    }
    double ref[64];
    reference_idct(b, ref);
    inverse_dct(b);
    // Fixed-point error grows with the magnitude: within 2 here.
    for (int k = 0; k < 64; ++k) ASSERT_LE(std::fabs(b[k] - ref[k]), 2.0) << trial;
  }
}

TEST_F(Idct, DcOnlyBlocks) {
  struct Case {
    int dc, expected;
  } cases[] = {
      {1024, 128}, {-12, -2}, {12, 2}, {-3, -1}, {3, 0}, {4, 1}, {-4, -1}, {-5, -1}, {-11, -2},
  };
  for (const Case& c : cases) {
    std::int16_t b[64] = {};
    b[0] = static_cast<std::int16_t>(c.dc);
    sparse_inverse_dct(b, 0);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(b[k], c.expected) << "dc " << c.dc;
  }
  // The full transform rounds -3 to 0 where the shortcut gives -1.
  std::int16_t b[64] = {-3};
  inverse_dct(b);
  EXPECT_EQ(b[0], 0);
}

TEST_F(Idct, SparseTableRowsAreTheTransformOfOneCoefficient) {
  for (int p = 0; p < 64; ++p) {
    std::int16_t b[64] = {};
    b[p] = SPARSE_UNIT;
    inverse_dct(b);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(sparse_idct_table.row[p][k], b[k]) << p;
  }
}

TEST_F(Idct, SparseShortcutScalesTheTableRow) {
  for (int p : {1, 8, 9, 27, 63})
    for (int c : {-300, -7, -1, 1, 5, 100, 2047}) {
      std::int16_t b[64] = {};
      b[p] = static_cast<std::int16_t>(c);
      sparse_inverse_dct(b, p);
      for (int k = 0; k < 64; ++k)
        ASSERT_EQ(b[k], (sparse_idct_table.row[p][k] * c) >> SPARSE_SHIFT) << p << " " << c;
      // And it is close to the exact transform.
      std::int16_t e[64] = {};
      e[p] = static_cast<std::int16_t>(c);
      double ref[64];
      reference_idct(e, ref);
      for (int k = 0; k < 64; ++k) ASSERT_LE(std::fabs(b[k] - ref[k]), 1.5) << p << " " << c;
    }
}

}  // namespace
