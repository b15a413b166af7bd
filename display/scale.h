// The shown size of a picture and its scaling (no X).
//
// The picture's shape on screen follows its pel aspect ratio (ISO/IEC
// 11172-2, 2.4.3.2, pel_aspect_ratio: the height of a pel over its width):
// the width is divided by the ratio and the height kept, so a square-pel
// stream (code 1) keeps its size, a Video CD's 352x240 (code 12, 1.0950)
// shows as 321x240 and 352x288 (code 8, 0.9157) as 384x288, both 4:3. The
// player's layout asks for the
// shown size inside its video area; the X display scales each put picture to
// it: full colour by a bilinear filter on the 32-bit words (each byte one
// channel), the palette and bitmap modes by whole-pixel zoom (a filter
// between two palette colours is no palette colour).
//
// The scalers work on bands of output rows, on the worker pool when there
// are workers; every band gives the bytes one thread would.
#pragma once

#include <cstddef>
#include <cstdint>

// Height over width of a pel by aspect-ratio code (1..14); 1 for the
// forbidden code 0 and the reserved code 15.
double pel_aspect_ratio(int code);

struct ShownSize {
  int width;
  int height;
  bool operator==(const ShownSize&) const = default;
};

// The stream's size with its pel shape: width / ratio rounded, height kept.
ShownSize aspect_corrected_size(int horizontal_size, int vertical_size, int aspect_code);
// The largest size of `picture`'s shape inside width x height (each at least
// 1); the picture itself when it fits exactly in one direction.
ShownSize fit_size(ShownSize picture, int width, int height);
// The largest whole zoom n >= 1 with n * picture inside width x height (1
// when even the picture does not fit).
int whole_zoom(ShownSize picture, int width, int height);

// Bilinear scaling of 32-bit words from source_width x source_height
// (source_stride words per row) to target_width x target_height
// (target_stride words per row). Pixel centres are aligned (the source
// position of target x is (x + 0.5) * sw / tw - 0.5), samples outside the
// picture repeat its edge. Each byte is interpolated on its own with 8-bit
// weights and rounded.
void scale_words_bilinear(const std::uint32_t* source, std::size_t source_stride,
                          int source_width, int source_height, std::uint32_t* target,
                          std::size_t target_stride, int target_width, int target_height);

// Whole-pixel zoom by `n`: each byte of source_width x source_height becomes
// an n x n block; target_width x target_height of the result are written
// (the rest of the zoomed picture is cut off).
void zoom_bytes(const std::uint8_t* source, std::size_t source_stride, int source_width,
                int source_height, int n, std::uint8_t* target, std::size_t target_stride,
                int target_width, int target_height);
// The same for one-bit rows (most significant bit leftmost).
void zoom_bits(const std::uint8_t* source, std::size_t source_stride, int source_width,
               int source_height, int n, std::uint8_t* target, std::size_t target_stride,
               int target_width, int target_height);
