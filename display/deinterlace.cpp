// Deinterlacing (see display/deinterlace.h).
#include "display/deinterlace.h"

#include <cstring>
#include <vector>

#include "cpu/vector_code.h"

#if VECTOR_CODE_SSE2
#include <emmintrin.h>
#endif

int deinterlace_mode = DEINTERLACE_OFF;

namespace {

constexpr const char* MODE_WORDS[DEINTERLACE_MODES] = {"off", "blend", "bob"};

// The planes deinterlace_frame writes, grown to the largest frame met.
std::vector<std::uint8_t> output_planes;

// (a + 2b + c + 2) >> 2 for the samples from x on of three rows.
void blend_row_scalar(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                      std::uint8_t* dst, int x, int cols) {
  for (; x < cols; ++x) dst[x] = static_cast<std::uint8_t>((a[x] + 2 * b[x] + c[x] + 2) >> 2);
}
// (a + b + 1) >> 1.
void average_row_scalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst, int x,
                        int cols) {
  for (; x < cols; ++x) dst[x] = static_cast<std::uint8_t>((a[x] + b[x] + 1) >> 1);
}

#if VECTOR_CODE_SSE2
inline __m128i load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// The same 16 samples at a time; returns where the scalar tail begins. With
// t = avg(a, c), (a + 2b + c + 2) >> 2 is avg(t, b) less 1 where a + c is
// odd (t rounded up) and t + b is odd (rounded up again), an identity
// checked on all 2^24 triples of samples.
int blend_row_sse2(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                   std::uint8_t* dst, int cols) {
  const __m128i one = _mm_set1_epi8(1);
  int x = 0;
  for (; x + 16 <= cols; x += 16) {
    const __m128i va = load16(a + x), vb = load16(b + x), vc = load16(c + x);
    const __m128i t = _mm_avg_epu8(va, vc);
    const __m128i low =
        _mm_and_si128(_mm_and_si128(_mm_xor_si128(va, vc), _mm_xor_si128(t, vb)), one);
    store16(dst + x, _mm_sub_epi8(_mm_avg_epu8(t, vb), low));
  }
  return x;
}
int average_row_sse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst, int cols) {
  int x = 0;
  for (; x + 16 <= cols; x += 16) store16(dst + x, _mm_avg_epu8(load16(a + x), load16(b + x)));
  return x;
}
#endif

void blend_row(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
               std::uint8_t* dst, int cols) {
  int x = 0;
#if VECTOR_CODE_SSE2
  if (vector_code) x = blend_row_sse2(a, b, c, dst, cols);
#endif
  blend_row_scalar(a, b, c, dst, x, cols);
}

void average_row(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst, int cols) {
  int x = 0;
#if VECTOR_CODE_SSE2
  if (vector_code) x = average_row_sse2(a, b, dst, cols);
#endif
  average_row_scalar(a, b, dst, x, cols);
}

}  // namespace

int deinterlace_mode_for_word(const char* word) {
  for (int m = 0; m < DEINTERLACE_MODES; ++m)
    if (std::strcmp(word, MODE_WORDS[m]) == 0) return m;
  return -1;
}

const char* deinterlace_mode_word(int mode) {
  return mode >= 0 && mode < DEINTERLACE_MODES ? MODE_WORDS[mode] : "?";
}

void blend_plane(const std::uint8_t* src, std::uint8_t* dst, int rows, int cols) {
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* line = src + static_cast<long>(y) * cols;
    const std::uint8_t* above = y > 0 ? line - cols : line;
    const std::uint8_t* below = y + 1 < rows ? line + cols : line;
    blend_row(above, line, below, dst + static_cast<long>(y) * cols, cols);
  }
}

void bob_plane(const std::uint8_t* src, std::uint8_t* dst, int rows, int cols, int field) {
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* line = src + static_cast<long>(y) * cols;
    std::uint8_t* out = dst + static_cast<long>(y) * cols;
    if ((y & 1) == field) {
      std::memcpy(out, line, cols);
      continue;
    }
    const std::uint8_t* above = y > 0 ? line - cols : line + cols;
    const std::uint8_t* below = y + 1 < rows ? line + cols : line - cols;
    average_row(above, below, out, cols);
  }
}

DeinterlacedPlanes deinterlace_frame(const std::uint8_t* luma, const std::uint8_t* cb,
                                     const std::uint8_t* cr, int rows, int cols, int field) {
  if (deinterlace_mode == DEINTERLACE_OFF) return {luma, cb, cr};
  const std::size_t luma_size = static_cast<std::size_t>(rows) * cols;
  const std::size_t chroma_size = luma_size / 4;
  if (output_planes.size() < luma_size + 2 * chroma_size)
    output_planes.resize(luma_size + 2 * chroma_size);
  std::uint8_t* out[3] = {output_planes.data(), output_planes.data() + luma_size,
                          output_planes.data() + luma_size + chroma_size};
  const std::uint8_t* in[3] = {luma, cb, cr};
  for (int p = 0; p < 3; ++p) {
    const int r = p == 0 ? rows : rows / 2, c = p == 0 ? cols : cols / 2;
    if (deinterlace_mode == DEINTERLACE_BLEND)
      blend_plane(in[p], out[p], r, c);
    else
      bob_plane(in[p], out[p], r, c, field);
  }
  return {out[0], out[1], out[2]};
}
