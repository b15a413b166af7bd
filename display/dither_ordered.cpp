// Ordered dithers: every component quantised against the 4x4 Bayer matrix.
// DM_ORDERED adds three per-component parts of the colour index and maps the
// sum through pixel_table; DM_ORDERED2 and DM_MBORDERED reach the pixel value
// through one pre-combined three-stage lookup (Cr, then Cb, then luminance).
#include <memory>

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
};

// Per initialisation of DM_ORDERED: 16 luminance, 16 Cb and 16 Cr tables of
// colour-index parts, 256 entries each (luminance d at d, Cb d at 16 + d, Cr
// d at 32 + d).
std::vector<unsigned char> ordered_tables;
// Per initialisation of DM_ORDERED2 resp. DM_MBORDERED.
std::unique_ptr<PrecombinedSet> ordered2_set;
std::unique_ptr<PrecombinedSet> mbordered_set;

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
  return set;
}

// One picture row of a pre-combined dither, pixels [x0, x1) (x0 even,
// x1 - x0 a multiple of 4).
inline void precombined_row(const PrecombinedSet& set, Plane luma_row,
                            Plane cb_row, Plane cr_row, unsigned char* out,
                            int y, int x0, int x1) {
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
void init_mbordered() { mbordered_set = build_precombined(); }

void dither_ordered(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols) {
  if (ordered_tables.empty()) init_ordered();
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
  if (!ordered2_set) init_ordered2();
  const int half = cols / 2;
  for (int y = 0; y < rows; ++y)
    precombined_row(*ordered2_set, luma + static_cast<std::size_t>(y) * cols,
                    cb + static_cast<std::size_t>(y / 2) * half,
                    cr + static_cast<std::size_t>(y / 2) * half,
                    display + static_cast<std::size_t>(y) * cols, y, 0, cols);
}

void dither_mbordered(Plane luma, Plane cb, Plane cr, unsigned char* display,
                      int rows, int cols) {
  if (!mbordered_set) init_mbordered();
  const int mb_cols = cols / 16;
  const int mb_count = mb_cols * (rows / 16);
  // No flags yet (the mode was chosen after the last sequence header): the
  // whole picture counts as reconstructed.
  if (mbordered_flags == nullptr || mbordered_flag_count < mb_count)
    allocate_mbordered_flags(mb_count, 1);
  const int half = cols / 2;
  for (int y = 0; y < rows; ++y) {
    const unsigned char* flags = mbordered_flags + (y / 16) * mb_cols;
    Plane lr = luma + static_cast<std::size_t>(y) * cols;
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    unsigned char* out = display + static_cast<std::size_t>(y) * cols;
    for (int mb = 0; mb < mb_cols; ++mb)
      if (flags[mb]) precombined_row(*mbordered_set, lr, br, rr, out, y, mb * 16, mb * 16 + 16);
  }
}
