// The inverse DCT of decoder/idct.cpp with vectors: the body shared by
// decoder/idct_sse2.cpp (SSE2) and decoder/idct_avx2.cpp (built for AVX2,
// where the processor has it). The includer includes the intrinsics and
// <cstdint> first, and includes this inside an unnamed namespace; this file
// includes nothing, so nothing of it is shared between the two.
//
// SSE2: both passes down the registers, eight rows or columns at a time,
// with a transpose before each. AVX2: the row pass along the rows, two rows
// to a 256-bit register, and the column pass down them, with no transpose.
//
// The arithmetic is the same integer transform: every intermediate is an
// exact sum of 13-bit constants times 16-bit inputs, so regrouping the
// products (pmaddwd over pairs of inputs, with the constant pairs summed
// beforehand) changes no bit of the result. The passes exchange 16-bit
// values: with one fraction bit the row results fit (below 30609 in
// magnitude for inputs within -2048..2047), with three they are saturated
// by the packs as the scalar code saturates them; the column results are 16
// bits as well. PassBits, the fraction bits kept between the passes, is a
// template argument of the transform.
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

// A pair of constants for pmaddwd: a for the first input, b for the second.
constexpr int pair_value(int a, int b) {
  return static_cast<int>((static_cast<unsigned>(b) << 16) | (static_cast<unsigned>(a) & 0xffff));
}
template <typename V>
inline V pair(int a, int b) {
  return splat32<V>(pair_value(a, b));
}

// The constant pairs of the 8-point transform, inputs taken as the pairs
// (x0,x4), (x2,x6), (x1,x5), (x3,x7). Even part: tmp0/tmp1 = (x0 +- x4) *
// 8192; tmp3 = x2 * (4433 + 6270) + x6 * 4433; tmp2 = x2 * 4433 + x6 *
// (4433 - 15137). Odd part: each output's four products with the shared
// 9633 * (x1 + x3 + x5 + x7) and the pair terms folded into one constant
// per input.
struct PairConstants {
  int a, b;
};
constexpr PairConstants TMP0_X04{8192, 8192}, TMP1_X04{8192, -8192};
constexpr PairConstants TMP3_X26{10703, 4433}, TMP2_X26{4433, -10704};
constexpr PairConstants O3_X15{11363, 6437}, O3_X37{9633, 2260};
constexpr PairConstants O2_X15{9633, -11362}, O2_X37{-2259, -6436};
constexpr PairConstants O1_X15{6437, 2261}, O1_X37{-11362, 9633};
constexpr PairConstants O0_X15{2260, 9633}, O0_X37{-6436, -11363};
template <typename V>
inline V pair(PairConstants c) {
  return pair<V>(c.a, c.b);
}

// Four lanes (in each 128-bit half) of the 8-point transform, inputs as
// interleaved pairs (x0,x4), (x2,x6), (x1,x5), (x3,x7); outputs y0..y7 as
// 32-bit sums before the final shift (rounding term included).
template <typename V>
struct Half {
  V y[8];
};
template <typename V>
inline Half<V> half_pass(V p04, V p26, V p15, V p37, V round) {
  V tmp0 = add32(madd(p04, pair<V>(TMP0_X04)), round);
  V tmp1 = add32(madd(p04, pair<V>(TMP1_X04)), round);
  V tmp3 = madd(p26, pair<V>(TMP3_X26));
  V tmp2 = madd(p26, pair<V>(TMP2_X26));
  V tmp10 = add32(tmp0, tmp3), tmp13 = sub32(tmp0, tmp3);
  V tmp11 = add32(tmp1, tmp2), tmp12 = sub32(tmp1, tmp2);
  V o3 = add32(madd(p15, pair<V>(O3_X15)), madd(p37, pair<V>(O3_X37)));
  V o2 = add32(madd(p15, pair<V>(O2_X15)), madd(p37, pair<V>(O2_X37)));
  V o1 = add32(madd(p15, pair<V>(O1_X15)), madd(p37, pair<V>(O1_X37)));
  V o0 = add32(madd(p15, pair<V>(O0_X15)), madd(p37, pair<V>(O0_X37)));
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

constexpr int APPROXIMATE_PASS_BITS = 1;
constexpr int STANDARD_PASS_BITS = 3;
constexpr int row_shift(int pass_bits) { return 13 - pass_bits; }
constexpr int column_shift(int pass_bits) { return 13 + pass_bits + 3; }  // also the / 8

// The input block all zero, in eight stores written out: as a loop the
// compiler makes a memset of it, a string instruction far slower than the
// stores for 128 bytes.
inline void clear_input(std::int16_t* in) {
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

#if defined(__AVX2__)

// Four pairs of constants, one per 32-bit lane, in both 128-bit halves.
inline __m256i lanes(PairConstants c0, PairConstants c1, PairConstants c2, PairConstants c3) {
  return _mm256_setr_epi32(pair_value(c0.a, c0.b), pair_value(c1.a, c1.b), pair_value(c2.a, c2.b),
                           pair_value(c3.a, c3.b), pair_value(c0.a, c0.b), pair_value(c1.a, c1.b),
                           pair_value(c2.a, c2.b), pair_value(c3.a, c3.b));
}
constexpr PairConstants negated(PairConstants c) { return {-c.a, -c.b}; }

// The row pass along the rows: each 128-bit half of `rows` holds one row,
// whose results (>> RowShift, 16 bits) replace it. The row's inputs are
// reordered into the four pairs, each pair is spread over the four 32-bit
// lanes and multiplied by the constants of one output per lane: E = (tmp10,
// tmp11, tmp12, tmp13) and O = (o3, o2, o1, o0), so that the outputs are
// E + O (y0..y3) and E - O (y7..y4, put back in order).
template <int RowShift>
inline __m256i row_pass(__m256i rows) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15,
                                         0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15);
  const __m256i p = _mm256_shuffle_epi8(rows, order);
  // tmp10 = tmp0 + tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2,
  // tmp13 = tmp0 - tmp3.
  const __m256i x04 = lanes(TMP0_X04, TMP1_X04, TMP1_X04, TMP0_X04);
  const __m256i x26 = lanes(TMP3_X26, TMP2_X26, negated(TMP2_X26), negated(TMP3_X26));
  const __m256i x15 = lanes(O3_X15, O2_X15, O1_X15, O0_X15);
  const __m256i x37 = lanes(O3_X37, O2_X37, O1_X37, O0_X37);
  const __m256i e = add32(add32(madd(_mm256_shuffle_epi32(p, 0x00), x04),
                                madd(_mm256_shuffle_epi32(p, 0x55), x26)),
                          _mm256_set1_epi32(1 << (RowShift - 1)));
  const __m256i o = add32(madd(_mm256_shuffle_epi32(p, 0xAA), x15),
                          madd(_mm256_shuffle_epi32(p, 0xFF), x37));
  const __m256i low = _mm256_srai_epi32(add32(e, o), RowShift);
  const __m256i high = _mm256_shuffle_epi32(_mm256_srai_epi32(sub32(e, o), RowShift), 0x1B);
  return _mm256_packs_epi32(low, high);
}

// The column pass down the rows t[0] = rows 0|1, t[1] = 2|3, t[2] = 4|5,
// t[3] = 6|7 (16 bits), into out: columns 0..3 in the lower halves of the
// pairs of inputs, 4..7 in the upper halves.
template <int ColumnShift>
inline void column_pass(const __m256i t[4], std::int16_t* out) {
  const __m256i a_low = _mm256_unpacklo_epi16(t[0], t[2]);   // (r0,r4) | (r1,r5), c0..3
  const __m256i a_high = _mm256_unpackhi_epi16(t[0], t[2]);  // the same, c4..7
  const __m256i b_low = _mm256_unpacklo_epi16(t[1], t[3]);   // (r2,r6) | (r3,r7), c0..3
  const __m256i b_high = _mm256_unpackhi_epi16(t[1], t[3]);
  Half<__m256i> h = half_pass(_mm256_permute2x128_si256(a_low, a_high, 0x20),
                              _mm256_permute2x128_si256(b_low, b_high, 0x20),
                              _mm256_permute2x128_si256(a_low, a_high, 0x31),
                              _mm256_permute2x128_si256(b_low, b_high, 0x31),
                              _mm256_set1_epi32(1 << (ColumnShift - 1)));
  for (int k = 0; k < 8; k += 2) {
    // Packed in each half: (row k, row k + 1) of columns 0..3, then 4..7.
    const __m256i two = _mm256_packs_epi32(_mm256_srai_epi32(h.y[k], ColumnShift),
                                           _mm256_srai_epi32(h.y[k + 1], ColumnShift));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k),
                        _mm256_permute4x64_epi64(two, 0xD8));
  }
}

// out <- the transform of in; when they are distinct blocks, in is left all
// zero.
template <int PassBits>
inline void transform_block(std::int16_t* in, std::int16_t* out) {
  __m256i t[4];
  for (int k = 0; k < 4; ++k)
    t[k] = row_pass<row_shift(PassBits)>(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * k)));
  if (in != out) clear_input(in);
  column_pass<column_shift(PassBits)>(t, out);
}

#else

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

// The 8-point transform down the registers: lane j of x[0..7] is one
// sequence of eight inputs; results (>> Shift, 16 bits) replace them, lanes
// 0..3 and 4..7 through half_pass side by side.
template <int Shift>
inline void pass(__m128i x[8]) {
  const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
  Half<__m128i> lo = half_pass(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[2], x[6]),
                               _mm_unpacklo_epi16(x[1], x[5]), _mm_unpacklo_epi16(x[3], x[7]),
                               round);
  Half<__m128i> hi = half_pass(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[2], x[6]),
                               _mm_unpackhi_epi16(x[1], x[5]), _mm_unpackhi_epi16(x[3], x[7]),
                               round);
  for (int k = 0; k < 8; ++k)
    x[k] = _mm_packs_epi32(_mm_srai_epi32(lo.y[k], Shift), _mm_srai_epi32(hi.y[k], Shift));
}

// out <- the transform of in; when they are distinct blocks, in is left all
// zero.
template <int PassBits>
inline void transform_block(std::int16_t* in, std::int16_t* out) {
  __m128i r[8];
  for (int k = 0; k < 8; ++k) r[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 8 * k));
  // Rows: transposed, each lane holds one row; one fraction bit kept.
  transpose(r);
  pass<row_shift(PassBits)>(r);
  // Columns: transposed back, each lane one column; the / 8 is in the shift.
  transpose(r);
  pass<column_shift(PassBits)>(r);
  if (in != out) clear_input(in);
  for (int k = 0; k < 8; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * k), r[k]);
}

#endif

#pragma GCC diagnostic pop
