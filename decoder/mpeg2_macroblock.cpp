// The slice, macroblock and block layers of ISO/IEC 13818-2 video (6.2.4 to
// 6.2.6, 7.2 to 7.6) for the frame pictures of a 4:2:0 stream, in the
// standard arithmetic (see decoder/macroblock.h). The code tables are those
// of decoder/vlc_tables.h, the inverse transform that of decoder/idct.h, the
// prediction kernels those of decoder/motion.h; the stream's MPEG-2 fields
// come from the extensions read by decoder/headers.cpp.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "decoder/bit_buffer.h"
#include "decoder/block.h"
#include "decoder/idct.h"
#include "decoder/macroblock.h"
#include "decoder/motion.h"
#include "decoder/stream.h"
#include "decoder/vlc_tables.h"

namespace {

constexpr int COEFF_MIN = -2048;
constexpr int COEFF_MAX = 2047;

// frame_motion_type (Table 6-17); a frame picture with frame_pred_frame_dct
// 1 predicts every macroblock by frame.
enum MotionType : int { MOTION_FIELD = 1, MOTION_FRAME = 2, MOTION_DUAL_PRIME = 3 };

// Address increment codes read between two checks of the buffer.
constexpr int CODES_PER_CHECK = 64;

template <int K, std::size_t N>
inline VlcEntry lookup(const RegisterBits& in, const std::array<VlcEntry, N>& table) {
  static_assert(N == 1u << K);
  return table[in.peek32() >> (32 - K)];
}

// ---- motion vectors (7.6.3) ------------------------------------------------------

// The delta of one vector component (motion_code, motion_residual), for
// r_size = f_code - 1; false for an invalid code.
inline bool read_delta(RegisterBits& in, int r_size, int& delta) {
  const VlcEntry e = lookup<MOTION_CODE_BITS>(in, motion_code_table);
  if (e.length == 0) return false;
  in.skip(e.length);
  const int code = e.value;
  if (r_size == 0 || code == 0) {
    delta = code;
    return true;
  }
  const int residual = static_cast<int>(in.get(r_size));
  const int magnitude = ((std::abs(code) - 1) << r_size) + residual + 1;
  delta = code < 0 ? -magnitude : magnitude;
  return true;
}

// prediction + delta, brought into -16f .. 16f - 1.
inline int wrap_vector(int prediction, int delta, int r_size) {
  const int f = 1 << r_size;
  int v = prediction + delta;
  if (v < -16 * f) v += 32 * f;
  if (v > 16 * f - 1) v -= 32 * f;
  return v;
}

// dmvector (Table B-11).
inline int read_dmvector(RegisterBits& in) {
  const VlcEntry e = lookup<DMVECTOR_BITS>(in, dmvector_table);
  in.skip(e.length);
  return e.value;
}

// One direction's prediction of a macroblock: by frame (vector 0), by field
// (for each field r of the macroblock, the field select[r] of the
// reference, vector r in field units), or dual prime (vector 0 in field
// units, the differential dmv).
struct Motion {
  int type;
  int select[2];
  int right[2];
  int down[2];
  int dmv[2];
};

// motion_vectors(s) of a frame picture (6.2.5.2) with the predictors
// updated (7.6.3.1); false for an invalid code.
bool read_motion_vectors(RegisterBits& in, const DecoderStream* st, SliceState& sl, int s,
                         int type, Motion& m) {
  const int rh = st->picture_coding.f_code[s][0] - 1;
  const int rv = st->picture_coding.f_code[s][1] - 1;
  // f_code 1..9 (15 marks a direction not used; concealment vectors of an
  // I picture read the forward ones, which its header does not check).
  if (rh < 0 || rh > 8 || rv < 0 || rv > 8) return false;
  m.type = type;
  int (&pmv)[2][2][2] = sl.pmv;
  if (type == MOTION_FRAME) {
    int dh, dv;
    if (!read_delta(in, rh, dh) || !read_delta(in, rv, dv)) return false;
    m.right[0] = pmv[0][s][0] = pmv[1][s][0] = wrap_vector(pmv[0][s][0], dh, rh);
    m.down[0] = pmv[0][s][1] = pmv[1][s][1] = wrap_vector(pmv[0][s][1], dv, rv);
    m.select[0] = m.select[1] = 0;
    return true;
  }
  if (type == MOTION_FIELD) {
    for (int r = 0; r < 2; ++r) {
      m.select[r] = static_cast<int>(in.get(1));
      int dh, dv;
      if (!read_delta(in, rh, dh) || !read_delta(in, rv, dv)) return false;
      m.right[r] = pmv[r][s][0] = wrap_vector(pmv[r][s][0], dh, rh);
      m.down[r] = wrap_vector(pmv[r][s][1] >> 1, dv, rv);
      pmv[r][s][1] = m.down[r] * 2;
    }
    return true;
  }
  // Dual prime: one field vector and its differentials.
  int dh, dv;
  if (!read_delta(in, rh, dh)) return false;
  m.dmv[0] = read_dmvector(in);
  if (!read_delta(in, rv, dv)) return false;
  m.dmv[1] = read_dmvector(in);
  m.right[0] = pmv[0][s][0] = pmv[1][s][0] = wrap_vector(pmv[0][s][0], dh, rh);
  m.down[0] = wrap_vector(pmv[0][s][1] >> 1, dv, rv);
  pmv[0][s][1] = pmv[1][s][1] = m.down[0] * 2;
  return true;
}

// ---- prediction (7.6) ---------------------------------------------------------------

// Whether a w x h part at (x, y) of a plane of pw x ph samples moved by
// (right, down) half pixels stays inside, its half-pixel neighbours included.
inline bool part_inside(int x, int y, int w, int h, int right, int down, int pw, int ph) {
  x += right >> 1;
  y += down >> 1;
  return x >= 0 && y >= 0 && x + w + (right & 1) <= pw && y + h + (down & 1) <= ph;
}

// Whether a prediction of the macroblock at (row, column) by vector (right,
// down) stays inside the reference: a frame prediction (field false) or one
// of a field of it (field units: half the rows).
inline bool prediction_inside(const DecoderStream* s, int row, int column, bool field, int right,
                              int down) {
  const int lw = s->mb_width * 16, lh = s->mb_height * (field ? 8 : 16);
  const int rows = field ? 8 : 16;
  if (!part_inside(column * 16, row * rows, 16, rows, right, down, lw, lh)) return false;
  // 4:2:0 chrominance: the vector halved toward zero (7.6.3.7).
  return part_inside(column * 8, row * rows / 2, 8, rows / 2, right / 2, down / 2, lw / 2, lh / 2);
}

// The opposite-parity vectors of dual prime in a frame picture (7.6.3.6):
// for the top field (r 0, from the bottom field) and the bottom field (r 1,
// from the top field).
inline void dual_prime_vectors(const Motion& m, int (&right)[2], int (&down)[2]) {
  constexpr int scale[2] = {1, 3};
  constexpr int offset[2] = {-1, 1};
  for (int r = 0; r < 2; ++r) {
    const int h = m.right[0] * scale[r], v = m.down[0] * scale[r];
    right[r] = ((h + (h > 0)) >> 1) + m.dmv[0];
    down[r] = ((v + (v > 0)) >> 1) + offset[r] + m.dmv[1];
  }
}

bool motion_inside(const DecoderStream* s, int row, int column, const Motion& m) {
  if (m.type == MOTION_FRAME) return prediction_inside(s, row, column, false, m.right[0], m.down[0]);
  if (m.type == MOTION_FIELD)
    return prediction_inside(s, row, column, true, m.right[0], m.down[0]) &&
           prediction_inside(s, row, column, true, m.right[1], m.down[1]);
  int right[2], down[2];
  dual_prime_vectors(m, right, down);
  return prediction_inside(s, row, column, true, m.right[0], m.down[0]) &&
         prediction_inside(s, row, column, true, right[0], down[0]) &&
         prediction_inside(s, row, column, true, right[1], down[1]);
}

// Field r of the macroblock predicted from field `select` of ref.
void predict_field(PictureBuffer* cur, const PictureBuffer* ref, const MacroblockPlace& p, int r,
                   int select, int right, int down, bool average) {
  const int ls = p.luma_stride, cs = p.chroma_stride;
  predict_part(cur->luma + p.luma + r * ls, ref->luma + p.luma + select * ls, 2 * ls, right, down,
               true, 8, average);
  const int cr = right / 2, cd = down / 2;
  predict_part(cur->cb + p.chroma + r * cs, ref->cb + p.chroma + select * cs, 2 * cs, cr, cd, false,
               4, average);
  predict_part(cur->cr + p.chroma + r * cs, ref->cr + p.chroma + select * cs, 2 * cs, cr, cd, false,
               4, average);
}

// One direction's prediction into the current macroblock; average: the
// second direction of a bidirectional prediction.
void predict_motion(DecoderStream* s, const MacroblockPlace& p, const PictureBuffer* ref,
                    const Motion& m, bool average) {
  PictureBuffer* cur = s->current;
  if (m.type == MOTION_FRAME) {
    predict_part(cur->luma + p.luma, ref->luma + p.luma, p.luma_stride, m.right[0], m.down[0], true,
                 16, average);
    const int cr = m.right[0] / 2, cd = m.down[0] / 2;
    predict_part(cur->cb + p.chroma, ref->cb + p.chroma, p.chroma_stride, cr, cd, false, 8, average);
    predict_part(cur->cr + p.chroma, ref->cr + p.chroma, p.chroma_stride, cr, cd, false, 8, average);
    return;
  }
  if (m.type == MOTION_FIELD) {
    for (int r = 0; r < 2; ++r)
      predict_field(cur, ref, p, r, m.select[r], m.right[r], m.down[r], average);
    return;
  }
  // Dual prime (P pictures only, never averaged with another direction):
  // each field the average of its same-parity and opposite-parity
  // predictions.
  int right[2], down[2];
  dual_prime_vectors(m, right, down);
  for (int r = 0; r < 2; ++r) {
    predict_field(cur, ref, p, r, r, m.right[0], m.down[0], false);
    predict_field(cur, ref, p, r, 1 - r, right[r], down[r], true);
  }
}

// The motion skipped macroblocks of a B frame picture repeat (7.6.6.4): a
// frame prediction in the previous macroblock's directions by the first
// predictors, which hold its vectors in frame units (a field vector's
// vertical part doubled).
Motion repeated_motion(const SliceState& sl, int s) {
  Motion m{};
  m.type = MOTION_FRAME;
  m.right[0] = sl.pmv[0][s][0];
  m.down[0] = sl.pmv[0][s][1];
  return m;
}

// ---- blocks (7.2 to 7.5) ------------------------------------------------------------

// The scaled matrix of intra (1) or non-intra (0) blocks for the slice's
// quantiser_scale.
inline const Mpeg2ScaledMatrix& scaled_matrix(const DecoderStream* s, SliceState& sl, bool intra) {
  const std::uint8_t* matrix = intra ? s->intra_matrix : s->non_intra_matrix;
  Mpeg2ScaledMatrix& m = sl.mpeg2_scaled[intra];
  if (!m.made || m.quantiser_scale != sl.quantiser_scale ||
      std::memcmp(m.matrix, matrix, 64) != 0) [[unlikely]] {
    m.made = true;
    m.quantiser_scale = sl.quantiser_scale;
    std::memcpy(m.matrix, matrix, 64);
    for (int p = 0; p < 64; ++p) m.qm[p] = sl.quantiser_scale * matrix[p];
  }
  return m;
}

// The DC differential of an intra block (7.2.1, Tables B-12 and B-13).
inline bool read_dc_differential(RegisterBits& in, int i, int& d) {
  const std::uint32_t bits = in.peek32();
  const VlcEntry e = i < 4 ? mpeg2_dc_size_luma_table[bits >> (32 - MPEG2_DC_SIZE_LUMA_BITS)]
                           : mpeg2_dc_size_chroma_table[bits >> (32 - MPEG2_DC_SIZE_CHROMA_BITS)];
  if (e.length == 0) return false;
  in.skip(e.length);
  const int size = e.value;
  d = 0;
  if (size > 0) {
    d = static_cast<int>(in.get(size));
    if ((d >> (size - 1)) == 0) d = d - (1 << size) + 1;
  }
  return true;
}

// The coefficient codes of one block after its first value (intra: after
// the DC term), dequantised into `co` at their row-major places (7.4.2.3:
// (2 x level + k) x W x quantiser_scale / 32, truncated toward zero, k 0 in
// intra blocks and the sign of the level in others, then saturated to
// -2048..2047). Vlc: 0 Table B-14 (the intra or non-intra form of the
// 9-bit tables), 1 Table B-15. `parity` collects the low bits of the values
// stored (the mismatch control), `count` how many are not 0.
template <bool Intra, int Vlc>
inline bool read_ac(RegisterBits& in, int k, const std::uint8_t* scan, const std::int32_t* qm,
                    std::int16_t* co, int& parity, int& count) {
  constexpr int SHIFT = Intra ? 4 : 5;
  for (;;) {
    const std::uint32_t bits = in.peek32();
    std::uint32_t e;
    if constexpr (Vlc == 1)
      e = coeff_table_lookup(b15_signed_table, bits);
    else
      e = coeff_signed_lookup<Intra ? CF_NEXT_INTRA : CF_NEXT_NON_INTRA>(bits);
    const int run1 = coeff_signed_run1(e);
    int level;
    if (run1 >= COEFF_SIGNED_END_OF_BLOCK) [[unlikely]] {
      if (run1 == COEFF_SIGNED_END_OF_BLOCK) {
        in.skip(static_cast<int>(coeff_signed_bits(e)));
        return true;
      }
      if (run1 != COEFF_SIGNED_ESCAPE) return false;
      // Escape: 6 bits of run, a 12-bit signed level (7.2.2.3).
      in.skip(ESCAPE_CODE_BITS);
      k += static_cast<int>(in.get(6)) + 1;
      const int raw = static_cast<int>(in.get(12));
      const int escaped = raw >= 2048 ? raw - 4096 : raw;
      if (escaped == 0) {  // forbidden: nothing stored
        if (k > 63) return false;
        continue;
      }
      level = Intra ? escaped : coeff_non_intra_level(escaped);
    } else {
      in.skip(static_cast<int>(coeff_signed_bits(e)));
      k += run1;
      level = coeff_signed_level(e);
    }
    if (k > 63) return false;
    const int p = scan[k];
    const int product = level * qm[p];
    int v = (product + ((product >> 31) & ((1 << SHIFT) - 1))) >> SHIFT;
    v = v < COEFF_MIN ? COEFF_MIN : v > COEFF_MAX ? COEFF_MAX : v;
    co[p] = static_cast<std::int16_t>(v);
    parity ^= v;
    count += v != 0;
  }
}

inline void clear_block(std::int16_t* b) { std::memset(b, 0, 64 * sizeof *b); }

using BlockReader = BlockResult (*)(const DecoderStream*, SliceState&, int, int*);

// Block i of the current macroblock into slice.coefficients after the
// transform (or its one value, BLOCK_CONSTANT), with the mismatch control
// of 7.4.4 on the dequantised block.
template <bool Intra, int Vlc>
BlockResult read_block(const DecoderStream* s, SliceState& sl, int i, int* constant) {
  ensure_words(BLOCK_WORDS);
  RegisterBits in = RegisterBits::load();
  std::int16_t* co = sl.parsed;
  const std::uint8_t* scan = s->picture_coding.alternate_scan ? alternate_row_major : zigzag_row_major;
  const Mpeg2ScaledMatrix& m = scaled_matrix(s, sl, Intra);
  int parity = 0, count = 0;
  bool ok;
  if constexpr (Intra) {
    int d;
    ok = read_dc_differential(in, i, d);
    if (ok) {
      std::int16_t* pred = i < 4 ? &sl.dc_pred_y : i == 4 ? &sl.dc_pred_cb : &sl.dc_pred_cr;
      *pred = static_cast<std::int16_t>(*pred + d);
      // intra_dc_mult 8, 4, 2, 1 for 8 to 11 bits of precision (7.4.1).
      int v = *pred << (3 - s->picture_coding.intra_dc_precision);
      v = v < COEFF_MIN ? COEFF_MIN : v > COEFF_MAX ? COEFF_MAX : v;
      co[0] = static_cast<std::int16_t>(v);
      parity = v;
      count = v != 0;
      ok = read_ac<true, Vlc>(in, 0, scan, m.qm, co, parity, count);
    }
  } else {
    // The first coefficient: "1s" is run 0, level 1 (Table B-14 note).
    const std::uint32_t e = coeff_signed_lookup<CF_FIRST>(in.peek32());
    const int run1 = coeff_signed_run1(e);
    int k = -1;
    ok = true;
    if (run1 < COEFF_SIGNED_END_OF_BLOCK) {
      in.skip(static_cast<int>(coeff_signed_bits(e)));
      k = run1 - 1;
      const int p = scan[k];
      const int product = coeff_signed_level(e) * m.qm[p];
      int v = (product + ((product >> 31) & 31)) >> 5;
      v = v < COEFF_MIN ? COEFF_MIN : v > COEFF_MAX ? COEFF_MAX : v;
      co[p] = static_cast<std::int16_t>(v);
      parity = v;
      count = v != 0;
    } else if (run1 != COEFF_SIGNED_ESCAPE) {
      ok = false;  // an end of block first, or an invalid code
    }
    // An escape first is read by the loop (k stays -1).
    if (ok) ok = read_ac<false, 0>(in, k, scan, m.qm, co, parity, count);
  }
  in.commit();
  if (!ok) {
    clear_block(co);
    return BLOCK_DAMAGED;
  }
  if ((parity & 1) == 0) {
    const int before = co[63];
    co[63] = static_cast<std::int16_t>(before ^ 1);
    count += (co[63] != 0) - (before != 0);
  }
  if (count == 1 && co[0] != 0 && constant != nullptr) {
    *constant = dc_only_value<ARITHMETIC_STANDARD>(co[0]);
    co[0] = 0;
    return BLOCK_CONSTANT;
  }
  if (count == 0) {
    clear_block(co);
    clear_block(sl.coefficients);
    return BLOCK_OK;
  }
  transform_kernels[ARITHMETIC_STANDARD].full_into(co, sl.coefficients);
  return BLOCK_OK;
}

// Where block i of the macroblock lies: frame DCT (its 8 x 8 quarter) or
// field DCT (dct_type 1: luminance blocks 0 and 1 the top field's rows, 2
// and 3 the bottom field's, 7.6.8).
inline std::uint8_t* block_at(DecoderStream* s, const MacroblockPlace& p, int i, bool field_dct,
                              int& stride) {
  if (i >= 4) {
    stride = p.chroma_stride;
    return (i == 4 ? s->current->cb : s->current->cr) + p.chroma;
  }
  stride = field_dct ? 2 * p.luma_stride : p.luma_stride;
  return s->current->luma + p.luma + (i & 1) * 8 +
         (i >> 1) * (field_dct ? p.luma_stride : 8 * p.luma_stride);
}

// The DC predictors' reset value, 2^(7 + intra_dc_precision) (7.2.1).
inline void reset_dc_predictors(const DecoderStream* s, SliceState& sl) {
  const auto reset = static_cast<std::int16_t>(1 << (7 + s->picture_coding.intra_dc_precision));
  sl.dc_pred_y = sl.dc_pred_cb = sl.dc_pred_cr = reset;
}

inline void reset_motion_predictors(SliceState& sl) {
  for (auto& r : sl.pmv)
    for (auto& d : r) d[0] = d[1] = 0;
}

// The skipped macroblocks of a B picture (7.6.6.4): each repeats the last
// macroblock's prediction. False when a vector points outside a reference.
bool skipped_b(DecoderStream* s, SliceState& sl) {
  const bool fwd = sl.b_past_forward != 0, bwd = sl.b_past_backward != 0;
  if (!fwd && !bwd) return true;  // nothing to repeat (no prediction before)
  if (!sl.b_past_set) sl.b_past_carried = 1;
  const Motion f = repeated_motion(sl, 0), b = repeated_motion(sl, 1);
  for (int a = sl.past_mb_address + 1; a < sl.mb_address; ++a) {
    const int row = a / s->mb_width, column = a % s->mb_width;
    if ((fwd && !motion_inside(s, row, column, f)) || (bwd && !motion_inside(s, row, column, b)))
      return false;
    const MacroblockPlace place = place_macroblock_at(s, sl, a);
    if (fwd) predict_motion(s, place, s->past, f, false);
    if (bwd) predict_motion(s, place, s->future, b, fwd);
    note_macroblock(s, a,
                    fwd != bwd
                        ? (fwd ? predicted_note(0, f.right[0], f.down[0])
                               : predicted_note(1, b.right[0], b.down[0]))
                        : MacroblockNote{MB_NOTE_MADE, 0, 0, 0});
  }
  return true;
}

}  // namespace

void parse_mpeg2_slice_header(DecoderStream* s, SliceState& sl) {
  skip_bits(24);
  int row = static_cast<int>(get_bits(8));
  // slice_vertical_position_extension above 2800 lines (6.3.16).
  if (s->vertical_size > 2800) row += static_cast<int>(get_bits(3)) << 7;
  sl.slice_vertical_position = row;
  sl.quant_scale = static_cast<int>(get_bits(5));
  sl.quantiser_scale = quantiser_scale_table[s->picture_coding.q_scale_type][sl.quant_scale];
  if (peek_bits(1)) skip_bits(9);  // intra_slice_flag, intra_slice, reserved_bits
  free_byte_block(sl.slice_extra);
  sl.slice_extra = read_extra_bytes();
  sl.mb_address = (row - 1) * s->mb_width - 1;
  // The first macroblock's address increment places it in its row and
  // skips nothing (6.3.16).
  sl.past_mb_address = sl.mb_address;
  sl.mpeg2_slice_start = 1;
  sl.past_intra_address = -2;
  reset_dc_predictors(s, sl);
  reset_motion_predictors(sl);
}

MacroblockResult parse_mpeg2_macroblock(DecoderStream* s, SliceState& sl) {
  const int mb_end = sl.mb_stop > 0 ? sl.mb_stop : s->mb_width * s->mb_height;
  const int type = s->picture_type;
  const PictureCodingExtension& pc = s->picture_coding;

  ensure_words(BLOCK_WORDS);
  RegisterBits in = RegisterBits::load();
  auto damaged = [&in]() -> MacroblockResult {
    in.commit();
    return MB_DAMAGED;
  };

  // Address increment, after any stuffing; each escape adds 33.
  const bool slice_start = sl.mpeg2_slice_start != 0;
  sl.mpeg2_slice_start = 0;
  const int slice_row_start = slice_start ? sl.mb_address + 1 : -1;
  for (int codes = 0;; ++codes) {
    if (codes == CODES_PER_CHECK) [[unlikely]] {
      in.commit();
      ensure_words(BLOCK_WORDS);
      in = RegisterBits::load();
      codes = 0;
    }
    const VlcEntry e = lookup<ADDRESS_INCREMENT_BITS>(in, address_increment_table);
    if (e.length == 0) return damaged();
    in.skip(e.length);
    if (e.value == MB_STUFFING) continue;
    if (e.value == MB_ESCAPE) {
      sl.mb_address += MB_ESCAPE_INCREMENT;
      if (sl.mb_address >= mb_end) return damaged();
      continue;
    }
    sl.mb_address += e.value;
    break;
  }
  if (static_cast<unsigned>(sl.mb_address) > static_cast<unsigned>(mb_end - 1)) return damaged();
  // A slice never leaves its row of macroblocks (6.3.16).
  if (slice_row_start >= 0 && sl.mb_address / s->mb_width != slice_row_start / s->mb_width)
    return damaged();

  // Skipped macroblocks since the previous one of the slice.
  if (!slice_start && sl.mb_address - sl.past_mb_address > 1) {
    if (type == P_TYPE) {
      skipped_p_macroblocks(s, sl);  // zero vectors from the forward reference
      reset_motion_predictors(sl);
    } else if (type == B_TYPE) {
      if (!skipped_b(s, sl)) return damaged();
    } else {
      return damaged();  // no macroblock of an I picture is skipped
    }
    reset_dc_predictors(s, sl);
  }
  sl.past_mb_address = sl.mb_address;

  // Macroblock type (Tables B-2 to B-4: those of ISO/IEC 11172-2).
  const VlcEntry* types = type == I_TYPE   ? i_type_table.data()
                          : type == P_TYPE ? p_type_table.data()
                          : type == B_TYPE ? b_type_table.data()
                                           : nullptr;
  if (types == nullptr) return damaged();
  const VlcEntry te = types[in.peek32() >> (32 - MB_TYPE_BITS)];
  if (te.length == 0) return damaged();
  in.skip(te.length);
  const int flags = te.value;
  const bool motion_forward = flags & MB_FORWARD;
  const bool motion_backward = flags & MB_BACKWARD;
  const bool pattern = flags & MB_PATTERN;
  const bool intra = flags & MB_INTRA;
  sl.mb_intra = intra ? 1 : 0;

  int motion_type = MOTION_FRAME;
  if ((motion_forward || motion_backward) && !pc.frame_pred_frame_dct) {
    motion_type = static_cast<int>(in.get(2));
    if (motion_type == 0) return damaged();  // reserved
    if (motion_type == MOTION_DUAL_PRIME && (type != P_TYPE || motion_backward)) return damaged();
  }
  const bool field_dct = !pc.frame_pred_frame_dct && (intra || pattern) && in.get(1);
  if (flags & MB_QUANT) {
    sl.quant_scale = static_cast<int>(in.get(5));
    sl.quantiser_scale = quantiser_scale_table[pc.q_scale_type][sl.quant_scale];
  }

  Motion forward{}, backward{};
  if (intra) {
    if (pc.concealment_motion_vectors) {
      // Concealment vectors: frame vectors that only update the predictors.
      Motion unused{};
      if (!read_motion_vectors(in, s, sl, 0, MOTION_FRAME, unused)) return damaged();
      in.skip(1);  // marker bit
    } else {
      reset_motion_predictors(sl);
    }
  } else {
    if (motion_forward && !read_motion_vectors(in, s, sl, 0, motion_type, forward))
      return damaged();
    if (motion_backward && !read_motion_vectors(in, s, sl, 1, motion_type, backward))
      return damaged();
  }

  int cbp = 0;
  if (pattern) {
    const VlcEntry pe = lookup<CODED_BLOCK_PATTERN_BITS>(in, coded_block_pattern_table);
    if (pe.length != 0) {
      in.skip(pe.length);
      cbp = pe.value;
    } else if (in.peek32() >> (32 - CODED_BLOCK_PATTERN_BITS) == 1) {
      in.skip(CODED_BLOCK_PATTERN_BITS);  // pattern 0 (Table B-9)
    } else {
      return damaged();
    }
  }
  in.commit();
  sl.coded_block_pattern = cbp;

  const MacroblockPlace place = place_macroblock(s, sl);
  const int row = sl.mb_address / s->mb_width, column = sl.mb_address % s->mb_width;
  if (!intra) {
    reset_dc_predictors(s, sl);
    if (type == P_TYPE && !motion_forward) {
      // No motion compensation: a frame prediction with a zero vector, and
      // the predictors reset (7.6.3.4).
      reset_motion_predictors(sl);
      forward = Motion{MOTION_FRAME, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    }
    const bool fwd = type == P_TYPE || motion_forward;
    if ((fwd && !motion_inside(s, row, column, forward)) ||
        (motion_backward && !motion_inside(s, row, column, backward)))
      return MB_DAMAGED;
    if (fwd) predict_motion(s, place, type == P_TYPE ? s->future : s->past, forward, false);
    if (motion_backward) predict_motion(s, place, s->future, backward, fwd);
    if (type == B_TYPE) {
      sl.b_past_forward = motion_forward;
      sl.b_past_backward = motion_backward;
      sl.b_past_set = 1;
    }
  }

  // The blocks in stream order (bit 5 = block 0).
  const BlockReader read = intra ? (pc.intra_vlc_format ? read_block<true, 1> : read_block<true, 0>)
                                 : read_block<false, 0>;
  for (unsigned coded = intra ? 63u : static_cast<unsigned>(cbp); coded != 0;) {
    const int i = std::countl_zero(coded) - (32 - 6);
    coded ^= 32u >> i;
    int value;
    const BlockResult got = read(s, sl, i, &value);
    if (got == BLOCK_DAMAGED) return MB_DAMAGED;
    int stride;
    std::uint8_t* dst = block_at(s, place, i, field_dct, stride);
    if (got == BLOCK_CONSTANT) {
      if (intra)
        store_constant_at(dst, stride, value);
      else
        add_constant_at(dst, stride, value);
    } else if (intra) {
      store_block_at(dst, stride, sl.coefficients);
    } else {
      add_block_at(dst, stride, sl.coefficients);
    }
  }

  // The macroblock's note: a one-way frame prediction without coded blocks
  // is the reference's pixels moved by its vector.
  const bool one_way = !intra && cbp == 0 && !(motion_forward && motion_backward) &&
                       (type == P_TYPE ? !motion_forward || motion_type == MOTION_FRAME
                                       : motion_type == MOTION_FRAME);
  note_macroblock(s, sl.mb_address,
                  !one_way         ? MacroblockNote{MB_NOTE_MADE, 0, 0, 0}
                  : motion_backward ? predicted_note(1, backward.right[0], backward.down[0])
                                    : predicted_note(0, forward.right[0], forward.down[0]));
  if (intra) sl.past_intra_address = sl.mb_address;
  return MB_OK;
}
