// Ordered dithers: every component quantised against the 4x4 Bayer matrix.
// DM_ORDERED adds three per-component parts of the colour index and maps the
// sum through pixel_table; DM_ORDERED2 and DM_MBORDERED reach the pixel value
// through one pre-combined three-stage lookup (Cr, then Cb, then luminance).
// With 8/4/4 levels on x86 the pre-combined dithers compute the very same
// pixels 16 or 32 at a time instead: the three quantisers as vector compares
// against per-lane thresholds (or, where a component's thresholds are evenly
// spaced by a power of two, as one saturating subtract, add and shift), then
// the palette (pixel_table as the stage-3 arrays copied it) by byte
// shuffles. The tests hold every path to ordered.
#include <algorithm>
#include <cstddef>
#include <memory>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "cpu/vector_code.h"
#include "display/dither_internal.h"

namespace {

constexpr int THRESHOLD_COUNT = 16;
constexpr int VALUE_COUNT = 256;

// A pre-combined set: per threshold number, stage 1 (by Cr value) points to
// the stage-2 array of the Cr level, stage 2 (by Cb value) to the stage-3
// array of the Cr and Cb levels, stage 3 (by luminance) holds pixel values.
struct PrecombinedSet {
  const unsigned char* const* stage1[THRESHOLD_COUNT][VALUE_COUNT];
  std::vector<const unsigned char*> stage2;  // 16 x R x 256
  std::vector<unsigned char> stage3;         // 16 x R x B x 256

  // The same quantisers for 16 pixels at a time (8/4/4 levels): for each
  // row phase y mod 4 and each level boundary k, the thresholds of the 16
  // pixels of a step (lane i has d = matrix(y mod 4, i mod 4)); a value
  // above threshold k is above level k. `pixels` is pixel_table as the
  // stage-3 arrays copied it.
  bool vector_path = false;
  int lum_boundaries = 0;  // lum_level_count - 1
  unsigned char lum_thresholds[4][MAX_LEVEL_COUNT][16];
  unsigned char cb_thresholds[4][4][16];
  unsigned char cr_thresholds[4][4][16];
  unsigned char pixels[PIXEL_TABLE_SIZE];

  // The thresholds of the 8/4/4 levels are evenly spaced: with the
  // representative values 32 apart (luminance) resp. 64 apart (Cb, Cr) and
  // t = a[k] + (gap * d) / 16, threshold k of a lane is threshold 0 plus k
  // gaps. A value's level, the number of thresholds it lies above, is then
  // min(top, (max(v - t0, 0) + gap - 1) / gap) in saturating byte
  // arithmetic. build_precombined checks this against the compares for
  // every value of every lane and sets `spaced` only when all agree.
  struct Spacing {
    int shift = 0;          // gap = 1 << shift
    unsigned char top = 0;  // level count - 1
  };
  bool spaced = false;
  Spacing lum_spacing, cb_spacing, cr_spacing;
};

// Per initialisation of DM_ORDERED: 16 luminance, 16 Cb and 16 Cr tables of
// colour-index parts, 256 entries each (luminance d at d, Cb d at 16 + d, Cr
// d at 32 + d).
std::vector<unsigned char> ordered_tables;
// Per initialisation of DM_ORDERED2 resp. DM_MBORDERED.
std::unique_ptr<PrecombinedSet> ordered2_set;
std::unique_ptr<PrecombinedSet> mbordered_set;

// The level of value v by the saturating-spacing rule of PrecombinedSet.
int spaced_level(int v, int first, const PrecombinedSet::Spacing& sp) {
  const int above = v > first ? v - first : 0;
  const int biased = std::min(255, above + (1 << sp.shift) - 1);
  return std::min<int>(sp.top, biased >> sp.shift);
}

// Whether the thresholds of a component with n levels (n - 1 per lane and
// row phase) follow the spacing rule; fills `sp` when they do.
template <std::size_t BOUNDARIES>
bool spacing_of(const unsigned char (*thresholds)[BOUNDARIES][16], int n,
                PrecombinedSet::Spacing& sp) {
  if (n - 1 > static_cast<int>(BOUNDARIES)) return false;
  if (n < 2) return false;
  const int gap = n > 2 ? thresholds[0][1][0] - thresholds[0][0][0] : 128;
  if (gap <= 0 || (gap & (gap - 1)) != 0) return false;
  sp.shift = __builtin_ctz(static_cast<unsigned>(gap));
  sp.top = static_cast<unsigned char>(n - 1);
  for (int phase = 0; phase < 4; ++phase)
    for (int lane = 0; lane < 16; ++lane)
      for (int v = 0; v < VALUE_COUNT; ++v) {
        int level = 0;
        for (int k = 0; k + 1 < n; ++k) level += v > thresholds[phase][k][lane];
        if (level != spaced_level(v, thresholds[phase][0][lane], sp)) return false;
      }
  return true;
}

std::unique_ptr<PrecombinedSet> build_precombined() {
  const DisplayState& s = display_state;
  const int B = s.cb_level_count, R = s.cr_level_count;
  auto set = std::make_unique<PrecombinedSet>();
  set->stage2.resize(static_cast<std::size_t>(THRESHOLD_COUNT) * R * VALUE_COUNT);
  set->stage3.resize(static_cast<std::size_t>(THRESHOLD_COUNT) * R * B * VALUE_COUNT);
  for (int d = 0; d < THRESHOLD_COUNT; ++d) {
    const unsigned char** stage2 = set->stage2.data() + d * R * VALUE_COUNT;
    unsigned char* stage3 = set->stage3.data() + d * R * B * VALUE_COUNT;
    for (int v = 0; v < VALUE_COUNT; ++v)
      set->stage1[d][v] = stage2 + ordered_level(v, R, s.cr_levels, d) * VALUE_COUNT;
    for (int r = 0; r < R; ++r) {
      for (int u = 0; u < VALUE_COUNT; ++u)
        stage2[r * VALUE_COUNT + u] =
            stage3 + (r * B + ordered_level(u, B, s.cb_levels, d)) * VALUE_COUNT;
      for (int b = 0; b < B; ++b) {
        unsigned char* lum = stage3 + (r * B + b) * VALUE_COUNT;
        for (int y = 0; y < VALUE_COUNT; ++y) {
          const int l = ordered_level(y, s.lum_level_count, s.lum_levels, d);
          lum[y] = s.pixel_table[((l * B + b) * R + r) & (PIXEL_TABLE_SIZE - 1)];
        }
      }
    }
  }
  // Thresholds of the threshold quantiser: t = a[k] + ((a[k+1] - a[k]) * d) / 16.
  const int L = s.lum_level_count;
  set->vector_path = B == 4 && R == 4 && L >= 2 && L <= 16;
  set->lum_boundaries = L - 1;
  auto threshold = [](const int* a, int k, int d) { return a[k] + ((a[k + 1] - a[k]) * d) / 16; };
  for (int phase = 0; phase < 4; ++phase)
    for (int lane = 0; lane < 16; ++lane) {
      const int d = dither_matrix[phase][lane & 3];
      for (int k = 0; k + 1 < L && k < MAX_LEVEL_COUNT; ++k)
        set->lum_thresholds[phase][k][lane] = static_cast<unsigned char>(threshold(s.lum_levels, k, d));
      for (int k = 0; k + 1 < B && k < 4; ++k)
        set->cb_thresholds[phase][k][lane] = static_cast<unsigned char>(threshold(s.cb_levels, k, d));
      for (int k = 0; k + 1 < R && k < 4; ++k)
        set->cr_thresholds[phase][k][lane] = static_cast<unsigned char>(threshold(s.cr_levels, k, d));
    }
  for (int i = 0; i < PIXEL_TABLE_SIZE; ++i) set->pixels[i] = s.pixel_table[i];
  set->spaced = set->vector_path && spacing_of(set->lum_thresholds, L, set->lum_spacing) &&
                spacing_of(set->cb_thresholds, B, set->cb_spacing) &&
                spacing_of(set->cr_thresholds, R, set->cr_spacing);
  return set;
}

#if defined(__SSE2__)
// The level of 16 values: the number of thresholds they lie above.
inline __m128i vector_level(__m128i v, const unsigned char (*thresholds)[16], int boundaries) {
  __m128i not_above = _mm_setzero_si128();
  for (int k = 0; k < boundaries; ++k) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds[k]));
    not_above = _mm_add_epi8(not_above, _mm_cmpeq_epi8(_mm_min_epu8(v, t), v));  // -1 where v <= t
  }
  return _mm_add_epi8(_mm_set1_epi8(static_cast<char>(boundaries)), not_above);
}

// The same for evenly spaced thresholds (PrecombinedSet::spaced), from the
// lanes' first thresholds: min(top, saturated(v - t0 + gap - 1) >> shift).
inline __m128i spaced_level(__m128i v, const unsigned char* first,
                            const PrecombinedSet::Spacing& sp) {
  const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  const __m128i biased = _mm_adds_epu8(_mm_subs_epu8(v, t0),
                                       _mm_set1_epi8(static_cast<char>((1 << sp.shift) - 1)));
  const __m128i level = _mm_and_si128(_mm_srl_epi16(biased, _mm_cvtsi32_si128(sp.shift)),
                                      _mm_set1_epi8(static_cast<char>(0xFF >> sp.shift)));
  return _mm_min_epu8(level, _mm_set1_epi8(static_cast<char>(sp.top)));
}

// The colour index of 16 pixels of a pre-combined dither (8/4/4 levels).
inline __m128i colour_index16(const PrecombinedSet& set, int phase, const unsigned char* luma,
                              const unsigned char* cb, const unsigned char* cr) {
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
  const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
  const __m128i w8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
  const __m128i u = _mm_unpacklo_epi8(u8, u8);  // each sample for two pixels
  const __m128i w = _mm_unpacklo_epi8(w8, w8);
  __m128i l, b, r;
  if (set.spaced) {
    l = spaced_level(y, set.lum_thresholds[phase][0], set.lum_spacing);
    b = spaced_level(u, set.cb_thresholds[phase][0], set.cb_spacing);
    r = spaced_level(w, set.cr_thresholds[phase][0], set.cr_spacing);
  } else {
    l = vector_level(y, set.lum_thresholds[phase], set.lum_boundaries);
    b = vector_level(u, set.cb_thresholds[phase], 3);
    r = vector_level(w, set.cr_thresholds[phase], 3);
  }
  // index = l * 16 + b * 4 + r; levels are below 16, so 16-bit shifts
  // carry nothing across bytes.
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(l, 4), _mm_slli_epi16(b, 2)), r);
}

// 16 pixels: colour index, then pixel value by a scalar lookup.
inline void precombined_step16(const PrecombinedSet& set, int phase, const unsigned char* luma,
                               const unsigned char* cb, const unsigned char* cr,
                               unsigned char* out) {
  alignas(16) unsigned char idx[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(idx), colour_index16(set, phase, luma, cb, cr));
  for (int i = 0; i < 16; ++i) out[i] = set.pixels[idx[i]];
}

// A run of 16-pixel steps with the pixel lookup done by byte shuffles over
// the palette in groups of 16 entries (at most 8 luminance levels): lanes
// whose index lies in group g see index - 16g + 0x70 (0x70..0x7F, shuffle
// picks entry index mod 16), all others a value with bit 7 set (shuffle
// gives 0).
__attribute__((target("ssse3"))) void precombined_run_ssse3(
    const PrecombinedSet& set, int phase, const unsigned char* luma, const unsigned char* cb,
    const unsigned char* cr, unsigned char* out, int steps) {
  const int groups = set.lum_boundaries + 1;
  __m128i palette[8];
  for (int g = 0; g < groups; ++g)
    palette[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.pixels + 16 * g));
  const __m128i bias = _mm_set1_epi8(0x70);
  for (int i = 0; i < steps; ++i, luma += 16, cb += 8, cr += 8, out += 16) {
    const __m128i index = colour_index16(set, phase, luma, cb, cr);
    __m128i pixel = _mm_setzero_si128();
    for (int g = 0; g < groups; ++g) {
      const __m128i in_group =
          _mm_adds_epu8(_mm_sub_epi8(index, _mm_set1_epi8(static_cast<char>(16 * g))), bias);
      pixel = _mm_or_si128(pixel, _mm_shuffle_epi8(palette[g], in_group));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixel);
  }
}

// The same for 32 pixels a step with AVX2 (the shuffles work within each
// 16-byte half, so every palette group and threshold row sits in both
// halves). The palette lookup shuffles all eight groups of 16 entries by the
// chrominance part of the index (b * 4 + r) and then picks one of the eight
// by the luminance level, one bit at a time (blendv reads the top bit of
// each byte; a 16-bit shift by 7 - i brings bit i of every byte there).
#define AVX2_CODE __attribute__((target("avx2")))

AVX2_CODE inline __m256i in_both_halves(const unsigned char* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Levels: the number of thresholds a value lies above.
AVX2_CODE inline __m256i level32(__m256i v, const __m256i* t, int boundaries) {
  __m256i not_above = _mm256_setzero_si256();
  for (int k = 0; k < boundaries; ++k)
    not_above = _mm256_add_epi8(not_above, _mm256_cmpeq_epi8(_mm256_min_epu8(v, t[k]), v));
  return _mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(boundaries)), not_above);
}

// Levels of evenly spaced thresholds (see spaced_level).
struct SpacedLanes32 {
  __m256i first, bias, mask, top;
  __m128i shift;
};
AVX2_CODE inline SpacedLanes32 spaced_lanes(const unsigned char* first,
                                            const PrecombinedSet::Spacing& sp) {
  return {in_both_halves(first), _mm256_set1_epi8(static_cast<char>((1 << sp.shift) - 1)),
          _mm256_set1_epi8(static_cast<char>(0xFF >> sp.shift)),
          _mm256_set1_epi8(static_cast<char>(sp.top)), _mm_cvtsi32_si128(sp.shift)};
}
AVX2_CODE inline __m256i spaced_level32(__m256i v, const SpacedLanes32& s) {
  const __m256i biased = _mm256_adds_epu8(_mm256_subs_epu8(v, s.first), s.bias);
  return _mm256_min_epu8(_mm256_and_si256(_mm256_srl_epi16(biased, s.shift), s.mask), s.top);
}

// 16 chrominance samples, each for two pixels.
AVX2_CODE inline __m256i doubled16(const unsigned char* p) {
  const __m256i w = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return _mm256_or_si256(w, _mm256_slli_epi16(w, 8));
}

template <bool SPACED>
AVX2_CODE void precombined_run_avx2(const PrecombinedSet& set, int phase,
                                    const unsigned char* luma, const unsigned char* cb,
                                    const unsigned char* cr, unsigned char* out, int steps) {
  __m256i palette[8], lum_t[8], cb_t[3], cr_t[3];
  // All eight groups (a level count below 8 never selects the others).
  for (int g = 0; g < 8; ++g) palette[g] = in_both_halves(set.pixels + 16 * g);
  SpacedLanes32 lum_s{}, cb_s{}, cr_s{};
  if (SPACED) {
    lum_s = spaced_lanes(set.lum_thresholds[phase][0], set.lum_spacing);
    cb_s = spaced_lanes(set.cb_thresholds[phase][0], set.cb_spacing);
    cr_s = spaced_lanes(set.cr_thresholds[phase][0], set.cr_spacing);
  } else {
    for (int k = 0; k < set.lum_boundaries; ++k)
      lum_t[k] = in_both_halves(set.lum_thresholds[phase][k]);
    for (int k = 0; k < 3; ++k) {
      cb_t[k] = in_both_halves(set.cb_thresholds[phase][k]);
      cr_t[k] = in_both_halves(set.cr_thresholds[phase][k]);
    }
  }
  for (int i = 0; i < steps; ++i, luma += 32, cb += 16, cr += 16, out += 32) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    const __m256i u = doubled16(cb), w = doubled16(cr);
    __m256i l, b, r;
    if (SPACED) {
      l = spaced_level32(y, lum_s);
      b = spaced_level32(u, cb_s);
      r = spaced_level32(w, cr_s);
    } else {
      l = level32(y, lum_t, set.lum_boundaries);
      b = level32(u, cb_t, 3);
      r = level32(w, cr_t, 3);
    }
    const __m256i chroma = _mm256_or_si256(_mm256_slli_epi16(b, 2), r);
    __m256i pick[8];
    for (int g = 0; g < 8; ++g) pick[g] = _mm256_shuffle_epi8(palette[g], chroma);
    for (int bit = 0, n = 8; bit < 3; ++bit, n /= 2) {
      const __m256i select = _mm256_sll_epi16(l, _mm_cvtsi32_si128(7 - bit));
      for (int g = 0; g < n / 2; ++g)
        pick[g] = _mm256_blendv_epi8(pick[2 * g], pick[2 * g + 1], select);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pick[0]);
  }
}

bool cpu_has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

PrecombinedPath precombined_code_path = PRECOMBINED_BEST;

namespace {

// One picture row of a pre-combined dither, pixels [x0, x1) (x0 even,
// x1 - x0 a multiple of 4).
inline void precombined_row(const PrecombinedSet& set, Plane luma_row,
                            Plane cb_row, Plane cr_row, unsigned char* out,
                            int y, int x0, int x1) {
#if defined(__SSE2__)
  if (set.vector_path && vector_code && precombined_code_path >= PRECOMBINED_SSE2) {
    const int wide = (x1 - x0) / 32;
    if (wide > 0 && set.lum_boundaries < 8 && precombined_code_path >= PRECOMBINED_AVX2 &&
        cpu_has_avx2()) {
      (set.spaced ? precombined_run_avx2<true> : precombined_run_avx2<false>)(
          set, y & 3, luma_row + x0, cb_row + x0 / 2, cr_row + x0 / 2, out + x0, wide);
      x0 += 32 * wide;
    }
    const int steps = (x1 - x0) / 16;
    if (steps > 0 && set.lum_boundaries < 8 && precombined_code_path >= PRECOMBINED_SSSE3 &&
        cpu_has_ssse3()) {
      precombined_run_ssse3(set, y & 3, luma_row + x0, cb_row + x0 / 2, cr_row + x0 / 2,
                            out + x0, steps);
      x0 += 16 * steps;
    }
    for (; x0 + 16 <= x1; x0 += 16)
      precombined_step16(set, y & 3, luma_row + x0, cb_row + x0 / 2, cr_row + x0 / 2, out + x0);
  }
#endif
  const int* m = dither_matrix[y & 3];
  const unsigned char* const* const* s0 = set.stage1[m[0]];
  const unsigned char* const* const* s1 = set.stage1[m[1]];
  const unsigned char* const* const* s2 = set.stage1[m[2]];
  const unsigned char* const* const* s3 = set.stage1[m[3]];
  for (int x = x0; x < x1; x += 4) {
    const int c = x >> 1;
    const unsigned u0 = cb_row[c], w0 = cr_row[c];
    const unsigned u1 = cb_row[c + 1], w1 = cr_row[c + 1];
    out[x] = s0[w0][u0][luma_row[x]];
    out[x + 1] = s1[w0][u0][luma_row[x + 1]];
    out[x + 2] = s2[w1][u1][luma_row[x + 2]];
    out[x + 3] = s3[w1][u1][luma_row[x + 3]];
  }
}

}  // namespace

void release_ordered_tables() {
  ordered_tables = std::vector<unsigned char>();
  ordered2_set.reset();
  mbordered_set.reset();
}

void init_ordered() {
  const DisplayState& s = display_state;
  const int B = s.cb_level_count, R = s.cr_level_count;
  ordered_tables.assign(3 * THRESHOLD_COUNT * VALUE_COUNT, 0);
  for (int d = 0; d < THRESHOLD_COUNT; ++d) {
    unsigned char* lum = &ordered_tables[d * VALUE_COUNT];
    unsigned char* cb = &ordered_tables[(THRESHOLD_COUNT + d) * VALUE_COUNT];
    unsigned char* cr = &ordered_tables[(2 * THRESHOLD_COUNT + d) * VALUE_COUNT];
    for (int v = 0; v < VALUE_COUNT; ++v) {
      lum[v] = static_cast<unsigned char>(
          ordered_level(v, s.lum_level_count, s.lum_levels, d) * B * R);
      cb[v] = static_cast<unsigned char>(ordered_level(v, B, s.cb_levels, d) * R);
      cr[v] = static_cast<unsigned char>(ordered_level(v, R, s.cr_levels, d));
    }
  }
}

void init_ordered2() { ordered2_set = build_precombined(); }
bool precombined_levels_spaced() { return ordered2_set && ordered2_set->spaced; }
void init_mbordered() { mbordered_set = build_precombined(); }

void prepare_ordered() {
  if (ordered_tables.empty()) init_ordered();
}
void prepare_ordered2() {
  if (!ordered2_set) init_ordered2();
}
void prepare_mbordered(int rows, int cols) {
  if (!mbordered_set) init_mbordered();
  const int mb_count = (cols / 16) * (rows / 16);
  // No flags yet (the mode was chosen after the last sequence header): the
  // whole picture counts as reconstructed. So it does when there is no
  // memory for the flags.
  if (mbordered_flags == nullptr || mbordered_flag_count < mb_count)
    allocate_mbordered_flags(mb_count, 1);
}

void dither_ordered(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols) {
  prepare_ordered();
  const unsigned char* pt = display_state.pixel_table;
  const unsigned char* t = ordered_tables.data();
  const int half = cols / 2;
  for (int y = 0; y < rows; ++y) {
    const int* m = dither_matrix[y & 3];
    const unsigned char* L[4];
    const unsigned char* B[4];
    const unsigned char* R[4];
    for (int k = 0; k < 4; ++k) {
      L[k] = t + m[k] * VALUE_COUNT;
      B[k] = t + (THRESHOLD_COUNT + m[k]) * VALUE_COUNT;
      R[k] = t + (2 * THRESHOLD_COUNT + m[k]) * VALUE_COUNT;
    }
    Plane lr = luma + static_cast<std::size_t>(y) * cols;
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    unsigned char* out = display + static_cast<std::size_t>(y) * cols;
    for (int x = 0; x < cols; x += 4) {
      const int c = x >> 1;
      const unsigned u0 = br[c], w0 = rr[c], u1 = br[c + 1], w1 = rr[c + 1];
      out[x] = pt[(L[0][lr[x]] + B[0][u0] + R[0][w0]) & 255];
      out[x + 1] = pt[(L[1][lr[x + 1]] + B[1][u0] + R[1][w0]) & 255];
      out[x + 2] = pt[(L[2][lr[x + 2]] + B[2][u1] + R[2][w1]) & 255];
      out[x + 3] = pt[(L[3][lr[x + 3]] + B[3][u1] + R[3][w1]) & 255];
    }
  }
}

void dither_ordered2(Plane luma, Plane cb, Plane cr, unsigned char* display,
                     int rows, int cols) {
  prepare_ordered2();
  const int half = cols / 2;
  for (int y = 0; y < rows; ++y)
    precombined_row(*ordered2_set, luma + static_cast<std::size_t>(y) * cols,
                    cb + static_cast<std::size_t>(y / 2) * half,
                    cr + static_cast<std::size_t>(y / 2) * half,
                    display + static_cast<std::size_t>(y) * cols, y, 0, cols);
}

void dither_mbordered(Plane luma, Plane cb, Plane cr, unsigned char* display,
                      int rows, int cols) {
  prepare_mbordered(rows, cols);
  dither_mbordered_flagged(luma, cb, cr, display, rows, cols, mbordered_flags);
}

void dither_mbordered_flagged(Plane luma, Plane cb, Plane cr, unsigned char* display,
                              int rows, int cols, const unsigned char* mb_flags) {
  const int mb_cols = cols / 16;
  const int half = cols / 2;
  for (int y = 0; y < rows; ++y) {
    Plane lr = luma + static_cast<std::size_t>(y) * cols;
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    unsigned char* out = display + static_cast<std::size_t>(y) * cols;
    if (mb_flags == nullptr) {
      precombined_row(*mbordered_set, lr, br, rr, out, y, 0, cols);
      continue;
    }
    const unsigned char* flags = mb_flags + (y / 16) * mb_cols;
    // Runs of flagged macroblocks; the others keep their copied pixels.
    for (int mb = 0; mb < mb_cols;) {
      if (!flags[mb]) {
        ++mb;
        continue;
      }
      const int first = mb;
      while (mb < mb_cols && flags[mb]) ++mb;
      precombined_row(*mbordered_set, lr, br, rr, out, y, first * 16, mb * 16);
    }
  }
}
