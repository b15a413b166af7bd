// Deinterlacing: the two fields of an interlaced frame, woven line by line
// into one frame by the decoder (ISO/IEC 13818-2: the top field on the even
// lines, the bottom field on the odd ones, in the chrominance planes of
// 4:2:0 as in the luminance), made into pictures that show no combing where
// the fields differ, on the planes before a dither or the colour conversion
// reads them. Pure (no X), in this module's own output planes.
//
//   off    the frame as woven;
//   blend  every line the vertical filter (above + 2 x line + below + 2)
//          >> 2 (the first and last lines their own missing neighbour): the
//          two fields' instants in one softened picture, at frame rate;
//   bob    one field alone, at field rate: its lines kept, each line of the
//          other field (above + below + 1) >> 1 of the field's lines around
//          it (the outermost line a copy of its one neighbour); the caller
//          shows both fields of each frame in turn, the first as the frame's
//          top_field_first gives it.
//
// Usage (the player, for frames whose progressive_frame is 0):
//
//   deinterlace_mode = deinterlace_mode_for_word("blend");     // settings
//   DeinterlacedPlanes d = deinterlace_frame(luma, cb, cr, rows, cols, field);
//   ... dither d.luma, d.cb, d.cr instead of the frame's planes
//
// The planes are those of dither.h: luma cols x rows, cb and cr (cols / 2) x
// (rows / 2), row-major, rows even. Each plane is one pass over the frame
// with SSE2 where the build has it (vector_code, cpu/vector_code.h), the
// scalar loops the reference the vector ones are tested against.
#pragma once

#include <cstdint>

enum DeinterlaceMode { DEINTERLACE_OFF, DEINTERLACE_BLEND, DEINTERLACE_BOB, DEINTERLACE_MODES };

// Run-wide: the player's -deinterlace, set from its settings before the first
// picture.
extern int deinterlace_mode;

// "off", "blend", "bob" -> the mode; -1 for any other word.
int deinterlace_mode_for_word(const char* word);
const char* deinterlace_mode_word(int mode);

// One plane of `rows` rows of `cols` samples, dst and src apart (dst must not
// overlap src): blend, or bob of field 0 (the even lines, top) or 1 (odd).
void blend_plane(const std::uint8_t* src, std::uint8_t* dst, int rows, int cols);
void bob_plane(const std::uint8_t* src, std::uint8_t* dst, int rows, int cols, int field);

// The planes to show for a frame under deinterlace_mode: the frame's own
// under off; this module's planes, which hold the blended frame or (bob) the
// field `field`, otherwise. They stay valid until the next call.
struct DeinterlacedPlanes {
  const std::uint8_t* luma;
  const std::uint8_t* cb;
  const std::uint8_t* cr;
};
DeinterlacedPlanes deinterlace_frame(const std::uint8_t* luma, const std::uint8_t* cb,
                                     const std::uint8_t* cr, int rows, int cols, int field);
