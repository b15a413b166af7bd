// Shared set-up of the decoder harnesses and of the damaged-stream tests
// (tests/robustness): a byte string becomes the decoder's input (a
// MemoryInput, seekable like a file), opened and closed as a run of the
// decoder (decoder/decoder_run.h) exactly as the player opens its input.
//
//   FuzzStream fs(bytes, size, STREAM_BUFFER_BYTES);
//   if (fs.start()) steps = play_to_end(fs.stream, step_budget(size));
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decoder/bit_buffer.h"
#include "decoder/decoder_run.h"
#include "decoder/input_source.h"
#include "decoder/headers.h"
#include "decoder/picture_driver.h"
#include "decoder/picture_sink.h"
#include "decoder/position_index.h"
#include "decoder/stream.h"
#include "decoder/vlc_tables.h"
#include "display/dither.h"
#include "display/dither_mode.h"

// Pictures larger than this (in macroblocks) are not decoded by the
// harnesses: a 4095x4095 stream is valid, but five such pictures per input
// would make the fuzzer crawl. The size limits are covered by the bad-stream
// tests instead.
constexpr int FUZZ_MAX_MACROBLOCKS = 64 * 64;

struct FuzzStream {
  // `in_container`: the bytes are a system stream, read through the
  // demultiplexer (ContainerInput) as the player reads a .mpg file.
  FuzzStream(const std::uint8_t* data, std::size_t size, int buffer_size, bool in_container = false) {
    if (in_container) {
      auto demuxed = std::make_unique<ContainerInput>();
      demux_open(demuxed->demuxer(), source_from_memory(data, size));
      input = std::move(demuxed);
    } else {
      input = std::make_unique<MemoryInput>(data, size);
    }
    stream = open_decoder_run(input.get(), buffer_size);
  }
  ~FuzzStream() {
    close_decoder_run(stream);
    allocate_mbordered_flags(0, 0);
  }
  FuzzStream(const FuzzStream&) = delete;
  FuzzStream& operator=(const FuzzStream&) = delete;

  // The start of the run, then the ring; false when the stream is refused
  // (MPEG-2 video is decoded as far as it goes) or too large for the
  // harness.
  bool start(int max_macroblocks = FUZZ_MAX_MACROBLOCKS) {
    if (stream == nullptr || start_decoder_run(stream) == RUN_NOT_A_STREAM) return false;
    if (stream->mb_width * stream->mb_height > max_macroblocks) return false;
    decoder_setup.display_buffers.bytes_per_pixel = display_bytes_in_force;
    create_picture_ring(stream);
    return true;
  }

  std::unique_ptr<InputSource> input;
  DecoderStream* stream = nullptr;
};

// Every decode_step consumes input; a well-behaved stream of n bytes ends
// within a few steps per byte. Far more steps than that is a hang.
inline long step_budget(std::size_t size) { return 64 * static_cast<long>(size) + 10000; }

// Decodes forward until the sequence end, as the player plays: the
// number of steps taken, or -1 when `budget` steps did not reach the end.
inline long play_to_end(DecoderStream* stream, long budget) {
  for (long steps = 1; steps <= budget; ++steps) {
    if (decode_step(0, stream, INDEX_FORWARD) == STEP_SEQUENCE_END) return steps;
  }
  return -1;
}

// Dithers every completed picture; showing does nothing.
inline void fuzz_sink_dither(const FinishedPicture& picture) { dither_finished_picture(picture); }
