// The integer inverse transform and its sparse shortcuts in both
// arithmetics (decoder/arithmetic.h); the standard one against IEEE
// 1180-1990.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "cpu/vector_code.h"
#include "decoder/arithmetic.h"
#include "decoder/idct.h"
#include "decoder/vlc_tables.h"
#include "tests/support/scoped_value.h"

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
  for (int arithmetic : {ARITHMETIC_STANDARD, ARITHMETIC_APPROXIMATE}) {
    ScopedValue<int> chosen(decoder_arithmetic, arithmetic);
    std::mt19937 rng(7);
    for (int trial = 0; trial < 2000; ++trial) {
      std::int16_t b[64] = {};
      int density = trial % 4 == 0 ? 64 : 1 + trial % 12;
      std::uniform_int_distribution<int> pos(0, 63), val(-600, 600);
      for (int k = 0; k < density; ++k) b[pos(rng)] = static_cast<std::int16_t>(val(rng));
      double ref[64];
      reference_idct(b, ref);
      inverse_dct(b);
      for (int k = 0; k < 64; ++k)
        ASSERT_LE(std::fabs(b[k] - ref[k]), 1.0)
            << trial << " " << k << " arithmetic " << arithmetic;
    }
  }
}

TEST_F(Idct, ApproximateSaturatedExtremesDoNotOverflow) {
  ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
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

TEST_F(Idct, ApproximateDcOnlyBlocks) {
  ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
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

TEST_F(Idct, ApproximateSparseTableRowsAreTheTransformOfOneCoefficient) {
  ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
  for (int p = 0; p < 64; ++p) {
    std::int16_t b[64] = {};
    b[p] = SPARSE_UNIT;
    inverse_dct(b);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(sparse_idct_table.row[p][k], b[k]) << p;
  }
}

TEST_F(Idct, ApproximateSparseShortcutScalesTheTableRow) {
  ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_APPROXIMATE);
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

// The standard arithmetic's shortcuts give what its full transform gives:
// the DC-only fill (DC + 4) >> 3 for every DC, and a single coefficient at
// any other place for a spread of values.
TEST_F(Idct, StandardShortcutsEqualTheFullTransform) {
  ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_STANDARD);
  for (bool vector : {true, false}) {
    ScopedValue<bool> paths(vector_code, vector);
    for (int dc = -2048; dc <= 2047; ++dc) {
      alignas(16) std::int16_t sparse[64] = {}, full[64] = {};
      sparse[0] = full[0] = static_cast<std::int16_t>(dc);
      sparse_inverse_dct(sparse, 0);
      inverse_dct(full);
      ASSERT_EQ(0, std::memcmp(sparse, full, sizeof full)) << "dc " << dc;
      ASSERT_EQ(sparse[0], (dc + 4) >> 3) << "dc " << dc;
    }
    for (int p = 1; p < 64; ++p)
      for (int c : {-2048, -301, -7, -1, 1, 3, 100, 2047}) {
        alignas(16) std::int16_t sparse[64] = {}, full[64] = {};
        sparse[p] = full[p] = static_cast<std::int16_t>(c);
        sparse_inverse_dct(sparse, p);
        inverse_dct(full);
        ASSERT_EQ(0, std::memcmp(sparse, full, sizeof full)) << p << " " << c;
      }
  }
  // Against the approximate shortcut's negative DC: -3 and -4 give 0, -5 -1.
  struct Case {
    int dc, expected;
  } cases[] = {{1024, 128}, {-12, -1}, {12, 2}, {-3, 0}, {-4, 0}, {-5, -1}, {4, 1}, {3, 0}};
  for (const Case& c : cases) {
    alignas(16) std::int16_t b[64] = {};
    b[0] = static_cast<std::int16_t>(c.dc);
    sparse_inverse_dct(b, 0);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(b[k], c.expected) << "dc " << c.dc;
  }
}

// IEEE 1180-1990 in double precision: the forward DCT of a block of samples
// and the inverse DCT, each rounded to the nearest integer (halves away from
// zero) as the standard's reference does.
struct Ieee1180Reference {
  double basis[8][8];  // basis[x][u] = C(u) / 2 * cos((2x + 1) u pi / 16)
  Ieee1180Reference() {
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u)
        basis[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) * 0.5 * std::cos((2 * x + 1) * u * M_PI / 16);
  }
  static int round_half_away(double v) {
    return v < 0 ? -static_cast<int>(0.5 - v) : static_cast<int>(v + 0.5);
  }
  // forward: out[v][u] = sum basis[y][v] basis[x][u] in[y][x]; inverse:
  // out[y][x] = sum basis[y][v] basis[x][u] in[v][u].
  void transform(const int* in, int* out, bool forward) const {
    double rows[64];
    for (int r = 0; r < 8; ++r)
      for (int a = 0; a < 8; ++a) {
        double t = 0;
        for (int b = 0; b < 8; ++b) t += in[r * 8 + b] * (forward ? basis[b][a] : basis[a][b]);
        rows[r * 8 + a] = t;
      }
    for (int c = 0; c < 8; ++c)
      for (int a = 0; a < 8; ++a) {
        double t = 0;
        for (int b = 0; b < 8; ++b) t += rows[b * 8 + c] * (forward ? basis[b][a] : basis[a][b]);
        out[a * 8 + c] = round_half_away(t);
      }
  }
};

// The generator IEEE 1180 specifies (a 32-bit linear congruence, 31 bits of
// which make a fraction of the range), restarted for each test.
struct Ieee1180Random {
  std::uint32_t x = 1;
  int next(int low, int high) {  // -low .. high
    x = x * 1103515245u + 12345u;
    const double f = static_cast<double>(x & 0x7ffffffeu) / static_cast<double>(0x7fffffff);
    return static_cast<int>(f * (low + high + 1)) - low;
  }
};

// The six tests of IEEE 1180-1990 (sample ranges -256..255, -5..5 and
// -300..300, each as generated and negated; 10000 blocks each) on the
// standard arithmetic's transform, vector and scalar: peak error at most 1
// at every place, mean square error at most 0.06 at every place and 0.02
// over all, mean error at most 0.015 at every place and 0.0015 over all;
// and a zero block transforms to zero.
TEST_F(Idct, StandardTransformMeetsIeee1180) {
  ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_STANDARD);
  const Ieee1180Reference ref;
  struct Test {
    int low, high, sign;
  } tests[] = {{256, 255, 1}, {256, 255, -1}, {5, 5, 1}, {5, 5, -1}, {300, 300, 1}, {300, 300, -1}};
  constexpr int BLOCKS = 10000;
  for (const Test& t : tests) {
    Ieee1180Random rng;
    long sum[2][64] = {}, squares[2][64] = {};
    int peak[2] = {0, 0};
    for (int n = 0; n < BLOCKS; ++n) {
      int samples[64], coefficients[64], expected[64];
      for (int& v : samples) v = rng.next(t.low, t.high) * t.sign;
      ref.transform(samples, coefficients, true);
      for (int& v : coefficients) v = std::clamp(v, -2048, 2047);
      ref.transform(coefficients, expected, false);
      for (int path = 0; path < 2; ++path) {
        ScopedValue<bool> paths(vector_code, path == 0);
        alignas(16) std::int16_t block[64];
        for (int k = 0; k < 64; ++k) block[k] = static_cast<std::int16_t>(coefficients[k]);
        inverse_dct(block);
        for (int k = 0; k < 64; ++k) {
          const int e = std::clamp<int>(block[k], -256, 255) - std::clamp(expected[k], -256, 255);
          sum[path][k] += e;
          squares[path][k] += e * e;
          peak[path] = std::max(peak[path], std::abs(e));
        }
      }
    }
    for (int path = 0; path < 2; ++path) {
      SCOPED_TRACE(::testing::Message() << "range -" << t.low << ".." << t.high << " sign "
                                        << t.sign << (path == 0 ? " vector" : " scalar"));
      double worst_mse = 0, worst_mean = 0, total_mse = 0, total_mean = 0;
      for (int k = 0; k < 64; ++k) {
        worst_mse = std::max(worst_mse, static_cast<double>(squares[path][k]) / BLOCKS);
        worst_mean = std::max(worst_mean, std::fabs(static_cast<double>(sum[path][k]) / BLOCKS));
        total_mse += static_cast<double>(squares[path][k]) / (64.0 * BLOCKS);
        total_mean += static_cast<double>(sum[path][k]) / (64.0 * BLOCKS);
      }
      EXPECT_LE(peak[path], 1);
      EXPECT_LE(worst_mse, 0.06);
      EXPECT_LE(total_mse, 0.02);
      EXPECT_LE(worst_mean, 0.015);
      EXPECT_LE(std::fabs(total_mean), 0.0015);
      std::printf("IEEE 1180 -%d..%d sign %+d %s: peak %d, mse worst %.4f overall %.4f, mean "
                  "error worst %.4f overall %.5f\n",
                  t.low, t.high, t.sign, path == 0 ? "vector" : "scalar", peak[path], worst_mse,
                  total_mse, worst_mean, total_mean);
    }
  }
  for (bool vector : {true, false}) {
    ScopedValue<bool> paths(vector_code, vector);
    alignas(16) std::int16_t zero[64] = {};
    inverse_dct(zero);
    for (std::int16_t v : zero) ASSERT_EQ(v, 0);
  }
}

// The extremes of the blocks that transforms of samples give: the forward
// DCT of sample blocks at -256 and 255 in every pattern that drives the
// coefficients and the row results to their limits stays within 1 of the
// exact inverse (the saturation of the row results never bites there).
TEST_F(Idct, StandardExtremeSampleBlocksStayExact) {
  ScopedValue<int> chosen(decoder_arithmetic, ARITHMETIC_STANDARD);
  const Ieee1180Reference ref;
  std::mt19937 rng(5);
  for (int trial = 0; trial < 4000; ++trial) {
    int samples[64], coefficients[64], expected[64];
    for (int k = 0; k < 64; ++k) {
      const int y = k / 8, x = k % 8;
      bool high = trial == 0   ? true
                  : trial == 1 ? false
                  : trial == 2 ? ((x ^ y) & 1)
                  : trial == 3 ? (x & 1)
                  : trial == 4 ? (y & 1)
                  : trial < 260 ? (((trial - 5) >> (x % 4 + 4 * (y % 2))) & 1)
                                : (rng() & 1);
      samples[k] = high ? 255 : -256;
    }
    ref.transform(samples, coefficients, true);
    for (int& v : coefficients) v = std::clamp(v, -2048, 2047);
    ref.transform(coefficients, expected, false);
    for (bool vector : {true, false}) {
      ScopedValue<bool> paths(vector_code, vector);
      alignas(16) std::int16_t block[64];
      for (int k = 0; k < 64; ++k) block[k] = static_cast<std::int16_t>(coefficients[k]);
      inverse_dct(block);
      for (int k = 0; k < 64; ++k)
        ASSERT_LE(std::abs(block[k] - expected[k]), 1) << trial << " " << k;
    }
  }
}

}  // namespace
