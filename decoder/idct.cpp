// Inverse DCT (see decoder/idct.h).
#include "decoder/idct.h"

#include <cstring>

#include "decoder/idct_sse2.h"

namespace {

// 13-bit fixed-point constants: round(x * 8192).
constexpr int FIX_0_298631336 = 2446;
constexpr int FIX_0_390180644 = 3196;
constexpr int FIX_0_541196100 = 4433;
constexpr int FIX_0_765366865 = 6270;
constexpr int FIX_0_899976223 = 7373;
constexpr int FIX_1_175875602 = 9633;
constexpr int FIX_1_501321110 = 12299;
constexpr int FIX_1_847759065 = 15137;
constexpr int FIX_1_961570560 = 16069;
constexpr int FIX_2_053119869 = 16819;
constexpr int FIX_2_562915447 = 20995;
constexpr int FIX_3_072711026 = 25172;

constexpr int CONST_BITS = 13;
// Fraction bits kept between the passes in each arithmetic.
constexpr int APPROXIMATE_PASS_BITS = 1;
constexpr int STANDARD_PASS_BITS = 3;
constexpr int row_shift(int pass_bits) { return CONST_BITS - pass_bits; }
constexpr int column_shift(int pass_bits) { return CONST_BITS + pass_bits + 3; }  // also the /8

constexpr int saturate_16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// One 8-point pass over in[0], in[s], ..., in[7s] into out[0], out[s], ...
// With inputs within -2048..2047 every intermediate fits 32 bits: at most
// 6% of the range in the row pass, whose results stay below 30609 in
// magnitude with one fraction bit (and are saturated to 16 bits with more),
// and at most 94% in the column pass for inputs within 16 bits (bounds from
// the sums of the absolute coefficients of each intermediate; tests/decoder
// checks the extremes under UBSan). Saturate: results limited to 16 bits.
// Low: inputs 4..7 are zero; their terms are left out, which gives exactly
// the general result (the arithmetic is integer and the terms are zero).
template <typename Acc, bool Low, typename In, typename Out, bool Saturate = false>
constexpr void idct_pass(const In* in, Out* out, int s, int shift) {
  const Acc round = Acc(1) << (shift - 1);
  const Acc in4 = Low ? 0 : in[4 * s];
  const Acc in5 = Low ? 0 : in[5 * s];
  const Acc in6 = Low ? 0 : in[6 * s];
  const Acc in7 = Low ? 0 : in[7 * s];
  // Even part: inputs 0, 2, 4, 6.
  Acc z2 = in[2 * s];
  Acc z3 = in6;
  Acc z1 = (z2 + z3) * FIX_0_541196100;
  Acc tmp2 = z1 + z3 * -FIX_1_847759065;
  Acc tmp3 = z1 + z2 * FIX_0_765366865;
  Acc tmp0 = (Acc(in[0]) + in4) * (Acc(1) << CONST_BITS);
  Acc tmp1 = (Acc(in[0]) - in4) * (Acc(1) << CONST_BITS);
  Acc tmp10 = tmp0 + tmp3;
  Acc tmp13 = tmp0 - tmp3;
  Acc tmp11 = tmp1 + tmp2;
  Acc tmp12 = tmp1 - tmp2;

  // Odd part: inputs 7, 5, 3, 1.
  Acc o0 = in7;
  Acc o1 = in5;
  Acc o2 = in[3 * s];
  Acc o3 = in[1 * s];
  Acc q1 = o0 + o3;
  Acc q2 = o1 + o2;
  Acc q3 = o0 + o2;
  Acc q4 = o1 + o3;
  Acc q5 = (q3 + q4) * FIX_1_175875602;
  o0 *= FIX_0_298631336;
  o1 *= FIX_2_053119869;
  o2 *= FIX_3_072711026;
  o3 *= FIX_1_501321110;
  q1 *= -FIX_0_899976223;
  q2 *= -FIX_2_562915447;
  q3 *= -FIX_1_961570560;
  q4 *= -FIX_0_390180644;
  q3 += q5;
  q4 += q5;
  o0 += q1 + q3;
  o1 += q2 + q4;
  o2 += q2 + q3;
  o3 += q1 + q4;

  auto put = [&](int k, Acc sum) {
    Acc v = (sum + round) >> shift;
    if constexpr (Saturate) v = saturate_16(static_cast<int>(v));
    out[k * s] = static_cast<Out>(v);
  };
  put(0, tmp10 + o3);
  put(7, tmp10 - o3);
  put(1, tmp11 + o2);
  put(6, tmp11 - o2);
  put(2, tmp12 + o1);
  put(5, tmp12 - o1);
  put(3, tmp13 + o0);
  put(4, tmp13 - o0);
}

// Row p of the sparse table: the general passes (the shortened ones give the
// same) over a block holding only SPARSE_UNIT at p, at compile time.
constexpr SparseIdctTable make_sparse_idct_table() {
  SparseIdctTable table{};
  for (int p = 0; p < 64; ++p) {
    std::int16_t b[64] = {};
    b[p] = SPARSE_UNIT;
    int work[64] = {};
    for (int r = 0; r < 8; ++r)
      idct_pass<int, false>(b + r * 8, work + r * 8, 1, row_shift(APPROXIMATE_PASS_BITS));
    for (int c = 0; c < 8; ++c)
      idct_pass<int, false>(work + c, b + c, 8, column_shift(APPROXIMATE_PASS_BITS));
    for (int k = 0; k < 64; ++k) table.row[p][k] = b[k];
  }
  return table;
}

}  // namespace

constexpr SparseIdctTable sparse_idct_table = make_sparse_idct_table();

bool idct_avx2_usable() {
#if VECTOR_CODE_SSE2
  __builtin_cpu_init();
  return vector_code && __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

namespace {

#if VECTOR_CODE_SSE2
// The vector forms for this processor (AVX2 where it has it, else SSE2).
using VectorTransform = void (*)(std::int16_t*, std::int16_t*);
bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const VectorTransform vector_approximate =
    processor_has_avx2() ? inverse_dct_avx2 : inverse_dct_sse2;
const VectorTransform vector_standard =
    processor_has_avx2() ? inverse_dct_standard_avx2 : inverse_dct_standard_sse2;
#endif

// The scalar transform in place with PassBits fraction bits between the
// passes (row results saturated to 16 bits where more than one).
template <int PassBits>
void scalar_inverse_dct(std::int16_t* block) {
  constexpr int ROW_SHIFT = row_shift(PassBits);
  constexpr int COLUMN_SHIFT = column_shift(PassBits);
  constexpr bool SATURATE = PassBits > APPROXIMATE_PASS_BITS;
  int work[64];
  // Rows. A row without AC terms is DC << PassBits in all eight places
  // (within 16 bits), a row whose inputs 4..7 are zero takes the shortened
  // pass (both exact: the general formula gives the same). Rows 4..7 all
  // zero let the columns shorten too.
  bool low_rows_zero = true;
  for (int r = 0; r < 8; ++r) {
    const std::int16_t* in = block + r * 8;
    int* out = work + r * 8;
    const int high = in[4] | in[5] | in[6] | in[7];
    if ((in[1] | in[2] | in[3] | high) == 0) {
      int dc = in[0] * (1 << PassBits);
      for (int k = 0; k < 8; ++k) out[k] = dc;
      if (r >= 4 && dc != 0) low_rows_zero = false;
      continue;
    }
    if (r >= 4) low_rows_zero = false;
    if (high == 0)
      idct_pass<int, true, std::int16_t, int, SATURATE>(in, out, 1, ROW_SHIFT);
    else
      idct_pass<int, false, std::int16_t, int, SATURATE>(in, out, 1, ROW_SHIFT);
  }
  // Columns. A column whose rows 1..7 are zero is its rounded DC throughout,
  // which is what the general formula gives too.
  for (int c = 0; c < 8; ++c) {
    const int* in = work + c;
    std::int16_t* out = block + c;
    if (low_rows_zero) {
      if ((in[8] | in[16] | in[24]) == 0) {
        std::int16_t v = static_cast<std::int16_t>(
            (in[0] * (1 << CONST_BITS) + (1 << (COLUMN_SHIFT - 1))) >> COLUMN_SHIFT);
        for (int k = 0; k < 8; ++k) out[k * 8] = v;
      } else {
        idct_pass<int, true>(in, out, 8, COLUMN_SHIFT);
      }
      continue;
    }
    if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
      std::int16_t v = static_cast<std::int16_t>(
          (in[0] * (1 << CONST_BITS) + (1 << (COLUMN_SHIFT - 1))) >> COLUMN_SHIFT);
      for (int k = 0; k < 8; ++k) out[k * 8] = v;
      continue;
    }
    idct_pass<int, false>(in, out, 8, COLUMN_SHIFT);
  }
}

template <int Arithmetic>
void full_transform(std::int16_t* block) {
#if VECTOR_CODE_SSE2
  if (vector_code) {
    (Arithmetic == ARITHMETIC_STANDARD ? vector_standard : vector_approximate)(block, block);
    return;
  }
#endif
  scalar_inverse_dct<Arithmetic == ARITHMETIC_STANDARD ? STANDARD_PASS_BITS
                                                       : APPROXIMATE_PASS_BITS>(block);
}

template <int Arithmetic>
void full_transform_into(std::int16_t* in, std::int16_t* out) {
#if VECTOR_CODE_SSE2
  if (vector_code) {
    (Arithmetic == ARITHMETIC_STANDARD ? vector_standard : vector_approximate)(in, out);
    return;
  }
#endif
  std::memcpy(out, in, 64 * sizeof *in);
  std::memset(in, 0, 64 * sizeof *in);
  full_transform<Arithmetic>(out);
}

template <int Arithmetic>
void sparse_transform(std::int16_t* block, int p) {
  if (p == 0) {
    const std::int16_t w = static_cast<std::int16_t>(dc_only_value<Arithmetic>(block[0]));
    for (int k = 0; k < 64; ++k) block[k] = w;
    return;
  }
  if constexpr (Arithmetic == ARITHMETIC_STANDARD) {
    // No table scaled without error gives the full transform's last bit.
    full_transform<Arithmetic>(block);
  } else {
    int c = block[p];
    const std::int16_t* row = sparse_idct_table.row[p];
    for (int k = 0; k < 64; ++k) block[k] = static_cast<std::int16_t>((row[k] * c) >> SPARSE_SHIFT);
  }
}

template <int Arithmetic>
constexpr TransformKernels transforms_of{full_transform<Arithmetic>,
                                         full_transform_into<Arithmetic>,
                                         sparse_transform<Arithmetic>};

}  // namespace

const TransformKernels transform_kernels[ARITHMETIC_COUNT] = {
    transforms_of<ARITHMETIC_STANDARD>, transforms_of<ARITHMETIC_APPROXIMATE>};
static_assert(ARITHMETIC_STANDARD == 0 && ARITHMETIC_APPROXIMATE == 1 && ARITHMETIC_COUNT == 2);
