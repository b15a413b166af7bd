// Palette pixels on a TrueColor screen (no X): the ten palette modes dither
// into 8-bit colour indices (resp. grey numbers) exactly as on an 8-bit
// screen whose colour map took every colour, and one pass per picture turns
// those bytes into the visual's pixels through a 256-entry table.
//
// The X display builds the table once per set-up from the palette colours
// of display_state (colour_palette, or grey_palette for the grey mode) and
// the visual's channel masks, with the pixel values already in the image's
// byte order; x_put_picture runs the pass into the image before each put.
// The pass works on a band of rows so that it can be split over threads.
#pragma once

#include <cstddef>
#include <cstdint>

struct PaletteColour;

// The 256-entry table and the width of one output pixel.
struct PalettePixels {
  std::uint32_t pixel[256] = {};  // by index byte, in the image's byte order
  int bytes_per_pixel = 4;        // 2 (15/16-bit screens) or 4 (24/32-bit)
};

// A channel mask's lowest set bit and its number of (contiguous) bits.
int mask_lowest_bit(unsigned long mask);
int mask_width(unsigned long mask);

// An 8-bit channel placed by its mask: its top bits when the mask is
// narrower than 8 bits (truncation, as 15/16-bit screens show them), shifted
// up when it is wider.
std::uint32_t place_channel(std::uint8_t value, unsigned long mask);
// The pixel value of a colour under three channel masks.
std::uint32_t place_colour(const PaletteColour& colour, unsigned long red_mask,
                           unsigned long green_mask, unsigned long blue_mask);

// Entries 0..count-1 from `colours`, the rest 0, each with `fixed_bits`
// set (the bits of the depth outside the three masks, e.g. the alpha byte
// of a 32-bit visual, set so that a compositing manager shows the picture
// opaque); `swap` stores each value byte-reversed (an image whose byte order
// is not the host's).
void build_palette_pixels(PalettePixels* table, const PaletteColour* colours, int count,
                          unsigned long red_mask, unsigned long green_mask,
                          unsigned long blue_mask, std::uint32_t fixed_bits,
                          int bytes_per_pixel, bool swap);

// Rows first_row .. first_row + row_count - 1 of a width-pixel picture:
// source bytes (source_stride per row) to table pixels (target_stride bytes
// per row).
void convert_palette_rows(const PalettePixels& table, const std::uint8_t* source,
                          std::size_t source_stride, std::uint8_t* target,
                          std::size_t target_stride, int width, int first_row, int row_count);

// All `rows` rows, in bands of rows on the worker pool when there are
// workers and the picture is large enough to split (split_min_pixels,
// display/dither.h); the same pixels either way.
void convert_palette_picture(const PalettePixels& table, const std::uint8_t* source,
                             std::size_t source_stride, std::uint8_t* target,
                             std::size_t target_stride, int width, int rows);
