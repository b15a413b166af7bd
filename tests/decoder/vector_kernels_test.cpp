// Vector kernels against the scalar ones, byte for byte, on generated
// inputs that reach the extremes and every zero pattern of the scalar code.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decoder/arithmetic.h"
#include "decoder/idct.h"
#include "decoder/idct_sse2.h"
#include "decoder/motion.h"
#include "decoder/stream.h"
#include "cpu/vector_code.h"
#include "tests/support/scoped_value.h"

namespace {

// Runs f with the scalar paths, then restores the paths in force.
template <typename F>
void scalar(F f) {
  ScopedValue<bool> scalar_paths(vector_code, false);
  f();
}

TEST(VectorKernels, InverseTransformEqualsScalarOnEveryPattern) {
  ASSERT_TRUE(vector_code) << "built without SSE2 or VISTREL_SCALAR set";
  // Each arithmetic's vector forms, called directly (inverse_dct takes the
  // AVX2 one where the processor has it), against its scalar code.
  struct Forms {
    int arithmetic;
    void (*sse2)(std::int16_t*, std::int16_t*);
    void (*avx2)(std::int16_t*, std::int16_t*);
  } forms[] = {{ARITHMETIC_STANDARD, inverse_dct_standard_sse2, inverse_dct_standard_avx2},
               {ARITHMETIC_APPROXIMATE, inverse_dct_sse2, inverse_dct_avx2}};
  for (const Forms& form : forms) {
    SCOPED_TRACE(form.arithmetic == ARITHMETIC_STANDARD ? "standard" : "approximate");
    ScopedValue<int> chosen(decoder_arithmetic, form.arithmetic);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pos(0, 63), val(-2048, 2047), mask(0, 255), pick(0, 3);
    for (int trial = 0; trial < 20000; ++trial) {
      alignas(16) std::int16_t a[64] = {};
      // Densities from one to all 64; some blocks with whole rows or the
      // upper half of the inputs zero (the scalar shortened passes); some at
      // the extremes -2048 / 2047 (the standard arithmetic's saturated row
      // results).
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
      // Out of place: the input left zero.
      std::memcpy(in, a, sizeof a);
      form.sse2(in, sse2);
      for (std::int16_t v : in) ASSERT_EQ(v, 0);
      if (idct_avx2_usable()) {
        std::memcpy(in, a, sizeof a);
        form.avx2(in, avx2);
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
        a[k] = static_cast<std::int16_t>(sign == 0   ? 2047
                                         : sign == 1 ? -2048
                                                     : ((k ^ (k >> 3)) & 1 ? 2047 : -2048));
      std::memcpy(b, a, sizeof a);
      inverse_dct(a);
      scalar([&] { inverse_dct(b); });
      EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "extreme " << sign;
    }
  }
}

// A DC-only block's value stored or added without its block of 64 must give
// what store_intra_block and add_block give on 64 copies of it: every
// sample 0..255 (the four luminance blocks of a macroblock hold each once)
// against every value a DC term can give, -256..256, on both paths; the
// chrominance blocks for their places.
TEST(VectorKernels, ConstantBlocksEqualBlocksOfCopies) {
  ASSERT_TRUE(vector_code) << "built without SSE2 or VISTREL_SCALAR set";
  constexpr int W = 32, H = 32;
  DecoderStream* s = create_stream(STREAM_BUFFER_BYTES);
  s->mb_width = s->mb_height = 2;
  s->current = s->ring[0] = create_picture(W, H);  // freed with the stream
  s->slice.mb_address = 3;  // row 1, column 1
  const MacroblockPlace place = place_macroblock(s, s->slice);
  auto fill = [&] {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        s->current->luma[(16 + y) * W + 16 + x] = static_cast<std::uint8_t>(y * 16 + x);
    for (int k = 0; k < W * H / 4; ++k) {
      s->current->cb[k] = static_cast<std::uint8_t>(k * 7);
      s->current->cr[k] = static_cast<std::uint8_t>(k * 13 + 5);
    }
  };
  auto planes = [&] {
    std::vector<std::uint8_t> v(s->current->luma, s->current->luma + W * H);
    v.insert(v.end(), s->current->cb, s->current->cb + W * H / 4);
    v.insert(v.end(), s->current->cr, s->current->cr + W * H / 4);
    return v;
  };
  for (int value = -256; value <= 256; ++value) {
    for (int k = 0; k < 64; ++k) s->slice.coefficients[k] = static_cast<std::int16_t>(value);
    for (bool intra : {false, true}) {
      fill();
      scalar([&] {
        for (int i = 0; i < 6; ++i)
          if (intra)
            store_intra_block(s, s->slice, i);
          else
            add_block(s, s->slice, place, i);
      });
      const std::vector<std::uint8_t> want = planes();
      for (bool vector : {true, false}) {
        fill();
        {
          ScopedValue<bool> paths(vector_code, vector);
          for (int i = 0; i < 6; ++i)
            if (intra)
              store_constant_block(s, place, i, value);
            else
              add_constant_block(s, place, i, value);
        }
        ASSERT_EQ(planes(), want) << "value " << value << (intra ? " intra" : " added")
                                  << (vector ? " vector" : " scalar");
      }
    }
  }
  destroy_stream(s);
}

}  // namespace
