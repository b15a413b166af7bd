// The reconstruction arithmetic of a run: which kernels the block decoder
// (decoder/block.cpp), the inverse transform (decoder/idct.cpp) and the
// prediction (decoder/motion.cpp) take from their tables.
//
//   ARITHMETIC_STANDARD     ISO/IEC 11172-2 as written: dequantisation
//                           truncated toward zero with even values made odd
//                           (2.4.4.1, 2.4.4.2) and saturated to
//                           -2048..2047; an inverse DCT within the limits of
//                           IEEE 1180-1990; half-pixel predictions rounded,
//                           (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2;
//                           bidirectional predictions at their half-pixel
//                           positions, averaged with rounding.
//   ARITHMETIC_APPROXIMATE  the cheaper rules of the original player:
//                           dequantisation floored with odd values made
//                           even, one fraction bit between the transform's
//                           passes and unrounded sparse shortcuts, two-sample
//                           half-pixel averages without rounding, coded
//                           bidirectional blocks from whole-pixel positions.
//                           Its pictures drift from other decoders over
//                           long groups of pictures; it is kept because
//                           stored references rely on its bytes.
//
// Set once per run before decoding starts (the player from its settings,
// decode_frames from -approximate, tests through ScopedValue); read by the
// hot paths as an index into their kernel tables, so that the loops
// themselves carry no test. The slice workers read it as it is: it does
// not change while a picture decodes.
#pragma once

enum DecoderArithmetic : int {
  ARITHMETIC_STANDARD = 0,
  ARITHMETIC_APPROXIMATE = 1,
  ARITHMETIC_COUNT
};

inline int decoder_arithmetic = ARITHMETIC_STANDARD;
