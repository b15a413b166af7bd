// The integer inverse DCT of the block decoder: a separable 8x8 transform
// (the Loeffler-Ligtenberg-Moschytz factorisation with 13-bit fixed-point
// constants) and its shortcuts for blocks with a single non-zero
// coefficient, in the two arithmetics of decoder/arithmetic.h:
//
//   standard     three fraction bits kept between the row and the column
//                pass: within the limits of IEEE 1180-1990 in all six of
//                its tests. The row results are saturated to 16 bits (the
//                vector forms exchange them as 16-bit values); no block that
//                is the transform of samples within -256..255 comes near
//                that (its row results stay within 2048 x 8). A block with
//                one coefficient takes the full transform, one with only a
//                DC term the rounded DC / 8, (DC + 4) >> 3: the value the
//                full transform gives.
//   approximate  one fraction bit kept; the DC-only shortcut (DC + 4) >> 3,
//                or (DC - 3) >> 3 for a negative DC, and the other single
//                coefficients scaled from a table without rounding.
//
// Inputs are dequantised coefficients, row-major (row = vertical frequency),
// each within -2048..2047 (the block decoder saturates them, ISO/IEC 11172-2
// 2.4.4); outputs replace them in place: samples of an intra block or
// differences of a predicted block. Called by decode_block
// (decoder/block.cpp); the functions without an arithmetic in their name
// use the run's (decoder_arithmetic).
#pragma once

#include <cstdint>

#include "decoder/arithmetic.h"

// The transforms of one arithmetic; each takes the vector code where
// vector_code is set (cpu/vector_code.h) and the scalar reference otherwise.
struct TransformKernels {
  // Full transform in place.
  void (*full)(std::int16_t* block);
  // Full transform of `in` into `out` (distinct blocks, 16-byte aligned);
  // `in` is left all zero.
  void (*full_into)(std::int16_t* in, std::int16_t* out);
  // Transform of a block whose only non-zero coefficient is at position p.
  void (*sparse)(std::int16_t* block, int p);
};
extern const TransformKernels transform_kernels[ARITHMETIC_COUNT];

inline void inverse_dct(std::int16_t* block) { transform_kernels[decoder_arithmetic].full(block); }
inline void inverse_dct_into(std::int16_t* in, std::int16_t* out) {
  transform_kernels[decoder_arithmetic].full_into(in, out);
}
inline void sparse_inverse_dct(std::int16_t* block, int p) {
  transform_kernels[decoder_arithmetic].sparse(block, p);
}

// The one value of the transform of a block holding only the DC term v.
template <int Arithmetic>
constexpr int dc_only_value(int v) {
  if constexpr (Arithmetic == ARITHMETIC_STANDARD) return (v + 4) >> 3;
  return v >= 0 ? (v + 4) >> 3 : (v - 3) >> 3;
}

// The approximate arithmetic's sparse table. Row p: its inverse_dct of a
// block holding only 2048 at position p.
constexpr int SPARSE_UNIT = 2048;
constexpr int SPARSE_SHIFT = 11;
// Constant data, computed at compile time.
struct SparseIdctTable {
  std::int16_t row[64][64];
};
extern const SparseIdctTable sparse_idct_table;
