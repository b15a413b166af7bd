// Opening and closing a run (see decoder/decoder_run.h).
#include "decoder/decoder_run.h"

#include "decoder/bit_buffer.h"
#include "decoder/headers.h"
#include "decoder/position_index.h"
#include "decoder/slice_workers.h"
#include "decoder/stream.h"

int reset_decoder_run(InputSource* source) {
  reset_decoder_input(source);
  reset_header_state();
  return init_position_index();
}

DecoderStream* open_decoder_run(InputSource* source, int buffer_bytes) {
  if (reset_decoder_run(source) < 0) return nullptr;
  return create_stream(buffer_bytes);
}

RunStart start_decoder_run(DecoderStream* stream) {
  const int start = check_stream_start(stream);
  if (start == STREAM_START_NO_VIDEO) return RUN_NO_VIDEO;
  if (start == 0) return RUN_NOT_A_STREAM;
  if (mpeg2_refusal(stream) != nullptr) return RUN_REFUSED;
  return RUN_STARTED;
}

void create_picture_ring(DecoderStream* stream) {
  for (PictureBuffer*& p : stream->ring)
    if (p == nullptr) p = create_picture(stream->mb_width * 16, stream->mb_height * 16);
}

void close_decoder_run(DecoderStream* stream) {
  destroy_stream(stream);
  release_position_index();
  release_slice_workers();
  reset_decoder_input(nullptr);
}
