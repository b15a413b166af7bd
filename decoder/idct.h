// The integer inverse DCT of the block decoder: a separable 8x8 transform
// (the Loeffler-Ligtenberg-Moschytz factorisation, 13-bit fixed-point
// constants, one fraction bit kept between the row and the column pass) and
// the sparse shortcut for blocks with a single non-zero coefficient.
//
// Inputs are dequantised coefficients, row-major (row = vertical frequency),
// each within -2048..2047 (the block decoder saturates them, ISO/IEC 11172-2
// 2.4.4); outputs replace them in place: samples of an intra block or
// differences of a predicted block. Called by decode_block
// (decoder/block.cpp).
#pragma once

#include <cstdint>

// Full transform in place.
void inverse_dct(std::int16_t* block);

// Full transform of `in` into `out` (distinct blocks, 16-byte aligned);
// `in` is left all zero.
void inverse_dct_into(std::int16_t* in, std::int16_t* out);

// Transform of a block whose only non-zero coefficient is at position p:
// p = 0 a constant fill with the rounded DC / 8, else row p of the sparse
// table scaled by the coefficient.
void sparse_inverse_dct(std::int16_t* block, int p);

// Row p: inverse_dct of a block holding only 2048 at position p.
constexpr int SPARSE_UNIT = 2048;
constexpr int SPARSE_SHIFT = 11;
// Constant data, computed at compile time.
struct SparseIdctTable {
  std::int16_t row[64][64];
};
extern const SparseIdctTable sparse_idct_table;
