// The deinterlacer on synthetic planes: both passes against the formulas
// written out below (every size class of the vector loop and its tail, the
// first and last lines, both fields, vector and scalar code), what the
// modes do to a combed frame and to one without motion, and the frame entry
// point's planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cpu/vector_code.h"
#include "display/deinterlace.h"
#include "tests/support/scoped_value.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Samples that reach 0 and 255 often.
Bytes extreme_plane(int rows, int cols, unsigned seed) {
  Bytes p(static_cast<std::size_t>(rows) * cols);
  for (std::uint8_t& v : p) {
    seed = seed * 1103515245u + 12345u;
    const unsigned r = (seed >> 16) & 511;
    v = static_cast<std::uint8_t>(r < 64 ? 0 : r > 447 ? 255 : r - 64);
  }
  return p;
}

// Line y of a plane with the lines beyond the first and the last standing
// for themselves (blend) as the header gives it.
int at(const Bytes& p, int cols, int y, int x) { return p[static_cast<std::size_t>(y) * cols + x]; }

int blend_sample(const Bytes& p, int rows, int cols, int y, int x) {
  const int above = at(p, cols, y > 0 ? y - 1 : y, x);
  const int below = at(p, cols, y + 1 < rows ? y + 1 : y, x);
  return (above + 2 * at(p, cols, y, x) + below + 2) >> 2;
}

int bob_sample(const Bytes& p, int rows, int cols, int field, int y, int x) {
  if ((y & 1) == field) return at(p, cols, y, x);
  if (y == 0) return at(p, cols, 1, x);
  if (y == rows - 1) return at(p, cols, rows - 2, x);
  return (at(p, cols, y - 1, x) + at(p, cols, y + 1, x) + 1) >> 1;
}

TEST(Deinterlace, PlanesFollowTheFormulas) {
  // Columns: under one vector, exactly one and two, with a tail of 1 and
  // of 15; rows from the smallest frame (two lines) up, even and odd.
  for (int cols : {1, 8, 15, 16, 17, 31, 32, 47, 176, 360})
    for (int rows : {2, 3, 4, 9, 16, 18})
      for (bool vector : {true, false}) {
        SCOPED_TRACE(::testing::Message() << rows << " x " << cols
                                          << (vector ? " vector" : " scalar"));
        ScopedValue<bool> paths(vector_code, vector);
        const Bytes src = extreme_plane(rows, cols, rows * 1000u + cols);
        Bytes dst(src.size() + 16, 77);  // 16 more: nothing is written past the plane
        blend_plane(src.data(), dst.data(), rows, cols);
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < cols; ++x)
            ASSERT_EQ(at(dst, cols, y, x), blend_sample(src, rows, cols, y, x))
                << "blend " << y << "," << x;
        for (std::size_t k = src.size(); k < dst.size(); ++k) ASSERT_EQ(dst[k], 77);
        for (int field : {0, 1}) {
          bob_plane(src.data(), dst.data(), rows, cols, field);
          for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
              ASSERT_EQ(at(dst, cols, y, x), bob_sample(src, rows, cols, field, y, x))
                  << "bob field " << field << " " << y << "," << x;
          for (std::size_t k = src.size(); k < dst.size(); ++k) ASSERT_EQ(dst[k], 77);
        }
      }
}

// A frame whose fields show an edge at two instants (the top field's edge
// at column 20, the bottom field's at column 28: combing between them),
// and one without motion (a vertical ramp in both fields): largest
// difference between neighbouring lines inside the picture, and what each
// field's lines become.
TEST(Deinterlace, CombingIsRemovedAndStillPicturesKept) {
  constexpr int ROWS = 16, COLS = 48;
  Bytes combed(ROWS * COLS), still(ROWS * COLS);
  for (int y = 0; y < ROWS; ++y)
    for (int x = 0; x < COLS; ++x) {
      combed[y * COLS + x] = x < (y % 2 == 0 ? 20 : 28) ? 200 : 40;
      still[y * COLS + x] = static_cast<std::uint8_t>(16 + 12 * y);
    }
  auto comb = [&](const Bytes& p) {  // the largest |line y - line y+1| over 1 <= y < ROWS - 2
    int worst = 0;
    for (int y = 1; y + 2 < ROWS; ++y)
      for (int x = 0; x < COLS; ++x)
        worst = std::max(worst, std::abs(at(p, COLS, y, x) - at(p, COLS, y + 1, x)));
    return worst;
  };
  Bytes out(ROWS * COLS);
  EXPECT_EQ(comb(combed), 160);
  blend_plane(combed.data(), out.data(), ROWS, COLS);
  EXPECT_EQ(comb(out), 0);  // each line (a + 2b + c) / 4 of the same three values
  for (int field : {0, 1}) {
    bob_plane(combed.data(), out.data(), ROWS, COLS, field);
    EXPECT_EQ(comb(out), 0) << field;
    for (int y = 0; y < ROWS; ++y)  // the field's edge on every line
      EXPECT_EQ(at(out, COLS, y, field == 0 ? 19 : 27), 200) << field << " " << y;
  }
  for (int field : {0, 1}) {
    bob_plane(still.data(), out.data(), ROWS, COLS, field);
    for (int y = 1; y + 1 < ROWS; ++y) EXPECT_EQ(at(out, COLS, y, 5), at(still, COLS, y, 5)) << y;
  }
  blend_plane(still.data(), out.data(), ROWS, COLS);
  for (int y = 1; y + 1 < ROWS; ++y) EXPECT_EQ(at(out, COLS, y, 5), at(still, COLS, y, 5)) << y;
}

TEST(Deinterlace, FrameEntryPointTakesEveryPlane) {
  constexpr int ROWS = 32, COLS = 48;
  const Bytes luma = extreme_plane(ROWS, COLS, 1), cb = extreme_plane(ROWS / 2, COLS / 2, 2),
              cr = extreme_plane(ROWS / 2, COLS / 2, 3);
  {
    ScopedValue<int> mode(deinterlace_mode, DEINTERLACE_OFF);
    const DeinterlacedPlanes d = deinterlace_frame(luma.data(), cb.data(), cr.data(), ROWS, COLS, 0);
    EXPECT_EQ(d.luma, luma.data());
    EXPECT_EQ(d.cb, cb.data());
    EXPECT_EQ(d.cr, cr.data());
  }
  for (int m : {DEINTERLACE_BLEND, DEINTERLACE_BOB})
    for (int field : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << deinterlace_mode_word(m) << " field " << field);
      ScopedValue<int> mode(deinterlace_mode, m);
      const DeinterlacedPlanes d =
          deinterlace_frame(luma.data(), cb.data(), cr.data(), ROWS, COLS, field);
      const struct {
        const Bytes& in;
        const std::uint8_t* out;
        int rows, cols;
      } planes[] = {{luma, d.luma, ROWS, COLS}, {cb, d.cb, ROWS / 2, COLS / 2},
                    {cr, d.cr, ROWS / 2, COLS / 2}};
      for (const auto& p : planes) {
        Bytes want(p.in.size());
        if (m == DEINTERLACE_BLEND)
          blend_plane(p.in.data(), want.data(), p.rows, p.cols);
        else
          bob_plane(p.in.data(), want.data(), p.rows, p.cols, field);
        ASSERT_EQ(Bytes(p.out, p.out + want.size()), want) << p.rows << " x " << p.cols;
      }
    }
}

TEST(Deinterlace, ModeWords) {
  struct Case {
    const char* word;
    int mode;
  } cases[] = {{"off", DEINTERLACE_OFF}, {"blend", DEINTERLACE_BLEND}, {"bob", DEINTERLACE_BOB},
               {"Blend", -1},            {"", -1},                     {"bobs", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(deinterlace_mode_for_word(c.word), c.mode) << c.word;
    if (c.mode >= 0) {
      EXPECT_STREQ(deinterlace_mode_word(c.mode), c.word);
    }
  }
}

}  // namespace
