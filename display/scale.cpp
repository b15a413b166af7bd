#include "display/scale.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/dither.h"
#include "workers/worker_pool.h"

namespace {

// ISO/IEC 11172-2, 2.4.3.2: pel_aspect_ratio codes 1..14.
constexpr double PEL_ASPECT_RATIOS[16] = {1.0,    1.0,    0.6735, 0.7031, 0.7615, 0.8055,
                                          0.8437, 0.8935, 0.9157, 0.9815, 1.0255, 1.0695,
                                          1.0950, 1.1575, 1.2015, 1.0};

constexpr int WEIGHT_BITS = 8;
constexpr int WEIGHT_ONE = 1 << WEIGHT_BITS;
// Output rows per band of the worker pool.
constexpr int BAND_ROWS = 32;

// Source position of each target column (or row): the first sample and the
// weight of the second, in 1/256.
struct Tap {
  int first;
  int weight;
};

std::vector<Tap> taps(int source, int target) {
  std::vector<Tap> t(static_cast<std::size_t>(target));
  const double step = static_cast<double>(source) / target;
  for (int i = 0; i < target; ++i) {
    double p = (i + 0.5) * step - 0.5;
    if (p < 0) p = 0;
    int first = static_cast<int>(p);
    int weight = static_cast<int>(std::lround((p - first) * WEIGHT_ONE));
    if (weight == WEIGHT_ONE) ++first, weight = 0;
    if (first >= source - 1) first = source - 1, weight = 0;
    t[static_cast<std::size_t>(i)] = {first, weight};
  }
  return t;
}

// One source row interpolated to the target width: each channel times 256.
void horizontal(const std::uint32_t* row, const Tap* columns, int width, std::uint16_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t a = row[columns[x].first];
    const std::uint32_t b = row[columns[x].first + (columns[x].weight ? 1 : 0)];
    const int w = columns[x].weight, v = WEIGHT_ONE - w;
    for (int c = 0; c < 4; ++c)
      out[4 * x + c] = static_cast<std::uint16_t>(((a >> (8 * c)) & 0xff) * v +
                                                  ((b >> (8 * c)) & 0xff) * w);
  }
}

// Two interpolated rows blended into the target row. Written for the
// vectoriser; the AVX2 form is chosen by a test of the processor (function
// multiversioning's resolver runs before ThreadSanitizer's run-time is
// ready).
__attribute__((always_inline)) inline void vertical_body(const std::uint16_t* __restrict upper,
                                                         const std::uint16_t* __restrict lower,
                                                         int weight, int width,
                                                         std::uint8_t* __restrict out) {
  const int keep = WEIGHT_ONE - weight;
  for (int i = 0; i < 4 * width; ++i)
    out[i] = static_cast<std::uint8_t>(
        (static_cast<std::uint32_t>(upper[i]) * keep + static_cast<std::uint32_t>(lower[i]) * weight +
         (1u << (2 * WEIGHT_BITS - 1))) >>
        (2 * WEIGHT_BITS));
}

__attribute__((target("avx2"))) void vertical_avx2(const std::uint16_t* upper,
                                                   const std::uint16_t* lower, int weight,
                                                   int width, std::uint8_t* out) {
  vertical_body(upper, lower, weight, width, out);
}

void vertical_default(const std::uint16_t* upper, const std::uint16_t* lower, int weight,
                      int width, std::uint8_t* out) {
  vertical_body(upper, lower, weight, width, out);
}

void vertical(const std::uint16_t* upper, const std::uint16_t* lower, int weight, int width,
              std::uint8_t* out) {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  (has_avx2 ? vertical_avx2 : vertical_default)(upper, lower, weight, width, out);
}

struct ScaleJob {
  const std::uint32_t* source;
  std::size_t source_stride;
  std::uint32_t* target;
  std::size_t target_stride;
  int target_width, target_height;
  std::vector<Tap> columns, rows;
};

void scale_band(const ScaleJob& job, int band) {
  const int y0 = band * BAND_ROWS, y1 = std::min(job.target_height, y0 + BAND_ROWS);
  const int width = job.target_width;
  std::vector<std::uint16_t> buffers(static_cast<std::size_t>(width) * 8);
  std::uint16_t* line[2] = {buffers.data(), buffers.data() + 4 * static_cast<std::size_t>(width)};
  int held[2] = {-1, -1};  // the source rows in line[0] and line[1]
  auto row_of = [&](int source_row) -> const std::uint16_t* {
    for (int k = 0; k < 2; ++k)
      if (held[k] == source_row) return line[k];
    // Rows only move down: the row held for longer is the one not needed.
    const int k = held[0] < held[1] ? 0 : 1;
    horizontal(job.source + static_cast<std::size_t>(source_row) * job.source_stride,
               job.columns.data(), width, line[k]);
    held[k] = source_row;
    return line[k];
  };
  for (int y = y0; y < y1; ++y) {
    const Tap t = job.rows[static_cast<std::size_t>(y)];
    const std::uint16_t* upper = row_of(t.first);
    const std::uint16_t* lower = t.weight ? row_of(t.first + 1) : upper;
    vertical(upper, lower, t.weight, width,
             reinterpret_cast<std::uint8_t*>(job.target + static_cast<std::size_t>(y) *
                                                              job.target_stride));
  }
}

}  // namespace

double pel_aspect_ratio(int code) {
  return code >= 0 && code < 16 ? PEL_ASPECT_RATIOS[code] : 1.0;
}

ShownSize aspect_corrected_size(int horizontal_size, int vertical_size, int aspect_code) {
  const double ratio = pel_aspect_ratio(aspect_code);
  if (ratio == 1.0) return {horizontal_size, vertical_size};
  int width = static_cast<int>(std::lround(horizontal_size / ratio));
  return {std::max(1, width), vertical_size};
}

ShownSize fit_size(ShownSize picture, int width, int height) {
  if (picture.width <= 0 || picture.height <= 0) return {std::max(1, width), std::max(1, height)};
  width = std::max(1, width);
  height = std::max(1, height);
  // Width-limited unless that makes it too tall.
  long long h = std::llround(static_cast<double>(width) * picture.height / picture.width);
  if (h <= height) return {width, static_cast<int>(std::max(1LL, h))};
  long long w = std::llround(static_cast<double>(height) * picture.width / picture.height);
  return {static_cast<int>(std::max(1LL, std::min<long long>(w, width))), height};
}

int whole_zoom(ShownSize picture, int width, int height) {
  if (picture.width <= 0 || picture.height <= 0) return 1;
  return std::max(1, std::min(width / picture.width, height / picture.height));
}

void scale_words_bilinear(const std::uint32_t* source, std::size_t source_stride,
                          int source_width, int source_height, std::uint32_t* target,
                          std::size_t target_stride, int target_width, int target_height) {
  if (source_width <= 0 || source_height <= 0 || target_width <= 0 || target_height <= 0) return;
  ScaleJob job{source, source_stride, target, target_stride, target_width, target_height,
               taps(source_width, target_width), taps(source_height, target_height)};
  const int bands = (target_height + BAND_ROWS - 1) / BAND_ROWS;
  if (worker_count() == 1 || static_cast<long>(target_width) * target_height < split_min_pixels) {
    for (int b = 0; b < bands; ++b) scale_band(job, b);
    return;
  }
  run_tasks(bands, [&](int b) { scale_band(job, b); });
}

void zoom_bytes(const std::uint8_t* source, std::size_t source_stride, int source_width,
                int source_height, int n, std::uint8_t* target, std::size_t target_stride,
                int target_width, int target_height) {
  n = std::max(1, n);
  const int width = std::min(target_width, source_width * n);
  const int height = std::min(target_height, source_height * n);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = target + static_cast<std::size_t>(y) * target_stride;
    if (y % n != 0) {  // a repeat of the row above
      std::copy_n(out - target_stride, width, out);
      continue;
    }
    const std::uint8_t* in = source + static_cast<std::size_t>(y / n) * source_stride;
    for (int x = 0; x < width; ++x) out[x] = in[x / n];
  }
}

void zoom_bits(const std::uint8_t* source, std::size_t source_stride, int source_width,
               int source_height, int n, std::uint8_t* target, std::size_t target_stride,
               int target_width, int target_height) {
  n = std::max(1, n);
  const int width = std::min(target_width, source_width * n);
  const int height = std::min(target_height, source_height * n);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = target + static_cast<std::size_t>(y) * target_stride;
    const std::uint8_t* in = source + static_cast<std::size_t>(y / n) * source_stride;
    std::fill_n(out, (width + 7) / 8, 0);
    for (int x = 0; x < width; ++x) {
      const int sx = x / n;
      if (in[sx >> 3] & (0x80 >> (sx & 7))) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
  }
}
