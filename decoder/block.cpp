// Block decoding (see decoder/block.h).
#include "decoder/block.h"

#include <cstring>

#include "decoder/arithmetic.h"
#include "decoder/bit_buffer.h"
#include "decoder/idct.h"
#include "decoder/stream.h"
#include "cpu/vector_code.h"
#include "decoder/vlc_tables.h"

#if VECTOR_CODE_SSE2
#include <emmintrin.h>
#endif

namespace {

constexpr int DC_PREDICTOR_RESET = 1024;  // level 128 in units of 1/8
constexpr int COEFF_MIN = -2048;
constexpr int COEFF_MAX = 2047;

inline int saturate(int v) { return v < COEFF_MIN ? COEFF_MIN : v > COEFF_MAX ? COEFF_MAX : v; }

// What read_coefficient found.
enum CoeffRead { CR_COEFFICIENT, CR_ESCAPED, CR_ZERO_LEVEL, CR_END_OF_BLOCK, CR_INVALID };

// The codes that end read_coefficient's one test (the scan index past 63):
// a code of 10 to 16 bits, an escape, the end of block, an invalid code or a
// run past 63. `marker` is the 9-bit table's run field, already added to k.
template <bool NonIntra>
inline CoeffRead read_rare_coefficient(RegisterBits& in, int& k, int& level, int marker) {
  if (marker == COEFF_SIGNED_LONG) {
    // The marker consumed nothing, so the head is where it was: read again
    // here rather than kept in a register through the common path.
    k -= COEFF_SIGNED_LONG;
    const std::uint32_t e = coeff_signed_long(in.peek32());
    in.skip(static_cast<int>(coeff_signed_bits(e)));
    k += coeff_signed_run1(e);
    level = coeff_signed_level(e);
    if constexpr (NonIntra) level = 2 * level + ((level >> 31) | 1);
    return k <= 63 ? CR_COEFFICIENT : CR_INVALID;  // invalid code, run past 63
  }
  if (marker == COEFF_SIGNED_END_OF_BLOCK) {
    k -= COEFF_SIGNED_END_OF_BLOCK;  // k stays at the last coefficient
    return CR_END_OF_BLOCK;
  }
  if (marker != COEFF_SIGNED_ESCAPE) return CR_INVALID;  // invalid code, run past 63
  k -= COEFF_SIGNED_ESCAPE;
  // Escape: 6 bits of run, then an 8-bit level, or 0x00/0x80 and 8 more bits
  // for levels of magnitude 128 and above (Table B.5g).
  const std::uint32_t bits = in.peek32();
  const int run = static_cast<int>(bits >> 26);
  const int l8 = (bits >> 18) & 255;
  int escaped;
  if (l8 == 0) {
    escaped = (bits >> 10) & 255;
    in.skip(22);
  } else if (l8 == 128) {
    escaped = static_cast<int>((bits >> 10) & 255) - 256;
    in.skip(22);
  } else {
    escaped = static_cast<std::int8_t>(l8);
    in.skip(14);
  }
  k += run + 1;
  if (k > 63) return CR_INVALID;
  if (escaped == 0) return CR_ZERO_LEVEL;
  level = NonIntra ? coeff_non_intra_level(escaped) : escaped;
  return CR_ESCAPED;
}

// One coefficient code at the cursor, consumed (Tables B.5c to B.5g): the
// scan index k advanced by run + 1, and the level in Form's form (the level
// in intra blocks, 2 x level + sign(level) in non-intra ones), which the
// dequantisation below multiplies without a branch on the sign. The common
// codes take one table read and one test: the 9-bit table's end-of-block,
// escape, invalid and long-code markers push k past 63 like a damaged run
// does, and are told apart only then. At the end of block k is the scan
// index of the last coefficient. CR_ESCAPED: a level from an escape (any
// magnitude up to 256); CR_ZERO_LEVEL: an escaped level of 0 (forbidden by
// the standard), which stores nothing.
template <CoeffForm Form>
inline CoeffRead read_coefficient(RegisterBits& in, int& k, int& level) {
  const std::uint32_t e = coeff_signed_short<Form>(in.peek32());
  in.skip(static_cast<int>(coeff_signed_bits(e)));
  k += coeff_signed_run1(e);
  level = coeff_signed_level(e);
  if (k <= 63) [[likely]]
    return CR_COEFFICIENT;
  return read_rare_coefficient<Form != CF_NEXT_INTRA>(in, k, level, coeff_signed_run1(e));
}

// The dequantisation of 2.4.4, from the level in its block's form (L = level
// or 2 x level + sign(level)) and qm = quantiser scale x matrix entry.
// Standard arithmetic (ISO/IEC 11172-2 2.4.4.1, 2.4.4.2):
//   intra      v = (2 * level * qm) / 16 = (L * qm) / 8,
//   non-intra  v = ((2 * level + sign(level)) * qm) / 16 = (L * qm) / 16,
// truncated toward zero; an even v other than 0 is then moved one step
// toward zero (made odd), and the result saturated to -2048..2047.
// Approximate arithmetic: the same with an arithmetic shift, which rounds a
// negative value away from zero (-ceil(X / 2^n) for the magnitude's product
// X), and an odd v moved one step toward zero (made even) instead.
// Saturate false: the caller knows that v stays within 2047 and is not 0.
template <int Arithmetic, bool Intra, bool Saturate = true>
inline int dequantise(int level, int qm) {
  constexpr int SHIFT = Intra ? 3 : 4;
  const int product = level * qm;
  int v;
  if constexpr (Arithmetic == ARITHMETIC_STANDARD) {
    if constexpr (Saturate) {
      v = (product + ((product >> 31) & ((1 << SHIFT) - 1))) >> SHIFT;  // toward zero
      // Even and not 0: one step toward zero. With n = v >> 31 (-1 for a
      // negative v), ((v - 1 - n) & ~1) + 1 is v - 1 for an even positive
      // v, v + 1 for an even negative one, v for an odd one.
      if (v != 0) v = ((v - 1 - (v >> 31)) & ~1) + 1;
    } else {
      // v is not 0: both steps in one. A positive product X gives
      // ((X >> n) - 1) | 1 = (((X - 2^n) >> n) & ~1) + 1; a negative one
      // the negation of that for -X, which is (((X + 2^n - 1) >> n) & ~1)
      // + 1 (the arithmetic shift of a complement is the complement of the
      // shift).
      const int offset = ((product >> 31) & ((2 << SHIFT) - 1)) - (1 << SHIFT);
      v = (((product + offset) >> SHIFT) & ~1) + 1;
    }
  } else {
    v = product >> SHIFT;
    v = (v - (v >> 31)) & ~1;  // negative: (v + 1) & ~1 moves an odd v up
  }
  if constexpr (Saturate) {
    if (v > COEFF_MAX) [[unlikely]]
      v = COEFF_MAX;
    if (v < COEFF_MIN) [[unlikely]]
      v = COEFF_MIN;
  }
  return v;
}

// The largest level magnitude of the coefficient tables (run 0, level 40);
// larger ones come only from escapes.
constexpr int TABLE_LEVEL_MAX = 40;

inline bool same_matrix(const std::uint8_t* a, const std::uint8_t* b) {
#if VECTOR_CODE_SSE2
  __m128i eq = _mm_set1_epi8(-1);
  for (int k = 0; k < 64; k += 16)
    eq = _mm_and_si128(eq, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k))));
  return _mm_movemask_epi8(eq) == 0xffff;
#else
  return std::memcmp(a, b, 64) == 0;
#endif
}

template <int Arithmetic, bool Intra>
[[gnu::noinline]] void make_scaled_matrix(ScaledMatrix& m, const std::uint8_t* matrix, int q) {
  std::memcpy(m.matrix, matrix, 64);
  m.q = q;
  m.arithmetic = Arithmetic;
  m.made = true;
  int low = 1 << 30, high = 0;
  for (int k = 0; k < 64; ++k) {
    const int p = zigzag_row_major[k];
    const int qm = q * matrix[p];
    m.qm[k] = qm;
    m.place[k] = static_cast<std::uint8_t>(p);
    if (Intra && k == 0) continue;  // the intra DC does not take the matrix
    low = qm < low ? qm : low;
    high = qm > high ? qm : high;
  }
  if constexpr (Arithmetic == ARITHMETIC_STANDARD) {
    // Zero: intra a * qm / 8 < 1 needs a * qm < 8, non-intra (2a + 1) * qm
    // / 16 < 1 needs 3 * qm < 16. Saturation: the largest table level
    // reaching 2048.
    if (Intra)
      m.exact = low >= 8 && TABLE_LEVEL_MAX * high < (COEFF_MAX + 1) << 3;
    else
      m.exact = low >= 6 && (2 * TABLE_LEVEL_MAX + 1) * high < (COEFF_MAX + 1) << 4;
  } else {
    // Zero: intra (a * qm + 7) >> 3 < 2 needs a * qm < 9, non-intra
    // ((2a + 1) * qm + 15) >> 4 < 2 needs 3 * qm < 17. Saturation: the
    // largest table level with rounding reaching 2048.
    if (Intra)
      m.exact = low >= 16 && TABLE_LEVEL_MAX * high + 7 < (COEFF_MAX + 1) << 3;
    else
      m.exact = low >= 11 && (2 * TABLE_LEVEL_MAX + 1) * high + 15 < (COEFF_MAX + 1) << 4;
  }
}

// The DC differential of an intra block (Tables B.5a/B.5b and 2.4.3.7).
inline bool read_dc_differential(RegisterBits& in, int i, int& d) {
  std::uint32_t bits = in.peek32() >> 16;
  VlcEntry e = i < 4 ? dc_size_luma_table[bits >> (16 - DC_SIZE_LUMA_BITS)]
                     : dc_size_chroma_table[bits >> (16 - DC_SIZE_CHROMA_BITS)];
  if (e.length == 0) return false;
  int size = e.value;
  d = 0;
  if (size > 0) {
    d = static_cast<int>((bits >> (16 - e.length - size)) & ((1u << size) - 1));
    if ((d >> (size - 1)) == 0) d = d - (1 << size) + 1;
  }
  in.skip(e.length + size);
  return true;
}

template <int Arithmetic>
inline const ScaledMatrix& scaled_matrix(const DecoderStream* s, SliceState& sl, bool intra) {
  const std::uint8_t* matrix = intra ? s->intra_matrix : s->non_intra_matrix;
  ScaledMatrix& m = sl.scaled_matrices[intra];
  if (!m.made || m.q != sl.quant_scale || m.arithmetic != Arithmetic ||
      !same_matrix(m.matrix, matrix)) [[unlikely]] {
    if (intra)
      make_scaled_matrix<Arithmetic, true>(m, matrix, sl.quant_scale);
    else
      make_scaled_matrix<Arithmetic, false>(m, matrix, sl.quant_scale);
  }
  return m;
}

inline void clear_block(std::int16_t* b) {
#if VECTOR_CODE_SSE2
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 8) _mm_store_si128(reinterpret_cast<__m128i*>(b + k), zero);
#else
  std::memset(b, 0, 64 * sizeof *b);
#endif
}

// Stores the value of level at scan index k: its place and qm from the
// scaled matrix. A value of 0 (possible only where the matrix is not exact)
// makes the block irregular.
template <int Arithmetic, bool Intra, bool Exact>
[[gnu::always_inline]] inline void put(int k, int level, const ScaledMatrix& m, std::int16_t* co,
                                       bool& irregular) {
  const int v = dequantise<Arithmetic, Intra, !Exact>(level, m.qm[k]);
  co[m.place[k]] = static_cast<std::int16_t>(v);
  if constexpr (!Exact) {
    if (v == 0) [[unlikely]]
      irregular = true;
  }
}

// The AC coefficients after the first value (the intra DC or the first
// non-intra coefficient at scan index k), up to the end of block: stored
// dequantised at their row-major places when Keep; k ends at the scan index
// of the last one. `irregular` is set where a value of 0 was stored or an
// escape of level 0 advanced k (so that k alone no longer tells how many
// values the block holds). False for a damaged block (an invalid code, a
// run past 63).
template <int Arithmetic, bool Keep, bool Intra, bool Exact>
[[gnu::always_inline]] inline bool read_ac(RegisterBits& in, int& k, const ScaledMatrix* m,
                                           std::int16_t* co, bool& irregular) {
  for (;;) {
    int level;
    const CoeffRead got =
        read_coefficient<Intra ? CF_NEXT_INTRA : CF_NEXT_NON_INTRA>(in, k, level);
    if (got != CR_COEFFICIENT) [[unlikely]] {
      if (got == CR_ZERO_LEVEL) {
        irregular = true;
        continue;
      }
      if (got != CR_ESCAPED) return got == CR_END_OF_BLOCK;
      if constexpr (Keep) put<Arithmetic, Intra, false>(k, level, *m, co, irregular);
      continue;
    }
    if constexpr (Keep) put<Arithmetic, Intra, Exact>(k, level, *m, co, irregular);
  }
}

template <int Arithmetic, bool Keep, bool Intra>
[[gnu::always_inline]] inline bool read_ac(RegisterBits& in, int& k, const ScaledMatrix& m,
                                           std::int16_t* co, bool& irregular) {
  if (m.exact) return read_ac<Arithmetic, Keep, Intra, true>(in, k, &m, co, irregular);
  return read_ac<Arithmetic, Keep, Intra, false>(in, k, &m, co, irregular);
}

// Keep = true: decode_block; false: skip_block. Reads the block into the
// slice state's `parsed`: `first` and `last` the scan indexes of its first
// and last values (first == last: one value, unless irregular).
template <int Arithmetic, bool Keep>
[[gnu::always_inline]] inline bool read_coefficients(const DecoderStream* s, SliceState& sl, int i,
                                                     RegisterBits& in, int& first, int& last,
                                                     bool& irregular) {
  std::int16_t* co = sl.parsed;
  const bool dc_only = s->picture_type == D_TYPE;
  first = last = 0;
  if (sl.mb_intra != 0) {
    int d;
    if (!read_dc_differential(in, i, d)) return false;
    if constexpr (Keep) {
      std::int16_t* pred = i < 4 ? &sl.dc_pred_y : i == 4 ? &sl.dc_pred_cb : &sl.dc_pred_cr;
      // Block 0 and the chrominance blocks restart from level 128 unless the
      // previous macroblock was intra; blocks 1..3 continue from block 0.
      if ((i == 0 || i >= 4) && sl.mb_address - sl.past_intra_address >= 2)
        *pred = static_cast<std::int16_t>(DC_PREDICTOR_RESET + 8 * d);
      else
        *pred = static_cast<std::int16_t>(*pred + 8 * d);
      co[0] = static_cast<std::int16_t>(saturate(*pred));
      if (co[0] == 0) irregular = true;
      return dc_only || read_ac<Arithmetic, true, true>(in, last,
                                                        scaled_matrix<Arithmetic>(s, sl, true), co,
                                                        irregular);
    }
    return dc_only || read_ac<Arithmetic, false, true, true>(in, last, nullptr, co, irregular);
  }
  int k = -1, level;
  const CoeffRead got = read_coefficient<CF_FIRST>(in, k, level);
  if (got == CR_END_OF_BLOCK || got == CR_INVALID) return false;
  first = last = k;
  if constexpr (Keep) {
    const ScaledMatrix& m = scaled_matrix<Arithmetic>(s, sl, false);
    if (got == CR_ZERO_LEVEL)
      irregular = true;
    else
      put<Arithmetic, false, false>(k, level, m, co, irregular);
    return dc_only || read_ac<Arithmetic, true, false>(in, last, m, co, irregular);
  }
  return dc_only || read_ac<Arithmetic, false, false, true>(in, last, nullptr, co, irregular);
}

// constant: where a DC-only block's one value goes instead of a transform
// (decode_block_or_constant), or nullptr.
template <int Arithmetic, bool Keep>
[[gnu::always_inline]] inline BlockResult read_block(const DecoderStream* s, SliceState& sl, int i,
                                                     RegisterBits& in, int* constant) {
  int first, last;
  bool irregular = false;
  if (!read_coefficients<Arithmetic, Keep>(s, sl, i, in, first, last, irregular)) {
    if constexpr (Keep) clear_block(sl.parsed);
    return BLOCK_DAMAGED;
  }
  if constexpr (Keep) {
    std::int16_t* co = sl.coefficients;
    // How many non-zero values (0, 1, or 2 for more) and the place of the
    // one when there is one.
    int nonzero = first == last ? 1 : 2;
    int place = zigzag_row_major[first];
    if (irregular) [[unlikely]] {
      nonzero = 0;
      for (int p = 0; p < 64; ++p)
        if (sl.parsed[p] != 0) {
          ++nonzero;
          place = p;
        }
    }
    if (nonzero == 1 && place == 0 && constant != nullptr) {
      // The value the DC-only transform fills the block with.
      const int v = sl.parsed[0];
      sl.parsed[0] = 0;
      *constant = dc_only_value<Arithmetic>(v);
      return BLOCK_CONSTANT;
    }
    if (nonzero == 1 && (Arithmetic == ARITHMETIC_APPROXIMATE || place == 0)) {
      // The one non-zero value is all the sparse transform reads.
      co[place] = sl.parsed[place];
      sl.parsed[place] = 0;
      transform_kernels[Arithmetic].sparse(co, place);
    } else if (nonzero >= 1) {
      transform_kernels[Arithmetic].full_into(sl.parsed, co);
    } else {
      // No non-zero value: the block is zero (values stored as 0 included).
      clear_block(sl.parsed);
      clear_block(co);
    }
  }
  return BLOCK_OK;
}

template <int Arithmetic, bool Keep>
BlockResult read_block(const DecoderStream* s, SliceState& sl, int i, int* constant) {
  ensure_words(BLOCK_WORDS);
  RegisterBits in = RegisterBits::load();
  const BlockResult r = read_block<Arithmetic, Keep>(s, sl, i, in, constant);
  in.commit();
  return r;
}

// The block readers of each arithmetic: decoding (decode_block with
// constant nullptr, decode_block_or_constant) and skipping.
using BlockReader = BlockResult (*)(const DecoderStream*, SliceState&, int, int*);
struct BlockReaders {
  BlockReader decode;
  BlockReader skip;
};
constexpr BlockReaders block_readers[ARITHMETIC_COUNT] = {
    {read_block<ARITHMETIC_STANDARD, true>, read_block<ARITHMETIC_STANDARD, false>},
    {read_block<ARITHMETIC_APPROXIMATE, true>, read_block<ARITHMETIC_APPROXIMATE, false>}};
static_assert(ARITHMETIC_STANDARD == 0 && ARITHMETIC_APPROXIMATE == 1 && ARITHMETIC_COUNT == 2);

}  // namespace

BlockResult decode_block(const DecoderStream* stream, SliceState& slice, int i) {
  return block_readers[decoder_arithmetic].decode(stream, slice, i, nullptr);
}
BlockResult decode_block_or_constant(const DecoderStream* stream, SliceState& slice, int i, int* value) {
  return block_readers[decoder_arithmetic].decode(stream, slice, i, value);
}
BlockResult skip_block(const DecoderStream* stream, SliceState& slice, int i) {
  return block_readers[decoder_arithmetic].skip(stream, slice, i, nullptr);
}
