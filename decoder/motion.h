// Motion-compensated reconstruction (ISO/IEC 11172-2, 2.4.4.2 and 2.4.4.3):
// writes decoded blocks into the three planes of stream->current, in the
// run's arithmetic (decoder/arithmetic.h):
//
//   - intra blocks are stored directly (saturated to 0..255);
//   - standard: a half-pixel position is predicted as the standard gives it,
//     (a + b + 1) >> 1 with the neighbour to the right or below, (a + b + c
//     + d + 2) >> 2 with both; a bidirectional prediction, coded or skipped,
//     is the rounded average (f + b + 1) >> 1 of the two directions, each at
//     its half-pixel position;
//   - approximate: a half-pixel position is predicted from two samples,
//     (a + b) >> 1, where b is the neighbour to the right, below, or (both
//     half flags) the diagonal neighbour; bidirectionally predicted coded
//     blocks use whole-pixel positions only, (f + b) >> 1; skipped ones
//     average their two two-sample predictions the same way;
//   - skipped macroblocks of P pictures copy the co-located samples of the
//     reference; those of B pictures repeat the previous macroblock's
//     prediction.
// These rules are part of the output: reference pictures carry them forward.
// The kernels take the block's width as a template argument and its rows
// and strides as arguments.
//
// Called by the macroblock layer (decoder/macroblock.cpp). Vectors are in half
// pixels; the macroblock layer checks them with vector_inside first, so no
// prediction reads outside its reference plane.
#pragma once

#include <cstdint>

struct DecoderStream;
struct PictureBuffer;
struct SliceState;

// Whether a prediction of the macroblock at `address` moved by (right, down)
// half pixels stays inside the reference planes, for luminance and both
// chrominance planes, half-pixel neighbours included.
bool vector_inside(const DecoderStream* stream, SliceState& slice, int address, int right, int down);

// current <- saturate(coefficients), block i of the current macroblock.
void store_intra_block(DecoderStream* stream, SliceState& slice, int i);
// Prediction from the forward reference (future in a P picture, past in a B
// picture) plus the difference in coefficients unless not_coded.
void predict_forward(DecoderStream* stream, SliceState& slice, int i, int right, int down, int not_coded);
// Prediction from future plus the difference.
void predict_backward(DecoderStream* stream, SliceState& slice, int i, int right, int down, int not_coded);
// The bidirectional prediction from past and future (approximate: their
// whole-pixel positions) plus the difference.
void predict_bidirectional(DecoderStream* stream, SliceState& slice, int i, int right_forward, int down_forward,
                           int right_backward, int down_backward, int not_coded);

// The current macroblock's place in the planes: offsets of its first
// luminance and chrominance samples, and the strides.
struct MacroblockPlace {
  int luma;
  int chroma;
  int luma_stride;
  int chroma_stride;
};
MacroblockPlace place_macroblock(const DecoderStream* stream, SliceState& slice);

// The same predictions for a whole macroblock at once (16 x 16 luminance,
// then the two 8 x 8 chrominance blocks unless planes is 1), into current:
// the one-direction prediction from ref, or the bidirectional one from past
// and future. The coded blocks then add their differences with add_block.
// Each sample is the one the per-block operations above give: prediction
// and difference meet in the same saturated sum.
void predict_macroblock(DecoderStream* stream, const MacroblockPlace& place, PictureBuffer* ref,
                        int right, int down, int planes);
void predict_macroblock_bidirectional(DecoderStream* stream, const MacroblockPlace& place,
                                      int right_forward, int down_forward, int right_backward,
                                      int down_backward, int planes);
// current <- saturate(current + coefficients), block i of the macroblock.
void add_block(DecoderStream* stream, SliceState& slice, const MacroblockPlace& place, int i);
// The same for a block whose every value is `value` (a DC-only block,
// decode_block_or_constant): store_intra_block and add_block of a block of
// 64 copies of it, without the block.
void store_constant_block(DecoderStream* stream, const MacroblockPlace& place, int i, int value);
void add_constant_block(DecoderStream* stream, const MacroblockPlace& place, int i, int value);

// The place of the macroblock at `address` (for macroblocks that read no
// bits, such as skipped ones).
MacroblockPlace place_macroblock_at(const DecoderStream* stream, SliceState& slice, int address);

// One part of a macroblock in the standard arithmetic: dst <- the prediction
// of a block 16 (wide) or 8 samples wide and `rows` rows from src, the
// reference sample at the block's own place, moved by (right, down) half
// pixels; `stride` separates the block's rows in both (doubled for one
// field of a frame). Average: dst <- (dst + prediction + 1) >> 1, the second
// of two predictions. The caller has checked that the part, with its
// half-pixel neighbours, stays inside the reference.
void predict_part(std::uint8_t* dst, const std::uint8_t* src, int stride, int right, int down,
                  bool wide, int rows, bool average);
// An 8 x 8 block of samples at dst, rows `stride` apart: dst <-
// saturate(block), dst <- saturate(dst + block); the same for a block whose
// every value is `value`.
void store_block_at(std::uint8_t* dst, int stride, const std::int16_t* block);
void add_block_at(std::uint8_t* dst, int stride, const std::int16_t* block);
void store_constant_at(std::uint8_t* dst, int stride, int value);
void add_constant_at(std::uint8_t* dst, int stride, int value);

// The macroblocks strictly between past_mb_address and mb_address of a P
// picture: co-located copies from future; the forward predictors become 0.
void skipped_p_macroblocks(DecoderStream* stream, SliceState& slice);
// The same for a B picture: each repeats the previous macroblock's
// prediction (directions b_past_forward / b_past_backward, the predictors as
// vectors). False when a vector points outside the reference.
bool skipped_b_macroblocks(DecoderStream* stream, SliceState& slice);
