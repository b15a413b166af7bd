// Hybrid dithers: the ordered luminance quantiser with an error diffusion of
// chrominance over whole 2x2 blocks (one chrominance sample each). DM_HYBRID
// diffuses inside the block only; DM_HYBRID2 also passes the block's
// leftover error to the next block and the block below as 2-bit codes, so a
// block step is a lookup by (8-bit incoming state, chrominance value).
#include <algorithm>
#include <cstdint>

#include "display/dither_internal.h"

namespace {

constexpr int THRESHOLD_COUNT = 16;
constexpr int VALUE_COUNT = 256;
constexpr int STATE_INDEX_COUNT = 65536;  // state << 8 | value

struct BlockLevels {
  unsigned char part[4];  // by block position in scan order
};
struct Transition {
  std::uint16_t down;    // codes for the block below (bits 12..15)
  std::uint16_t across;  // codes for the next block (bits 8..11)
};

// Per initialisation, fixed arrays overwritten by each init.
BlockLevels hybrid_cb[VALUE_COUNT];
BlockLevels hybrid_cr[VALUE_COUNT];
BlockLevels hybrid2_cb[STATE_INDEX_COUNT];
BlockLevels hybrid2_cr[STATE_INDEX_COUNT];
Transition hybrid2_transition[STATE_INDEX_COUNT];
// Per initialisation, allocated: the 16 ordered luminance tables of each mode.
std::vector<unsigned char> hybrid_lum;
std::vector<unsigned char> hybrid2_lum;
// Per run: DM_HYBRID2 state rows (Cb, Cr), one entry per block column.
std::vector<std::uint32_t> hybrid2_state[2];

std::vector<unsigned char> build_luminance_tables() {
  const DisplayState& s = display_state;
  std::vector<unsigned char> t(THRESHOLD_COUNT * VALUE_COUNT);
  const int weight = s.cb_level_count * s.cr_level_count;
  for (int d = 0; d < THRESHOLD_COUNT; ++d)
    for (int v = 0; v < VALUE_COUNT; ++v)
      t[d * VALUE_COUNT + v] = static_cast<unsigned char>(
          ordered_level(v, s.lum_level_count, s.lum_levels, d) * weight);
  return t;
}

// A chrominance component: level of v = (v * n) / 256, error v - a[level].
struct Chroma {
  int n;
  const int* a;
  int level(int v) const { return (v * n) / 256; }
  int error(int v) const { return v - a[level(v)]; }
};

inline int half_of(int e) { return e / 2; }  // truncates toward zero

void build_block_table(const Chroma& c, int weight, BlockLevels* table) {
  for (int v = 0; v < VALUE_COUNT; ++v) {
    const int e0 = c.error(v), h0 = half_of(e0), r0 = e0 - h0;
    const int p1 = clamp_byte(v + h0), p2 = clamp_byte(v + r0);
    const int p3 = clamp_byte(v + half_of(c.error(p1)) + half_of(c.error(p2)));
    const int levels[4] = {c.level(v), c.level(p1), c.level(p2), c.level(p3)};
    for (int k = 0; k < 4; ++k)
      table[v].part[k] = static_cast<unsigned char>(levels[k] * weight);
  }
}

// Incoming error of 2-bit code q.
inline int code_error(int q) { return q * 8 - 12; }

// Outgoing error moved one step toward -16..15, then coded as (o + 16) / 8.
inline int error_code(int o) {
  if (o < -16) ++o;
  else if (o > 15) --o;
  const int q = (o + 16) / 8;
  // Other level counts than 8/4/4 can leave -16..16; keep the code 2 bits.
  return q < 0 ? 0 : (q > 3 ? 3 : q);
}

void build_hybrid2_tables(const Chroma& c, int weight, BlockLevels* table,
                          Transition* transition) {
  for (int index = 0; index < STATE_INDEX_COUNT; ++index) {
    const int v = index & 255;
    const int ec = code_error((index >> 14) & 3), eb = code_error((index >> 12) & 3);
    const int ea = code_error((index >> 10) & 3), ed = code_error((index >> 8) & 3);
    const int p0 = clamp_byte(v + ec + ea);
    const int e0 = c.error(p0), h0 = half_of(e0), r0 = e0 - h0;
    const int p1 = clamp_byte(v + h0 + eb);
    const int e1 = c.error(p1), h1 = half_of(e1), r1 = e1 - h1;
    const int p2 = clamp_byte(v + r0 + ed);
    const int e2 = c.error(p2), h2 = half_of(e2), r2 = e2 - h2;
    const int p3 = clamp_byte(v + h1 + h2);
    const int e3 = c.error(p3), h3 = half_of(e3), r3 = e3 - h3;
    const int levels[4] = {c.level(p0), c.level(p1), c.level(p2), c.level(p3)};
    for (int k = 0; k < 4; ++k)
      table[index].part[k] = static_cast<unsigned char>(levels[k] * weight);
    if (transition != nullptr) {
      transition[index].down =
          static_cast<std::uint16_t>(error_code(r2) << 14 | error_code(h3) << 12);
      transition[index].across =
          static_cast<std::uint16_t>(error_code(r1) << 10 | error_code(r3) << 8);
    }
  }
}

}  // namespace

void release_hybrid_tables() {
  hybrid_lum = std::vector<unsigned char>();
  hybrid2_lum = std::vector<unsigned char>();
}

void init_hybrid() {
  const DisplayState& s = display_state;
  hybrid_lum = build_luminance_tables();
  build_block_table({s.cb_level_count, s.cb_levels}, s.cr_level_count, hybrid_cb);
  build_block_table({s.cr_level_count, s.cr_levels}, 1, hybrid_cr);
}

void init_hybrid2() {
  const DisplayState& s = display_state;
  hybrid2_lum = build_luminance_tables();
  // The transitions come from the Cb levels and serve both components.
  build_hybrid2_tables({s.cb_level_count, s.cb_levels}, s.cr_level_count,
                       hybrid2_cb, hybrid2_transition);
  build_hybrid2_tables({s.cr_level_count, s.cr_levels}, 1, hybrid2_cr, nullptr);
}

void prepare_hybrid() {
  if (hybrid_lum.empty()) init_hybrid();
}

void dither_hybrid(Plane luma, Plane cb, Plane cr, unsigned char* display,
                   int rows, int cols) {
  prepare_hybrid();
  const unsigned char* pt = display_state.pixel_table;
  const int half = cols / 2;
  for (int y = 0; y < rows; ++y) {
    const int* m = dither_matrix[y & 3];
    const unsigned char* L[4];
    for (int k = 0; k < 4; ++k) L[k] = hybrid_lum.data() + m[k] * VALUE_COUNT;
    // Block positions: left to right in row groups 0-1 of every four rows,
    // mirrored in rows 2-3.
    const int lower = (y & 1) * 2;
    const int mirror = (y >> 1) & 1;
    const int p_even = lower + mirror, p_odd = lower + (mirror ^ 1);
    Plane lr = luma + static_cast<std::size_t>(y) * cols;
    Plane br = cb + static_cast<std::size_t>(y / 2) * half;
    Plane rr = cr + static_cast<std::size_t>(y / 2) * half;
    unsigned char* o = display + static_cast<std::size_t>(y) * cols;
    for (int x = 0; x < cols; x += 4) {
      const int c = x >> 1;
      const BlockLevels& b0 = hybrid_cb[br[c]];
      const BlockLevels& r0 = hybrid_cr[rr[c]];
      const BlockLevels& b1 = hybrid_cb[br[c + 1]];
      const BlockLevels& r1 = hybrid_cr[rr[c + 1]];
      o[x] = pt[(L[0][lr[x]] + b0.part[p_even] + r0.part[p_even]) & 255];
      o[x + 1] = pt[(L[1][lr[x + 1]] + b0.part[p_odd] + r0.part[p_odd]) & 255];
      o[x + 2] = pt[(L[2][lr[x + 2]] + b1.part[p_even] + r1.part[p_even]) & 255];
      o[x + 3] = pt[(L[3][lr[x + 3]] + b1.part[p_odd] + r1.part[p_odd]) & 255];
    }
  }
}

// One thread at any worker count: block rows run in serpentine order, so the
// first block of a row needs the row above finished (no wavefront), and this
// loop already overlaps the Cb and Cr chains, each of which alone takes
// nearly as long (measured: two side-by-side chains were slower).
void dither_hybrid2(Plane luma, Plane cb, Plane cr, unsigned char* display,
                    int rows, int cols) {
  if (hybrid2_lum.empty()) init_hybrid2();
  const std::size_t row_len = static_cast<std::size_t>(cols) + 5;
  std::uint32_t* state_b = work_row(hybrid2_state[0], row_len);
  std::uint32_t* state_r = work_row(hybrid2_state[1], row_len);
  std::fill(state_b, state_b + row_len, 0u);
  std::fill(state_r, state_r + row_len, 0u);
  const unsigned char* pt = display_state.pixel_table;
  const unsigned char* lum = hybrid2_lum.data();
  const int half = cols / 2;
  for (int m = 0; m < rows / 2; ++m) {
    const int y0 = 2 * m, y1 = y0 + 1;
    const unsigned char* L0[4];
    const unsigned char* L1[4];
    for (int k = 0; k < 4; ++k) {
      L0[k] = lum + dither_matrix[y0 & 3][k] * VALUE_COUNT;
      L1[k] = lum + dither_matrix[y1 & 3][k] * VALUE_COUNT;
    }
    Plane l0 = luma + static_cast<std::size_t>(y0) * cols;
    Plane l1 = luma + static_cast<std::size_t>(y1) * cols;
    Plane br = cb + static_cast<std::size_t>(m) * half;
    Plane rr = cr + static_cast<std::size_t>(m) * half;
    unsigned char* o0 = display + static_cast<std::size_t>(y0) * cols;
    unsigned char* o1 = display + static_cast<std::size_t>(y1) * cols;
    std::uint32_t carry_b = 0, carry_r = 0;
    const bool forward = (m & 1) == 0;
    for (int step = 0; step < half; ++step) {
      const int k = forward ? step : half - 1 - step;
      const std::uint32_t ib = state_b[k] | carry_b | br[k];
      const std::uint32_t ir = state_r[k] | carry_r | rr[k];
      const BlockLevels& lb = hybrid2_cb[ib];
      const BlockLevels& lr = hybrid2_cr[ir];
      // Scan positions: the first pixel of each row is the one met first.
      const int xa = forward ? 2 * k : 2 * k + 1;  // positions 0 and 2
      const int xb = forward ? 2 * k + 1 : 2 * k;  // positions 1 and 3
      o0[xa] = pt[(L0[xa & 3][l0[xa]] + lb.part[0] + lr.part[0]) & 255];
      o0[xb] = pt[(L0[xb & 3][l0[xb]] + lb.part[1] + lr.part[1]) & 255];
      o1[xa] = pt[(L1[xa & 3][l1[xa]] + lb.part[2] + lr.part[2]) & 255];
      o1[xb] = pt[(L1[xb & 3][l1[xb]] + lb.part[3] + lr.part[3]) & 255];
      carry_b = hybrid2_transition[ib].across;
      state_b[k] = hybrid2_transition[ib].down;
      carry_r = hybrid2_transition[ir].across;
      state_r[k] = hybrid2_transition[ir].down;
    }
  }
}

void hybrid_block_parts(int component, int value, unsigned char parts[4]) {
  const BlockLevels& r = (component == 0 ? hybrid_cb : hybrid_cr)[value & 255];
  for (int k = 0; k < 4; ++k) parts[k] = r.part[k];
}

void hybrid2_block_parts(int component, int index, unsigned char parts[4],
                         unsigned* down, unsigned* across) {
  index &= STATE_INDEX_COUNT - 1;
  const BlockLevels& r = (component == 0 ? hybrid2_cb : hybrid2_cr)[index];
  for (int k = 0; k < 4; ++k) parts[k] = r.part[k];
  *down = hybrid2_transition[index].down;
  *across = hybrid2_transition[index].across;
}
