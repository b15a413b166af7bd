// Vector kernels against the scalar ones, byte for byte, on generated
// inputs that reach the extremes and every zero pattern of the scalar code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "decoder/idct.h"
#include "decoder/idct_sse2.h"
#include "decoder/vector_code.h"

namespace {

// Runs f with the scalar paths, then restores the vector paths.
template <typename F>
void scalar(F f) {
  vector_code = false;
  f();
  vector_code = true;
}

TEST(VectorKernels, InverseTransformEqualsScalarOnEveryPattern) {
  ASSERT_TRUE(vector_code) << "built without SSE2 or VISTREL_SCALAR set";
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pos(0, 63), val(-2048, 2047), mask(0, 255), pick(0, 3);
  for (int trial = 0; trial < 20000; ++trial) {
    alignas(16) std::int16_t a[64] = {};
    // Densities from one to all 64; some blocks with whole rows or the
    // upper half of the inputs zero (the scalar shortened passes); some at
    // the extremes -2048 / 2047.
    int density = trial % 5 == 0 ? 64 : 1 + trial % 20;
    for (int k = 0; k < density; ++k) {
      int v = pick(rng) == 0 ? (rng() & 1 ? 2047 : -2048) : val(rng);
      a[pos(rng)] = static_cast<std::int16_t>(v);
    }
    int rows_zero = trial % 3 == 0 ? mask(rng) : 0;
    int cols_zero = trial % 7 == 0 ? 0xf0 : 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if ((rows_zero >> r & 1) || (cols_zero >> c & 1)) a[r * 8 + c] = 0;
    alignas(16) std::int16_t b[64], in[64], sse2[64], avx2[64];
    std::memcpy(b, a, sizeof a);
    // Both vector forms called directly (inverse_dct takes the AVX2 one
    // where the processor has it), out of place: the input left zero.
    std::memcpy(in, a, sizeof a);
    inverse_dct_sse2(in, sse2);
    for (std::int16_t v : in) ASSERT_EQ(v, 0);
    if (idct_avx2_usable()) {
      std::memcpy(in, a, sizeof a);
      inverse_dct_avx2(in, avx2);
      for (std::int16_t v : in) ASSERT_EQ(v, 0);
    } else {
      std::memcpy(avx2, sse2, sizeof sse2);
    }
    inverse_dct(a);
    scalar([&] { inverse_dct(b); });
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "trial " << trial;
    ASSERT_EQ(0, std::memcmp(sse2, b, sizeof b)) << "trial " << trial;
    ASSERT_EQ(0, std::memcmp(avx2, b, sizeof b)) << "trial " << trial;
  }
  // All inputs at one extreme, and alternating extremes.
  for (int sign = 0; sign < 3; ++sign) {
    alignas(16) std::int16_t a[64], b[64];
    for (int k = 0; k < 64; ++k)
      a[k] = static_cast<std::int16_t>(sign == 0 ? 2047 : sign == 1 ? -2048
                                                  : ((k ^ (k >> 3)) & 1 ? 2047 : -2048));
    std::memcpy(b, a, sizeof a);
    inverse_dct(a);
    scalar([&] { inverse_dct(b); });
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "extreme " << sign;
  }
}

}  // namespace
