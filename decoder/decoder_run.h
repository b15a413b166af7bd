// One reset for everything a run of the decoder builds up.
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
// The stream record (decoder/stream.h) with its slice state (decoder/
// slice_state.h) is made by create_stream and is not part of the reset.
// reset_decoder_run puts every record back as a freshly started process
// finds it; the player calls it once at start-up, decode_frames, the fuzz
// harnesses and the test harnesses once per input, before create_stream.
#pragma once

class InputSource;

// Resets the records above, with `source` (nullptr: standard input) as the
// input. 0, or -1 when the
// index table cannot be allocated.
int reset_decoder_run(InputSource* source);
