// The modes with their own output forms: DM_2X2 (a 2x2 block of pixels per
// picture pixel, four sub-levels between two palette levels), DM_GRAY,
// DM_MONO (one-bit Floyd-Steinberg), DM_THRESHOLD (one bit at 128) and
// DM_FULL_COLOUR (YCbCr to a 24-bit RGB pixel word in 8-bit fixed point).
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "cpu/vector_code.h"

#include "display/dither_internal.h"

namespace {

constexpr int VALUE_COUNT = 256;
constexpr int COMPONENT_ENTRIES = 262;  // entry k stands for value k - 3

// Per initialisation of DM_2X2: the block table (4 bytes per record, colour
// indices, pixel values after finish_2x2) and the byte offsets by value.
std::vector<unsigned char> block_table;
std::vector<int> lum_offset, cb_offset, cr_offset;
// Per initialisation of DM_FULL_COLOUR: chrominance terms scaled by 256.
std::vector<int> cr_to_red, cb_to_green, cr_to_green, cb_to_blue;
// Per set-up: each channel's byte, already at its place in the pixel word,
// by luminance + (chrominance term >> 8) + CHANNEL_OFFSET; the limiting to
// 0..255 is in the table. Rebuilt when the channel shifts change.
constexpr int CHANNEL_OFFSET = 256;
constexpr int CHANNEL_ENTRIES = 768;  // terms >> 8 lie in -256..255
std::vector<std::uint32_t> red_word, green_word, blue_word;
int word_shifts[3] = {-1, -1, -1};
}  // namespace

FullColourPath full_colour_code_path = FULL_COLOUR_BEST;

namespace {

// Per run: DM_MONO error rows (cols + 2 entries, entry i + 1 for pixel i).
std::vector<int> mono_rows[2];

int sub_level_count(int levels) { return 4 * (levels - 1) + 1; }

// Level of block position k (upper-left, upper-right, lower-left,
// lower-right) for sub-level s.
int position_level(int s, int k) {
  const int q = s / 4, f = s % 4;
  switch (k) {
    case 0: return q + (f > 0);
    case 1: return q + (f > 2);
    case 2: return q;
    default: return q + (f > 1);
  }
}

}  // namespace

void release_mono_rows() {
  for (auto& row : mono_rows) row = std::vector<int>();
}

void release_2x2_tables() {
  block_table = std::vector<unsigned char>();
  lum_offset = cb_offset = cr_offset = std::vector<int>();
}

void release_full_colour_tables() {
  cr_to_red = cb_to_green = cr_to_green = cb_to_blue = std::vector<int>();
  red_word = green_word = blue_word = std::vector<std::uint32_t>();
  word_shifts[0] = word_shifts[1] = word_shifts[2] = -1;
}

void init_2x2() {
  const DisplayState& s = display_state;
  const int L = s.lum_level_count, B = s.cb_level_count, R = s.cr_level_count;
  const int nl = sub_level_count(L), nb = sub_level_count(B), nr = sub_level_count(R);
  block_table.assign(static_cast<std::size_t>(nl) * nb * nr * 4, 0);
  for (int r = 0; r < nr; ++r)
    for (int b = 0; b < nb; ++b)
      for (int l = 0; l < nl; ++l) {
        unsigned char* rec = &block_table[(l + nl * (b + nb * r)) * 4];
        for (int k = 0; k < 4; ++k)
          rec[k] = static_cast<unsigned char>(
              (position_level(l, k) * B + position_level(b, k)) * R + position_level(r, k));
      }
  lum_offset.assign(COMPONENT_ENTRIES, 0);
  cb_offset.assign(COMPONENT_ENTRIES, 0);
  cr_offset.assign(COMPONENT_ENTRIES, 0);
  for (int k = 0; k < COMPONENT_ENTRIES; ++k) {
    const int v = clamp_byte(k - 3);
    lum_offset[k] = ((v * nl) / 256) * 4;
    cb_offset[k] = ((v * nb) / 256) * 4 * nl;
    cr_offset[k] = ((v * nr) / 256) * 4 * nl * nb;
  }
}

void finish_2x2() {
  for (unsigned char& b : block_table) b = display_state.pixel_table[b];
}

void init_full_colour() {
  cr_to_red.resize(VALUE_COUNT);
  cb_to_green.resize(VALUE_COUNT);
  cr_to_green.resize(VALUE_COUNT);
  cb_to_blue.resize(VALUE_COUNT);
  for (int c = 0; c < VALUE_COUNT; ++c) {
    // 1.402, 0.34414, 0.71414 and 1.772 scaled by 256 and rounded.
    cr_to_red[c] = 359 * (c - 128);
    cb_to_green[c] = -88 * (c - 128);
    cr_to_green[c] = -183 * (c - 128);
    cb_to_blue[c] = 454 * (c - 128);
  }
}

void prepare_2x2() {
  if (block_table.empty()) {
    init_2x2();
    finish_2x2();
  }
}

void dither_2x2(Plane luma, Plane cb, Plane cr, unsigned char* display,
                int rows, int cols) {
  prepare_2x2();
  const unsigned char* table = block_table.data();
  const int* lo = lum_offset.data();
  const int* bo = cb_offset.data();
  const int* ro = cr_offset.data();
  const int half = cols / 2;
  const std::size_t out_stride = static_cast<std::size_t>(2) * cols;
  for (int y = 0; y < rows; ++y) {
    Plane lr = luma + static_cast<std::size_t>(y) * cols;
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    unsigned char* upper = display + static_cast<std::size_t>(2 * y) * out_stride;
    unsigned char* lower = upper + out_stride;
    for (int c = 0; c < half; ++c) {
      const int chroma = bo[br[c]] + ro[rr[c]];
      const unsigned char* r0 = table + lo[lr[2 * c]] + chroma;
      const unsigned char* r1 = table + lo[lr[2 * c + 1]] + chroma;
      std::memcpy(upper + 4 * c, r0, 2);
      std::memcpy(upper + 4 * c + 2, r1, 2);
      std::memcpy(lower + 4 * c, r0 + 2, 2);
      std::memcpy(lower + 4 * c + 2, r1 + 2, 2);
    }
  }
}

void dither_gray(Plane luma, Plane, Plane, unsigned char* display, int rows,
                 int cols) {
  const unsigned char* pt = display_state.pixel_table;
  const std::size_t n = static_cast<std::size_t>(rows) * cols;
  for (std::size_t i = 0; i < n; ++i) display[i] = pt[luma[i]];
}

#if defined(__SSE2__)
namespace {

// Pictures whose full-colour words exceed this many bytes are written with
// streaming stores: they do not fit the cache anyway, and a streaming store
// does not first read the line it overwrites.
constexpr std::size_t STREAM_ABOVE = 2u << 20;

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

template <bool STREAM>
inline void store16(unsigned char* p, __m128i v) {
  if (STREAM)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Full colour 16 pixels a step, in 16-bit lanes. The terms are split so that
// no product leaves 16 bits: with c = Cr - 128 and b = Cb - 128,
//   (359 c) >> 8 = c + ((103 c) >> 8),
//   (-88 b - 183 c) >> 8 = -c + ((73 c - 88 b) >> 8),
//   (454 b) >> 8 = b + ((198 b) >> 8),
// exact because the split-off parts are multiples of 256. Y plus the offset,
// saturated to 0..255, is the channel; byte_of[channel] is its byte in the
// word.
// Pixels [0, width) of each row; `cols` is the row stride of the picture.
template <bool STREAM>
void full_colour_sse2(Plane luma, Plane cb, Plane cr, unsigned char* display, int rows,
                      int width, const int* byte_of, int cols) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i k103 = _mm_set1_epi16(103), k73 = _mm_set1_epi16(73);
  const __m128i k88 = _mm_set1_epi16(88), k198 = _mm_set1_epi16(198);
  const int half = cols / 2;
  for (int y = 0; y < rows; y += 2) {
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    for (int x = 0; x < width; x += 16) {
      const __m128i b = _mm_sub_epi16(
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(br + x / 2)), zero), c128);
      const __m128i c = _mm_sub_epi16(
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rr + x / 2)), zero), c128);
      const __m128i red = _mm_add_epi16(c, _mm_srai_epi16(_mm_mullo_epi16(c, k103), 8));
      const __m128i green = _mm_sub_epi16(
          _mm_srai_epi16(_mm_sub_epi16(_mm_mullo_epi16(c, k73), _mm_mullo_epi16(b, k88)), 8), c);
      const __m128i blue = _mm_add_epi16(b, _mm_srai_epi16(_mm_mullo_epi16(b, k198), 8));
      // Each offset for the two pixels of its sample.
      const __m128i offset[3][2] = {
          {_mm_unpacklo_epi16(red, red), _mm_unpackhi_epi16(red, red)},
          {_mm_unpacklo_epi16(green, green), _mm_unpackhi_epi16(green, green)},
          {_mm_unpacklo_epi16(blue, blue), _mm_unpackhi_epi16(blue, blue)}};
      for (int row = y; row < y + 2; ++row) {
        const __m128i lum = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(luma + static_cast<std::size_t>(row) * cols + x));
        const __m128i lum_lo = _mm_unpacklo_epi8(lum, zero), lum_hi = _mm_unpackhi_epi8(lum, zero);
        __m128i byte[4] = {zero, zero, zero, zero};
        for (int ch = 0; ch < 3; ++ch)
          byte[byte_of[ch]] = _mm_packus_epi16(_mm_add_epi16(lum_lo, offset[ch][0]),
                                               _mm_add_epi16(lum_hi, offset[ch][1]));
        const __m128i low_lo = _mm_unpacklo_epi8(byte[0], byte[1]);
        const __m128i low_hi = _mm_unpackhi_epi8(byte[0], byte[1]);
        const __m128i high_lo = _mm_unpacklo_epi8(byte[2], byte[3]);
        const __m128i high_hi = _mm_unpackhi_epi8(byte[2], byte[3]);
        unsigned char* o = display + (static_cast<std::size_t>(row) * cols + x) * 4;
        store16<STREAM>(o, _mm_unpacklo_epi16(low_lo, high_lo));  // host order: byte 0 lowest
        store16<STREAM>(o + 16, _mm_unpackhi_epi16(low_lo, high_lo));
        store16<STREAM>(o + 32, _mm_unpacklo_epi16(low_hi, high_hi));
        store16<STREAM>(o + 48, _mm_unpackhi_epi16(low_hi, high_hi));
      }
    }
  }
}

// The same 32 pixels a step with AVX2. Within each 16-byte half the
// unpacks work as above: the luminance bytes unpacked against zero give
// pixels 0-7 | 16-23 and 8-15 | 24-31, the doubled offsets of 16 samples
// (0-7 | 8-15) the matching 0-3 | 8-11 and 4-7 | 12-15, so the packed
// channel bytes are in pixel order and each half of a word vector holds
// four consecutive pixels. The halves are stored 16 bytes at a time
// (streaming stores need only 16-byte alignment then).
template <bool STREAM>
__attribute__((target("avx2"))) void full_colour_avx2(Plane luma, Plane cb, Plane cr,
                                                      unsigned char* display, int rows, int cols,
                                                      const int* byte_of) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c128 = _mm256_set1_epi16(128);
  const __m256i k103 = _mm256_set1_epi16(103), k73 = _mm256_set1_epi16(73);
  const __m256i k88 = _mm256_set1_epi16(88), k198 = _mm256_set1_epi16(198);
  const int half = cols / 2;
  for (int y = 0; y < rows; y += 2) {
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    int x = 0;
    for (; x + 32 <= cols; x += 32) {
      const __m256i b = _mm256_sub_epi16(
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(br + x / 2))), c128);
      const __m256i c = _mm256_sub_epi16(
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rr + x / 2))), c128);
      const __m256i red = _mm256_add_epi16(c, _mm256_srai_epi16(_mm256_mullo_epi16(c, k103), 8));
      const __m256i green = _mm256_sub_epi16(
          _mm256_srai_epi16(_mm256_sub_epi16(_mm256_mullo_epi16(c, k73), _mm256_mullo_epi16(b, k88)), 8),
          c);
      const __m256i blue = _mm256_add_epi16(b, _mm256_srai_epi16(_mm256_mullo_epi16(b, k198), 8));
      const __m256i offset[3][2] = {
          {_mm256_unpacklo_epi16(red, red), _mm256_unpackhi_epi16(red, red)},
          {_mm256_unpacklo_epi16(green, green), _mm256_unpackhi_epi16(green, green)},
          {_mm256_unpacklo_epi16(blue, blue), _mm256_unpackhi_epi16(blue, blue)}};
      for (int row = y; row < y + 2; ++row) {
        const __m256i lum = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(luma + static_cast<std::size_t>(row) * cols + x));
        const __m256i lum_lo = _mm256_unpacklo_epi8(lum, zero);
        const __m256i lum_hi = _mm256_unpackhi_epi8(lum, zero);
        __m256i byte[4] = {zero, zero, zero, zero};
        for (int ch = 0; ch < 3; ++ch)
          byte[byte_of[ch]] = _mm256_packus_epi16(_mm256_add_epi16(lum_lo, offset[ch][0]),
                                                  _mm256_add_epi16(lum_hi, offset[ch][1]));
        const __m256i low_lo = _mm256_unpacklo_epi8(byte[0], byte[1]);   // 0-7 | 16-23
        const __m256i low_hi = _mm256_unpackhi_epi8(byte[0], byte[1]);   // 8-15 | 24-31
        const __m256i high_lo = _mm256_unpacklo_epi8(byte[2], byte[3]);
        const __m256i high_hi = _mm256_unpackhi_epi8(byte[2], byte[3]);
        const __m256i words[4] = {_mm256_unpacklo_epi16(low_lo, high_lo),   // 0-3 | 16-19
                                  _mm256_unpackhi_epi16(low_lo, high_lo),   // 4-7 | 20-23
                                  _mm256_unpacklo_epi16(low_hi, high_hi),   // 8-11 | 24-27
                                  _mm256_unpackhi_epi16(low_hi, high_hi)};  // 12-15 | 28-31
        unsigned char* o = display + (static_cast<std::size_t>(row) * cols + x) * 4;
        for (int k = 0; k < 4; ++k) {
          store16<STREAM>(o + 16 * k, _mm256_castsi256_si128(words[k]));
          store16<STREAM>(o + 64 + 16 * k, _mm256_extracti128_si256(words[k], 1));
        }
      }
    }
    if (x < cols)  // a last 16 columns
      full_colour_sse2<STREAM>(luma + static_cast<std::size_t>(y) * cols + x, br + x / 2, rr + x / 2,
                               display + (static_cast<std::size_t>(y) * cols + x) * 4, 2,
                               cols - x, byte_of, cols);
  }
}

// Serves word layouts whose channels are whole distinct bytes; returns false
// for others.
bool full_colour_vector(Plane luma, Plane cb, Plane cr, unsigned char* display, int rows,
                        int cols, std::size_t picture_bytes) {
  const DisplayState& s = display_state;
  const int shifts[3] = {s.red_shift, s.green_shift, s.blue_shift};
  int byte_of[3];
  for (int c = 0; c < 3; ++c) {
    if (shifts[c] % 8 != 0 || shifts[c] < 0 || shifts[c] > 24) return false;
    byte_of[c] = shifts[c] / 8;
  }
  if (byte_of[0] == byte_of[1] || byte_of[0] == byte_of[2] || byte_of[1] == byte_of[2]) return false;
  if (cols % 16 != 0) return false;
  const bool stream =
      picture_bytes > STREAM_ABOVE && reinterpret_cast<std::uintptr_t>(display) % 16 == 0;
  const bool avx2 = full_colour_code_path >= FULL_COLOUR_AVX2 && cpu_has_avx2();
  if (avx2)
    (stream ? full_colour_avx2<true> : full_colour_avx2<false>)(luma, cb, cr, display, rows, cols,
                                                                byte_of);
  else
    (stream ? full_colour_sse2<true> : full_colour_sse2<false>)(luma, cb, cr, display, rows, cols,
                                                                byte_of, cols);
  if (stream) _mm_sfence();  // the streamed words are seen before the picture is put
  return true;
}

}  // namespace
#endif

// With L = Y * 256 and a term t, (L + t) >> 8 = Y + (t >> 8) (arithmetic
// shift): a channel is Y plus one offset per chrominance sample, limited to
// 0..255, which equals "0 when negative, 255 above 65280, else >> 8".
void prepare_full_colour() {
  if (cr_to_red.empty()) init_full_colour();
  const DisplayState& s = display_state;
  if (red_word.empty() || word_shifts[0] != s.red_shift || word_shifts[1] != s.green_shift ||
      word_shifts[2] != s.blue_shift) {
    red_word.resize(CHANNEL_ENTRIES);
    green_word.resize(CHANNEL_ENTRIES);
    blue_word.resize(CHANNEL_ENTRIES);
    for (int k = 0; k < CHANNEL_ENTRIES; ++k) {
      const std::uint32_t c = static_cast<std::uint32_t>(clamp_byte(k - CHANNEL_OFFSET));
      red_word[k] = c << s.red_shift;
      green_word[k] = c << s.green_shift;
      blue_word[k] = c << s.blue_shift;
    }
    word_shifts[0] = s.red_shift;
    word_shifts[1] = s.green_shift;
    word_shifts[2] = s.blue_shift;
  }
}

void dither_full_colour(Plane luma, Plane cb, Plane cr, unsigned char* display,
                        int rows, int cols) {
  dither_full_colour_rows(luma, cb, cr, display, 0, rows, rows, cols);
}

void dither_full_colour_stripe(Plane luma, Plane cb, Plane cr, unsigned char* display,
                               int rows, int cols, int picture_rows) {
  prepare_full_colour();
#if defined(__SSE2__)
  if (vector_code && full_colour_code_path >= FULL_COLOUR_SSE2 &&
      full_colour_vector(luma, cb, cr, display, rows, cols,
                         static_cast<std::size_t>(picture_rows) * cols * 4))
    return;
#endif
  const std::uint32_t* rw = red_word.data() + CHANNEL_OFFSET;
  const std::uint32_t* gw = green_word.data() + CHANNEL_OFFSET;
  const std::uint32_t* bw = blue_word.data() + CHANNEL_OFFSET;
  const int half = cols / 2;
  for (int y = 0; y < rows; y += 2) {
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    Plane l0 = luma + static_cast<std::size_t>(y) * cols;
    Plane l1 = l0 + cols;
    unsigned char* o0 = display + static_cast<std::size_t>(y) * cols * 4;
    unsigned char* o1 = o0 + static_cast<std::size_t>(cols) * 4;
    for (int c = 0; c < half; ++c) {
      const int u = br[c], w = rr[c];
      const std::uint32_t* r = rw + (cr_to_red[w] >> 8);
      const std::uint32_t* g = gw + ((cb_to_green[u] + cr_to_green[w]) >> 8);
      const std::uint32_t* b = bw + (cb_to_blue[u] >> 8);
      const std::uint32_t words[4] = {
          r[l0[2 * c]] | g[l0[2 * c]] | b[l0[2 * c]],
          r[l0[2 * c + 1]] | g[l0[2 * c + 1]] | b[l0[2 * c + 1]],
          r[l1[2 * c]] | g[l1[2 * c]] | b[l1[2 * c]],
          r[l1[2 * c + 1]] | g[l1[2 * c + 1]] | b[l1[2 * c + 1]]};
      std::memcpy(o0 + 8 * c, words, 8);  // host byte order
      std::memcpy(o1 + 8 * c, words + 2, 8);
    }
  }
}

void dither_threshold(Plane luma, Plane, Plane, unsigned char* display,
                      int rows, int cols) {
  const std::size_t n = static_cast<std::size_t>(rows) * cols;
  for (std::size_t i = 0; i < n; i += 8) {
    unsigned bits = 0;
    for (int k = 0; k < 8; ++k) bits = bits << 1 | (luma[i + k] > 128);
    display[i / 8] = static_cast<unsigned char>(bits);
  }
}

// Floyd-Steinberg on luminance in serpentine order. Values are in 1/256 of
// a luminance step; the error rows hold 16 times each pixel's share.
void dither_mono(Plane luma, Plane, Plane, unsigned char* display, int rows,
                 int cols) {
  const std::size_t row_len = static_cast<std::size_t>(cols) + 2;
  int* cur = work_row(mono_rows[0], row_len) + 1;  // addressed -1..cols
  int* next = work_row(mono_rows[1], row_len) + 1;
  std::memset(cur, 0, static_cast<std::size_t>(cols) * sizeof(int));
  const int row_bytes = cols / 8;
  for (int y = 0; y < rows; ++y) {
    const bool forward = (y & 1) == 0;
    const int dir = forward ? 1 : -1;
    const int first = forward ? 0 : cols - 1;
    Plane lr = luma + static_cast<std::size_t>(y) * cols;
    unsigned char* o = display + static_cast<std::size_t>(y) * row_bytes;
    int acc = cur[first];
    int e_prev = 0, e_prevprev = 0;
    unsigned bits = 0;
    int x = first;
    for (int i = 0; i < cols; ++i, x += dir) {
      int v = (acc >> 4) + lr[x] * 256;
      const bool white = v > 32640;
      if (white) v -= 65280;
      bits |= static_cast<unsigned>(white) << (7 - (x & 7));
      if ((forward && (x & 7) == 7) || (!forward && (x & 7) == 0)) {
        o[x >> 3] = static_cast<unsigned char>(bits);
        bits = 0;
      }
      // 7/16 ahead; below-behind gets 5 from the pixel above it, 1 from the
      // one before that and 3 from this pixel.
      if (i + 1 < cols) acc = 7 * v + cur[x + dir];
      next[x - dir] = 5 * e_prev + e_prevprev + 3 * v;
      e_prevprev = e_prev;
      e_prev = v;
    }
    const int last = x - dir;
    next[last] = 5 * e_prev + e_prevprev;
    std::swap(cur, next);
  }
}
