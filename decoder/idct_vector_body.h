// The inverse DCT of decoder/idct.cpp with 128-bit vectors, eight rows or
// columns at a time: the body shared by decoder/idct_sse2.cpp (SSE2) and
// decoder/idct_avx2.cpp (the same instructions in their three-operand AVX
// form, where the processor has AVX2). The includer includes the intrinsics
// and <cstdint> first, and includes this inside an unnamed namespace; this
// file includes nothing, so nothing of it is shared between the two.
//
// The arithmetic is the same integer transform: every intermediate is an
// exact sum of 13-bit constants times 16-bit inputs, so regrouping the
// products (pmaddwd over pairs of inputs, with the constant pairs summed
// beforehand) changes no bit of the result. The row results fit 16 bits
// (below 30609 in magnitude for inputs within -2048..2047), so the passes
// exchange 16-bit values; the column results are 16 bits as well.
// Pairs of constants for pmaddwd: (a for the first input, b for the second).
inline __m128i pair(int a, int b) {
  return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(b) << 16) |
                                         (static_cast<unsigned>(a) & 0xffff)));
}

inline void transpose(__m128i r[8]) {
  __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Four lanes of the 8-point transform, inputs as interleaved pairs
// (x0,x4), (x2,x6), (x1,x3), (x5,x7); outputs y0..y7 as 32-bit sums before
// the final shift (rounding term included).
struct Half {
  __m128i y[8];
};
inline Half half_pass(__m128i p04, __m128i p26, __m128i p13, __m128i p57, __m128i round) {
  // Even part: tmp0/tmp1 = (x0 +- x4) * 8192; tmp3 = x2 * (4433 + 6270) +
  // x6 * 4433; tmp2 = x2 * 4433 + x6 * (4433 - 15137).
  __m128i tmp0 = _mm_add_epi32(_mm_madd_epi16(p04, pair(8192, 8192)), round);
  __m128i tmp1 = _mm_add_epi32(_mm_madd_epi16(p04, pair(8192, -8192)), round);
  __m128i tmp3 = _mm_madd_epi16(p26, pair(10703, 4433));
  __m128i tmp2 = _mm_madd_epi16(p26, pair(4433, -10704));
  __m128i tmp10 = _mm_add_epi32(tmp0, tmp3), tmp13 = _mm_sub_epi32(tmp0, tmp3);
  __m128i tmp11 = _mm_add_epi32(tmp1, tmp2), tmp12 = _mm_sub_epi32(tmp1, tmp2);
  // Odd part, each output's four products with the shared 9633 * (x1 + x3 +
  // x5 + x7) and the pair terms folded into one constant per input.
  __m128i o3 = _mm_add_epi32(_mm_madd_epi16(p13, pair(11363, 9633)),
                             _mm_madd_epi16(p57, pair(6437, 2260)));
  __m128i o2 = _mm_add_epi32(_mm_madd_epi16(p13, pair(9633, -2259)),
                             _mm_madd_epi16(p57, pair(-11362, -6436)));
  __m128i o1 = _mm_add_epi32(_mm_madd_epi16(p13, pair(6437, -11362)),
                             _mm_madd_epi16(p57, pair(2261, 9633)));
  __m128i o0 = _mm_add_epi32(_mm_madd_epi16(p13, pair(2260, -6436)),
                             _mm_madd_epi16(p57, pair(9633, -11363)));
  Half h;
  h.y[0] = _mm_add_epi32(tmp10, o3);
  h.y[7] = _mm_sub_epi32(tmp10, o3);
  h.y[1] = _mm_add_epi32(tmp11, o2);
  h.y[6] = _mm_sub_epi32(tmp11, o2);
  h.y[2] = _mm_add_epi32(tmp12, o1);
  h.y[5] = _mm_sub_epi32(tmp12, o1);
  h.y[3] = _mm_add_epi32(tmp13, o0);
  h.y[4] = _mm_sub_epi32(tmp13, o0);
  return h;
}

// The 8-point transform down the registers: lane j of x[0..7] is one
// sequence of eight inputs; results (>> Shift, 16 bits) replace them.
template <int Shift>
inline void pass(__m128i x[8]) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  Half lo = half_pass(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[2], x[6]),
                      _mm_unpacklo_epi16(x[1], x[3]), _mm_unpacklo_epi16(x[5], x[7]), round);
  Half hi = half_pass(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[2], x[6]),
                      _mm_unpackhi_epi16(x[1], x[3]), _mm_unpackhi_epi16(x[5], x[7]), round);
  for (int k = 0; k < 8; ++k)
    x[k] = _mm_packs_epi32(_mm_srai_epi32(lo.y[k], Shift), _mm_srai_epi32(hi.y[k], Shift));
}

// out <- the transform of in; when they are distinct blocks, in is left all
// zero.
inline void transform_block(std::int16_t* in, std::int16_t* out) {
  __m128i r[8];
  for (int k = 0; k < 8; ++k) r[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 8 * k));
  if (in != out)
    for (int k = 0; k < 8; ++k)
      _mm_store_si128(reinterpret_cast<__m128i*>(in + 8 * k), _mm_setzero_si128());
  // Rows: transposed, each lane holds one row; one fraction bit kept.
  transpose(r);
  pass<12>(r);
  // Columns: transposed back, each lane one column; the / 8 is in the shift.
  transpose(r);
  pass<17>(r);
  for (int k = 0; k < 8; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * k), r[k]);
}
