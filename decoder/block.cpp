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

// What read_coefficient found.
enum CoeffRead { CR_COEFFICIENT, CR_END_OF_BLOCK, CR_INVALID };

// One (run, level) pair from the code at the cursor, consumed. An escaped
// run may be any of 0..63, so the end of block is reported apart from it.
inline CoeffRead read_coefficient(bool first, int& run, int& level) {
  std::uint32_t bits = peek_bits_unchecked(32);
  std::uint16_t e = coeff_lookup(bits, first);
  run = coeff_entry_run(e);
  if (run < COEFF_RUN_ESCAPE) [[likely]] {
    int length = coeff_entry_length(e);
    level = coeff_entry_level(e);
    if ((bits >> (32 - length)) & 1) level = -level;
    skip_bits_unchecked(length);
    return CR_COEFFICIENT;
  }
  if (run == COEFF_RUN_END_OF_BLOCK) {
    skip_bits_unchecked(coeff_entry_length(e));
    return CR_END_OF_BLOCK;
  }
  if (run != COEFF_RUN_ESCAPE) return CR_INVALID;
  // Escape: 6 bits of run, then an 8-bit level, or 0x00/0x80 and 8 more bits
  // for levels of magnitude 128 and above (ISO/IEC 11172-2, Table B.5g).
  run = (bits >> 20) & 63;
  int l8 = (bits >> 12) & 255;
  if (l8 == 0) {
    level = (bits >> 4) & 255;
    skip_bits_unchecked(28);
  } else if (l8 == 128) {
    level = static_cast<int>((bits >> 4) & 255) - 256;
    skip_bits_unchecked(28);
  } else {
    level = static_cast<std::int8_t>(l8);
    skip_bits_unchecked(20);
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
inline bool read_dc_differential(int i, int& d) {
  std::uint32_t bits = peek_bits_unchecked(16);
  VlcEntry e = i < 4 ? dc_size_luma_table[bits >> (16 - DC_SIZE_LUMA_BITS)]
                     : dc_size_chroma_table[bits >> (16 - DC_SIZE_CHROMA_BITS)];
  if (e.length == 0) return false;
  int size = e.value;
  d = 0;
  if (size > 0) {
    d = static_cast<int>((bits >> (16 - e.length - size)) & ((1u << size) - 1));
    if ((d >> (size - 1)) == 0) d = d - (1 << size) + 1;
  }
  skip_bits_unchecked(e.length + size);
  return true;
}

// Keep = true: decode_block; false: skip_block.
template <bool Keep>
int read_block(DecoderStream* s, int i) {
  ensure_words(BLOCK_WORDS);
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
    if (!read_dc_differential(i, d)) return BLOCK_DAMAGED;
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
    if (read_coefficient(true, run, level) != CR_COEFFICIENT) return BLOCK_DAMAGED;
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
    CoeffRead got = read_coefficient(false, run, level);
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

}  // namespace

int decode_block(DecoderStream* stream, int i) { return read_block<true>(stream, i); }
int skip_block(DecoderStream* stream, int i) { return read_block<false>(stream, i); }
