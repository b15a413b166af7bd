// Block decoding (see decoder/block.h).
#include "decoder/block.h"

#include <cstring>

#include "decoder/bit_buffer.h"
#include "decoder/idct.h"
#include "decoder/stream.h"
#include "decoder/vlc_tables.h"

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
enum CoeffRead { CR_COEFFICIENT, CR_END_OF_BLOCK, CR_INVALID };

// One (run, level) pair from the code at the cursor, consumed. An escaped
// run may be any of 0..63, so the end of block is reported apart from it.
inline CoeffRead read_coefficient(BlockBits& in, bool first, int& run, int& level) {
  std::uint32_t bits = in.peek32();
  std::uint16_t e = coeff_lookup(bits, first);
  run = coeff_entry_run(e);
  if (run < COEFF_RUN_ESCAPE) [[likely]] {
    int length = coeff_entry_length(e);
    level = coeff_entry_level(e);
    if ((bits >> (32 - length)) & 1) level = -level;
    in.skip(length);
    return CR_COEFFICIENT;
  }
  if (run == COEFF_RUN_END_OF_BLOCK) {
    in.skip(coeff_entry_length(e));
    return CR_END_OF_BLOCK;
  }
  if (run != COEFF_RUN_ESCAPE) return CR_INVALID;
  // Escape: 6 bits of run, then an 8-bit level, or 0x00/0x80 and 8 more bits
  // for levels of magnitude 128 and above (ISO/IEC 11172-2, Table B.5g).
  run = (bits >> 20) & 63;
  int l8 = (bits >> 12) & 255;
  if (l8 == 0) {
    level = (bits >> 4) & 255;
    in.skip(28);
  } else if (l8 == 128) {
    level = static_cast<int>((bits >> 4) & 255) - 256;
    in.skip(28);
  } else {
    level = static_cast<std::int8_t>(l8);
    in.skip(20);
  }
  return CR_COEFFICIENT;
}

// Intra AC: (level * q * m) >> 3, an odd result moved one step toward zero.
inline int dequantise_intra(int level, int q, int m) {
  int v = (level * q * m) >> 3;
  v = level < 0 ? v + (v & 1) : v - (v & 1);
  return saturate(v);
}
// Non-intra: ((2 * level +- 1) * q * m) >> 4, made even toward zero.
inline int dequantise_non_intra(int level, int q, int m) {
  int v;
  if (level < 0) {
    v = ((2 * level - 1) * q * m) >> 4;
    v += v & 1;
  } else if (level > 0) {
    v = ((2 * level + 1) * q * m) >> 4;
    v &= ~1;
  } else {
    v = 0;  // level 0 is forbidden; keep nothing
  }
  return saturate(v);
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

// Keep = true: decode_block; false: skip_block.
template <bool Keep>
int read_block(DecoderStream* s, int i, BlockBits& in) {
  std::int16_t* co = s->coefficients;
  if constexpr (Keep) std::memset(co, 0, sizeof s->coefficients);
  const bool intra = s->mb_intra != 0;
  const bool dc_only = s->picture_type == D_TYPE;
  const int q = s->quant_scale;
  int nonzero = 0;  // non-zero coefficients stored
  int last = 0;     // position of the last non-zero one
  int k;            // scan index
  int run = 0, level = 0;

  if (intra) {
    int d;
    if (!read_dc_differential(in, i, d)) return BLOCK_DAMAGED;
    if constexpr (Keep) {
      std::int16_t* pred = i < 4 ? &s->dc_pred_y : i == 4 ? &s->dc_pred_cb : &s->dc_pred_cr;
      // Block 0 and the chrominance blocks restart from level 128 unless the
      // previous macroblock was intra; blocks 1..3 continue from block 0.
      if ((i == 0 || i >= 4) && s->mb_address - s->past_intra_address >= 2)
        *pred = static_cast<std::int16_t>(DC_PREDICTOR_RESET + 8 * d);
      else
        *pred = static_cast<std::int16_t>(*pred + 8 * d);
      co[0] = static_cast<std::int16_t>(saturate(*pred));
      if (co[0] != 0) nonzero = 1;
    }
    k = 0;
    if (dc_only) goto transform;
  } else {
    if (read_coefficient(in, true, run, level) != CR_COEFFICIENT) return BLOCK_DAMAGED;
    k = run;
    if (k > 63) return BLOCK_DAMAGED;
    if constexpr (Keep) {
      int p = zigzag_row_major[k];
      int v = dequantise_non_intra(level, q, s->non_intra_matrix[p]);
      co[p] = static_cast<std::int16_t>(v);
      if (v != 0) {
        nonzero = 1;
        last = p;
      }
    }
    if (dc_only) goto transform;
  }

  for (;;) {
    CoeffRead got = read_coefficient(in, false, run, level);
    if (got == CR_END_OF_BLOCK) break;
    if (got == CR_INVALID) return BLOCK_DAMAGED;
    k += run + 1;
    if (k > 63) return BLOCK_DAMAGED;
    if constexpr (Keep) {
      int p = zigzag_row_major[k];
      int v = intra ? dequantise_intra(level, q, s->intra_matrix[p])
                    : dequantise_non_intra(level, q, s->non_intra_matrix[p]);
      co[p] = static_cast<std::int16_t>(v);
      if (v != 0) {
        ++nonzero;
        last = p;
      }
    }
  }

transform:
  if constexpr (Keep) {
    if (nonzero == 1)
      sparse_inverse_dct(co, last);
    else if (nonzero > 1)
      inverse_dct(co);
    // nonzero == 0: the block is zero and stays zero.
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
