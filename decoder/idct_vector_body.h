// The inverse DCT of decoder/idct.cpp with vectors, eight rows or columns
// at a time: the body shared by decoder/idct_sse2.cpp (SSE2) and
// decoder/idct_avx2.cpp (built for AVX2, where the processor has it: the
// passes in 256-bit registers, the three-operand forms of the rest). The
// includer includes the intrinsics and <cstdint> first, and includes this
// inside an unnamed namespace; this file includes nothing, so nothing of it
// is shared between the two.
//
// The arithmetic is the same integer transform: every intermediate is an
// exact sum of 13-bit constants times 16-bit inputs, so regrouping the
// products (pmaddwd over pairs of inputs, with the constant pairs summed
// beforehand) changes no bit of the result. The row results fit 16 bits
// (below 30609 in magnitude for inputs within -2048..2047), so the passes
// exchange 16-bit values; the column results are 16 bits as well.
// The register types as template arguments lose their may_alias attribute,
// which nothing here needs (no pointer to the registers is formed).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

// The 32-bit operations of the transform for 128-bit registers and, where
// the includer is built for AVX2, for 256-bit ones (two sets of four lanes).
inline __m128i madd(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }
inline __m128i add32(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i sub32(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
template <typename V>
V splat32(int v);
template <>
inline __m128i splat32<__m128i>(int v) { return _mm_set1_epi32(v); }
#if defined(__AVX2__)
inline __m256i madd(__m256i a, __m256i b) { return _mm256_madd_epi16(a, b); }
inline __m256i add32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i sub32(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
template <>
inline __m256i splat32<__m256i>(int v) { return _mm256_set1_epi32(v); }
#endif

// Pairs of constants for pmaddwd: (a for the first input, b for the second).
template <typename V>
inline V pair(int a, int b) {
  return splat32<V>(static_cast<int>((static_cast<unsigned>(b) << 16) |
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

// Four lanes (in each 128-bit half) of the 8-point transform, inputs as
// interleaved pairs (x0,x4), (x2,x6), (x1,x3), (x5,x7); outputs y0..y7 as
// 32-bit sums before the final shift (rounding term included).
template <typename V>
struct Half {
  V y[8];
};
template <typename V>
inline Half<V> half_pass(V p04, V p26, V p13, V p57, V round) {
  // Even part: tmp0/tmp1 = (x0 +- x4) * 8192; tmp3 = x2 * (4433 + 6270) +
  // x6 * 4433; tmp2 = x2 * 4433 + x6 * (4433 - 15137).
  V tmp0 = add32(madd(p04, pair<V>(8192, 8192)), round);
  V tmp1 = add32(madd(p04, pair<V>(8192, -8192)), round);
  V tmp3 = madd(p26, pair<V>(10703, 4433));
  V tmp2 = madd(p26, pair<V>(4433, -10704));
  V tmp10 = add32(tmp0, tmp3), tmp13 = sub32(tmp0, tmp3);
  V tmp11 = add32(tmp1, tmp2), tmp12 = sub32(tmp1, tmp2);
  // Odd part, each output's four products with the shared 9633 * (x1 + x3 +
  // x5 + x7) and the pair terms folded into one constant per input.
  V o3 = add32(madd(p13, pair<V>(11363, 9633)), madd(p57, pair<V>(6437, 2260)));
  V o2 = add32(madd(p13, pair<V>(9633, -2259)), madd(p57, pair<V>(-11362, -6436)));
  V o1 = add32(madd(p13, pair<V>(6437, -11362)), madd(p57, pair<V>(2261, 9633)));
  V o0 = add32(madd(p13, pair<V>(2260, -6436)), madd(p57, pair<V>(9633, -11363)));
  Half<V> h;
  h.y[0] = add32(tmp10, o3);
  h.y[7] = sub32(tmp10, o3);
  h.y[1] = add32(tmp11, o2);
  h.y[6] = sub32(tmp11, o2);
  h.y[2] = add32(tmp12, o1);
  h.y[5] = sub32(tmp12, o1);
  h.y[3] = add32(tmp13, o0);
  h.y[4] = sub32(tmp13, o0);
  return h;
}

// The 8-point transform down the registers: lane j of x[0..7] is one
// sequence of eight inputs; results (>> Shift, 16 bits) replace them. The
// lanes 0..3 and 4..7 go through half_pass side by side: in two 128-bit
// passes, or (AVX2) in one 256-bit pass with lanes 4..7 in the upper half.
template <int Shift>
inline void pass(__m128i x[8]) {
#if defined(__AVX2__)
  const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
  auto both = [](__m128i a, __m128i b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(a, b)),
                                   _mm_unpackhi_epi16(a, b), 1);
  };
  Half<__m256i> h = half_pass(both(x[0], x[4]), both(x[2], x[6]), both(x[1], x[3]),
                              both(x[5], x[7]), round);
  for (int k = 0; k < 8; ++k) {
    const __m256i y = _mm256_srai_epi32(h.y[k], Shift);
    x[k] = _mm_packs_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
  }
#else
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  Half<__m128i> lo = half_pass(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[2], x[6]),
                               _mm_unpacklo_epi16(x[1], x[3]), _mm_unpacklo_epi16(x[5], x[7]),
                               round);
  Half<__m128i> hi = half_pass(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[2], x[6]),
                               _mm_unpackhi_epi16(x[1], x[3]), _mm_unpackhi_epi16(x[5], x[7]),
                               round);
  for (int k = 0; k < 8; ++k)
    x[k] = _mm_packs_epi32(_mm_srai_epi32(lo.y[k], Shift), _mm_srai_epi32(hi.y[k], Shift));
#endif
}

// out <- the transform of in; when they are distinct blocks, in is left all
// zero.
inline void transform_block(std::int16_t* in, std::int16_t* out) {
  __m128i r[8];
  for (int k = 0; k < 8; ++k) r[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 8 * k));
  // Rows: transposed, each lane holds one row; one fraction bit kept.
  transpose(r);
  pass<12>(r);
  // Columns: transposed back, each lane one column; the / 8 is in the shift.
  transpose(r);
  pass<17>(r);
  if (in != out) {
    // Eight stores written out: as a loop the compiler makes a memset of
    // it, a string instruction far slower than the stores for 128 bytes.
    __m128i* z = reinterpret_cast<__m128i*>(in);
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(z + 0, zero);
    _mm_store_si128(z + 1, zero);
    _mm_store_si128(z + 2, zero);
    _mm_store_si128(z + 3, zero);
    _mm_store_si128(z + 4, zero);
    _mm_store_si128(z + 5, zero);
    _mm_store_si128(z + 6, zero);
    _mm_store_si128(z + 7, zero);
  }
  for (int k = 0; k < 8; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * k), r[k]);
}

#pragma GCC diagnostic pop
