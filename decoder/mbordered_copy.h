// Display-level copies for the mbordered dither: a macroblock without coded
// blocks gets the already-dithered pixels of its reference pictures instead
// of being reconstructed and dithered again. The decoder calls it only while
// the dither mode in force is DM_MBORDERED; it touches display buffers and
// the mbordered flags (display/dither_mode.h), never the planes.
#pragma once

#include <cstdint>
#include <vector>

struct DecoderStream;

// The display pixels MBOrderedCopy overwrote on this thread, macroblock by
// macroblock, while `display_undo` points at one: a slice worker keeps them
// so that a picture whose slices are decoded again in order can be put back
// as it was (decoder/slice_workers.h). Null on the picture driver's thread.
struct DisplayUndo {
  std::vector<std::uint32_t> offsets;  // of each macroblock's first pixel
  std::vector<std::uint8_t> pixels;    // 16 x 16 per macroblock
};
extern constinit thread_local DisplayUndo* display_undo;
// Writes the kept pixels back into `display` (mb_width * 16 per row).
void undo_display_copies(const DisplayUndo& undo, std::uint8_t* display, int stride);

// Fills macroblock `address` of stream->current's display buffer (one byte
// per pixel, mb_width * 16 per row) from `past` (forward flag, vector
// right_for/down_for) and/or `future` (backward flag, right_back/down_back).
// Vectors are in half pixels and reduced to whole pixels by arithmetic
// shifts. With both flags, even columns come from the forward source and odd
// columns from the backward one. A source outside its picture, a missing
// buffer or a display buffer too small for the picture: nothing is copied.
void MBOrderedCopy(DecoderStream* stream, int address, int forward, int right_for, int down_for,
                   int backward, int right_back, int down_back, const std::uint8_t* past,
                   const std::uint8_t* future);

// Sets macroblock `address`'s mbordered flag (1 = reconstructed from coded
// data, 0 = filled by MBOrderedCopy) when the flags exist and cover it.
void set_mbordered_flag(int address, unsigned char value);
