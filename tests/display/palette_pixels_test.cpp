// The palette pixels of the TrueColor screens: channels placed by their
// masks (truncated on 15/16-bit screens), the table with its fixed bits and
// byte order, and the conversion of a band of rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/display_state.h"
#include "display/palette_pixels.h"

namespace {

// Checks a palette-to-pixel pipeline from its smallest step up: one channel value placed under its
// mask, whole colours built into a table of ready pixel words, then rows of palette indices turned
// into bytes through that table. Expected words are written out by hand for the first two steps.
// The last step compares against the table itself, so it relies on the table tests for correct
// colours.
TEST(PalettePixels, ChannelsPlacedByTheirMasks) {
  struct Case {
    std::uint8_t value;
    unsigned long mask;
    std::uint32_t placed;
  } cases[] = {
      {0xff, 0xff0000, 0xff0000}, {0x12, 0xff00, 0x1200},   {0xab, 0xff, 0xab},
      {0xff, 0xf800, 0xf800},     {0x07, 0xf800, 0},        {0x08, 0xf800, 0x0800},
      {0x84, 0x7e0, 0x420},       {0x03, 0x7e0, 0},         {0xc5, 0x1f, 0x18},
      {0xff, 0x7c00, 0x7c00},     {0x80, 0x3ff00000, 0x20000000}, {0x55, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(place_channel(c.value, c.mask), c.placed)
        << std::hex << "value " << int(c.value) << " mask " << c.mask;
  // Red and blue keep five bits (0x84 >> 3 = 0x10), green six (0x84 >> 2 = 0x21): 0x8000 | 0x420 |
  // 0x10.
  EXPECT_EQ(place_colour({0x84, 0x84, 0x84}, 0xf800, 0x7e0, 0x1f), 0x8430u);
}

TEST(PalettePixels, TableHoldsFixedBitsAndTheImageByteOrder) {
  const PaletteColour colours[2] = {{0x10, 0x20, 0x30}, {0xff, 0x00, 0x80}};
  PalettePixels t;
  build_palette_pixels(&t, colours, 2, 0xff0000, 0xff00, 0xff, 0xff000000u, 4, false);
  EXPECT_EQ(t.pixel[0], 0xff102030u);
  EXPECT_EQ(t.pixel[1], 0xffff0080u);
  EXPECT_EQ(t.pixel[2], 0xff000000u);  // beyond the palette: black
  // No fixed bits here, so 0x00102030 reversed over four bytes ends in a zero byte.
  build_palette_pixels(&t, colours, 2, 0xff0000, 0xff00, 0xff, 0, 4, true);
  EXPECT_EQ(t.pixel[0], 0x30201000u);
  build_palette_pixels(&t, colours, 2, 0xf800, 0x7e0, 0x1f, 0, 2, true);
  EXPECT_EQ(t.bytes_per_pixel, 2);
  EXPECT_EQ(t.pixel[1], 0x10f8u);  // 0xf810 byte-reversed
}

// Only the band's rows are written, at the target's own stride.
TEST(PalettePixels, ConvertsABandOfRows) {
  PaletteColour colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 0};
  const int width = 37, rows = 5;
  std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * rows);
  // 7 is odd, so the 185 samples wrap at 256 without repeating an index.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  for (int bytes : {2, 4}) {
    SCOPED_TRACE(bytes);
    PalettePixels t;
    if (bytes == 4)
      build_palette_pixels(&t, colours, 256, 0xff0000, 0xff00, 0xff, 0, 4, false);
    else
      build_palette_pixels(&t, colours, 256, 0xf800, 0x7e0, 0x1f, 0, 2, false);
    // Six spare bytes end each row, so a stride of 154 or 80 differs from the packed row length.
    const std::size_t stride = width * bytes + 6;
    std::vector<std::uint8_t> target(stride * rows, 0xee);
    // The last two arguments are first row and row count: rows 1 to 3 are written.
    convert_palette_rows(t, source.data(), width, target.data(), stride, width, 1, 3);
    for (int y = 0; y < rows; ++y)
      for (std::size_t x = 0; x < stride; ++x) {
        const std::uint8_t got = target[y * stride + x];
        if (y == 0 || y == 4 || x >= std::size_t(width * bytes)) {
          ASSERT_EQ(got, 0xee) << "outside the band at " << x << "," << y;
          continue;
        }
        // At four bytes, x = 5 in row 1 is column 1: index 38 * 7 mod 256 = 10, pixel 0x000af500,
        // whose second-lowest byte is 0xf5.
        const std::uint32_t p = t.pixel[source[y * width + x / bytes]];
        ASSERT_EQ(got, static_cast<std::uint8_t>(p >> (8 * (x % bytes)))) << x << "," << y;
      }
  }
}

}  // namespace
