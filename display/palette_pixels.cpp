/*
 * Turns 8-bit indices into screen pixels by doing the channel arithmetic once per palette entry,
 * so that the per-pixel work is a single table load. The mask helpers feed the channel placement,
 * which fills the table; the table must be built before a conversion reads it. Conversion only
 * reads the table and writes its own rows, so bands of one picture can run at the same time
 * without a lock.
 */
#include "display/palette_pixels.h"

#include <algorithm>
#include <cstring>

#include "display/display_state.h"
#include "display/dither.h"
#include "workers/worker_pool.h"

// A zero mask gives 0, since the loop tests the mask before its lowest bit. For 0x7e0 the result
// is 5.
int mask_lowest_bit(unsigned long mask) {
  int n = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++n;
  }
  return n;
}

// Counts from the lowest set bit up to the first gap, so 0x7e0 gives 6 and a zero mask gives 0.
int mask_width(unsigned long mask) {
  int bits = 0;
  for (unsigned long m = mask >> mask_lowest_bit(mask); m & 1; m >>= 1) ++bits;
  return bits;
}

namespace {

template <typename T>
void convert_rows_scalar(const PalettePixels& table, const std::uint8_t* source,
                         std::size_t source_stride, std::uint8_t* target,
                         std::size_t target_stride, int width, int first_row, int row_count) {
  for (int y = first_row; y < first_row + row_count; ++y) {
    const std::uint8_t* s = source + static_cast<std::size_t>(y) * source_stride;
    std::uint8_t* t = target + static_cast<std::size_t>(y) * target_stride;
    for (int x = 0; x < width; ++x) {  // any alignment of the rows
      const T p = static_cast<T>(table.pixel[s[x]]);
      std::memcpy(t + sizeof(T) * x, &p, sizeof(T));
    }
  }
}


}  // namespace

std::uint32_t place_channel(std::uint8_t value, unsigned long mask) {
  if (mask == 0) return 0;
  const int low = mask_lowest_bit(mask), bits = mask_width(mask);
  // With mask 0x7e0 (low 5, bits 6) the value 200 becomes 200 >> 2 = 50, then 50 << 5 = 0x640.
  const std::uint32_t v = bits >= 8 ? static_cast<std::uint32_t>(value) << (bits - 8)
                                    : static_cast<std::uint32_t>(value) >> (8 - bits);
  return (v << low) & static_cast<std::uint32_t>(mask);
}

std::uint32_t place_colour(const PaletteColour& colour, unsigned long red_mask,
                           unsigned long green_mask, unsigned long blue_mask) {
  return place_channel(colour.red, red_mask) | place_channel(colour.green, green_mask) |
         place_channel(colour.blue, blue_mask);
}

void build_palette_pixels(PalettePixels* table, const PaletteColour* colours, int count,
                          unsigned long red_mask, unsigned long green_mask,
                          unsigned long blue_mask, std::uint32_t fixed_bits,
                          int bytes_per_pixel, bool swap) {
  table->bytes_per_pixel = bytes_per_pixel;
  for (int i = 0; i < 256; ++i) {
    std::uint32_t p =
        (i < count ? place_colour(colours[i], red_mask, green_mask, blue_mask) : 0) | fixed_bits;
    // Two-byte pixels are swapped within their low half because the conversion keeps just the low
    // 16 bits: 0x1234 must become 0x3412, where a 32-bit swap would give 0x34120000 and be cut to
    // 0.
    if (swap)
      p = bytes_per_pixel == 2 ? static_cast<std::uint32_t>(__builtin_bswap16(static_cast<std::uint16_t>(p)))
                               : __builtin_bswap32(p);
    table->pixel[i] = p;
  }
}

void convert_palette_rows(const PalettePixels& table, const std::uint8_t* source,
                          std::size_t source_stride, std::uint8_t* target,
                          std::size_t target_stride, int width, int first_row, int row_count) {
  // A plain lookup loop: AVX2 gathers measured slower than it (dither_bench).
  if (table.bytes_per_pixel == 2)
    convert_rows_scalar<std::uint16_t>(table, source, source_stride, target, target_stride, width,
                                       first_row, row_count);
  else
    convert_rows_scalar<std::uint32_t>(table, source, source_stride, target, target_stride, width,
                                       first_row, row_count);
}

void convert_palette_picture(const PalettePixels& table, const std::uint8_t* source,
                             std::size_t source_stride, std::uint8_t* target,
                             std::size_t target_stride, int width, int rows) {
  constexpr int BAND_ROWS = 16;
  // Rounds up so that a short last band is kept: 40 rows give 3 bands, starting at 0, 16 and 32,
  // the last with 8 rows.
  const int bands = (rows + BAND_ROWS - 1) / BAND_ROWS;
  if (worker_count() == 1 || bands < 2 || static_cast<long>(width) * rows < split_min_pixels) {
    convert_palette_rows(table, source, source_stride, target, target_stride, width, 0, rows);
    return;
  }
  run_tasks(bands, [&](int band) {
    const int first = band * BAND_ROWS;
    convert_palette_rows(table, source, source_stride, target, target_stride, width, first,
                         std::min(BAND_ROWS, rows - first));
  });
}
