// Motion-compensated reconstruction (see decoder/motion.h).
#include "decoder/motion.h"

#include <cstring>

#include "decoder/arithmetic.h"
#include "decoder/stream.h"
#include "cpu/vector_code.h"

#if VECTOR_CODE_SSE2
#include <emmintrin.h>
#endif

namespace {

inline std::uint8_t saturate_sample(int v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// ---- kernels -----------------------------------------------------------------
#if VECTOR_CODE_SSE2
// SSE2 forms of the kernels below, the same bytes: (a + b) >> 1 is the
// rounded-up pavgb less the low bit of a ^ b; adding the 16-bit difference
// with signed saturation and packing with unsigned saturation limits to
// 0..255 exactly as saturate_sample does.
inline __m128i average_down(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}
template <int N>
inline __m128i load_row(const std::uint8_t* p) {
  if constexpr (N == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  else return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
template <int N, bool Diff>
inline void store_row(std::uint8_t* dst, __m128i p, const std::int16_t* diff) {
  if constexpr (Diff) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(p, zero),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(diff)));
    __m128i hi = zero;
    if constexpr (N == 16)
      hi = _mm_adds_epi16(_mm_unpackhi_epi8(p, zero),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(diff + 8)));
    p = _mm_packus_epi16(lo, hi);
  }
  if constexpr (N == 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), p);
  else _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), p);
}
template <int N, bool Half, bool Diff>
void predict_kernel_sse2(std::uint8_t* dst, int dst_stride, const std::uint8_t* src,
                         int src_stride, int step, const std::int16_t* diff) {
  for (int y = 0; y < N; ++y) {
    __m128i p = load_row<N>(src);
    if constexpr (Half) p = average_down(p, load_row<N>(src + step));
    store_row<N, Diff>(dst, p, diff);
    dst += dst_stride;
    src += src_stride;
    if constexpr (Diff) diff += N;
  }
}
template <int N, bool Diff>
void average_kernel_sse2(std::uint8_t* dst, int dst_stride, const std::uint8_t* a, int a_stride,
                         const std::uint8_t* b, int b_stride, const std::int16_t* diff) {
  for (int y = 0; y < N; ++y) {
    store_row<N, Diff>(dst, average_down(load_row<N>(a), load_row<N>(b)), diff);
    dst += dst_stride;
    a += a_stride;
    b += b_stride;
    if constexpr (Diff) diff += N;
  }
}
// dst <- the average of two half-pixel predictions (see below).
template <int N>
void average_of_predictions_sse2(std::uint8_t* dst, int stride, const std::uint8_t* f, int f_step,
                                 const std::uint8_t* b, int b_step) {
  for (int y = 0; y < N; ++y, dst += stride, f += stride, b += stride)
    store_row<N, false>(dst,
                        average_down(average_down(load_row<N>(f), load_row<N>(f + f_step)),
                                     average_down(load_row<N>(b), load_row<N>(b + b_step))),
                        nullptr);
}
#endif

// dst <- prediction from src (two-sample average with the neighbour at
// src[step] when Half) plus diff (N per row) when Diff.
template <int N, bool Half, bool Diff>
inline void predict_kernel_scalar(std::uint8_t* dst, int dst_stride, const std::uint8_t* src,
                                  int src_stride, int step, const std::int16_t* diff) {
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      int p = Half ? (src[x] + src[x + step]) >> 1 : src[x];
      if constexpr (Diff) p += diff[x];
      dst[x] = Diff ? saturate_sample(p) : static_cast<std::uint8_t>(p);
    }
    dst += dst_stride;
    src += src_stride;
    if constexpr (Diff) diff += N;
  }
}
// dst <- ((a + b) >> 1) plus diff when Diff.
template <int N, bool Diff>
inline void average_kernel_scalar(std::uint8_t* dst, int dst_stride, const std::uint8_t* a,
                                  int a_stride, const std::uint8_t* b, int b_stride,
                                  const std::int16_t* diff) {
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      int p = (a[x] + b[x]) >> 1;
      if constexpr (Diff) p += diff[x];
      dst[x] = Diff ? saturate_sample(p) : static_cast<std::uint8_t>(p);
    }
    dst += dst_stride;
    a += a_stride;
    b += b_stride;
    if constexpr (Diff) diff += N;
  }
}

// dst <- ((pf + pb) >> 1) for the predictions pf = (f[x] + f[x + f_step])
// >> 1 and pb the same from b: the bidirectional prediction of a skipped
// macroblock, whose two directions keep their half-pixel positions. A step
// of 0 (whole-pixel position) averages a sample with itself, which is the
// sample.
template <int N>
void average_of_predictions_scalar(std::uint8_t* dst, int stride, const std::uint8_t* f,
                                   int f_step, const std::uint8_t* b, int b_step) {
  for (int y = 0; y < N; ++y, dst += stride, f += stride, b += stride)
    for (int x = 0; x < N; ++x)
      dst[x] = static_cast<std::uint8_t>((((f[x] + f[x + f_step]) >> 1) +
                                          ((b[x] + b[x + b_step]) >> 1)) >> 1);
}

// The kernels with the vector or the scalar code chosen by the caller
// (Vector), and with the choice made per call.
template <bool Vector, int N, bool Half, bool Diff>
inline void predict_direct(std::uint8_t* dst, int dst_stride, const std::uint8_t* src,
                           int src_stride, int step, const std::int16_t* diff) {
#if VECTOR_CODE_SSE2
  if constexpr (Vector) {
    predict_kernel_sse2<N, Half, Diff>(dst, dst_stride, src, src_stride, step, diff);
    return;
  }
#endif
  predict_kernel_scalar<N, Half, Diff>(dst, dst_stride, src, src_stride, step, diff);
}
template <bool Vector, int N, bool Diff>
inline void average_direct(std::uint8_t* dst, int dst_stride, const std::uint8_t* a,
                           int a_stride, const std::uint8_t* b, int b_stride,
                           const std::int16_t* diff) {
#if VECTOR_CODE_SSE2
  if constexpr (Vector) {
    average_kernel_sse2<N, Diff>(dst, dst_stride, a, a_stride, b, b_stride, diff);
    return;
  }
#endif
  average_kernel_scalar<N, Diff>(dst, dst_stride, a, a_stride, b, b_stride, diff);
}
template <bool Vector, int N>
inline void average_of_predictions(std::uint8_t* dst, int stride, const std::uint8_t* f,
                                   int f_step, const std::uint8_t* b, int b_step) {
#if VECTOR_CODE_SSE2
  if constexpr (Vector) {
    average_of_predictions_sse2<N>(dst, stride, f, f_step, b, b_step);
    return;
  }
#endif
  average_of_predictions_scalar<N>(dst, stride, f, f_step, b, b_step);
}
template <int N, bool Half, bool Diff>
void predict_kernel(std::uint8_t* dst, int dst_stride, const std::uint8_t* src, int src_stride,
                    int step, const std::int16_t* diff) {
  if (vector_code)
    predict_direct<true, N, Half, Diff>(dst, dst_stride, src, src_stride, step, diff);
  else
    predict_direct<false, N, Half, Diff>(dst, dst_stride, src, src_stride, step, diff);
}
template <int N, bool Diff>
void average_kernel(std::uint8_t* dst, int dst_stride, const std::uint8_t* a, int a_stride,
                    const std::uint8_t* b, int b_stride, const std::int16_t* diff) {
  if (vector_code)
    average_direct<true, N, Diff>(dst, dst_stride, a, a_stride, b, b_stride, diff);
  else
    average_direct<false, N, Diff>(dst, dst_stride, a, a_stride, b, b_stride, diff);
}

// dst <- dst plus diff, 8 x 8 (diff 8 per row).
void add_kernel(std::uint8_t* dst, int stride, const std::int16_t* diff) {
#if VECTOR_CODE_SSE2
  if (vector_code) {
    for (int y = 0; y < 8; ++y, dst += stride, diff += 8) store_row<8, true>(dst, load_row<8>(dst), diff);
    return;
  }
#endif
  for (int y = 0; y < 8; ++y, dst += stride, diff += 8)
    for (int x = 0; x < 8; ++x) dst[x] = saturate_sample(dst[x] + diff[x]);
}

using PredictKernel = void (*)(std::uint8_t*, int, const std::uint8_t*, int, int,
                               const std::int16_t*);
using AverageKernel = void (*)(std::uint8_t*, int, const std::uint8_t*, int,
                               const std::uint8_t*, int, const std::int16_t*);
// [size 16][half][with difference]
constexpr PredictKernel predict_kernels[2][2][2] = {
    {{predict_kernel<8, false, false>, predict_kernel<8, false, true>},
     {predict_kernel<8, true, false>, predict_kernel<8, true, true>}},
    {{predict_kernel<16, false, false>, predict_kernel<16, false, true>},
     {predict_kernel<16, true, false>, predict_kernel<16, true, true>}}};
// [size 16][with difference]
constexpr AverageKernel average_kernels[2][2] = {
    {average_kernel<8, false>, average_kernel<8, true>},
    {average_kernel<16, false>, average_kernel<16, true>}};

// ---- the standard arithmetic's kernels ---------------------------------------
enum StandardKernelKind { KERNEL_WHOLE, KERNEL_HALF, KERNEL_DIAGONAL };
// ISO/IEC 11172-2 2.4.4.2: dst <- the prediction of a W-wide block of `rows`
// rows from src: at whole pixels the sample a; with one half flag (a + n +
// 1) >> 1 with n the sample `step` along, the right neighbour (step 1) or
// the lower one (the stride); with both (a + b + c + d + 2) >> 2 of a, its
// right and lower neighbours and the diagonal one. One kernel serves both
// single half flags: which kernel runs depends on the vector, and two
// branches, the first nearly always alike in still pictures, cost the
// processor less than a four-way jump it cannot foresee. Average: dst <-
// (dst + prediction + 1) >> 1, the second direction of a bidirectional
// prediction (dst holds the first). The difference is added afterwards
// (add_kernel).
template <int W, int Kind, bool Average>
void standard_kernel_scalar(std::uint8_t* dst, int dst_stride, const std::uint8_t* src,
                            int src_stride, int rows, int step) {
  for (int y = 0; y < rows; ++y, dst += dst_stride, src += src_stride)
    for (int x = 0; x < W; ++x) {
      const std::uint8_t* a = src + x;
      int p;
      if constexpr (Kind == KERNEL_DIAGONAL)
        p = (a[0] + a[1] + a[src_stride] + a[src_stride + 1] + 2) >> 2;
      else if constexpr (Kind == KERNEL_HALF)
        p = (a[0] + a[step] + 1) >> 1;
      else
        p = a[0];
      if constexpr (Average) p = (dst[x] + p + 1) >> 1;
      dst[x] = static_cast<std::uint8_t>(p);
    }
}

#if VECTOR_CODE_SSE2
// The same with SSE2: pavgb is (a + b + 1) >> 1 exactly. The four-sample
// average stays in bytes: with p = avg(a, b) and q = avg(c, d), (a + b + c
// + d + 2) >> 2 is avg(p, q) less 1 where p and q differ in their low bit
// and one of the pairs was rounded up (a ^ b or c ^ d odd), an identity
// checked on all 2^32 quadruples of samples; each row's pair averages
// serve two output rows.
template <int W, int Kind, bool Average>
void standard_kernel_sse2(std::uint8_t* dst, int dst_stride, const std::uint8_t* src,
                          int src_stride, int rows, int step) {
  if constexpr (Kind == KERNEL_DIAGONAL) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = load_row<W>(src), b = load_row<W>(src + 1);
    __m128i p0 = _mm_avg_epu8(a, b), odd0 = _mm_xor_si128(a, b);
    for (int y = 0; y < rows; ++y, dst += dst_stride) {
      src += src_stride;
      a = load_row<W>(src);
      b = load_row<W>(src + 1);
      const __m128i p1 = _mm_avg_epu8(a, b), odd1 = _mm_xor_si128(a, b);
      const __m128i low = _mm_and_si128(
          _mm_and_si128(_mm_or_si128(odd0, odd1), _mm_xor_si128(p0, p1)), one);
      __m128i p = _mm_sub_epi8(_mm_avg_epu8(p0, p1), low);
      if constexpr (Average) p = _mm_avg_epu8(p, load_row<W>(dst));
      store_row<W, false>(dst, p, nullptr);
      p0 = p1;
      odd0 = odd1;
    }
  } else {
    for (int y = 0; y < rows; ++y, dst += dst_stride, src += src_stride) {
      __m128i p = load_row<W>(src);
      if constexpr (Kind == KERNEL_HALF) p = _mm_avg_epu8(p, load_row<W>(src + step));
      if constexpr (Average) p = _mm_avg_epu8(p, load_row<W>(dst));
      store_row<W, false>(dst, p, nullptr);
    }
  }
}
#endif

template <int W, int Kind, bool Average>
void standard_kernel(std::uint8_t* dst, int dst_stride, const std::uint8_t* src, int src_stride,
                     int rows, int step) {
#if VECTOR_CODE_SSE2
  if (vector_code) {
    standard_kernel_sse2<W, Kind, Average>(dst, dst_stride, src, src_stride, rows, step);
    return;
  }
#endif
  standard_kernel_scalar<W, Kind, Average>(dst, dst_stride, src, src_stride, rows, step);
}

// The kernel for the half flags (hx, hy).
template <int W, bool Average>
inline void standard_prediction(int hx, int hy, std::uint8_t* dst, int dst_stride,
                                const std::uint8_t* src, int src_stride, int rows) {
  if ((hx | hy) == 0)
    standard_kernel<W, KERNEL_WHOLE, Average>(dst, dst_stride, src, src_stride, rows, 0);
  else if (hx & hy)
    standard_kernel<W, KERNEL_DIAGONAL, Average>(dst, dst_stride, src, src_stride, rows, 0);
  else
    standard_kernel<W, KERNEL_HALF, Average>(dst, dst_stride, src, src_stride, rows,
                                             hx + hy * src_stride);
}

// ---- geometry ----------------------------------------------------------------

struct BlockPlace {
  int plane;   // 0 luma, 1 cb, 2 cr
  int stride;
  int row;     // first sample row in the plane
  int column;
};

// Row and column of a macroblock address, through the slice state's spot
// (the last answer is kept: one division per macroblock).
inline const MacroblockSpot& spot_of(const DecoderStream* s, SliceState& sl, int address) {
  if (address != sl.spot.address || s->mb_width != sl.spot.width) [[unlikely]] {
    const int step = address - sl.spot.address;
    if (s->mb_width == sl.spot.width && step > 0 && step <= s->mb_width) {
      // The next macroblocks of a slice: no division.
      sl.spot.column += step;
      if (sl.spot.column >= s->mb_width) {
        sl.spot.column -= s->mb_width;
        ++sl.spot.row;
      }
    } else {
      sl.spot.width = s->mb_width;
      sl.spot.row = address / s->mb_width;
      sl.spot.column = address % s->mb_width;
    }
    sl.spot.address = address;
  }
  return sl.spot;
}

inline BlockPlace place_block(const DecoderStream* s, SliceState& sl, int address, int i) {
  const MacroblockSpot& m = spot_of(s, sl, address);
  const int mb_row = m.row, mb_col = m.column;
  if (i < 4)
    return {0, s->mb_width * 16, mb_row * 16 + (i >= 2 ? 8 : 0), mb_col * 16 + (i & 1 ? 8 : 0)};
  return {i - 3, s->mb_width * 8, mb_row * 8, mb_col * 8};
}

inline std::uint8_t* plane_of(PictureBuffer* p, int plane) {
  return plane == 0 ? p->luma : plane == 1 ? p->cb : p->cr;
}

// Whole part and half flag of a vector component for a plane: luminance
// directly, chrominance from the vector halved toward zero.
struct VectorPart {
  int whole;
  int half;
};
inline VectorPart vector_part(int v, int plane) {
  if (plane != 0) v /= 2;
  return {v >> 1, v & 1};
}

// Where block i of the current macroblock reads from ref at (right, down)
// and writes to: the first sample at the vector's whole part, the half
// flags, the block's first sample in the current picture.
struct BlockPrediction {
  const std::uint8_t* src;
  std::uint8_t* dst;
  int stride;
  VectorPart h, v;
};
inline BlockPrediction block_prediction(DecoderStream* s, SliceState& sl, PictureBuffer* ref,
                                        int i, int right, int down) {
  BlockPlace b = place_block(s, sl, sl.mb_address, i);
  VectorPart h = vector_part(right, b.plane);
  VectorPart v = vector_part(down, b.plane);
  return {plane_of(ref, b.plane) + (b.row + v.whole) * b.stride + b.column + h.whole,
          plane_of(s->current, b.plane) + b.row * b.stride + b.column, b.stride, h, v};
}

// The one-direction prediction of block i from ref, each arithmetic.
void predict_one_approximate(DecoderStream* s, SliceState& sl, PictureBuffer* ref, int i,
                             int right, int down, int not_coded) {
  const BlockPrediction b = block_prediction(s, sl, ref, i, right, down);
  int step = b.v.half * b.stride + b.h.half;
  predict_kernels[0][step != 0][not_coded ? 0 : 1](b.dst, b.stride, b.src, b.stride, step,
                                                   sl.coefficients);
}

// Block i of the current macroblock predicted from ref at (right, down),
// put (Average false) or averaged into what the block holds.
template <bool Average>
std::uint8_t* standard_block(DecoderStream* s, SliceState& sl, PictureBuffer* ref, int i,
                             int right, int down) {
  const BlockPrediction b = block_prediction(s, sl, ref, i, right, down);
  standard_prediction<8, Average>(b.h.half, b.v.half, b.dst, b.stride, b.src, b.stride, 8);
  return b.dst;
}

void predict_one_standard(DecoderStream* s, SliceState& sl, PictureBuffer* ref, int i, int right,
                          int down, int not_coded) {
  std::uint8_t* dst = standard_block<false>(s, sl, ref, i, right, down);
  if (!not_coded) add_kernel(dst, i < 4 ? s->mb_width * 16 : s->mb_width * 8, sl.coefficients);
}

void predict_block_bidirectional_approximate(DecoderStream* s, SliceState& sl, int i,
                                             int right_forward, int down_forward,
                                             int right_backward, int down_backward,
                                             int not_coded) {
  BlockPlace b = place_block(s, sl, sl.mb_address, i);
  int base = b.row * b.stride + b.column;
  const std::uint8_t* f = plane_of(s->past, b.plane) + base +
                          vector_part(down_forward, b.plane).whole * b.stride +
                          vector_part(right_forward, b.plane).whole;
  const std::uint8_t* k = plane_of(s->future, b.plane) + base +
                          vector_part(down_backward, b.plane).whole * b.stride +
                          vector_part(right_backward, b.plane).whole;
  average_kernels[0][not_coded ? 0 : 1](plane_of(s->current, b.plane) + base, b.stride, f,
                                        b.stride, k, b.stride, sl.coefficients);
}

void predict_block_bidirectional_standard(DecoderStream* s, SliceState& sl, int i,
                                          int right_forward, int down_forward,
                                          int right_backward, int down_backward, int not_coded) {
  standard_block<false>(s, sl, s->past, i, right_forward, down_forward);
  std::uint8_t* dst = standard_block<true>(s, sl, s->future, i, right_backward, down_backward);
  if (!not_coded) add_kernel(dst, i < 4 ? s->mb_width * 16 : s->mb_width * 8, sl.coefficients);
}

}  // namespace

bool vector_inside(const DecoderStream* s, SliceState& sl, int address, int right, int down) {
  const MacroblockSpot& m = spot_of(s, sl, address);
  // Luminance: whole part v >> 1, one more sample for a half position.
  const int x = m.column * 16 + (right >> 1), y = m.row * 16 + (down >> 1);
  if (x < 0 || y < 0 || x + 16 + (right & 1) > s->mb_width * 16 ||
      y + 16 + (down & 1) > s->mb_height * 16)
    return false;
  // Chrominance: the same from the vector halved toward zero.
  const int cr = right / 2, cd = down / 2;
  const int cx = m.column * 8 + (cr >> 1), cy = m.row * 8 + (cd >> 1);
  return cx >= 0 && cy >= 0 && cx + 8 + (cr & 1) <= s->mb_width * 8 &&
         cy + 8 + (cd & 1) <= s->mb_height * 8;
}

void store_block_at(std::uint8_t* dst, int stride, const std::int16_t* co) {
#if VECTOR_CODE_SSE2
  if (vector_code) {  // two rows per pack, limited to 0..255 by the pack
    for (int y = 0; y < 8; y += 2, co += 16, dst += 2 * stride) {
      __m128i v = _mm_packus_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(co)),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(co + 8)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), _mm_srli_si128(v, 8));
    }
    return;
  }
#endif
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) dst[x] = saturate_sample(co[x]);
    dst += stride;
    co += 8;
  }
}

void store_intra_block(DecoderStream* s, SliceState& sl, int i) {
  BlockPlace b = place_block(s, sl, sl.mb_address, i);
  store_block_at(plane_of(s->current, b.plane) + b.row * b.stride + b.column, b.stride,
                 sl.coefficients);
}

namespace {

inline MacroblockPlace place_at(const DecoderStream* s, SliceState& sl, int address) {
  const MacroblockSpot& m = spot_of(s, sl, address);
  const int luma_stride = s->mb_width * 16, chroma_stride = s->mb_width * 8;
  return {m.row * 16 * luma_stride + m.column * 16, m.row * 8 * chroma_stride + m.column * 8,
          luma_stride, chroma_stride};
}

}  // namespace

MacroblockPlace place_macroblock(const DecoderStream* s, SliceState& sl) {
  return place_at(s, sl, sl.mb_address);
}

MacroblockPlace place_macroblock_at(const DecoderStream* s, SliceState& sl, int address) {
  return place_at(s, sl, address);
}

namespace {

// Block i's first sample in the current picture.
inline std::uint8_t* block_in_macroblock(DecoderStream* s, const MacroblockPlace& m, int i) {
  return i < 4 ? s->current->luma + m.luma + (i >> 1) * 8 * m.luma_stride + (i & 1) * 8
               : (i == 4 ? s->current->cb : s->current->cr) + m.chroma;
}

}  // namespace

void store_constant_at(std::uint8_t* dst, int stride, int value) {
  std::uint64_t row = 0x0101010101010101u * saturate_sample(value);
  for (int y = 0; y < 8; ++y, dst += stride) std::memcpy(dst, &row, 8);
}

void add_constant_at(std::uint8_t* dst, int stride, int value) {
#if VECTOR_CODE_SSE2
  if (vector_code) {
    // value is within -256..256: a saturating byte add or subtract of its
    // magnitude (at most 255) gives saturate_sample(sample + value).
    const __m128i up = _mm_set1_epi8(static_cast<char>(value > 0 ? (value > 255 ? 255 : value) : 0));
    const __m128i down = _mm_set1_epi8(static_cast<char>(value < 0 ? (value < -255 ? 255 : -value) : 0));
    for (int y = 0; y < 8; ++y, dst += stride) {
      __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst));
      v = _mm_subs_epu8(_mm_adds_epu8(v, up), down);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
    }
    return;
  }
#endif
  for (int y = 0; y < 8; ++y, dst += stride)
    for (int x = 0; x < 8; ++x) dst[x] = saturate_sample(dst[x] + value);
}

void store_constant_block(DecoderStream* s, const MacroblockPlace& m, int i, int value) {
  store_constant_at(block_in_macroblock(s, m, i), i < 4 ? m.luma_stride : m.chroma_stride, value);
}

void add_constant_block(DecoderStream* s, const MacroblockPlace& m, int i, int value) {
  add_constant_at(block_in_macroblock(s, m, i), i < 4 ? m.luma_stride : m.chroma_stride, value);
}

void add_block_at(std::uint8_t* dst, int stride, const std::int16_t* block) {
  add_kernel(dst, stride, block);
}


void add_block(DecoderStream* s, SliceState& sl, const MacroblockPlace& m, int i) {
  std::uint8_t* dst = block_in_macroblock(s, m, i);
  add_kernel(dst, i < 4 ? m.luma_stride : m.chroma_stride, sl.coefficients);
}

namespace {

// Prefetch hints for the macroblocks to the right, PREFETCH_AHEAD samples
// along: the reference rows they will most likely read (those of this
// prediction, N rows and the half-pixel row below: neighbouring macroblocks
// mostly have like vectors) and the rows of the current picture they will
// write. In a large picture the rows of one macroblock are a stride apart,
// more streams than the hardware prefetcher follows, so without the hints
// each row of each reference and of the picture starts with a miss. Only
// hints: no sample read or written changes, and a wrong guess costs a line.
// In pictures narrower than PREFETCH_WIDTH, whose reference rows the caches
// mostly hold, the hints cost more than they save (measured on one thread
// against mpeg2dec's time: 0.83-0.85 without them, 0.87-0.91 with them at
// 352x240 and 720x480; at 1920x1080 with motion 0.90 with them, 1.24
// without; 1280x720 alike either way).
constexpr int PREFETCH_AHEAD = 64;
constexpr int PREFETCH_WIDTH = 1024;
// Whether a plane whose N-row blocks lie `stride` apart takes the hints (the
// chrominance planes, N 8, by the picture's luminance width).
template <int N>
inline bool prefetching(int stride) {
  return stride * (16 / N) >= PREFETCH_WIDTH;
}
template <int N>
inline void prefetch_reference(const std::uint8_t* src, int stride) {
#if defined(__GNUC__)
  // A count of rows rather than an early return: GCC 12 at -O2 drops a
  // loop of hints behind a return.
  const int rows = prefetching<N>(stride) ? N + 1 : 0;
  const std::uint8_t* p = src + PREFETCH_AHEAD;
  for (int y = 0; y < rows; ++y, p += stride) __builtin_prefetch(p, 0, 3);
#else
  (void)src;
  (void)stride;
#endif
}
template <int N>
inline void prefetch_current(std::uint8_t* dst, int stride) {
#if defined(__GNUC__)
  const int rows = prefetching<N>(stride) ? N : 0;
  std::uint8_t* p = dst + PREFETCH_AHEAD;
  for (int y = 0; y < rows; ++y, p += stride) __builtin_prefetch(p, 1, 3);
#else
  (void)dst;
  (void)stride;
#endif
}

// One plane of a one-direction macroblock prediction, vector component
// (right, down) already in this plane's half pixels.
template <bool Vector, int N>
inline void predict_plane(std::uint8_t* dst, const std::uint8_t* ref, int stride, int right,
                          int down) {
  const std::uint8_t* src = ref + (down >> 1) * stride + (right >> 1);
  prefetch_reference<N>(src, stride);
  prefetch_current<N>(dst, stride);
  const int step = (down & 1) * stride + (right & 1);
  if (step != 0)
    predict_direct<Vector, N, true, false>(dst, stride, src, stride, step, nullptr);
  else
    predict_direct<Vector, N, false, false>(dst, stride, src, stride, 0, nullptr);
}

template <bool Vector>
void predict_macroblock_with(DecoderStream* s, const MacroblockPlace& m, PictureBuffer* ref,
                             int right, int down, int planes) {
  PictureBuffer* cur = s->current;
  predict_plane<Vector, 16>(cur->luma + m.luma, ref->luma + m.luma, m.luma_stride, right, down);
  if (planes == 1) return;
  // Chrominance: the vector halved toward zero.
  const int cr = right / 2, cd = down / 2;
  predict_plane<Vector, 8>(cur->cb + m.chroma, ref->cb + m.chroma, m.chroma_stride, cr, cd);
  predict_plane<Vector, 8>(cur->cr + m.chroma, ref->cr + m.chroma, m.chroma_stride, cr, cd);
}

// The bidirectional prediction of a macroblock: a coded one from whole-pixel
// positions (HalfPixels false), a skipped one with each direction at its
// half-pixel position.
template <bool Vector, bool HalfPixels, int N>
inline void average_predictions(std::uint8_t* dst, int stride, const std::uint8_t* f, int f_step,
                                const std::uint8_t* b, int b_step) {
  if constexpr (HalfPixels)
    average_of_predictions<Vector, N>(dst, stride, f, f_step, b, b_step);
  else
    average_direct<Vector, N, false>(dst, stride, f, stride, b, stride, nullptr);
}
template <bool Vector, bool HalfPixels>
void predict_bidirectional_with(DecoderStream* s, const MacroblockPlace& m, int rf, int df, int rb,
                                int db, int planes) {
  PictureBuffer* cur = s->current;
  const int ls = m.luma_stride;
  const std::uint8_t* lf = s->past->luma + m.luma + (df >> 1) * ls + (rf >> 1);
  const std::uint8_t* lb = s->future->luma + m.luma + (db >> 1) * ls + (rb >> 1);
  prefetch_reference<16>(lf, ls);
  prefetch_reference<16>(lb, ls);
  prefetch_current<16>(cur->luma + m.luma, ls);
  average_predictions<Vector, HalfPixels, 16>(cur->luma + m.luma, ls, lf, (df & 1) * ls + (rf & 1),
                                              lb, (db & 1) * ls + (rb & 1));
  if (planes == 1) return;
  // Chrominance: the vectors halved toward zero.
  const int cs = m.chroma_stride;
  const int crf = rf / 2, cdf = df / 2, crb = rb / 2, cdb = db / 2;
  const int f = m.chroma + (cdf >> 1) * cs + (crf >> 1), f_step = (cdf & 1) * cs + (crf & 1);
  const int b = m.chroma + (cdb >> 1) * cs + (crb >> 1), b_step = (cdb & 1) * cs + (crb & 1);
  prefetch_reference<8>(s->past->cb + f, cs);
  prefetch_reference<8>(s->future->cb + b, cs);
  prefetch_reference<8>(s->past->cr + f, cs);
  prefetch_reference<8>(s->future->cr + b, cs);
  prefetch_current<8>(cur->cb + m.chroma, cs);
  prefetch_current<8>(cur->cr + m.chroma, cs);
  average_predictions<Vector, HalfPixels, 8>(cur->cb + m.chroma, cs, s->past->cb + f, f_step,
                                             s->future->cb + b, b_step);
  average_predictions<Vector, HalfPixels, 8>(cur->cr + m.chroma, cs, s->past->cr + f, f_step,
                                             s->future->cr + b, b_step);
}

void predict_macroblock_approximate(DecoderStream* s, const MacroblockPlace& m,
                                    PictureBuffer* ref, int right, int down, int planes) {
  if (vector_code)
    predict_macroblock_with<true>(s, m, ref, right, down, planes);
  else
    predict_macroblock_with<false>(s, m, ref, right, down, planes);
}

// The coded bidirectional macroblock (whole pixels) and the skipped one
// (half pixels) of the approximate arithmetic.
template <bool HalfPixels>
void predict_bidirectional_approximate(DecoderStream* s, const MacroblockPlace& m, int rf, int df,
                                       int rb, int db, int planes) {
  if (vector_code)
    predict_bidirectional_with<true, HalfPixels>(s, m, rf, df, rb, db, planes);
  else
    predict_bidirectional_with<false, HalfPixels>(s, m, rf, df, rb, db, planes);
}

// One plane of a macroblock prediction in the standard arithmetic, the
// vector (right, down) already in this plane's half pixels: W wide and
// `rows` rows, put or averaged into what the plane holds.
template <int W, bool Average>
inline void standard_plane(std::uint8_t* dst, const std::uint8_t* ref, int stride, int right,
                           int down, int rows) {
  const std::uint8_t* src = ref + (down >> 1) * stride + (right >> 1);
  prefetch_reference<W>(src, stride);
  if constexpr (!Average) prefetch_current<W>(dst, stride);  // the first pass did
  standard_prediction<W, Average>(right & 1, down & 1, dst, stride, src, stride, rows);
}

template <bool Average>
void standard_macroblock(DecoderStream* s, const MacroblockPlace& m, PictureBuffer* ref,
                         int right, int down, int planes) {
  PictureBuffer* cur = s->current;
  standard_plane<16, Average>(cur->luma + m.luma, ref->luma + m.luma, m.luma_stride, right, down,
                              16);
  if (planes == 1) return;
  // Chrominance: the vector halved toward zero.
  const int cr = right / 2, cd = down / 2;
  standard_plane<8, Average>(cur->cb + m.chroma, ref->cb + m.chroma, m.chroma_stride, cr, cd, 8);
  standard_plane<8, Average>(cur->cr + m.chroma, ref->cr + m.chroma, m.chroma_stride, cr, cd, 8);
}

void predict_macroblock_standard(DecoderStream* s, const MacroblockPlace& m, PictureBuffer* ref,
                                 int right, int down, int planes) {
  standard_macroblock<false>(s, m, ref, right, down, planes);
}

// Coded and skipped alike: the forward prediction from past, then the
// backward one from future averaged into it.
void predict_bidirectional_standard(DecoderStream* s, const MacroblockPlace& m, int rf, int df,
                                    int rb, int db, int planes) {
  standard_macroblock<false>(s, m, s->past, rf, df, planes);
  standard_macroblock<true>(s, m, s->future, rb, db, planes);
}

// The predictions of each arithmetic, chosen per run by decoder_arithmetic.
struct PredictionKernels {
  void (*macroblock)(DecoderStream*, const MacroblockPlace&, PictureBuffer*, int, int, int);
  void (*coded_bidirectional)(DecoderStream*, const MacroblockPlace&, int, int, int, int, int);
  void (*skipped_bidirectional)(DecoderStream*, const MacroblockPlace&, int, int, int, int, int);
  void (*block)(DecoderStream*, SliceState&, PictureBuffer*, int, int, int, int);
  void (*block_bidirectional)(DecoderStream*, SliceState&, int, int, int, int, int, int);
};
constexpr PredictionKernels prediction_kernels[ARITHMETIC_COUNT] = {
    {predict_macroblock_standard, predict_bidirectional_standard, predict_bidirectional_standard,
     predict_one_standard, predict_block_bidirectional_standard},
    {predict_macroblock_approximate, predict_bidirectional_approximate<false>,
     predict_bidirectional_approximate<true>, predict_one_approximate,
     predict_block_bidirectional_approximate}};
static_assert(ARITHMETIC_STANDARD == 0 && ARITHMETIC_APPROXIMATE == 1 && ARITHMETIC_COUNT == 2);

inline const PredictionKernels& predictions() { return prediction_kernels[decoder_arithmetic]; }

}  // namespace

void predict_macroblock(DecoderStream* s, const MacroblockPlace& m, PictureBuffer* ref, int right,
                        int down, int planes) {
  predictions().macroblock(s, m, ref, right, down, planes);
}

void predict_macroblock_bidirectional(DecoderStream* s, const MacroblockPlace& m,
                                      int right_forward, int down_forward, int right_backward,
                                      int down_backward, int planes) {
  predictions().coded_bidirectional(s, m, right_forward, down_forward, right_backward,
                                    down_backward, planes);
}

void predict_forward(DecoderStream* s, SliceState& sl, int i, int right, int down, int not_coded) {
  predictions().block(s, sl, s->picture_type == P_TYPE ? s->future : s->past, i, right, down,
                      not_coded);
}

void predict_backward(DecoderStream* s, SliceState& sl, int i, int right, int down, int not_coded) {
  predictions().block(s, sl, s->future, i, right, down, not_coded);
}

void predict_bidirectional(DecoderStream* s, SliceState& sl, int i, int right_forward, int down_forward,
                           int right_backward, int down_backward, int not_coded) {
  predictions().block_bidirectional(s, sl, i, right_forward, down_forward, right_backward,
                                    down_backward, not_coded);
}

void predict_part(std::uint8_t* dst, const std::uint8_t* src, int stride, int right, int down,
                  bool wide, int rows, bool average) {
  src += (down >> 1) * stride + (right >> 1);
  const int hx = right & 1, hy = down & 1;
  if (wide) {
    if (average) standard_prediction<16, true>(hx, hy, dst, stride, src, stride, rows);
    else standard_prediction<16, false>(hx, hy, dst, stride, src, stride, rows);
  } else {
    if (average) standard_prediction<8, true>(hx, hy, dst, stride, src, stride, rows);
    else standard_prediction<8, false>(hx, hy, dst, stride, src, stride, rows);
  }
}

void skipped_p_macroblocks(DecoderStream* s, SliceState& sl) {
  PictureBuffer* ref = s->future;
  PictureBuffer* cur = s->current;
  int luma_stride = s->mb_width * 16;
  int chroma_stride = s->mb_width * 8;
  const int first = sl.past_mb_address + 1;
  int mb_row = first < sl.mb_address ? first / s->mb_width : 0;
  int mb_col = first < sl.mb_address ? first % s->mb_width : 0;
  for (int a = sl.past_mb_address + 1; a < sl.mb_address; ++a, ++mb_col) {
    if (mb_col == s->mb_width) {
      mb_col = 0;
      ++mb_row;
    }
    int lo = mb_row * 16 * luma_stride + mb_col * 16;
    prefetch_reference<16>(ref->luma + lo, luma_stride);
    prefetch_current<16>(cur->luma + lo, luma_stride);
    for (int y = 0; y < 16; ++y)
      std::memcpy(cur->luma + lo + y * luma_stride, ref->luma + lo + y * luma_stride, 16);
    int co = mb_row * 8 * chroma_stride + mb_col * 8;
    for (int y = 0; y < 8; ++y) {
      std::memcpy(cur->cb + co + y * chroma_stride, ref->cb + co + y * chroma_stride, 8);
      std::memcpy(cur->cr + co + y * chroma_stride, ref->cr + co + y * chroma_stride, 8);
    }
    note_macroblock(s, a, predicted_note(0, 0, 0));
  }
  sl.recon_right_forward_prev = 0;
  sl.recon_down_forward_prev = 0;
}

bool skipped_b_macroblocks(DecoderStream* s, SliceState& sl) {
  int rf = sl.recon_right_forward_prev * (s->full_pel_forward ? 2 : 1);
  int df = sl.recon_down_forward_prev * (s->full_pel_forward ? 2 : 1);
  int rb = sl.recon_right_backward_prev * (s->full_pel_backward ? 2 : 1);
  int db = sl.recon_down_backward_prev * (s->full_pel_backward ? 2 : 1);
  bool fwd = sl.b_past_forward != 0;
  bool bwd = sl.b_past_backward != 0;
  if (!sl.b_past_set) sl.b_past_carried = 1;
  // One-way predictions are noted for all the skipped macroblocks before
  // any is predicted (a vector outside the reference stops the prediction,
  // not the notes).
  const bool one_way = fwd != bwd;
  if (one_way)
    for (int a = sl.past_mb_address + 1; a < sl.mb_address; ++a)
      note_macroblock(s, a, fwd ? predicted_note(0, rf, df) : predicted_note(1, rb, db));
  if (!fwd && !bwd) return true;  // nothing to repeat (no prediction before)

  constexpr int ALL_PLANES = 3;
  for (int a = sl.past_mb_address + 1; a < sl.mb_address; ++a) {
    if ((fwd && !vector_inside(s, sl, a, rf, df)) || (bwd && !vector_inside(s, sl, a, rb, db)))
      return false;
    const MacroblockPlace place = place_at(s, sl, a);
    if (fwd != bwd)
      predict_macroblock(s, place, fwd ? s->past : s->future, fwd ? rf : rb, fwd ? df : db,
                         ALL_PLANES);
    else
      predictions().skipped_bidirectional(s, place, rf, df, rb, db, ALL_PLANES);
    if (!one_way) note_macroblock(s, a, MacroblockNote{MB_NOTE_MADE, 0, 0, 0});
  }
  return true;
}
