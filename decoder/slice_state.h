// The per-slice parse state: everything decoding the macroblocks of one slice
// reads and changes besides the pictures it writes into — the slice header's
// fields, the current macroblock's codes, the motion-vector and DC
// predictors, the quantiser scale and the coefficient blocks, and the caches
// the block decoder and the reconstruction keep between blocks.
//
// The slice layer (decoder/macroblock.h), the block decoder (decoder/block.h)
// and the reconstruction (decoder/motion.h) take a SliceState next to the
// stream, which they only read (sequence and picture level, the reference
// and current pictures). Nothing of a slice lives anywhere else but in the
// active bit cursor (decoder/stream.h), which is one per thread, so a thread
// that owns a SliceState can decode a slice while another decodes a
// different one. The stream record holds the slice state the picture driver
// decodes with (`DecoderStream::slice`); create_stream zeroes it, and a copy
// made for another thread starts from reset_slice_state.
#pragma once

#include <cstdint>

struct ByteBlock;

// A quantiser matrix scaled for one quantiser scale, in scan order: qm[k]
// is q * m at the place of scan index k, place[k] that row-major place.
// `exact`: no level of the tables gives a value of 0 or one to saturate (for
// intra blocks from scan index 1 on), so the coefficient loop may leave both
// tests out.
struct ScaledMatrix {
  std::int32_t qm[64];
  std::uint8_t place[64];
  bool exact;
  // What it was made from (the arithmetic: decoder/arithmetic.h).
  bool made;
  int q;
  int arithmetic;
  alignas(16) std::uint8_t matrix[64];
};

// Row and column of a macroblock address, kept for the last address asked
// for (the six blocks of a macroblock and its vector checks ask for the same
// address in a row): one division per macroblock instead of one per block.
struct MacroblockSpot {
  int address;  // -1: none yet
  int width;
  int row;
  int column;
};

// An ISO/IEC 13818-2 quantiser matrix scaled for one quantiser_scale:
// qm[p] = quantiser_scale x W[p], row-major.
struct Mpeg2ScaledMatrix {
  bool made;
  int quantiser_scale;
  std::uint8_t matrix[64];
  std::int32_t qm[64];
};

struct SliceState {
  // Slice level (slice header).
  int slice_vertical_position;  // 1..175, low byte of the slice start code
  int quant_scale;              // 1..31
  ByteBlock* slice_extra;       // owned; freed by the next slice header

  // Macroblock level.
  int mb_address;
  int past_mb_address;
  int motion_h_forward_code;
  int motion_h_forward_r;
  int motion_v_forward_code;
  int motion_v_forward_r;
  int motion_h_backward_code;
  int motion_h_backward_r;
  int motion_v_backward_code;
  int motion_v_backward_r;
  int coded_block_pattern;  // bit 5 = block 0 ... bit 0 = block 5
  int mb_intra;
  int b_past_forward;
  int b_past_backward;
  // b_past_forward/backward were set by a macroblock decoded with this
  // state; skipped B macroblocks repeated them before that (a slice worker's
  // state then repeats values another slice set: its slices are decoded
  // again in order).
  int b_past_set;
  int b_past_carried;
  int past_intra_address;  // -2 at slice start
  int recon_right_forward_prev;   // motion vector predictors, half pixels
  int recon_down_forward_prev;
  int recon_right_backward_prev;
  int recon_down_backward_prev;

  // Block level: the block after the transform (row-major) and the DC
  // predictors.
  alignas(16) std::int16_t coefficients[64];
  std::int16_t dc_pred_y;
  std::int16_t dc_pred_cb;
  std::int16_t dc_pred_cr;
  // The block decoder's coefficients as read, at their row-major places,
  // before the transform. Kept all zero between blocks (the transform that
  // reads them clears them, a damaged block clears them), so that reading a
  // block writes only its coded coefficients.
  alignas(16) std::int16_t parsed[64];
  // Per quantiser scale and matrix: the scaled matrices of non-intra [0] and
  // intra [1] blocks, remade when the scale or the matrix changes.
  ScaledMatrix scaled_matrices[2];

  // Reconstruction: the place of the last macroblock asked for.
  MacroblockSpot spot;

  // A slice worker's rows: macroblock addresses from mb_stop on are another
  // worker's and end the slice as damaged (0: the picture's end).
  int mb_stop;

  // ISO/IEC 13818-2 (decoder/mpeg2_macroblock.cpp): quantiser_scale from
  // quant_scale (its code) by q_scale_type; the motion-vector predictors
  // PMV[r][s][t] (7.6.3: r first/second vector, s forward/backward, t
  // horizontal/vertical; half pixels, field vectors' vertical parts
  // doubled), which skipped macroblocks of B pictures repeat; the scaled
  // matrices of non-intra [0] and intra [1] blocks.
  int quantiser_scale;
  int pmv[2][2][2];
  // Set by the slice header until its first macroblock, whose address
  // increment is its place in the row rather than a skip.
  int mpeg2_slice_start;
  Mpeg2ScaledMatrix mpeg2_scaled[2];
};

// Everything zero, no extra bytes, no spot (frees slice_extra when present).
void reset_slice_state(SliceState& slice);
