// The mbordered dither's copies: a finished picture's notes decide which
// macroblocks take the references' dithered pixels (moved by their vectors)
// and which are dithered from the planes; untouched ones keep what the
// display buffer holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder/stream.h"
#include "display/dither.h"
#include "display/mbordered_copy.h"
#include "tests/display/dither_support.h"

namespace {

constexpr int W = 48, H = 48;  // 3 x 3 macroblocks

std::vector<std::uint8_t> pattern(int mul, int add) {
  std::vector<std::uint8_t> b(W * H);
  for (int k = 0; k < W * H; ++k) b[k] = static_cast<std::uint8_t>((k * mul + add) % 251);
  return b;
}

TEST(MborderedCopy, CopiesMoveByWholePixelsAndStayInside) {
  const std::vector<std::uint8_t> past = pattern(1, 0);
  std::vector<std::uint8_t> d(W * H, 9);
  const struct {
    const char* name;
    int address, right, down;
    int x, y;        // a pixel of the macroblock
    int from_x, from_y;  // where it comes from (-1: nothing copied)
  } cases[] = {
      {"one to the left (-1 half pixel rounds down)", 4, -1, 0, 16, 16, 15, 16},
      {"right 3, down 2 half pixels", 4, 3, 2, 16, 16, 17, 17},
      {"left of the picture", 0, -2, 0, 0, 0, -1, -1},
      {"below the picture", 8, 0, 2, 32, 32, -1, -1},
      {"no macroblock 9", 9, 0, 0, 0, 0, -1, -1},
  };
  for (const auto& c : cases) {
    std::fill(d.begin(), d.end(), 9);
    copy_dithered_macroblock(d.data(), d.size(), H, W, c.address, past.data(), c.right, c.down);
    if (c.from_x < 0) {
      for (std::uint8_t v : d) ASSERT_EQ(v, 9) << c.name;
    } else {
      EXPECT_EQ(d[c.y * W + c.x], past[c.from_y * W + c.from_x]) << c.name;
      EXPECT_EQ(d[(c.y + 15) * W + c.x + 15], past[(c.from_y + 15) * W + c.from_x + 15]) << c.name;
    }
  }
  // A display buffer too small for the picture, or no source: nothing.
  std::fill(d.begin(), d.end(), 9);
  copy_dithered_macroblock(d.data(), d.size() - 1, H, W, 4, past.data(), 0, 0);
  copy_dithered_macroblock(d.data(), d.size(), H, W, 4, nullptr, 0, 0);
  for (std::uint8_t v : d) ASSERT_EQ(v, 9);
}

TEST(MborderedCopy, NotesDecideCopiedDitheredAndKeptMacroblocks) {
  init_headless(DM_MBORDERED);
  TestPicture pic = TestPicture::uniform(H, W, 0, 128, 128);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) pic.lum(x, y) = static_cast<unsigned char>(16 + (x * 5 + y * 3) % 200);
  const std::vector<unsigned char> whole = dither(pic);  // every macroblock from the planes
  const std::vector<std::uint8_t> past = pattern(3, 1), future = pattern(7, 2);

  std::vector<MacroblockNote> notes(9, MacroblockNote{MB_NOTE_MADE, 0, 0, 0});
  notes[1] = predicted_note(0, 2, 0);   // forward, one pixel right
  notes[5] = predicted_note(1, 0, -2);  // backward, one pixel up
  notes[3] = MacroblockNote{MB_NOTE_UNTOUCHED, 0, 0, 0};
  std::vector<unsigned char> d(W * H, 0xEE);
  const FinishedPicture f{pic.luma.data(), pic.cb.data(), pic.cr.data(), H, W, d.data(), d.size(),
                          notes.data(), past.data(), future.data()};
  allocate_mbordered_flags(9, 1);
  mbordered_flags[3] = 0;  // the macroblock left untouched was copied before
  dither_finished_picture(f);
  auto at = [](int address, int x, int y) { return ((address / 3) * 16 + y) * W + (address % 3) * 16 + x; };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(d[at(0, x, y)], whole[at(0, x, y)]);
      ASSERT_EQ(d[at(1, x, y)], past[at(1, x, y) + 1]);
      ASSERT_EQ(d[at(5, x, y)], future[at(5, x, y) - W]);
      ASSERT_EQ(d[at(3, x, y)], 0xEE);  // kept
      ASSERT_EQ(d[at(8, x, y)], whole[at(8, x, y)]);
    }
  EXPECT_EQ(mbordered_flags[0], 1);
  EXPECT_EQ(mbordered_flags[1], 0);
  EXPECT_EQ(mbordered_flags[3], 0);
  EXPECT_EQ(mbordered_flags[5], 0);
  EXPECT_EQ(mbordered_flags[8], 1);

  // Without notes (a redither) the picture is dithered whole.
  const FinishedPicture again{pic.luma.data(), pic.cb.data(), pic.cr.data(), H, W, d.data(),
                              d.size(), nullptr, nullptr, nullptr};
  dither_finished_picture(again);
  EXPECT_EQ(d, whole);
  allocate_mbordered_flags(0, 0);
  dither_mode = DM_NONE;
}

}  // namespace
