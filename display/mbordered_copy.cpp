// The mbordered dither's macroblock copies (see display/mbordered_copy.h).
#include "display/mbordered_copy.h"

#include <cstring>

#include "decoder/stream.h"
#include "display/dither_mode.h"

namespace {
constexpr int MB_SIZE = 16;
}  // namespace

void copy_dithered_macroblock(std::uint8_t* display, std::size_t display_size, int rows, int cols,
                              int address, const std::uint8_t* source, int right, int down) {
  if (display == nullptr || source == nullptr || cols < MB_SIZE) return;
  if (display_size < static_cast<std::size_t>(cols) * rows) return;
  const unsigned mb_cols = static_cast<unsigned>(cols / MB_SIZE);
  const unsigned ua = static_cast<unsigned>(address);
  const int r = static_cast<int>(ua / mb_cols) * MB_SIZE;
  const int c = static_cast<int>(ua % mb_cols) * MB_SIZE;
  if (r + MB_SIZE > rows) return;
  const int dy = down >> 1, dx = right >> 1;
  if (r + dy < 0 || r + dy + MB_SIZE > rows || c + dx < 0 || c + dx + MB_SIZE > cols) return;
  std::uint8_t* dst = display + r * cols + c;
  const std::uint8_t* src = source + (r + dy) * cols + c + dx;
  for (int y = 0; y < MB_SIZE; ++y, dst += cols, src += cols) std::memcpy(dst, src, MB_SIZE);
}

void take_macroblock_notes(const FinishedPicture& f) {
  const int mb_count = (f.cols / MB_SIZE) * (f.rows / MB_SIZE);
  if (mbordered_flags == nullptr || mbordered_flag_count < mb_count) return;
  if (f.notes == nullptr) {
    std::memset(mbordered_flags, 1, static_cast<std::size_t>(mbordered_flag_count));
    return;
  }
  for (int a = 0; a < mb_count; ++a) {
    const MacroblockNote& n = f.notes[a];
    if (n.kind == MB_NOTE_MADE) {
      mbordered_flags[a] = 1;
    } else if (n.kind == MB_NOTE_PREDICTED) {
      copy_dithered_macroblock(f.display, f.display_size, f.rows, f.cols, a,
                               n.backward ? f.backward_display : f.forward_display, n.right, n.down);
      mbordered_flags[a] = 0;
    }
  }
}
