// Block decoding (see decoder/block.h).
#include "decoder/block.h"

#include <cstring>

#include "decoder/bit_buffer.h"
#include "decoder/idct.h"
#include "decoder/stream.h"
#include "decoder/vector_code.h"
#include "decoder/vlc_tables.h"

#if VECTOR_CODE_SSE2
#include <emmintrin.h>
#endif

namespace {

constexpr int DC_PREDICTOR_RESET = 1024;  // level 128 in units of 1/8
constexpr int COEFF_MIN = -2048;
constexpr int COEFF_MAX = 2047;

inline int saturate(int v) { return v < COEFF_MIN ? COEFF_MIN : v > COEFF_MAX ? COEFF_MAX : v; }

// The block's own view of the bit cursor, kept in registers while the block
// is read: the next 32..63 bits left-aligned in a 64-bit word, topped up by
// one 32-bit word whenever fewer than 32 remain, so a peek is a shift and a
// skip a shift and a (rarely taken) load. After ensure_words the whole
// block (at most 59 words with the words loaded ahead) lies inside the
// buffer and its slack, so reads need no checks; commit() hands the
// position back.
struct BlockBits {
  const std::uint32_t* start;  // word of the bit cursor at load()
  const std::uint32_t* next;   // next word to load
  std::uint64_t bits;          // unread bits, left-aligned
  int count;                   // valid bits in `bits`: 32..63 between reads
  // The next 32 bits.
  std::uint32_t peek32() const { return static_cast<std::uint32_t>(bits >> 32); }
  void skip(int n) {  // 0 <= n <= 32
    bits <<= n;
    count -= n;
    if (count < 32) {
      bits |= static_cast<std::uint64_t>(*next++) << (32 - count);
      count += 32;
    }
  }
  static BlockBits load() {
    const std::uint32_t* w = bit_cursor.word_ptr;
    const int offset = bit_cursor.bit_offset;
    std::uint64_t v = (static_cast<std::uint64_t>(w[0]) << 32) | w[1];
    return {w, w + 2, v << offset, 64 - offset};
  }
  void commit() const {
    const int pos = static_cast<int>(next - start) * 32 - count;
    const int words = pos >> 5;
    bit_cursor.word_ptr += words;
    bit_cursor.words_left -= words;
    bit_cursor.bit_offset = pos & 31;
    bit_cursor.cur_bits = *bit_cursor.word_ptr << bit_cursor.bit_offset;
  }
};

// What read_coefficient found.
enum CoeffRead { CR_COEFFICIENT, CR_ZERO_LEVEL, CR_END_OF_BLOCK, CR_INVALID };

// One coefficient code at the cursor, consumed (Tables B.5c to B.5g): the
// scan index k advanced by run + 1, the level as its magnitude a and a sign
// mask s (0 or -1), so that the dequantisation below needs no branch on the
// sign. The common codes take one table read and one test: the table's
// end-of-block, escape and invalid markers push k past 63 like a damaged
// run does, and are told apart only then. CR_ZERO_LEVEL: an escaped level
// of 0 (forbidden by the standard), which stores nothing.
template <bool First>
inline CoeffRead read_coefficient(BlockBits& in, int& k, int& a, int& s) {
  const std::uint32_t e = coeff_signed_lookup<First>(in.peek32());
  in.skip(static_cast<int>(coeff_signed_bits(e)));
  k += coeff_signed_run1(e);
  a = coeff_signed_magnitude(e);
  s = coeff_signed_sign(e);
  if (k <= 63) [[likely]]
    return CR_COEFFICIENT;
  const int marker = coeff_signed_run1(e);
  if (marker == COEFF_SIGNED_END_OF_BLOCK) return CR_END_OF_BLOCK;
  if (marker != COEFF_SIGNED_ESCAPE) return CR_INVALID;  // invalid code, run past 63
  k -= COEFF_SIGNED_ESCAPE;
  // Escape: 6 bits of run, then an 8-bit level, or 0x00/0x80 and 8 more bits
  // for levels of magnitude 128 and above (Table B.5g).
  const std::uint32_t bits = in.peek32();
  const int run = static_cast<int>(bits >> 26);
  const int l8 = (bits >> 18) & 255;
  int level;
  if (l8 == 0) {
    level = (bits >> 10) & 255;
    in.skip(22);
  } else if (l8 == 128) {
    level = static_cast<int>((bits >> 10) & 255) - 256;
    in.skip(22);
  } else {
    level = static_cast<std::int8_t>(l8);
    in.skip(14);
  }
  k += run + 1;
  if (k > 63) return CR_INVALID;
  s = level >> 31;
  a = (level ^ s) - s;
  return a != 0 ? CR_COEFFICIENT : CR_ZERO_LEVEL;
}

// The dequantisation of 2.4.4, from the level's magnitude a > 0 and sign
// mask s, without a branch on the sign:
//   intra      v = (level * q * m) >> 3,
//   non-intra  v = ((2 * level + sign(level)) * q * m) >> 4,
// each with an arithmetic shift (which rounds a negative value away from
// zero: -ceil(X / 2^n) for the magnitude's product X), an odd v moved one
// step toward zero, and the result saturated to -2048..2047. So the
// magnitude is ceil or floor of X / 2^n as the sign says, made even, at most
// 2047 + (1 for a negative value), and the sign is applied last.
template <bool Intra>
inline int dequantise(int a, int s, int q, int m) {
  int v;
  if constexpr (Intra)
    v = ((a * q * m) + (7 & s)) >> 3;
  else
    v = (((2 * a + 1) * q * m) + (15 & s)) >> 4;
  v &= ~1;
  if (v > COEFF_MAX) [[unlikely]]
    v = COEFF_MAX - s;  // 2047, or 2048 for a negative value
  return (v ^ s) - s;
}

// The DC differential of an intra block (Tables B.5a/B.5b and 2.4.3.7).
inline bool read_dc_differential(BlockBits& in, int i, int& d) {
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

// The block decoder's state (per block): the coefficients as read, at
// their row-major places, before the transform. Kept all zero between
// blocks (the transform that reads them clears them, a damaged block clears
// them), so that reading a block writes only its coded coefficients.
alignas(16) std::int16_t parsed[64];

inline void clear_block(std::int16_t* b) {
#if VECTOR_CODE_SSE2
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 8) _mm_store_si128(reinterpret_cast<__m128i*>(b + k), zero);
#else
  std::memset(b, 0, 64 * sizeof *b);
#endif
}

// What a block stored: values (the intra DC included), how many of them
// are 0, and the place of the last one.
struct Stored {
  int values = 0;
  int zeros = 0;
  int last = 0;
  void add(int p, int v) {
    ++values;
    last = p;
    if (v == 0) [[unlikely]]
      ++zeros;
  }
};

// The AC coefficients after the first (the intra DC or the first non-intra
// coefficient at scan index k), up to the end of block: stored dequantised
// at their row-major places when Keep. False for a damaged block (an
// invalid code, a run past 63).
template <bool Keep, bool Intra>
inline bool read_ac(BlockBits& in, int k, int q, const std::uint8_t* matrix, std::int16_t* co,
                    Stored& stored) {
  for (;;) {
    int a, sign;
    const CoeffRead got = read_coefficient<false>(in, k, a, sign);
    if (got != CR_COEFFICIENT) [[unlikely]] {
      if (got == CR_ZERO_LEVEL) continue;
      return got == CR_END_OF_BLOCK;
    }
    if constexpr (Keep) {
      const int p = zigzag_row_major[k];
      const int v = dequantise<Intra>(a, sign, q, matrix[p]);
      co[p] = static_cast<std::int16_t>(v);
      stored.add(p, v);
    }
  }
}

// Keep = true: decode_block; false: skip_block. Reads the block into
// `parsed`.
template <bool Keep>
bool read_coefficients(DecoderStream* s, int i, BlockBits& in, Stored& stored) {
  std::int16_t* co = parsed;
  const bool dc_only = s->picture_type == D_TYPE;
  const int q = s->quant_scale;
  if (s->mb_intra != 0) {
    int d;
    if (!read_dc_differential(in, i, d)) return false;
    if constexpr (Keep) {
      std::int16_t* pred = i < 4 ? &s->dc_pred_y : i == 4 ? &s->dc_pred_cb : &s->dc_pred_cr;
      // Block 0 and the chrominance blocks restart from level 128 unless the
      // previous macroblock was intra; blocks 1..3 continue from block 0.
      if ((i == 0 || i >= 4) && s->mb_address - s->past_intra_address >= 2)
        *pred = static_cast<std::int16_t>(DC_PREDICTOR_RESET + 8 * d);
      else
        *pred = static_cast<std::int16_t>(*pred + 8 * d);
      co[0] = static_cast<std::int16_t>(saturate(*pred));
      stored.add(0, co[0]);
    }
    return dc_only || read_ac<Keep, true>(in, 0, q, s->intra_matrix, co, stored);
  }
  int k = -1, a, sign;
  CoeffRead got = read_coefficient<true>(in, k, a, sign);
  if (got == CR_END_OF_BLOCK || got == CR_INVALID) return false;
  if constexpr (Keep) {
    if (got == CR_COEFFICIENT) {
      const int p = zigzag_row_major[k];
      const int v = dequantise<false>(a, sign, q, s->non_intra_matrix[p]);
      co[p] = static_cast<std::int16_t>(v);
      stored.add(p, v);
    }
  }
  return dc_only || read_ac<Keep, false>(in, k, q, s->non_intra_matrix, co, stored);
}

template <bool Keep>
int read_block(DecoderStream* s, int i, BlockBits& in) {
  Stored stored;
  if (!read_coefficients<Keep>(s, i, in, stored)) {
    if constexpr (Keep) clear_block(parsed);
    return BLOCK_DAMAGED;
  }
  if constexpr (Keep) {
    std::int16_t* co = s->coefficients;
    int nonzero = stored.values - stored.zeros;
    int last = stored.last;
    if (stored.zeros != 0 && nonzero == 1)  // rare: find the one non-zero value
      for (int p = 0; p < 64; ++p)
        if (parsed[p] != 0) last = p;
    if (nonzero == 1) {
      // The one non-zero value is all the sparse transform reads.
      co[last] = parsed[last];
      parsed[last] = 0;
      sparse_inverse_dct(co, last);
    } else if (nonzero > 1) {
      inverse_dct_into(parsed, co);
    } else {
      // No non-zero value: the block is zero (values stored as 0 included).
      clear_block(parsed);
      clear_block(co);
    }
  }
  return BLOCK_OK;
}

template <bool Keep>
int read_block(DecoderStream* s, int i) {
  ensure_words(BLOCK_WORDS);
  BlockBits in = BlockBits::load();
  int r = read_block<Keep>(s, i, in);
  in.commit();
  return r;
}

}  // namespace

int decode_block(DecoderStream* stream, int i) { return read_block<true>(stream, i); }
int skip_block(DecoderStream* stream, int i) { return read_block<false>(stream, i); }
