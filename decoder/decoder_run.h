// Opening and closing a run of the decoder: one input decoded from its start
// by one stream record.
//
// The decoder keeps its process-wide state in one record per module, each
// grouped by lifetime and reset by its own function:
//
//   decoder_input    (decoder/bit_buffer.h)      the input source, positions,
//                                                buffer bookkeeping, end of data
//   header_state     (decoder/headers.h)         sequence-end count, size report,
//                                                where the matrices came from
//   position_index   (decoder/position_index.h)  the index table and its cursor,
//                                                picture counting, backward scan
//
// open_decoder_run puts every record back as a freshly started process finds
// it and makes the stream record (decoder/stream.h); start_decoder_run checks
// that the input starts as MPEG-1 or MPEG-2 video it decodes; create_picture_ring makes the five
// pictures once the display is set up (their display buffers take the size
// its allocator asks for); close_decoder_run frees what the run built. The
// player, decode_frames, the fuzz harnesses and the test harnesses all open
// and close their runs with these, the player once, the others once per
// input:
//
//   DecoderStream* s = open_decoder_run(&source, STREAM_BUFFER_BYTES);
//   if (s && start_decoder_run(s) == RUN_STARTED) {
//     ... set up the display ...
//     create_picture_ring(s);
//     ... decode_step ...
//   }
//   close_decoder_run(s);
#pragma once

class InputSource;
struct DecoderStream;

// Resets the records above, with `source` (nullptr: standard input) as the
// input. 0, or -1 when the index table cannot be allocated.
int reset_decoder_run(InputSource* source);

// reset_decoder_run, then a stream record with a buffer of `buffer_bytes`;
// nullptr when either cannot be made (the records are reset all the same).
DecoderStream* open_decoder_run(InputSource* source, int buffer_bytes);

// What start_decoder_run found at the start of the input.
enum RunStart : int {
  RUN_STARTED = 0,       // a sequence header and the headers up to a picture
  RUN_NOT_A_STREAM = 1,  // check_stream_start refused it
  RUN_REFUSED = 2,       // MPEG-2 video not decoded here: mpeg2_refusal says why
  RUN_NO_VIDEO = 3,      // check_stream_start gave up: no start code (or, in
                         // a container, no video packet) in NO_VIDEO_LIMIT bytes
};
// check_stream_start, then mpeg2_refusal (decoder/headers.h).
RunStart start_decoder_run(DecoderStream* stream);

// The five ring pictures, of mb_width * 16 by mb_height * 16.
void create_picture_ring(DecoderStream* stream);

// Destroys the stream (may be nullptr), frees the index table and the slice
// workers' memory and forgets the input source.
void close_decoder_run(DecoderStream* stream);
