// The slice and macroblock layer (ISO/IEC 11172-2, 2.4.2.6 to 2.4.3.6 and
// 2.4.4.2): slice headers; per macroblock the address increment (stuffing and
// escape), the macroblock type, the quantiser scale, the motion-vector codes
// and their reconstruction, the coded block pattern; then block by block the
// hand-over to block decoding (decoder/block.h) and reconstruction
// (decoder/motion.h). Each macroblock leaves a note in the stream record
// (decoder/stream.h): made anew, or predicted from one reference without
// coded blocks, with its vector.
//
// Called by the picture driver (decoder/picture_driver.cpp) with the module
// bit cursor loaded. Damaged data ends the macroblock with MB_DAMAGED and
// never touches memory outside the pictures.
#pragma once

struct DecoderStream;
struct SliceState;

// What parse_macroblock did.
enum MacroblockResult : int {
  MB_OK = 1,
  MB_DAMAGED = -1,  // the driver prints its error lines and resynchronises
};

// On a slice start code: vertical position, quantiser scale, extra bytes;
// resets the DC and motion-vector predictors. past_mb_address is kept, so a
// gap after the previous slice is filled like skipped macroblocks.
void parse_slice_header(DecoderStream* stream, SliceState& slice);

// One macroblock, reconstructed into stream->current. MB_OK, or MB_DAMAGED
// for an address outside the picture, an invalid code, a vector outside the
// reference, or a damaged block.
MacroblockResult parse_macroblock(DecoderStream* stream, SliceState& slice);

// The ISO/IEC 13818-2 forms (decoder/mpeg2_macroblock.cpp), for the frame
// pictures of a 4:2:0 stream: the slice header (6.2.4) and one macroblock
// (6.2.5, 7.2 to 7.6) with frame and field prediction, dual prime and field
// DCT. parse_slice_header and parse_macroblock hand over to them when the
// stream is MPEG-2 video.
void parse_mpeg2_slice_header(DecoderStream* stream, SliceState& slice);
MacroblockResult parse_mpeg2_macroblock(DecoderStream* stream, SliceState& slice);

// Motion-vector reconstruction (ISO/IEC 11172-2, 2.4.4.2) from the codes of
// the current macroblock and the predictors, in half pixels; updates the
// predictors. The result is doubled for full-pel vectors.
struct MotionVector {
  int right;
  int down;
};
MotionVector forward_vector(DecoderStream* stream, SliceState& slice);
MotionVector backward_vector(DecoderStream* stream, SliceState& slice);
