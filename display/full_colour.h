// Full colour: YCbCr pictures to 32-bit pixel words for a TrueColor visual.
//
// The default conversion is that of ITU-R BT.601 for video levels: luminance
// 16..235 and chrominance 16..240 (128 at the centre) are expanded to RGB
// 0..255, rounded to the nearest value and limited there. The chrominance of
// an ISO/IEC 11172-2 picture is sited between its luminance samples (in the
// middle of each 2x2 block), so every pixel takes its chrominance by linear
// interpolation between the four nearest samples (weights 9, 3, 3 and 1 in
// sixteenths; at the picture's edges the outer sample stands for the one
// beyond it) rather than the repeated value of its block.
//
// Under `full_colour_approximate` (the player's -approximate) the conversion
// is the 8-bit fixed-point arithmetic on the full range with repeated
// chrominance (dither_full_colour_stripe in dither_output.cpp), byte for
// byte.
//
// The conversion itself is dither_full_colour_rows (dither_internal.h).
// Words carry the channels at the shifts of display_state, as every
// full-colour path does. Called by dither_full_colour and by the striped
// dispatch of dither.cpp (a stripe is rows y0..y1-1 of the whole planes).
#pragma once

#include <cstdint>

// Run-wide: the full-range fixed-point conversion with repeated
// chrominance, set by the player from its settings before the first picture.
extern bool full_colour_approximate;

// The conversion matrix: the factors of Cr for red, of Cb and Cr for green
// and of Cb for blue that ITU-R BT.601 gives for full-range chrominance
// (1.402, 0.344136, 0.714136, 1.772).
struct ColourMatrix {
  double cr_red, cb_green, cr_green, cb_blue;
};
constexpr ColourMatrix BT601_MATRIX = {1.402, 0.344136, 0.714136, 1.772};

// One pixel of the default conversion from its luminance and its already
// interpolated chrominance in sixteenths of a step (16 * Cb, 16 * Cr):
// the 8-bit red, green and blue. Exposed for the tests.
struct Rgb8 {
  std::uint8_t red, green, blue;
};
Rgb8 expanded_rgb(int y, int cb16, int cr16);
