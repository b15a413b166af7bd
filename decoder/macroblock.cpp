// Slice and macroblock layer (see decoder/macroblock.h).
#include "decoder/macroblock.h"

#include <bit>

#include "decoder/bit_buffer.h"
#include "decoder/block.h"
#include "decoder/idct.h"
#include "decoder/motion.h"
#include "decoder/stream.h"
#include "decoder/vlc_tables.h"

namespace {

constexpr int DC_PREDICTOR_RESET = 1024;
constexpr int MAX_R_SIZE = 6;  // forward/backward_f_code 7

// One component of 2.4.4.2: code and residual r against the predictor,
// wrapping within -16f .. 16f - 1. With sign the sign of the code (-1, 0,
// 1): little = code x f less sign x complement, and the value outside the
// range is moved by big - little = -sign x 32f; without a branch on the
// code's sign, which follows the picture's motion.
inline int reconstruct_component(int f, int code, int r, int& predictor) {
  const int sign = (code > 0) - (code < 0);
  const int complement = f == 1 ? 0 : f - 1 - r;
  const int v = predictor + code * f - sign * complement;
  const int result =
      static_cast<unsigned>(v + 16 * f) < static_cast<unsigned>(32 * f) ? v : v - sign * 32 * f;
  predictor = result;
  return result;
}

// The table entry for the code at the head of `in` (a K-bit table).
template <int K, std::size_t N>
inline VlcEntry lookup(const RegisterBits& in, const std::array<VlcEntry, N>& table) {
  static_assert(N == 1u << K);
  return table[in.peek32() >> (32 - K)];
}

// A motion code and its residual: false when the code is invalid.
inline bool read_motion_code(RegisterBits& in, int f, int r_size, int& code, int& r) {
  VlcEntry e = lookup<MOTION_CODE_BITS>(in, motion_code_table);
  if (e.length == 0) return false;
  in.skip(e.length);
  code = e.value;
  r = (f != 1 && code != 0) ? static_cast<int>(in.get(r_size)) : 0;
  return true;
}

// Address increment codes read between two checks of the buffer: each of
// at most 11 bits, so 64 of them stay well inside BLOCK_WORDS.
constexpr int CODES_PER_CHECK = 64;

}  // namespace

MotionVector forward_vector(DecoderStream* s, SliceState& sl) {
  int f = s->forward_f;
  MotionVector v;
  v.right = reconstruct_component(f, sl.motion_h_forward_code, sl.motion_h_forward_r,
                                  sl.recon_right_forward_prev);
  v.down = reconstruct_component(f, sl.motion_v_forward_code, sl.motion_v_forward_r,
                                 sl.recon_down_forward_prev);
  if (s->full_pel_forward) {
    v.right *= 2;
    v.down *= 2;
  }
  return v;
}

MotionVector backward_vector(DecoderStream* s, SliceState& sl) {
  int f = s->backward_f;
  MotionVector v;
  v.right = reconstruct_component(f, sl.motion_h_backward_code, sl.motion_h_backward_r,
                                  sl.recon_right_backward_prev);
  v.down = reconstruct_component(f, sl.motion_v_backward_code, sl.motion_v_backward_r,
                                 sl.recon_down_backward_prev);
  if (s->full_pel_backward) {
    v.right *= 2;
    v.down *= 2;
  }
  return v;
}

void parse_slice_header(DecoderStream* s, SliceState& sl) {
  if (s->sequence_extension.present) {
    parse_mpeg2_slice_header(s, sl);
    return;
  }
  skip_bits(24);
  sl.slice_vertical_position = static_cast<int>(get_bits(8));
  sl.quant_scale = static_cast<int>(get_bits(5));
  free_byte_block(sl.slice_extra);
  sl.slice_extra = read_extra_bytes();
  sl.past_intra_address = -2;
  sl.recon_right_forward_prev = 0;
  sl.recon_down_forward_prev = 0;
  sl.recon_right_backward_prev = 0;
  sl.recon_down_backward_prev = 0;
  sl.mb_address = (sl.slice_vertical_position - 1) * s->mb_width - 1;
  sl.dc_pred_y = sl.dc_pred_cb = sl.dc_pred_cr = DC_PREDICTOR_RESET;
}

MacroblockResult parse_macroblock(DecoderStream* s, SliceState& sl) {
  if (s->sequence_extension.present) [[unlikely]]
    return parse_mpeg2_macroblock(s, sl);
  // Addresses from mb_end on are outside the picture (or the worker's rows).
  const int mb_end = sl.mb_stop > 0 ? sl.mb_stop : s->mb_width * s->mb_height;
  const int type = s->picture_type;

  // Steps 1 to 8 read the header from a register copy of the cursor: one
  // check of the buffer, then no memory traffic for the cursor; every way
  // out hands the position back.
  ensure_words(BLOCK_WORDS);
  RegisterBits in = RegisterBits::load();
  auto damaged = [&in]() -> MacroblockResult {
    in.commit();
    return MB_DAMAGED;
  };

  // 1. Address increment, after any stuffing; each escape adds 33.
  for (int codes = 0;; ++codes) {
    if (codes == CODES_PER_CHECK) [[unlikely]] {  // a long run of stuffing
      in.commit();
      ensure_words(BLOCK_WORDS);
      in = RegisterBits::load();
      codes = 0;
    }
    VlcEntry e = lookup<ADDRESS_INCREMENT_BITS>(in, address_increment_table);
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
  // 2. Inside the picture.
  if (static_cast<unsigned>(sl.mb_address) > static_cast<unsigned>(mb_end - 1))
    return damaged();

  // 3. Skipped macroblocks since the previous one (they read no bits).
  if (sl.mb_address - sl.past_mb_address > 1) {
    if (type == P_TYPE)
      skipped_p_macroblocks(s, sl);
    else if (type == B_TYPE && !skipped_b_macroblocks(s, sl))
      return damaged();
  }
  sl.past_mb_address = sl.mb_address;

  // 4. Macroblock type (Tables B.2a to B.2d).
  const VlcEntry* types = type == I_TYPE   ? i_type_table.data()
                          : type == P_TYPE ? p_type_table.data()
                          : type == B_TYPE ? b_type_table.data()
                          : type == D_TYPE ? d_type_table.data()
                                           : nullptr;
  if (types == nullptr) return damaged();
  VlcEntry te = types[in.peek32() >> (32 - MB_TYPE_BITS)];
  if (te.length == 0) return damaged();
  in.skip(te.length);
  const int flags = te.value;
  const bool quant = flags & MB_QUANT;
  const bool motion_forward = flags & MB_FORWARD;
  const bool motion_backward = flags & MB_BACKWARD;
  const bool pattern = flags & MB_PATTERN;
  sl.mb_intra = (flags & MB_INTRA) ? 1 : 0;

  // 5. Quantiser scale.
  if (quant) sl.quant_scale = static_cast<int>(in.get(5));

  // 6, 7. Motion codes.
  if (motion_forward) {
    if (s->forward_r_size < 0 || s->forward_r_size > MAX_R_SIZE) return damaged();
    if (!read_motion_code(in, s->forward_f, s->forward_r_size, sl.motion_h_forward_code,
                          sl.motion_h_forward_r) ||
        !read_motion_code(in, s->forward_f, s->forward_r_size, sl.motion_v_forward_code,
                          sl.motion_v_forward_r))
      return damaged();
  }
  if (motion_backward) {
    if (s->backward_r_size < 0 || s->backward_r_size > MAX_R_SIZE) return damaged();
    if (!read_motion_code(in, s->backward_f, s->backward_r_size, sl.motion_h_backward_code,
                          sl.motion_h_backward_r) ||
        !read_motion_code(in, s->backward_f, s->backward_r_size, sl.motion_v_backward_code,
                          sl.motion_v_backward_r))
      return damaged();
  }

  // 8. Coded block pattern (Table B.3).
  if (pattern) {
    VlcEntry pe = lookup<CODED_BLOCK_PATTERN_BITS>(in, coded_block_pattern_table);
    if (pe.length == 0) return damaged();
    in.skip(pe.length);
    sl.coded_block_pattern = pe.value;
  } else {
    sl.coded_block_pattern = 0;
  }
  in.commit();
  const int cbp = sl.coded_block_pattern;
  const bool intra = sl.mb_intra != 0;

  // 9. Vectors.
  MotionVector fv{0, 0};
  MotionVector bv{0, 0};
  if (type == P_TYPE) {
    if (!motion_forward) {
      sl.recon_right_forward_prev = 0;
      sl.recon_down_forward_prev = 0;
    } else {
      fv = forward_vector(s, sl);
    }
    if (!intra && !vector_inside(s, sl, sl.mb_address, fv.right, fv.down)) return MB_DAMAGED;
  } else if (type == B_TYPE) {
    if (intra) {
      sl.recon_right_forward_prev = sl.recon_down_forward_prev = 0;
      sl.recon_right_backward_prev = sl.recon_down_backward_prev = 0;
    } else {
      fv = motion_forward ? forward_vector(s, sl)
                          : MotionVector{sl.recon_right_forward_prev, sl.recon_down_forward_prev};
      bv = motion_backward
               ? backward_vector(s, sl)
               : MotionVector{sl.recon_right_backward_prev, sl.recon_down_backward_prev};
      sl.b_past_forward = motion_forward;
      sl.b_past_backward = motion_backward;
      sl.b_past_set = 1;
      if ((motion_forward && !vector_inside(s, sl, sl.mb_address, fv.right, fv.down)) ||
          (motion_backward && !vector_inside(s, sl, sl.mb_address, bv.right, bv.down)))
        return MB_DAMAGED;
    }
  }

  // 10. Blocks. A predicted macroblock is predicted whole first; its coded
  // blocks then add their differences, block by block in stream order. All
  // three planes are reconstructed whatever the display reads of them: a
  // later change of dither mode dithers these planes, and pictures predicted
  // from them must be whole.
  bool one_way = false;
  if (type == B_TYPE && !intra && cbp == 0 && !(motion_forward && motion_backward)) {
    note_macroblock(s, sl.mb_address,
                    motion_backward ? predicted_note(1, bv.right, bv.down)
                                    : predicted_note(0, fv.right, fv.down));
    one_way = true;
  }
  constexpr int ALL_PLANES = 3;
  const MacroblockPlace place = place_macroblock(s, sl);
  if (!intra) {
    if (motion_forward && motion_backward)
      predict_macroblock_bidirectional(s, place, fv.right, fv.down, bv.right, bv.down,
                                       ALL_PLANES);
    else if (motion_forward || type == P_TYPE)
      predict_macroblock(s, place, type == P_TYPE ? s->future : s->past, fv.right, fv.down,
                         ALL_PLANES);
    else
      predict_macroblock(s, place, s->future, bv.right, bv.down, ALL_PLANES);
  }
  // The coded blocks in stream order, one step each (bit 5 = block 0).
  for (unsigned coded = intra ? 63u : static_cast<unsigned>(cbp); coded != 0;) {
    const int i = std::countl_zero(coded) - (32 - 6);
    coded ^= 32u >> i;
    int value;
    const BlockResult got = decode_block_or_constant(s, sl, i, &value);
    if (got == BLOCK_CONSTANT) {
      if (intra)
        store_constant_block(s, place, i, value);
      else
        add_constant_block(s, place, i, value);
      continue;
    }
    if (got != BLOCK_OK) return MB_DAMAGED;
    if (intra)
      store_intra_block(s, sl, i);
    else
      add_block(s, sl, place, i);
  }

  // 11. The macroblock's note.
  if (!one_way)
    note_macroblock(s, sl.mb_address,
                    type == P_TYPE && !intra && cbp == 0 ? predicted_note(0, fv.right, fv.down)
                                                         : MacroblockNote{MB_NOTE_MADE, 0, 0, 0});

  // 12. D pictures: end_of_macroblock.
  if (type == D_TYPE) skip_bits(1);

  // 13.
  if (intra) sl.past_intra_address = sl.mb_address;
  return MB_OK;
}

void reset_slice_state(SliceState& slice) {
  free_byte_block(slice.slice_extra);
  slice = SliceState{};
  slice.spot.address = -1;
}
