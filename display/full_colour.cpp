#include "display/full_colour.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "display/dither.h"
#include "display/dither_internal.h"

bool full_colour_approximate = false;

namespace {

// Fixed point of the default conversion: each channel in 1/65536 of a step.
// Luminance 16..235 spans 219 steps and chrominance 16..240 spans 224.
constexpr int FRACTION_BITS = 16;
constexpr int CHROMA_UNIT_BITS = 4;  // interpolated chrominance in sixteenths
constexpr int BLACK_LEVEL = 16;
constexpr int CHROMA_CENTRE16 = 128 << CHROMA_UNIT_BITS;

int fixed(double factor, int bits) { return static_cast<int>(std::lround(factor * (1 << bits))); }

struct Factors {
  int luma;                                 // 2^16 units per luminance step
  int cr_red, cb_green, cr_green, cb_blue;  // 2^16 units per sixteenth
};

Factors factors_of(const ColourMatrix& m) {
  const double luma = 255.0 / 219.0, chroma = 255.0 / 224.0;
  const int bits = FRACTION_BITS - CHROMA_UNIT_BITS;
  return {fixed(luma, FRACTION_BITS), fixed(m.cr_red * chroma, bits),
          fixed(m.cb_green * chroma, bits), fixed(m.cr_green * chroma, bits),
          fixed(m.cb_blue * chroma, bits)};
}

const Factors bt601 = factors_of(BT601_MATRIX);

inline int channel(int v) {
  v = (v + (1 << (FRACTION_BITS - 1))) >> FRACTION_BITS;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The chrominance of one picture row y, interpolated to every pixel in
// sixteenths: vertically between the sample row of y and the one on y's side
// of it (3:1), then horizontally the same way.
__attribute__((always_inline)) inline void interpolate_row_body(Plane plane, int y, int rows,
                                                                int cols, int* __restrict vertical,
                                                                int* __restrict out) {
  const int half = cols / 2, chroma_rows = rows / 2;
  const int cy = y / 2;
  int ny = (y & 1) ? cy + 1 : cy - 1;
  if (ny < 0) ny = 0;
  if (ny >= chroma_rows) ny = chroma_rows - 1;
  Plane near_row = plane + static_cast<std::size_t>(cy) * half;
  Plane far_row = plane + static_cast<std::size_t>(ny) * half;
  for (int c = 0; c < half; ++c) vertical[c] = 3 * near_row[c] + far_row[c];
  // Each pair of pixels from three samples, in one pass.
  out[0] = 4 * vertical[0];
  out[1] = 3 * vertical[0] + vertical[1 < half ? 1 : 0];
  for (int c = 1; c + 1 < half; ++c) {
    const int v3 = 3 * vertical[c];
    out[2 * c] = v3 + vertical[c - 1];
    out[2 * c + 1] = v3 + vertical[c + 1];
  }
  if (half > 1) out[cols - 2] = 3 * vertical[half - 1] + vertical[half - 2];
  out[cols - 1] = 4 * vertical[half - 1];
}

__attribute__((target("avx2"))) void interpolate_row_avx2(Plane plane, int y, int rows, int cols,
                                                           int* vertical, int* out) {
  interpolate_row_body(plane, y, rows, cols, vertical, out);
}

void interpolate_row_default(Plane plane, int y, int rows, int cols, int* vertical, int* out) {
  interpolate_row_body(plane, y, rows, cols, vertical, out);
}

// Written for the vectoriser: 32-bit products need SSE4.1, so the AVX2
// form is the one that runs on most machines (eight pixels a step). Chosen
// by a test of the processor rather than by function multiversioning, whose
// resolver runs before ThreadSanitizer's run-time is ready.
__attribute__((always_inline)) inline void expanded_row_body(
    const unsigned char* __restrict luma, const int* __restrict cb16, const int* __restrict cr16,
    std::uint32_t* __restrict out, int cols, const Factors f, int rs, int gs, int bs) {
  for (int x = 0; x < cols; ++x) {
    const int l = f.luma * (luma[x] - BLACK_LEVEL);
    const int u = cb16[x] - CHROMA_CENTRE16, w = cr16[x] - CHROMA_CENTRE16;
    const int r = channel(l + f.cr_red * w);
    const int g = channel(l - f.cb_green * u - f.cr_green * w);
    const int b = channel(l + f.cb_blue * u);
    out[x] = static_cast<std::uint32_t>(r) << rs | static_cast<std::uint32_t>(g) << gs |
             static_cast<std::uint32_t>(b) << bs;
  }
}

__attribute__((target("avx2"))) void expanded_row_avx2(
    const unsigned char* __restrict luma, const int* __restrict cb16, const int* __restrict cr16,
    std::uint32_t* __restrict out, int cols, const Factors f, int rs, int gs, int bs) {
  expanded_row_body(luma, cb16, cr16, out, cols, f, rs, gs, bs);
}

void expanded_row_default(const unsigned char* __restrict luma, const int* __restrict cb16,
                          const int* __restrict cr16, std::uint32_t* __restrict out, int cols,
                          const Factors f, int rs, int gs, int bs) {
  expanded_row_body(luma, cb16, cr16, out, cols, f, rs, gs, bs);
}

void expanded_row(const unsigned char* luma, const int* cb16, const int* cr16,
                  std::uint32_t* out, int cols, const Factors f, int rs, int gs, int bs) {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  (has_avx2 ? expanded_row_avx2 : expanded_row_default)(luma, cb16, cr16, out, cols, f, rs, gs,
                                                        bs);
}

}  // namespace

Rgb8 expanded_rgb(int y, int cb16, int cr16) {
  const int l = bt601.luma * (y - BLACK_LEVEL);
  const int u = cb16 - CHROMA_CENTRE16, w = cr16 - CHROMA_CENTRE16;
  return {static_cast<std::uint8_t>(channel(l + bt601.cr_red * w)),
          static_cast<std::uint8_t>(channel(l - bt601.cb_green * u - bt601.cr_green * w)),
          static_cast<std::uint8_t>(channel(l + bt601.cb_blue * u))};
}

int full_colour_row_reach() { return full_colour_approximate ? 0 : 1; }

void dither_full_colour_rows(Plane luma, Plane cb, Plane cr, unsigned char* display, int y0,
                             int y1, int rows, int cols) {
  if (full_colour_approximate) {
    const std::size_t chroma = static_cast<std::size_t>(y0 / 2) * (cols / 2);
    dither_full_colour_stripe(luma + static_cast<std::size_t>(y0) * cols, cb + chroma,
                              cr + chroma,
                              display + static_cast<std::size_t>(y0) * cols * 4, y1 - y0, cols,
                              rows);
    return;
  }
  const DisplayState& s = display_state;
  // Work rows of this call (a stripe runs on a worker of its own).
  std::vector<int> work(static_cast<std::size_t>(cols) * 3);
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  const auto interpolate = has_avx2 ? interpolate_row_avx2 : interpolate_row_default;
  int* vertical = work.data();
  int* cb16 = vertical + cols;
  int* cr16 = cb16 + cols;
  for (int y = y0; y < y1; ++y) {
    interpolate(cb, y, rows, cols, vertical, cb16);
    interpolate(cr, y, rows, cols, vertical, cr16);
    std::uint32_t* out =
        reinterpret_cast<std::uint32_t*>(display) + static_cast<std::size_t>(y) * cols;
    expanded_row(luma + static_cast<std::size_t>(y) * cols, cb16, cr16, out, cols, bt601,
                 s.red_shift, s.green_shift, s.blue_shift);
  }
}
