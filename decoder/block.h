// Block decoding (ISO/IEC 11172-2, 2.4.3.7 and 2.4.4): the DC term of intra
// blocks with its prediction, the run/level codes of the AC terms (Tables
// B.5c to B.5g), dequantisation into the slice state's `coefficients` and the
// inverse transform in place.
//
// Called by the macroblock layer (decoder/macroblock.cpp) once per coded
// block; the result is read by the reconstruction (decoder/motion.h). Reads
// one refill check per block, then the whole block without further checks.
#pragma once

struct DecoderStream;
struct SliceState;

// Words a block may occupy at most (64 escapes of 28 bits and a DC term fit
// in 57); one check for this many words covers the whole block.
constexpr int BLOCK_WORDS = 100;

// What decode_block and skip_block did.
enum BlockResult : int {
  BLOCK_OK = 1,
  BLOCK_DAMAGED = -1,  // invalid code, invalid DC size, run past 63
  BLOCK_CONSTANT = 2,  // decode_block_or_constant: a DC-only block
};

// Decodes block i (0..3 luminance, 4 Cb, 5 Cr) of the current macroblock into
// slice.coefficients: for an intra block the reconstructed samples, for a
// predicted block the differences. Dequantised values are saturated to
// -2048..2047 as ISO/IEC 11172-2 2.4.4 requires.
BlockResult decode_block(const DecoderStream* stream, SliceState& slice, int i);

// The same, except for a block whose only non-zero coefficient is the DC
// term: its transform is one value throughout (the rounded DC / 8), which is
// put in *value with BLOCK_CONSTANT; slice.coefficients is then left as it
// was. The reconstruction stores or adds that value without a block of 64.
BlockResult decode_block_or_constant(const DecoderStream* stream, SliceState& slice, int i, int* value);

// Consumes block i's codes without keeping anything (the DC predictors are
// not touched either). The stream is read for the picture type and the
// quantiser matrices.
BlockResult skip_block(const DecoderStream* stream, SliceState& slice, int i);
