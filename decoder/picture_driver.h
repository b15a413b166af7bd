// The picture driver: the decoder's one entry point during playback.
//
// The controller (and decode_frames) calls decode_step once per turn; a step
// does a bounded amount of work — one header, or up to MACROBLOCKS_PER_STEP
// macroblocks of the picture in progress — and saves the bit cursor in the
// stream, which carries the position to the next step. When a picture is
// complete, finish_picture hands it to the display seam (decoder/
// picture_sink.h): dither it, rotate the references, show the picture next in
// display order. At the sequence end code the last reference picture is
// shown and the step says that the sequence ended.
//
// Damaged data: a damaged macroblock prints "MB error \n" and the error line
// "Error!!--!! <code> Frames <n> offset <pos> \n" to standard error, and
// decoding resynchronises at the next start code.
#pragma once

#include "decoder/position_index.h"

struct DecoderStream;

// Macroblocks one step decodes at most.
constexpr int MACROBLOCKS_PER_STEP = 100;

// What one step did.
enum StepResult : int {
  STEP_GOES_ON = 0,       // the picture in progress (or the headers) go on
  STEP_SHOWED = 1,        // a picture was completed and shown
  STEP_SEQUENCE_END = 2,  // the sequence end code: the last reference shown
};

// One step; the time stamp is stored in the picture being decoded, and the
// picture headers read are counted by the position index in `direction`.
// The sequence end code is not consumed: a further step meets it again.
StepResult decode_step(int time_stamp, DecoderStream* stream, IndexDirection direction);

// Dither stream->current, rotate the references, show the next picture.
void finish_picture(DecoderStream* stream);

// Dithers again, in the mode in force, the pictures that may still be seen:
// the one shown last (stream->shown, still on screen) and the two references
// (the future one is shown later, and pictures predicted from them are
// noted against their display buffers).
// For a change of dither mode, and for the end of a blind seek, which
// decoded with the display off. Shows nothing: the caller shows
// stream->shown again.
void redither_pictures(DecoderStream* stream);
