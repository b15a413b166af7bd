// Display-level macroblock copies (see decoder/mbordered_copy.h).
#include "decoder/mbordered_copy.h"

#include <cstring>

#include "decoder/stream.h"
#include "display/dither_mode.h"

// Fills one 16 x 16 macroblock of the current display buffer from pixels already dithered in one
// or both reference displays. While display_undo is set on the calling thread, the pixels about to
// be overwritten are saved first, and undo_display_copies can write them back later. The copy
// itself never touches the mbordered flags, so a caller sets them in a separate call.
constinit thread_local DisplayUndo* display_undo = nullptr;

namespace {
constexpr int MB_SIZE = 16;

void keep_display_pixels(DisplayUndo& undo, const std::uint8_t* display, std::uint32_t offset,
                         int stride) {
  undo.offsets.push_back(offset);
  // Both vectors grow in step: entry i owns pixel bytes i * 256 to i * 256 + 255, the layout the
  // undo reads back.
  const std::size_t at = undo.pixels.size();
  undo.pixels.resize(at + MB_SIZE * MB_SIZE);
  for (int y = 0; y < MB_SIZE; ++y)
    std::memcpy(&undo.pixels[at + y * MB_SIZE], display + offset + y * stride, MB_SIZE);
}
}  // namespace

void undo_display_copies(const DisplayUndo& undo, std::uint8_t* display, int stride) {
  // If a macroblock was copied twice, its later entry holds the first copy's pixels, so the
  // earliest entry must be written last.
  for (std::size_t i = undo.offsets.size(); i-- > 0;)  // last copy first
    for (int y = 0; y < MB_SIZE; ++y)
      std::memcpy(display + undo.offsets[i] + y * stride, &undo.pixels[i * MB_SIZE * MB_SIZE + y * MB_SIZE],
                  MB_SIZE);
}

void set_mbordered_flag(int address, unsigned char value) {
  if (mbordered_flags != nullptr && address >= 0 && address < mbordered_flag_count)
    mbordered_flags[address] = value;
}

void MBOrderedCopy(DecoderStream* s, int address, int forward, int right_for, int down_for,
                   int backward, int right_back, int down_back, const std::uint8_t* past,
                   const std::uint8_t* future) {
  PictureBuffer* cur = s->current;
  if (cur == nullptr || cur->display == nullptr || s->mb_width <= 0) return;
  const int stride = s->mb_width * 16;
  const int height = s->mb_height * 16;
  if (cur->display_size < static_cast<std::size_t>(stride) * height) return;
  const unsigned ua = static_cast<unsigned>(address);
  // With mb_width 22, address 25 gives r = 16 and c = 48.
  const int r = static_cast<int>(ua / static_cast<unsigned>(s->mb_width)) * 16;
  const int c = static_cast<int>(ua % static_cast<unsigned>(s->mb_width)) * 16;
  if (r + 16 > height) return;
  // The references are addressed with the current picture's stride and height, so they must share
  // its layout.
  auto inside = [&](int dy, int dx) {
    return r + dy >= 0 && r + dy + 16 <= height && c + dx >= 0 && c + dx + 16 <= stride;
  };
  std::uint8_t* dst = cur->display + r * stride + c;
  const std::uint8_t* fsrc = nullptr;
  const std::uint8_t* bsrc = nullptr;
  if (forward) {
    // The shift rounds down: -3 becomes -2, while 3 becomes 1.
    if (past == nullptr || !inside(down_for >> 1, right_for >> 1)) return;
    fsrc = past + (r + (down_for >> 1)) * stride + c + (right_for >> 1);
  }
  if (backward) {
    if (future == nullptr || !inside(down_back >> 1, right_back >> 1)) return;
    bsrc = future + (r + (down_back >> 1)) * stride + c + (right_back >> 1);
  }
  // Saving waits until both sources have passed, so a refused copy leaves no undo entry.
  if ((fsrc || bsrc) && display_undo != nullptr)
    keep_display_pixels(*display_undo, cur->display, static_cast<std::uint32_t>(r * stride + c), stride);
  if (fsrc && bsrc) {
    for (int y = 0; y < 16; ++y, dst += stride, fsrc += stride, bsrc += stride)
      for (int x = 0; x < 16; x += 2) {
        dst[x] = fsrc[x];
        dst[x + 1] = bsrc[x + 1];
      }
  } else if (fsrc || bsrc) {
    // Exactly one source is set here; with neither flag nothing is written.
    const std::uint8_t* src = fsrc ? fsrc : bsrc;
    for (int y = 0; y < 16; ++y, dst += stride, src += stride) std::memcpy(dst, src, 16);
  }
}
