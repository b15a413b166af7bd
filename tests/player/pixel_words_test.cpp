// Full colour on servers whose images are not 32-bit words in the client's
// byte order: the pixel words are rewritten for the image's format.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

#include "display/display_state.h"
#include "display/x_display.h"

namespace {

XImage image_of(int bits_per_pixel, int byte_order, int cols, int rows, std::vector<char>& data) {
  XImage img{};
  img.width = cols;
  img.height = rows;
  img.format = ZPixmap;
  img.byte_order = byte_order;
  img.bitmap_unit = 32;
  img.bitmap_bit_order = byte_order;
  img.bitmap_pad = 32;
  img.depth = 24;
  img.bits_per_pixel = bits_per_pixel;
  img.bytes_per_line = ((cols * bits_per_pixel + 31) / 32) * 4;
  img.red_mask = 0xff0000;
  img.green_mask = 0x00ff00;
  img.blue_mask = 0x0000ff;
  data.assign(static_cast<size_t>(img.bytes_per_line) * rows, 0);
  img.data = data.data();
  EXPECT_TRUE(XInitImage(&img));
  return img;
}

TEST(PixelWords, RewrittenForPackedAndForeignByteOrders) {
  const std::uint32_t words[] = {0x112233, 0x445566, 0xa0b0c0, 0x010203};  // 2x2
  struct Case {
    int bits_per_pixel, byte_order;
    std::vector<unsigned char> row0;  // the first row's bytes
  } cases[] = {
      {24, MSBFirst, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {24, LSBFirst, {0x33, 0x22, 0x11, 0x66, 0x55, 0x44}},
      {32, MSBFirst, {0x00, 0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66}},
  };
  for (const Case& c : cases) {
    std::vector<char> data;
    XImage img = image_of(c.bits_per_pixel, c.byte_order, 2, 2, data);
    convert_pixel_words(words, 2, 2, &img);
    for (size_t i = 0; i < c.row0.size(); ++i)
      EXPECT_EQ(static_cast<unsigned char>(data[i]), c.row0[i])
          << c.bits_per_pixel << " bits, byte " << i;
    // The second row starts at its own line.
    EXPECT_EQ(XGetPixel(&img, 0, 1), 0xa0b0c0u);
    EXPECT_EQ(XGetPixel(&img, 1, 1), 0x010203u);
  }
}

}  // namespace

namespace {

// A colour the private map cannot take either is drawn with the nearest one
// that was allocated.
TEST(ColourAllocation, NearestAllocatedColour) {
  const PaletteColour colours[] = {{0, 0, 0}, {250, 10, 10}, {200, 0, 0}, {20, 20, 240}, {255, 0, 0}};
  const bool allocated[] = {true, false, true, true, false};
  EXPECT_EQ(nearest_allocated_colour(colours, allocated, 5, 1), 2);  // red to the darker red
  EXPECT_EQ(nearest_allocated_colour(colours, allocated, 5, 4), 2);
  const bool none[] = {false, false, false, false, false};
  EXPECT_EQ(nearest_allocated_colour(colours, none, 5, 1), -1);
}

}  // namespace
